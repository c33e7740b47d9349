import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { App, loadViewChunks } from './App';
import { createFakeTransport, rejectWith, type FakeTransport } from '../test/fake-transport';
import { setTransport } from '../ipc/transport';
import { connection, folder, settings } from '../test/fixtures';
import { useConnectionsStore } from '../stores/connections-store';
import { useSettingsStore } from '../stores/settings-store';
import { initialUiState, useUiStore } from '../stores/ui-store';
import { useNotificationStore } from '../stores/notification-store';

const initialConnections = useConnectionsStore.getState();
const initialSettings = useSettingsStore.getState();
let fake: FakeTransport;

function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

function library(extra: Record<string, unknown> = {}) {
  return {
    greet: ({ name }: { name: string }) => `Hello, ${name}!`,
    get_connections: [connection('demo', 'Korvanta Demo (SQLite)', { db_type: 'sqlite' })],
    get_folders: [folder('f1', 'Work')],
    get_tags: [],
    get_settings: settings(),
    get_recent_connections: [],
    ...extra,
  };
}

beforeEach(() => {
  useConnectionsStore.setState(initialConnections, true);
  useSettingsStore.setState(initialSettings, true);
  useUiStore.setState(initialUiState);
  useNotificationStore.setState({ notifications: [] });
  document.documentElement.className = '';
});
afterEach(() => setTransport(undefined));

function start(table: Record<string, unknown>) {
  fake = createFakeTransport(table, { fallback: null });
  setTransport(fake);
  return render(<App />);
}

const sent = () => fake.calls.map((c) => c.cmd).filter((cmd) => !cmd.startsWith('plugin:window|') && cmd !== 'greet');

// The settings and viewer chunks are fetched once up front, so a busy machine's module loading does
// not run into the queries' timeouts.
beforeAll(async () => {
  await loadViewChunks();
}, 60000);

describe('start-up', () => {
  it('starts the three loads, the settings load and the listener at once, then tag order and recent', async () => {
    const connections = deferred<unknown>();
    start(library({ get_connections: () => connections.promise }));
    await waitFor(() => expect(sent()).toContain('plugin:event|listen'));
    expect(sent()).toEqual(['get_connections', 'get_folders', 'get_tags', 'get_settings', 'plugin:event|listen']);
    connections.resolve([connection('demo', 'Korvanta Demo (SQLite)', { db_type: 'sqlite' })]);
    await screen.findByText('Korvanta Demo (SQLite)');
    await waitFor(() => expect(fake.callsOf('get_recent_connections').length).toBeGreaterThan(0));
    expect(sent().slice(5)).toEqual(expect.arrayContaining(['get_settings', 'get_recent_connections']));
    expect(fake.callsOf('get_recent_connections').at(-1)?.args).toEqual({ limit: 8 });
    expect(fake.callsOf('plugin:event|listen')[0]?.args).toEqual({ event: 'backup-progress' });
  });

  it('keeps the greeting out of sight for the window smoke test', async () => {
    start(library());
    await waitFor(() => expect(screen.getByTestId('greet-result').textContent).toBe('Hello, Korvanta!'));
  });

  it('shows a failed first load with Retry, which loads again', async () => {
    start(library({ get_tags: rejectWith('poisoned lock: another task failed inside') }));
    const banner = await screen.findByRole('alert');
    expect(banner.textContent).toContain('poisoned lock: another task failed inside');
    expect(screen.getByRole('button', { name: 'New Connection' })).toBeTruthy();
    fake.answer({ get_tags: [] });
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await screen.findByText('Korvanta Demo (SQLite)');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(fake.callsOf('get_tags')).toHaveLength(2);
  });

  it('a failed settings load and a refused listener stay silent', async () => {
    start(library({ get_settings: rejectWith('no settings'), 'plugin:event|listen': rejectWith('refused') }));
    await screen.findByText('Korvanta Demo (SQLite)');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(useSettingsStore.getState().error).toBe('no settings');
  });
});

