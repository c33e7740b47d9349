import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { installFakeTransport, rejectWith, resetTransport, type FakeAnswer, type FakeTransport } from '../../test/ipc';
import { sessionPasswords, useConnectionsStore } from '../../stores/connections-store';
import { connection, folder, settings, tag } from '../../test/fixtures';
import { useNotificationStore } from '../../stores/notification-store';
import { useSettingsStore } from '../../stores/settings-store';
import { initialUiState, useUiStore } from '../../stores/ui-store';
import { HomeScreen } from './HomeScreen';

const initialConnections = useConnectionsStore.getState();
let fake: FakeTransport;

const library = {
  connections: [
    connection('orders', 'Orders', { tag_ids: ['t-prod'] }),
    connection('cache', 'Cache', { db_type: 'redis', host: 'cache.local', port: 6379 }),
    connection('sales', 'Sales', { db_type: 'mysql', folder_id: 'work' }),
  ],
  folders: [folder('work', 'Work')],
  tags: [tag('t-prod', 'prod')],
};

function start(answers: Record<string, FakeAnswer> = {}) {
  fake = installFakeTransport(
    {
      get_connections: library.connections,
      get_folders: library.folders,
      get_tags: library.tags,
      get_settings: settings(),
      get_recent_connections: [],
      ...answers,
    },
    { fallback: null },
  );
  useConnectionsStore.setState({ ...library });
  return render(<HomeScreen />);
}

const card = (name: string) => screen.getByRole('article', { name });
const toasts = () => useNotificationStore.getState().notifications.map((n) => [n.message, n.type]);

beforeEach(() => {
  useConnectionsStore.setState(initialConnections, true);
  useUiStore.setState(initialUiState);
  useSettingsStore.setState({ settings: settings() });
  useNotificationStore.setState({ notifications: [] });
  sessionPasswords.clear();
});
afterEach(() => {
  vi.useRealTimers();
  resetTransport();
});

describe('empty library', () => {
  it('with a stale default folder and a blank search shows the empty-library text and the recent strip', () => {
    fake = installFakeTransport({}, { fallback: null });
    useConnectionsStore.setState({ connections: [], folders: [], tags: [], recent: [connection('old', 'Old one')] });
    useUiStore.setState({ activeFolderId: 'deleted-folder', searchQuery: '   ' });
    render(<HomeScreen />);
    expect(screen.getByText('No connections yet. Create one to get started.')).toBeTruthy();
    expect(screen.queryByText('This folder is empty. Add a connection or subfolder.')).toBeNull();
    expect(within(screen.getByRole('region', { name: 'Recent' })).getByText('Old one')).toBeTruthy();
  });
});

describe('search box', () => {
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));

  it('updates the search 150 ms after the last key; Escape empties it at once', async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    start();
    const box = screen.getByRole('textbox', { name: 'Search connections' });
    await user.type(box, 'cach');
    expect(useUiStore.getState().searchQuery).toBe('');
    act(() => {
      vi.advanceTimersByTime(150);
    });
    expect(useUiStore.getState().searchQuery).toBe('cach');
    expect(screen.getByText('Showing Search Results')).toBeTruthy();
    expect(screen.queryByRole('article', { name: 'Orders' })).toBeNull();

    await user.type(box, 'e');
    await user.keyboard('{Escape}');
    expect(box).toHaveProperty('value', '');
    expect(useUiStore.getState().searchQuery).toBe('');
    expect(document.activeElement).not.toBe(box);
    // The pending update was dropped with the text.
    act(() => {
      vi.advanceTimersByTime(500);
    });
    expect(useUiStore.getState().searchQuery).toBe('');
  });

  it('hands a connection URI to the new-connection view as soon as it is one', async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    start();
    const box = screen.getByRole('textbox', { name: 'Search connections' });
    await user.type(box, 'postgres');
    act(() => {
      vi.advanceTimersByTime(150);
    });
    expect(useUiStore.getState().searchQuery).toBe('postgres');
    await user.type(box, ':');
    expect(useUiStore.getState()).toMatchObject({
      activeView: 'new-connection',
      prefilledConnectionString: 'postgres:',
      searchQuery: '',
    });
    act(() => {
      vi.advanceTimersByTime(500);
    });
    expect(useUiStore.getState().searchQuery).toBe('');
  });

  it('keeps a pasted URI exactly as typed', () => {
    start();
    fireEvent.change(screen.getByRole('textbox', { name: 'Search connections' }), {
      target: { value: ' postgresql://alice@db.example.com:6543/sales ' },
    });
    expect(useUiStore.getState().prefilledConnectionString).toBe(' postgresql://alice@db.example.com:6543/sales ');
  });
});

