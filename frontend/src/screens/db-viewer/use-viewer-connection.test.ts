import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeTransport, rejectWith, resetTransport, type FakeTransport } from '../../test/ipc';
import { sessionPasswords, useConnectionsStore } from '../../stores/connections-store';
import { connection } from '../../test/fixtures';
import { useNotificationStore } from '../../stores/notification-store';
import { connectedDatabaseOf } from '../../stores/viewer-session-store';
import { changes, resetViewerStores, session, tabs, tree } from '../../test/viewer';
import { useViewerConnection } from './use-viewer-connection';

const messages = () => useNotificationStore.getState().notifications.map((n) => n.message);
const connectDatabases = (fake: FakeTransport) =>
  fake.callsOf('db_connect').map((c) => (c.args.config as { database: string | null }).database);

function catalogue(extra: Record<string, unknown> = {}) {
  return {
    get_connection_password: 'secret',
    db_connect: null,
    db_disconnect: null,
    get_databases: ['postgres', 'shop', 'billing'],
    get_schemas: ['audit', 'public'],
    get_tables: (args: { schema?: string }) => [
      { name: `t_${args.schema ?? 'none'}`, schema: args.schema ?? 'public', table_type: 'BASE TABLE' },
    ],
    ...extra,
  };
}

beforeEach(() => {
  resetViewerStores();
  sessionPasswords.clear();
  useNotificationStore.setState({ notifications: [] });
});
afterEach(() => resetTransport());

describe('connectedDatabaseOf', () => {
  const cases = [
    { name: 'SQLite is always main', config: { db_type: 'sqlite', database: 'x.db' }, want: 'main' },
    { name: 'the saved database', config: { db_type: 'postgresql', database: 'shop' }, want: 'shop' },
    { name: 'none saved: the server default, unnamed', config: { db_type: 'postgresql', database: null }, want: null },
    { name: 'MariaDB without a database is not postgres', config: { db_type: 'mariadb', database: '' }, want: null },
  ];
  it.each(cases)('$name', ({ config, want }) => {
    expect(connectedDatabaseOf(config)).toBe(want);
  });
});