describe('appearance and folder', () => {
  it('applies the defaults first and the loaded settings after', async () => {
    const loaded = deferred<unknown>();
    start(library({ get_settings: () => loaded.promise }));
    await waitFor(() => expect(fake.callsOf('plugin:window|set_theme').length).toBeGreaterThan(0));
    expect(document.documentElement.classList.contains('light')).toBe(false);
    loaded.resolve(settings({ theme: 'light', font_size: 'large', accent_color: '#EC4899' }));
    await waitFor(() => expect(document.documentElement.classList.contains('light')).toBe(true));
    expect(document.documentElement.getAttribute('data-font-size')).toBe('large');
    expect(document.documentElement.style.getPropertyValue('--color-accent')).toBe('#EC4899');
  });

  it('opens on the default folder once; going to the top level then stays there', async () => {
    start(library({ get_settings: settings({ default_folder_id: 'f1' }) }));
    await waitFor(() => expect(useUiStore.getState().activeFolderId).toBe('f1'));
    act(() => useUiStore.getState().setActiveFolderId(null));
    await act(() => useSettingsStore.getState().load());
    expect(useUiStore.getState().activeFolderId).toBeNull();
  });
});

describe('views', () => {
  const titles = () => fake.callsOf('plugin:window|set_title').map((c) => c.args.title);

  it('titles the window per view', async () => {
    start(library());
    await screen.findByText('Korvanta Demo (SQLite)');
    expect(document.title).toBe('Korvanta');
    await userEvent.click(screen.getByRole('button', { name: 'New Connection' }));
    expect(document.title).toBe('New Connection');
    await userEvent.click(screen.getByRole('button', { name: 'Back' }));
    await userEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(document.title).toBe('Settings');
    // The settings and viewer screens load as their own chunks on first use.
    await userEvent.click(await screen.findByRole('button', { name: 'Back' }));
    await userEvent.click(screen.getByText('Korvanta Demo (SQLite)'));
    expect(document.title).toBe('Korvanta Demo (SQLite)');
    expect(titles()).toEqual([
      'Korvanta',
      'New Connection',
      'Korvanta',
      'Settings',
      'Korvanta',
      'Korvanta Demo (SQLite)',
    ]);
    expect(fake.callsOf('record_recent_connection')[0]?.args).toEqual({ connectionId: 'demo' });
  });

  it('an unknown connection in the viewer gives an empty title', async () => {
    start(library());
    await screen.findByText('Korvanta Demo (SQLite)');
    act(() => {
      useUiStore.getState().setActiveConnectionId('gone');
      useUiStore.getState().setActiveView('db-viewer');
    });
    expect(document.title).toBe('');
  });

  it('keeps the viewer mounted, hidden, under the settings view', async () => {
    start(library());
    await userEvent.click(await screen.findByText('Korvanta Demo (SQLite)'));
    const viewerTitle = await screen.findByRole('heading', { name: 'Korvanta Demo (SQLite)' });
    await userEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(useUiStore.getState().activeView).toBe('settings');
    expect(viewerTitle.isConnected).toBe(true);
    expect(viewerTitle.closest('[hidden]')).not.toBeNull();
    await userEvent.click(await screen.findByRole('button', { name: 'Back' }));
    expect(useUiStore.getState().activeView).toBe('db-viewer');
    expect(screen.getByRole('heading', { name: 'Korvanta Demo (SQLite)' })).toBe(viewerTitle);
    expect(viewerTitle.closest('[hidden]')).toBeNull();
  });

  it('the close-tab shortcut in the viewer goes home', async () => {
    start(library());
    await userEvent.click(await screen.findByText('Korvanta Demo (SQLite)'));
    await screen.findByRole('heading', { name: 'Korvanta Demo (SQLite)' });
    await userEvent.keyboard('{Control>}w{/Control}');
    expect(useUiStore.getState().activeView).toBe('home');
  });

  it('the palette shortcut on the home view focuses the search box', async () => {
    start(library());
    await screen.findByText('Korvanta Demo (SQLite)');
    await userEvent.keyboard('{Meta>}k{/Meta}');
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Search connections' }));
  });

  it('the editor clears the prefilled connection string on the way out', async () => {
    start(library());
    await screen.findByText('Korvanta Demo (SQLite)');
    act(() => {
      useUiStore.getState().setPrefilledConnectionString('postgres://u@h/db');
      useUiStore.getState().setActiveView('new-connection');
    });
    await userEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(useUiStore.getState()).toMatchObject({ activeView: 'home', prefilledConnectionString: null });
  });
});
