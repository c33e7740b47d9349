import { beforeEach, afterEach, describe, expect, it } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { Settings } from '../../ipc';
import { installFakeTransport, rejectWith, resetTransport, type FakeAnswer, type FakeTransport } from '../../test/ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { folder, settings, tag } from '../../test/fixtures';
import { useNotificationStore } from '../../stores/notification-store';
import { useSettingsStore } from '../../stores/settings-store';
import { initialUiState, useUiStore } from '../../stores/ui-store';
import { SettingsScreen } from './SettingsScreen';

const initialConnections = useConnectionsStore.getState();
const initialSettings = useSettingsStore.getState();
let fake: FakeTransport;
let stored: Settings;

// Stores a written value and reads it back the way the backend does, for the keys these tests touch.
function write(args: unknown) {
  const { key, value } = args as { key: keyof Settings; value: string };
  const record = stored as unknown as Record<string, unknown>;
  if (key === 'shortcuts' || key === 'default_ports') record[key] = JSON.parse(value);
  else if (key === 'confirm_before_delete' || key === 'editor_minimap') record[key] = value === 'true';
  else if (key === 'editor_font_size') record[key] = Math.min(24, Math.max(8, Number(value)));
  else if (key === 'table_page_size' || key === 'table_refresh_rate' || key === 'editor_tab_size')
    record[key] = Number(value);
  else record[key] = value;
  return null;
}

function start(answers: Record<string, FakeAnswer> = {}) {
  fake = installFakeTransport(
    { get_settings: () => structuredClone(stored), update_setting: write, ...answers },
    { fallback: null },
  );
  return render(<SettingsScreen />);
}

const toasts = () => useNotificationStore.getState().notifications.map((n) => [n.message, n.type]);
const writes = () => fake.callsOf('update_setting').map((c) => [c.args.key, c.args.value]);
const tab = (name: string) => userEvent.click(screen.getByRole('tab', { name }));

beforeEach(() => {
  stored = settings();
  useConnectionsStore.setState(initialConnections, true);
  useSettingsStore.setState(initialSettings, true);
  useUiStore.setState({ ...initialUiState, activeView: 'settings', settingsReturnView: 'db-viewer' });
  useNotificationStore.setState({ notifications: [] });
});
afterEach(() => resetTransport());

describe('layout', () => {
  it('loads on open, shows General, and Back returns to the view it came from', async () => {
    start();
    await screen.findByRole('radio', { name: 'System' });
    expect(fake.callsOf('get_settings')).toHaveLength(1);
    expect(screen.getByRole('heading', { name: 'General' })).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(useUiStore.getState().activeView).toBe('db-viewer');
  });

  it('shows nothing in General, Editor and Advanced while the settings cannot load', async () => {
    start({ get_settings: rejectWith('no such table: settings') });
    await waitFor(() => expect(useSettingsStore.getState().error).toBe('no such table: settings'));
    expect(within(screen.getByRole('tabpanel')).queryByRole('radio')).toBeNull();
    await tab('Advanced');
    expect(within(screen.getByRole('tabpanel')).queryByRole('switch')).toBeNull();
  });
});

