import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeTransport, resetTransport, type FakeTransport } from '../../test/ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { connection } from '../../test/fixtures';
import { useUiStore } from '../../stores/ui-store';
import { resetViewerStores } from '../../test/viewer';
import { DatabaseViewer } from './DatabaseViewer';

const tables = [
  { name: 'orders', schema: 'public', table_type: 'BASE TABLE' },
  { name: 'customer_orders', schema: 'public', table_type: 'VIEW' },
  { name: 'products', schema: 'public', table_type: 'BASE TABLE' },
  { name: 'ledger', schema: 'audit', table_type: 'BASE TABLE' },
];

function start(dbType: string, extra: Record<string, unknown> = {}): FakeTransport {
  useConnectionsStore.setState({ connections: [connection('c1', 'Shop', { db_type: dbType, database: 'shop' })] });
  useUiStore.setState({ activeConnectionId: 'c1', activeView: 'db-viewer' });
  const fake = installFakeTransport({
    get_connection_password: 'pw',
    db_connect: null,
    db_disconnect: null,
    get_databases: dbType === 'sqlite' ? ['main'] : ['shop', 'billing'],
    get_schemas: dbType === 'sqlite' ? ['main'] : ['audit', 'public'],
    get_tables: tables,
    ...extra,
  });
  render(<DatabaseViewer connectionId="c1" onGoHome={() => {}} onOpenSettings={() => {}} />);
  return fake;
}

const sidebarLabels = () =>
  within(screen.getByRole('navigation', { name: 'Viewer' }))
    .getAllByRole('button')
    .map((b) => b.getAttribute('aria-label'));
const listed = () =>
  within(screen.getByRole('list', { name: 'Tables' }))
    .getAllByRole('button', { name: /./ })
    .filter((b) => b.classList.contains('kv-table-row'))
    .map((b) => b.querySelector('.kv-table-row__name')?.textContent);

beforeEach(() => resetViewerStores());
afterEach(() => {
  resetTransport();
  vi.useRealTimers();
});

describe('DatabaseViewer', () => {
  it('SQLite: the visualizer but no objects view, and no selector row once loaded', async () => {
    start('sqlite', { get_tables: [{ name: 'users', schema: 'main', table_type: 'BASE TABLE' }] });
    await screen.findByText('users');
    expect(sidebarLabels()).toEqual(['Explorer', 'Queries', 'Schema Visualizer', 'Tools', 'Home', 'Settings']);
    expect(screen.queryByRole('combobox', { name: 'Select schema' })).toBeNull();
    expect(screen.queryByRole('combobox', { name: 'Select database' })).toBeNull();
  });

  it('MariaDB: no objects view and no visualizer', async () => {
    const fake = start('mariadb');
    await waitFor(() => expect(fake.callsOf('get_tables').length).toBeGreaterThan(0));
    expect(sidebarLabels()).toEqual(['Explorer', 'Queries', 'Tools', 'Home', 'Settings']);
  });

  it('Redis: only Home and Settings, and the Redis text whatever the view', async () => {
    start('redis', { db_connect: () => Promise.reject('Unsupported database type: redis') });
    expect(sidebarLabels()).toEqual(['Home', 'Settings']);
    expect(
      screen.getByText(
        "Redis browsing isn't supported yet — this connection can be tested and used from the Home screen.",
      ),
    ).toBeTruthy();
    expect(await screen.findByText('Unsupported database type: redis')).toBeTruthy();
  });

  it('lists the current schema, filters by name without regard to case, and marks views', async () => {
    const user = userEvent.setup();
    start('postgresql');
    await screen.findByText('orders');
    expect(listed()).toEqual(['orders', 'customer_orders', 'products']);
    expect(screen.getByText('View')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Search Tables' }));
    await user.keyboard('ORD');
    expect(listed()).toEqual(['orders', 'customer_orders']);
    await user.click(screen.getByRole('button', { name: 'Search Tables' }));
    expect(listed()).toEqual(['orders', 'customer_orders', 'products']);
  });

  it('choosing a schema shows its tables once they arrive', async () => {
    const user = userEvent.setup();
    const fake = start('postgresql');
    await screen.findByText('orders');
    fake.answer({ get_tables: [{ name: 'ledger', schema: 'audit', table_type: 'BASE TABLE' }] });
    await user.selectOptions(screen.getByRole('combobox', { name: 'Select schema' }), 'audit');
    await waitFor(() => expect(listed()).toEqual(['ledger']));
    expect(fake.callsOf('get_tables').at(-1)?.args).toEqual({ connectionId: 'c1', schema: 'audit' });
  });

  it('a second Refresh while the first runs is ignored', async () => {
    const user = userEvent.setup();
    let release: (v: string[]) => void = () => {};
    const fake = start('postgresql');
    await screen.findByText('orders');
    fake.answer({ get_databases: () => new Promise<string[]>((r) => (release = r)) });
    const refresh = screen.getByRole('button', { name: 'Refresh' });
    await user.click(refresh);
    await user.click(refresh);
    expect(fake.callsOf('get_databases')).toHaveLength(2);
    act(() => release(['shop']));
    await waitFor(() => expect(refresh.getAttribute('data-tooltip')).toBe('Refreshed'));
  });

  it('the empty tab area names what to do, by view', async () => {
    const user = userEvent.setup();
    start('postgresql');
    expect(
      await screen.findByText('Select a table from the tree to browse its data, or open a new query tab'),
    ).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Queries' }));
    expect(screen.getByText('Open a new query tab or run a query from the history')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Objects' }));
    expect(screen.getByText('Open an object from the list, or open a new query tab')).toBeTruthy();
  });

  it('Dismiss hides the error text', async () => {
    const user = userEvent.setup();
    const fake = start('postgresql', { db_connect: () => Promise.reject('Connection failed: refused') });
    expect(await screen.findByText('Connection failed: refused')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Dismiss error' }));
    expect(screen.queryByText('Connection failed: refused')).toBeNull();
    expect(fake.callsOf('db_connect')).toHaveLength(1);
  });

  it('Reconnect runs the connect again and clears the banner on success', async () => {
    const user = userEvent.setup();
    const fake = start('postgresql', { db_connect: () => Promise.reject('Connection failed: refused') });
    await screen.findByText('Connection failed: refused');
    fake.answer({ db_connect: null });
    await user.click(screen.getByRole('button', { name: 'Reconnect' }));
    expect(await screen.findByText('orders')).toBeTruthy();
    expect(screen.queryByText('Connection failed: refused')).toBeNull();
    expect(fake.callsOf('db_connect')).toHaveLength(2);
  });
});