describe('search shortcut hint', () => {
  // The hint names the palette binding the way the keyboard in front of the user writes it.
  const cases: { name: string; platform: string; shortcuts: Record<string, string>; hint: string | null }[] = [
    { name: 'default on Linux', platform: 'Linux x86_64', shortcuts: {}, hint: 'Ctrl+K' },
    { name: 'default on Windows', platform: 'Win32', shortcuts: {}, hint: 'Ctrl+K' },
    { name: 'default on macOS', platform: 'MacIntel', shortcuts: {}, hint: '⌘K' },
    {
      name: 'own binding on Linux',
      platform: 'Linux x86_64',
      shortcuts: { command_palette: 'Ctrl+Shift+P' },
      hint: 'Ctrl+Shift+P',
    },
    { name: 'own binding on macOS', platform: 'MacIntel', shortcuts: { command_palette: 'Ctrl+Shift+P' }, hint: '⌃⇧P' },
    { name: 'shortcut turned off', platform: 'Linux x86_64', shortcuts: { command_palette: '' }, hint: null },
  ];
  for (const c of cases) {
    it(c.name, () => {
      vi.spyOn(navigator, 'platform', 'get').mockReturnValue(c.platform);
      useSettingsStore.setState({ settings: settings({ shortcuts: c.shortcuts }) });
      const { container } = start();
      const hint = container.querySelector('.kv-search__hint');
      expect(hint?.textContent ?? null).toBe(c.hint);
      vi.restoreAllMocks();
    });
  }
});