describe('writes', () => {
  it('writes each control at once as text and shows what the backend kept', async () => {
    useConnectionsStore.setState({ folders: [folder('f1', 'Work')] });
    start();
    await userEvent.click(await screen.findByRole('radio', { name: 'Dark' }));
    await waitFor(() => expect(screen.getByRole('radio', { name: 'Dark' }).getAttribute('aria-checked')).toBe('true'));
    await userEvent.click(screen.getByRole('radio', { name: '#EC4899' }));
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Default folder' }), 'f1');
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Default folder' }), '');
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Auto-refresh rate' }), '30000');
    await tab('Editor');
    await userEvent.click(screen.getByRole('switch', { name: 'Minimap' }));
    await waitFor(() =>
      expect(screen.getByRole('switch', { name: 'Minimap' }).getAttribute('aria-checked')).toBe('true'),
    );
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Tab size' }), '2');
    expect(writes()).toEqual([
      ['theme', 'dark'],
      ['accent_color', '#EC4899'],
      ['default_folder_id', 'f1'],
      ['default_folder_id', ''],
      ['table_refresh_rate', '30000'],
      ['editor_minimap', 'true'],
      ['editor_tab_size', '2'],
    ]);
  });

  it('writes the port map with one entry replaced; an emptied field becomes null', async () => {
    stored = settings({ default_ports: { postgresql: 5432, mysql: 3306, sqlite: null, redis: 6379 } });
    start();
    await screen.findByRole('radio', { name: 'System' });
    await tab('Advanced');
    const pg = screen.getByRole('spinbutton', { name: 'PostgreSQL port' });
    expect(pg).toHaveProperty('value', '5432');
    await userEvent.clear(pg);
    await waitFor(() => expect(stored.default_ports.postgresql).toBeNull());
    expect(JSON.parse(writes().at(-1)?.[1] as string)).toEqual({
      postgresql: null,
      mysql: 3306,
      sqlite: null,
      redis: 6379,
    });
    expect(pg).toHaveProperty('value', '');
    await userEvent.type(screen.getByRole('spinbutton', { name: 'SQLite port' }), '1');
    await waitFor(() => expect(stored.default_ports.sqlite).toBe(1));
  });

  it('a fractional or partial port is held in the field and never written; a whole one is', async () => {
    stored = settings({ default_ports: { postgresql: 5433, mysql: 3307, sqlite: null, redis: 6380 } });
    start();
    await screen.findByRole('radio', { name: 'System' });
    await tab('Advanced');
    const pg = screen.getByRole('spinbutton', { name: 'PostgreSQL port' });
    const before = writes().length;
    for (const text of ['5.5', '1e3', '99999999999999999999']) {
      fireEvent.change(pg, { target: { value: text } });
    }
    // A browser reports a partial entry such as "-" as an empty value with bad input.
    Object.defineProperty(pg, 'validity', { configurable: true, value: { badInput: true } });
    fireEvent.change(pg, { target: { value: '' } });
    Object.defineProperty(pg, 'validity', { configurable: true, value: { badInput: false } });
    expect(writes().length).toBe(before);
    expect(stored.default_ports).toEqual({ postgresql: 5433, mysql: 3307, sqlite: null, redis: 6380 });
    fireEvent.change(pg, { target: { value: '6543' } });
    await waitFor(() => expect(stored.default_ports.postgresql).toBe(6543));
    expect(stored.default_ports).toEqual({ postgresql: 6543, mysql: 3307, sqlite: null, redis: 6380 });
    for (const w of writes()) {
      for (const v of Object.values(JSON.parse(w[1] as string) as Record<string, unknown>)) {
        expect(v === null || Number.isSafeInteger(v)).toBe(true);
      }
    }
  });

  it('a refused write shows an error and the control keeps the stored value', async () => {
    start({ update_setting: rejectWith('database is locked') });
    await userEvent.click(await screen.findByRole('radio', { name: 'Light' }));
    await waitFor(() => expect(toasts()).toEqual([['Failed to save setting: database is locked', 'error']]));
    expect(screen.getByRole('radio', { name: 'System' }).getAttribute('aria-checked')).toBe('true');
  });
});

describe('shortcut recorder', () => {
  it('records Ctrl+K over any other listener, shows it as the own binding, and the reset link returns the default', async () => {
    start();
    await screen.findByRole('radio', { name: 'System' });
    await tab('Shortcuts');
    const row = screen.getByTestId('shortcut-command_palette');
    // Off Apple systems the default Meta+k is shown as the Ctrl it answers to.
    expect(within(row).getByText('Ctrl+K').tagName).toBe('KBD');
    let otherListener = 0;
    const other = () => otherListener++;
    window.addEventListener('keydown', other);
    try {
      await userEvent.click(within(row).getByRole('button', { name: 'Record new shortcut' }));
      expect(within(row).getByText('Listening…')).toBeTruthy();
      // Raw events: a simulated keyboard drops a held modifier whose key-down was prevented.
      fireEvent.keyDown(document.body, { key: 'Control', ctrlKey: true });
      expect(within(row).getByText('Listening…')).toBeTruthy();
      fireEvent.keyDown(document.body, { key: 'k', ctrlKey: true });
    } finally {
      window.removeEventListener('keydown', other);
    }
    expect(otherListener).toBe(0);
    expect(writes()).toEqual([['shortcuts', '{"command_palette":"Ctrl+K"}']]);
    const link = await within(row).findByRole('button', { name: 'Ctrl+K' });
    expect(link.getAttribute('title')).toBe('Reset to default');
    await userEvent.click(link);
    await waitFor(() => expect(within(row).getByText('Ctrl+K').tagName).toBe('KBD'));
    expect(writes().at(-1)).toEqual(['shortcuts', '{}']);
  });
});