describe('useViewerConnection', () => {
  it('loads the catalogue with the default schema and stays on the saved database', async () => {
    useConnectionsStore.setState({ connections: [connection('c1', 'Shop', { database: 'shop' })] });
    const fake = installFakeTransport(catalogue());
    renderHook(() => useViewerConnection('c1'));
    await waitFor(() => expect(tree().currentSchema).toBe('public'));
    expect(fake.callsOf('db_connect')[0]?.args.config).toMatchObject({
      db_type: 'postgresql',
      database: 'shop',
      password: 'secret',
    });
    expect(fake.callsOf('get_tables').map((c) => c.args)).toEqual([{ connectionId: 'c1', schema: 'public' }]);
    expect(tree().databases).toEqual(['postgres', 'shop', 'billing']);
    expect(tree().currentDatabase).toBe('shop');
    expect(tree().tables.map((t) => t.name)).toEqual(['t_public']);
    expect(tree().schemaTreeLoading).toBe(false);
    expect(changes().stagingConnectionId).toBe('c1');
    expect(changes().stagingDatabase).toBe('shop');
    expect(connectDatabases(fake)).toEqual(['shop']);
  });

  it.each(['postgresql', 'mariadb'])('%s saved without a database stays on the server default', async (dbType) => {
    useConnectionsStore.setState({ connections: [connection('c1', 'Shop', { db_type: dbType, database: null })] });
    const fake = installFakeTransport(catalogue());
    renderHook(() => useViewerConnection('c1'));
    await waitFor(() => expect(tree().currentSchema).toBe('public'));
    expect(tree().currentDatabase).toBeNull();
    expect(connectDatabases(fake)).toEqual([null]);
  });

  it('a chosen database reconnects and loads its schemas and tables; a failed switch goes back', async () => {
    useConnectionsStore.setState({ connections: [connection('c1', 'Shop', { database: 'shop' })] });
    const fake = installFakeTransport(catalogue());
    renderHook(() => useViewerConnection('c1'));
    await waitFor(() => expect(tree().currentSchema).toBe('public'));

    fake.answer({ get_schemas: ['sales'] });
    act(() => void session().switchDatabase('billing'));
    await waitFor(() => expect(tree().currentSchema).toBe('sales'));
    expect(connectDatabases(fake)).toEqual(['shop', 'billing']);
    expect(tree().tables.map((t) => t.name)).toEqual(['t_sales']);
    expect(tree().databases).toEqual(['postgres', 'shop', 'billing']);
    expect(changes().stagingDatabase).toBe('billing');

    fake.answer({ db_connect: rejectWith('Connection failed: no such database') });
    act(() => void session().switchDatabase('postgres'));
    await waitFor(() => expect(messages()).toContain('Failed to switch database: Connection failed: no such database'));
    expect(tree().currentDatabase).toBe('billing');
    expect(tree().schemaTreeLoading).toBe(false);
  });

  it('a connection kept out of the keychain asks first and sends nothing until a password is given', async () => {
    useConnectionsStore.setState({
      connections: [connection('c1', 'Shop', { use_keychain: false, database: 'shop' })],
    });
    const fake = installFakeTransport(catalogue());
    const { result } = renderHook(() => useViewerConnection('c1'));
    await waitFor(() => expect(result.current.passwordPromptOpen).toBe(true));
    expect(fake.callsOf('db_connect')).toHaveLength(0);
    act(() => result.current.submitPassword('typed'));
    await waitFor(() => expect(tree().currentSchema).toBe('public'));
    expect(fake.callsOf('db_connect')[0]?.args.config).toMatchObject({ password: 'typed' });
    expect(sessionPasswords.get('c1')).toBe('typed');
  });

  it.each([
    ['PostgreSQL', 'postgresql', 'Connection failed: connection to server failed: fe_sendauth: no password supplied'],
    [
      'MariaDB',
      'mariadb',
      "Connection failed: ERROR 1045 (28000): Access denied for user 'u'@'h' (using password: NO)",
    ],
  ])('%s refusing a login without a stored password asks for it', async (_engine, dbType, refusal) => {
    useConnectionsStore.setState({
      connections: [connection('c1', 'Imported', { db_type: dbType, database: 'shop' })],
    });
    const fake = installFakeTransport(
      catalogue({
        get_connection_password: null,
        db_connect: (args: { config: { password: string | null } }) => {
          if (args.config.password === null) throw refusal;
          return null;
        },
      }),
    );
    const { result } = renderHook(() => useViewerConnection('c1'));
    await waitFor(() => expect(result.current.passwordPromptOpen).toBe(true));
    expect(result.current.connectionError).toBeNull();
    expect(messages()).toEqual([]);
    act(() => result.current.submitPassword('typed'));
    await waitFor(() => expect(tree().currentSchema).toBe('public'));
    expect(fake.callsOf('db_connect').map((c) => (c.args.config as { password: string | null }).password)).toEqual([
      null,
      'typed',
    ]);
    // The password stays in memory only.
    expect(fake.callsOf('save_connection_password')).toHaveLength(0);
  });

  it('a wrong stored password is reported, not asked for again', async () => {
    useConnectionsStore.setState({ connections: [connection('c1', 'Shop', { database: 'shop' })] });
    installFakeTransport(catalogue({ db_connect: rejectWith('Connection failed: password authentication failed') }));
    const { result } = renderHook(() => useViewerConnection('c1'));
    await waitFor(() =>
      expect(result.current.connectionError).toBe('Connection failed: password authentication failed'),
    );
    expect(result.current.passwordPromptOpen).toBe(false);
  });

  it('a failed table list fails the connect with the banner text and a notification', async () => {
    useConnectionsStore.setState({ connections: [connection('c1', 'Shop', { database: 'shop' })] });
    installFakeTransport(catalogue({ get_databases: rejectWith('no'), get_tables: rejectWith('permission denied') }));
    const { result } = renderHook(() => useViewerConnection('c1'));
    await waitFor(() => expect(result.current.connectionError).toBe('permission denied'));
    expect(messages()).toEqual(['Failed to connect: permission denied']);
    expect(tree().schemaTreeLoading).toBe(false);
  });

  it('an unknown id shows the missing connection without asking the backend', async () => {
    useConnectionsStore.setState({ connections: [] });
    const fake = installFakeTransport(catalogue());
    const { result } = renderHook(() => useViewerConnection('gone'));
    await waitFor(() => expect(result.current.connectionError).toBe('Connection not found'));
    expect(fake.calls).toHaveLength(0);
    expect(messages()).toEqual([]);
  });

  it('leaving disconnects and clears the viewer, unless a change still waits', async () => {
    useConnectionsStore.setState({ connections: [connection('c1', 'Shop', { database: 'shop' })] });
    const fake = installFakeTransport(catalogue());
    const first = renderHook(() => useViewerConnection('c1'));
    await waitFor(() => expect(tree().currentSchema).toBe('public'));
    tabs().openQueryTab();
    changes().addChange({ type: 'ddl', sql: 'DROP TABLE t' });
    first.unmount();
    expect(fake.callsOf('db_disconnect')).toHaveLength(1);
    expect(tabs().tabs).toHaveLength(1);
    expect(changes().changesQueue[0]).toMatchObject({ connectionId: 'c1', database: 'shop' });
    // Nothing staged may run until a connection is open again.
    expect(changes().committableChanges()).toEqual([]);

    changes().markChangeCommitted('ch-1');
    const second = renderHook(() => useViewerConnection('c1'));
    await waitFor(() => expect(fake.callsOf('db_connect')).toHaveLength(2));
    second.unmount();
    expect(tabs().tabs).toHaveLength(0);
    expect(changes().changesQueue).toHaveLength(0);
  });

  it('another connection never sees the tabs kept for the one left, nor commits its changes', async () => {
    useConnectionsStore.setState({
      connections: [
        connection('c1', 'Shop', { database: 'shop' }),
        connection('c2', 'Billing', { database: 'billing' }),
      ],
    });
    const fake = installFakeTransport(catalogue());
    const first = renderHook(() => useViewerConnection('c1'));
    await waitFor(() => expect(tree().currentSchema).toBe('public'));
    tabs().openTab('public', 'orders');
    changes().addChange({ type: 'empty_table', schema: 'public', table: 'orders' });
    first.unmount();
    expect(tabs().tabs).toHaveLength(1);

    const other = renderHook(() => useViewerConnection('c2'));
    await waitFor(() => expect(fake.callsOf('db_connect')).toHaveLength(2));
    await waitFor(() => expect(changes().stagingConnectionId).toBe('c2'));
    expect(tabs().tabs).toEqual([]);
    // The entry stays with its own connection: listed, never committable here.
    expect(changes().changesQueue).toHaveLength(1);
    expect(changes().changesQueue[0]).toMatchObject({ connectionId: 'c1', status: 'pending' });
    expect(changes().committableChanges()).toEqual([]);
    other.unmount();
    // Still pending, so leaving keeps it; back on its own connection it can be committed.
    const back = renderHook(() => useViewerConnection('c1'));
    await waitFor(() => expect(changes().stagingConnectionId).toBe('c1'));
    expect(
      changes()
        .committableChanges()
        .map((c) => c.id),
    ).toEqual(['ch-1']);
    back.unmount();
  });
});