describe('cards and selection', () => {
  it('a click opens the connection and records it as recent', async () => {
    start();
    await userEvent.click(card('Cache'));
    expect(useUiStore.getState()).toMatchObject({ activeView: 'db-viewer', activeConnectionId: 'cache' });
    expect(fake.callsOf('record_recent_connection')[0]?.args).toEqual({ connectionId: 'cache' });
  });

  it('with one item selected, a click on another card selects it; Select All and Clear work on the folder', async () => {
    start();
    await userEvent.click(within(card('Orders')).getByRole('checkbox', { name: 'Select Orders' }));
    await userEvent.click(card('Cache'));
    await userEvent.click(card('Work'));
    expect(useUiStore.getState()).toMatchObject({
      activeView: 'home',
      activeFolderId: null,
      selectedItemIds: ['orders', 'cache', 'work'],
    });

    await userEvent.click(screen.getByRole('button', { name: '3 selected' }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Clear Selection' }));
    expect(useUiStore.getState().selectedItemIds).toEqual([]);

    await userEvent.click(within(card('Cache')).getByRole('checkbox'));
    await userEvent.click(screen.getByRole('button', { name: '1 selected' }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Select All' }));
    expect(useUiStore.getState().selectedItemIds).toEqual(['work', 'orders', 'cache']);
    expect(screen.getByRole('button', { name: 'Move to folder' })).toBeTruthy();
  });

  it('a tag chip adds the tag to the filter and does not open the connection', async () => {
    start();
    await userEvent.click(within(card('Orders')).getByRole('button', { name: 'prod' }));
    expect(useUiStore.getState()).toMatchObject({ activeTagIds: ['t-prod'], activeView: 'home' });
    expect(screen.queryByRole('article', { name: 'Cache' })).toBeNull();
    expect(screen.getByRole('button', { name: /^Tags/ }).textContent).toContain('1');
  });

  it('deletes a selection at once when confirmation is off', async () => {
    useSettingsStore.setState({ settings: settings({ confirm_before_delete: false }) });
    start();
    await userEvent.click(within(card('Orders')).getByRole('checkbox'));
    await userEvent.click(within(card('Cache')).getByRole('checkbox'));
    await userEvent.click(screen.getByRole('button', { name: '2 selected' }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Delete (2)' }));
    await waitFor(() => expect(fake.callsOf('delete_connection').map((c) => c.args.id)).toEqual(['orders', 'cache']));
    expect(useUiStore.getState().selectedItemIds).toEqual([]);
  });
});

describe('failed folder actions', () => {
  it('a refused move and a refused folder deletion show error toasts', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    useSettingsStore.setState({ settings: settings({ confirm_before_delete: false }) });
    start({
      update_connection: rejectWith('database is locked'),
      delete_folder: rejectWith('FOREIGN KEY constraint failed'),
    });
    await userEvent.click(within(card('Orders')).getByRole('checkbox'));
    await userEvent.click(screen.getByRole('button', { name: 'Move to folder' }));
    const dialog = screen.getByRole('dialog', { name: 'Move 1 item to folder' });
    await userEvent.click(within(dialog).getByRole('button', { name: 'Work' }));
    await userEvent.click(within(dialog).getByRole('button', { name: 'Move' }));
    await waitFor(() => expect(toasts()).toEqual([['Failed to move selection: database is locked', 'error']]));

    act(() => useUiStore.getState().setActiveFolderId('work'));
    await userEvent.click(
      within(screen.getByRole('navigation', { name: 'Breadcrumb' })).getByRole('button', { name: 'Delete' }),
    );
    await waitFor(() =>
      expect(toasts().at(-1)).toEqual(['Failed to delete folder: FOREIGN KEY constraint failed', 'error']),
    );
    expect(useUiStore.getState().activeFolderId).toBe('work');
  });
});

describe('filters menu', () => {
  it('counts engines and the environment, and "Clear all" resets them', async () => {
    start();
    await userEvent.click(screen.getByRole('button', { name: /^Filters/ }));
    await userEvent.click(screen.getByRole('checkbox', { name: 'Redis' }));
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Environment filter' }), 'none');
    expect(useUiStore.getState()).toMatchObject({ activeDbTypes: ['redis'], activeEnvironment: 'none' });
    expect(screen.getByRole('button', { name: /^Filters/ }).textContent).toContain('2');
    expect(screen.getByRole('article', { name: 'Cache' })).toBeTruthy();
    expect(screen.queryByRole('article', { name: 'Orders' })).toBeNull();
    await userEvent.click(screen.getByRole('menuitem', { name: 'Clear all' }));
    expect(useUiStore.getState()).toMatchObject({ activeDbTypes: [], activeEnvironment: null });
  });
});

describe('import and export', () => {
  const importResult = {
    imported: 2,
    skipped: 1,
    skippedRecords: [{ index: 1, reason: 'invalid db_type: oracle' }],
    droppedLinks: 0,
  };

  it('imports the picked file, reloads the library and reports the counts, with the reasons on request', async () => {
    start({
      'plugin:dialog|open': '/home/u/connections.json',
      'plugin:fs|read_text_file': '[{"name":"a"}]',
      import_connections: importResult,
    });
    await userEvent.click(screen.getByRole('button', { name: /Import \/ Export/ }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Import Connections' }));
    await waitFor(() => expect(toasts()).toEqual([['Imported 2 connections, skipped 1', 'success']]));
    expect(fake.callsOf('plugin:dialog|open')[0]?.args).toEqual({
      options: { filters: [{ name: 'JSON', extensions: ['json'] }] },
    });
    expect(fake.callsOf('import_connections')[0]?.args).toEqual({ json: '[{"name":"a"}]' });
    expect(fake.callsOf('get_connections')).toHaveLength(1);
    await userEvent.click(screen.getByRole('button', { name: 'Show reasons' }));
    const dialog = screen.getByRole('dialog', { name: 'Skipped records' });
    expect(dialog.textContent).toContain('Record 2');
    expect(dialog.textContent).toContain('invalid db_type: oracle');
  });

  it('says how many folder and tag links of another library were dropped', async () => {
    start({
      'plugin:dialog|open': '/home/u/connections.json',
      'plugin:fs|read_text_file': '{"connections":[]}',
      import_connections: { imported: 3, skipped: 0, skippedRecords: [], droppedLinks: 4 },
    });
    await userEvent.click(screen.getByRole('button', { name: /Import \/ Export/ }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Import Connections' }));
    await waitFor(() =>
      expect(toasts()).toEqual([
        ['Imported 3 connections, skipped 0; 4 unknown folder or tag links dropped', 'success'],
      ]),
    );
  });

  it('reports a refused file and leaves the library as it was; a cancelled pick does nothing', async () => {
    start({
      'plugin:dialog|open': '/tmp/x.json',
      'plugin:fs|read_text_file': 'nope',
      import_connections: rejectWith('invalid JSON: expected value at line 1 column 1'),
    });
    await userEvent.click(screen.getByRole('button', { name: /Import \/ Export/ }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Import Connections' }));
    await waitFor(() =>
      expect(toasts()).toEqual([['Import failed: invalid JSON: expected value at line 1 column 1', 'error']]),
    );
    expect(fake.callsOf('get_connections')).toHaveLength(0);

    fake.answer({ 'plugin:dialog|open': null });
    useNotificationStore.setState({ notifications: [] });
    await userEvent.click(screen.getByRole('button', { name: /Import \/ Export/ }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Import Connections' }));
    await waitFor(() => expect(fake.callsOf('plugin:dialog|open')).toHaveLength(2));
    expect(fake.callsOf('plugin:fs|read_text_file')).toHaveLength(1);
    expect(toasts()).toEqual([]);
  });

  it('exports to the picked path and reports the count; a failed write is reported', async () => {
    const text = '{\n  "connections": [\n    {},\n    {}\n  ],\n  "version": 1\n}';
    start({ 'plugin:dialog|save': '/home/u/out.json', export_connections: text });
    await userEvent.click(screen.getByRole('button', { name: /Import \/ Export/ }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Export Connections' }));
    await waitFor(() => expect(toasts()).toEqual([['Exported 2 connections', 'success']]));
    expect(fake.callsOf('plugin:dialog|save')[0]?.args).toEqual({
      options: { defaultPath: 'connections.json', filters: [{ name: 'JSON', extensions: ['json'] }] },
    });
    expect(fake.callsOf('plugin:fs|write_text_file')[0]?.args).toEqual({ path: '/home/u/out.json', contents: text });

    fake.answer({ 'plugin:fs|write_text_file': rejectWith('path was not picked in this run') });
    useNotificationStore.setState({ notifications: [] });
    await userEvent.click(screen.getByRole('button', { name: /Import \/ Export/ }));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Export Connections' }));
    await waitFor(() => expect(toasts()).toEqual([['Export failed: path was not picked in this run', 'error']]));
  });
});

describe('quick connection test', () => {
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));

  const openMenu = async (user: ReturnType<typeof userEvent.setup>, name: string) => {
    await user.click(within(card(name)).getByRole('button', { name: 'Connection actions' }));
    return screen.getByTestId('quick-test');
  };

  it('runs once per 2 s, shows the outcome in the open menu and clears it 5 s later', async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    start({
      get_connection_password: 'secret',
      test_connection: { ok: true, error: null, server_version: 'PostgreSQL 16.4', latency_ms: 12 },
    });
    const entry = await openMenu(user, 'Orders');
    expect(entry.textContent).toBe('Test connection');
    await user.click(entry);
    await waitFor(() => expect(entry.textContent).toBe('Online · PostgreSQL 16.4 · 12ms'));
    await user.click(entry);
    expect(fake.callsOf('test_connection')).toHaveLength(1);
    expect(fake.callsOf('test_connection')[0]?.args.config).toMatchObject({ password: 'secret', ssh_password: null });
    act(() => {
      vi.advanceTimersByTime(5000);
    });
    expect(screen.getByTestId('quick-test').textContent).toBe('Test connection');
  });

  it('sends the session password and the stored SSH password, and shows a failure in the menu', async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    library.connections.push(
      connection('tunnel', 'Tunnel', {
        use_keychain: false,
        ssh_host: 'bastion',
        ssh_user: 'ops',
        ssh_auth_method: 'password',
      }),
    );
    try {
      sessionPasswords.set('tunnel', 'typed-this-run');
      start({
        get_connection_ssh_password: 'ssh-secret',
        test_connection: { ok: false, error: 'SSH authentication failed', server_version: null, latency_ms: null },
      });
      const entry = await openMenu(user, 'Tunnel');
      await user.click(entry);
      await waitFor(() => expect(entry.textContent).toBe('SSH authentication failed'));
      expect(fake.callsOf('get_connection_password')).toHaveLength(0);
      expect(fake.callsOf('test_connection')[0]?.args.config).toMatchObject({
        password: 'typed-this-run',
        ssh_host: 'bastion',
        ssh_password: 'ssh-secret',
        ssh_passphrase: null,
      });
    } finally {
      library.connections.pop();
    }
  });
});