describe('settings file', () => {
  const picked = (text: string) => ({ 'plugin:dialog|open': '/home/u/s.json', 'plugin:fs|read_text_file': text });
  const importFile = async () => {
    await userEvent.click(await screen.findByRole('button', { name: 'Import settings' }));
  };
  const good = JSON.stringify({ schemaVersion: 1, settings: settings({ theme: 'light', editor_font_size: 40 }) });

  const refusals: { name: string; text: string; want: string }[] = [
    { name: 'not JSON', text: '{nope', want: 'Invalid settings: file is not valid JSON' },
    { name: 'a list', text: '[]', want: 'Invalid settings: settings' },
    { name: 'settings null', text: '{"schemaVersion":1,"settings":null}', want: 'Invalid settings: settings' },
    {
      name: 'a blue theme and page size 0',
      text: JSON.stringify({ schemaVersion: 1, settings: settings({ theme: 'blue', table_page_size: 0 }) }),
      want: 'Invalid settings: theme, table_page_size',
    },
  ];
  for (const c of refusals) {
    it(`refuses ${c.name} without sending it`, async () => {
      start(picked(c.text));
      await importFile();
      await waitFor(() => expect(toasts()).toEqual([[c.want, 'error']]));
      expect(fake.callsOf('import_settings')).toHaveLength(0);
    });
  }

  it('sends a passing file exactly as read, reloads and reports', async () => {
    start({ ...picked(good), import_settings: null });
    await importFile();
    await waitFor(() => expect(toasts()).toEqual([['Settings imported', 'success']]));
    expect(fake.callsOf('import_settings')[0]?.args).toEqual({ json: good });
    expect(fake.callsOf('get_settings')).toHaveLength(2);
  });

  it("shows the backend's refusal", async () => {
    start({ ...picked(good), import_settings: rejectWith('invalid settings file: missing field `theme`') });
    await importFile();
    await waitFor(() => expect(toasts()).toEqual([['invalid settings file: missing field `theme`', 'error']]));
  });

  it('exports to the picked file; a cancelled pick writes nothing and says nothing', async () => {
    start({ export_settings: '{"schemaVersion":1}', 'plugin:dialog|save': null });
    await userEvent.click(await screen.findByRole('button', { name: 'Export settings' }));
    await waitFor(() => expect(fake.callsOf('plugin:dialog|save')).toHaveLength(1));
    expect(fake.callsOf('export_settings')).toHaveLength(1);
    expect(fake.callsOf('plugin:dialog|save')[0]?.args).toEqual({
      options: { defaultPath: 'korvanta-settings.json', filters: [{ name: 'JSON', extensions: ['json'] }] },
    });
    expect(fake.callsOf('plugin:fs|write_text_file')).toHaveLength(0);
    expect(toasts()).toEqual([]);

    fake.answer({ 'plugin:dialog|save': '/home/u/k.json' });
    await userEvent.click(screen.getByRole('button', { name: 'Export settings' }));
    await waitFor(() => expect(toasts()).toEqual([['Settings exported', 'success']]));
    expect(fake.callsOf('plugin:fs|write_text_file')[0]?.args).toEqual({
      path: '/home/u/k.json',
      contents: '{"schemaVersion":1}',
    });
  });
});

describe('demo', () => {
  it('re-adds the demo connection and reloads settings and library', async () => {
    start({
      recreate_demo_db: 'Demo database connection re-created.',
      get_connections: [],
      get_folders: [],
      get_tags: [],
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Re-add demo' }));
    await waitFor(() => expect(toasts()).toEqual([['Demo database connection re-created.', 'success']]));
    expect(fake.callsOf('get_connections')).toHaveLength(1);
  });

  it('regenerates only after confirmation, busy until the answer', async () => {
    let finish: (text: string) => void = () => {};
    start({
      regenerate_demo_db: () => new Promise<string>((resolve) => (finish = resolve)),
      get_connections: [],
      get_folders: [],
      get_tags: [],
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Regenerate demo' }));
    const dialog = screen.getByRole('dialog', { name: 'Regenerate demo database?' });
    await userEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(fake.callsOf('regenerate_demo_db')).toHaveLength(0);

    await userEvent.click(screen.getByRole('button', { name: 'Regenerate demo' }));
    await userEvent.click(
      within(screen.getByRole('dialog', { name: 'Regenerate demo database?' })).getByRole('button', {
        name: 'Regenerate',
      }),
    );
    const busy = screen.getByRole('button', { name: 'Regenerating…' });
    expect(busy).toHaveProperty('disabled', true);
    finish('Demo database regenerated with fresh data.');
    await waitFor(() => expect(toasts()).toEqual([['Demo database regenerated with fresh data.', 'success']]));
    expect(screen.getByRole('button', { name: 'Regenerate demo' })).toHaveProperty('disabled', false);
  });
});

describe('tags tab', () => {
  const tags = [tag('a', 'alpha', '#ef4444'), tag('b', 'beta'), tag('c', 'gamma')];

  it('adds a trimmed tag with the chosen colour and refuses an empty name', async () => {
    start({ create_tag: (args: unknown) => ({ ...tag('n', ''), ...(args as { input: object }).input, id: 'n' }) });
    await tab('Tags');
    expect(screen.getByText('No tags yet. Create one above.')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect(toasts()).toEqual([['Tag name must not be empty', 'error']]);
    await userEvent.type(screen.getByPlaceholderText('Tag name'), '  staging ');
    await userEvent.click(screen.getByRole('radio', { name: '#22c55e' }));
    await userEvent.click(screen.getByRole('button', { name: 'Add' }));
    await screen.findByText('staging');
    expect(fake.callsOf('create_tag')[0]?.args).toEqual({ input: { name: 'staging', color: '#22c55e' } });
    expect(screen.getByPlaceholderText('Tag name')).toHaveProperty('value', '');
    expect(screen.getByRole('radio', { name: '#ef4444' }).getAttribute('aria-checked')).toBe('true');
  });

  it('moves a tag down in the shown order and saves the order; a failed save is reported', async () => {
    useConnectionsStore.setState({ tags, tagOrder: [] });
    start();
    await tab('Tags');
    const rows = () => screen.getAllByRole('listitem').map((li) => li.textContent);
    expect(screen.getAllByRole('button', { name: 'Move tag up' })[0]).toHaveProperty('disabled', true);
    await userEvent.click(screen.getAllByRole('button', { name: 'Move tag down' })[0] as HTMLElement);
    await waitFor(() => expect(useConnectionsStore.getState().tagOrder).toEqual(['b', 'a', 'c']));
    expect(writes()).toEqual([['tag_order', '["b","a","c"]']]);
    expect(rows()[0]).toContain('beta');

    fake.answer({ update_setting: rejectWith('disk full') });
    await userEvent.click(screen.getAllByRole('button', { name: 'Move tag up' })[2] as HTMLElement);
    await waitFor(() => expect(toasts()).toEqual([['Failed to reorder tags: disk full', 'error']]));
    expect(useConnectionsStore.getState().tagOrder).toEqual(['b', 'a', 'c']);
  });

  it('drops a row on another with the keyboard', async () => {
    useConnectionsStore.setState({ tags, tagOrder: ['a', 'b', 'c'] });
    start();
    await tab('Tags');
    screen.getByRole('button', { name: 'Drag alpha' }).focus();
    await userEvent.keyboard(' {ArrowDown}{ArrowDown} ');
    await waitFor(() => expect(useConnectionsStore.getState().tagOrder).toEqual(['b', 'c', 'a']));
  });

  it('renames in place and deletes at once with an info note', async () => {
    useConnectionsStore.setState({ tags, tagOrder: [] });
    start({
      update_tag: (args: unknown) => ({ ...tag('b', ''), ...(args as { input: object }).input }),
      delete_tag: null,
    });
    await tab('Tags');
    const beta = screen.getAllByRole('listitem')[1] as HTMLElement;
    await userEvent.click(within(beta).getByRole('button', { name: 'Edit' }));
    const field = within(beta).getByRole('textbox', { name: 'Tag name' });
    await userEvent.clear(field);
    await userEvent.click(within(beta).getByRole('button', { name: 'Save tag' }));
    expect(toasts()).toEqual([['Tag name must not be empty', 'error']]);
    await userEvent.type(field, 'bravo');
    await userEvent.click(within(beta).getByRole('button', { name: 'Save tag' }));
    await screen.findByText('bravo');
    await userEvent.click(screen.getByRole('button', { name: 'Delete tag alpha' }));
    await waitFor(() => expect(toasts().at(-1)).toEqual(['Deleted tag "alpha"', 'info']));
    expect(useConnectionsStore.getState().tags.map((t) => t.name)).toEqual(['bravo', 'gamma']);
  });
});
