import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { installFakeTransport, rejectWith, resetTransport, type FakeTransport } from '../../test/ipc';
import { useBackupJobsStore } from '../../stores/backup-jobs-store';
import { useConnectionsStore } from '../../stores/connections-store';
import { connection } from '../../test/fixtures';
import { useNotificationStore } from '../../stores/notification-store';
import { useViewerSessionStore } from '../../stores/viewer-session-store';
import { ToolsView } from './ToolsView';

const initialJobs = useBackupJobsStore.getState();
const PG_FOUND = {
  pg_dump_found: true,
  pg_restore_found: true,
  pg_dump_version: 'pg_dump (PostgreSQL) 15.8',
  pg_restore_version: 'pg_restore (PostgreSQL) 15.8',
  pg_dump_source: 'system',
  pg_restore_source: 'system',
};
const MYSQL_FOUND = {
  mysqldumpFound: true,
  mysqlFound: true,
  mysqldumpVersion: 'x',
  mysqlVersion: 'y',
  mysqldumpSource: 'system',
  mysqlSource: 'system',
};

const CONNECTIONS = [
  connection('pg1', 'Pagila', { db_type: 'postgresql' }),
  connection('pg2', 'Reports', { db_type: 'postgresql' }),
  connection('my1', 'Shop', { db_type: 'mariadb', database: 'shop' }),
  connection('my2', 'Nodb', { db_type: 'mysql', database: null }),
  connection('my3', 'Other', { db_type: 'mysql', database: 'other' }),
  connection('lite', 'Demo', { db_type: 'sqlite', host: '/tmp/demo.db' }),
];

let fake: FakeTransport;
beforeEach(() => {
  useBackupJobsStore.setState({ ...initialJobs, jobs: [], activeJobId: null, progress: 0 }, true);
  useConnectionsStore.setState({ connections: CONNECTIONS });
  useNotificationStore.setState({ notifications: [] });
  useViewerSessionStore.setState({ session: null });
  fake = installFakeTransport({
    detect_pg_tools: PG_FOUND,
    detect_mysql_tools: MYSQL_FOUND,
    get_schemas: ['public', 'sales'],
    pg_dump: 'job-1',
    pg_restore: 'job-1',
    mysql_dump: 'job-1',
    mysql_restore: 'job-1',
    sqlite_dump: 'job-1',
    sqlite_restore: 'job-1',
    db_sync: 'job-1',
    mysql_sync: 'job-1',
    sqlite_sync: 'job-1',
  });
});
afterEach(() => resetTransport());

const toasts = () => useNotificationStore.getState().notifications.map((n) => [n.message, n.type]);
const operation = (name: string) => userEvent.selectOptions(screen.getByRole('combobox', { name: 'Operation' }), name);

const chooseSchema = async (name: string) =>
  userEvent.selectOptions(await screen.findByRole('combobox', { name: 'Schema' }), name);

/** The options a MySQL/MariaDB backup sends with the form's default switches. */
const mysqlDumpOptions = (database: string, events = false) => ({
  database,
  filePath: '/tmp/b',
  singleTransaction: true,
  noData: false,
  routines: true,
  triggers: true,
  events,
});

/** The backup job's event that ends it well. */
const completeJob = () =>
  act(() =>
    fake.emit('backup-progress', { job_id: 'job-1', status: 'completed', progress: 1, output_line: null, error: null }),
  );

async function fillPath(label: string, path: string) {
  await userEvent.type(await screen.findByRole('textbox', { name: label }), path);
}

describe('Backup panel', () => {
  const cases = [
    {
      name: 'PostgreSQL, one schema, no owner off',
      id: 'pg1',
      act: async () => {
        await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Format' }), 'Plain SQL');
        await chooseSchema('sales');
        await userEvent.click(screen.getByRole('checkbox', { name: /No Owner/ }));
      },
      cmd: 'pg_dump',
      options: { format: 'plain', filePath: '/tmp/b', schema: 'sales', noOwner: false },
    },
    {
      name: 'PostgreSQL, all schemas send no schema',
      id: 'pg1',
      act: async () => {},
      cmd: 'pg_dump',
      options: { format: 'custom', filePath: '/tmp/b', noOwner: true },
    },
    {
      name: 'MariaDB dumps the saved database with every switch',
      id: 'my1',
      act: async () => {
        await userEvent.click(await screen.findByRole('checkbox', { name: /Events/ }));
      },
      cmd: 'mysql_dump',
      options: mysqlDumpOptions('shop', true),
    },
    {
      name: 'MariaDB dumps the schema chosen, not the saved database',
      id: 'my1',
      act: () => chooseSchema('sales'),
      cmd: 'mysql_dump',
      options: mysqlDumpOptions('sales'),
    },
    {
      name: 'MySQL without a saved database dumps the schema chosen',
      id: 'my2',
      act: () => chooseSchema('public'),
      cmd: 'mysql_dump',
      options: mysqlDumpOptions('public'),
    },
    {
      name: 'SQLite sends the path only',
      id: 'lite',
      act: async () => {},
      cmd: 'sqlite_dump',
      options: { filePath: '/tmp/b' },
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      render(<ToolsView connectionId={c.id} />);
      await fillPath('Output File', '/tmp/b');
      await c.act();
      await userEvent.click(screen.getByRole('button', { name: 'Start Backup' }));
      await waitFor(() => expect(fake.callsOf(c.cmd)).toHaveLength(1));
      expect(fake.callsOf(c.cmd)[0]?.args).toEqual({ connectionId: c.id, options: c.options });
      expect(useBackupJobsStore.getState().activeJobId).toBe('job-1');
    });
  }

  it('shows the job until its event, toasts once and re-enables Start', async () => {
    await act(() => useBackupJobsStore.getState().initListener());
    render(<ToolsView connectionId="pg1" />);
    await fillPath('Output File', '/tmp/b');
    await userEvent.click(screen.getByRole('button', { name: 'Start Backup' }));
    expect(await screen.findByRole('button', { name: 'Backing up...' })).toHaveProperty('disabled', true);
    expect(screen.getByTestId('progress-bar-fill').style.width).toBe('50%');
    completeJob();
    expect(await screen.findByText('Completed')).toBeTruthy();
    expect(screen.getByTestId('progress-bar-fill').style.width).toBe('100%');
    expect(screen.getByRole('button', { name: 'Start Backup' })).toHaveProperty('disabled', false);
    expect(toasts()).toEqual([['Backup completed successfully', 'success']]);
  });

  it('a refused start becomes a failed job with the text', async () => {
    fake.answer({ pg_dump: rejectWith('Connection not found: pg1') });
    render(<ToolsView connectionId="pg1" />);
    await fillPath('Output File', '/tmp/b');
    await userEvent.click(screen.getByRole('button', { name: 'Start Backup' }));
    expect(await screen.findByText('Connection not found: pg1')).toBeTruthy();
    expect(useBackupJobsStore.getState().jobs[0]?.id).toMatch(/^dump-\d+$/);
    expect(toasts()).toEqual([['Backup failed: Connection not found: pg1', 'error']]);
  });

  it('a MySQL restore goes into the schema chosen', async () => {
    render(<ToolsView connectionId="my1" />);
    await operation('Restore');
    await fillPath('Backup File', '/tmp/b.sql');
    await chooseSchema('sales');
    await userEvent.click(screen.getByTestId('restore-confirm-checkbox'));
    await userEvent.click(screen.getByRole('button', { name: 'Start Restore' }));
    await waitFor(() => expect(fake.callsOf('mysql_restore')).toHaveLength(1));
    expect(fake.callsOf('mysql_restore')[0]?.args).toEqual({
      connectionId: 'my1',
      options: { database: 'sales', filePath: '/tmp/b.sql', clean: true },
    });
  });

  it.each([
    { name: 'PostgreSQL switched to another database', id: 'pg1', db: 'chinook_copy', want: 'chinook_copy' },
    { name: 'PostgreSQL saved without a database', id: 'pg1', db: null, want: 'postgres' },
    { name: 'MariaDB switched to another database', id: 'my1', db: 'other', want: 'other' },
    { name: 'SQLite names its file', id: 'lite', db: 'main', want: '/tmp/demo.db' },
  ])('Backup and Restore name the connection and the database the viewer is on: $name', async ({ id, db, want }) => {
    useViewerSessionStore.setState({ session: { connectionId: id, database: db } });
    render(<ToolsView connectionId={id} />);
    for (const op of ['Backup', 'Restore']) {
      await operation(op);
      const target = await screen.findByTestId('job-target');
      expect(target.textContent).toBe(`Connection${CONNECTIONS.find((c) => c.id === id)?.name}Database${want}`);
    }
  });

  it('a MySQL restore without a schema chosen goes into the database the viewer is on', async () => {
    useViewerSessionStore.setState({ session: { connectionId: 'my1', database: 'other' } });
    render(<ToolsView connectionId="my1" />);
    await operation('Restore');
    await fillPath('Backup File', '/tmp/b.sql');
    await userEvent.click(screen.getByTestId('restore-confirm-checkbox'));
    await userEvent.click(screen.getByRole('button', { name: 'Start Restore' }));
    await waitFor(() => expect(fake.callsOf('mysql_restore')).toHaveLength(1));
    expect(fake.callsOf('mysql_restore')[0]?.args).toEqual({
      connectionId: 'my1',
      options: { database: 'other', filePath: '/tmp/b.sql', clean: true },
    });
  });

  it('refuses a MySQL connection without a saved database', async () => {
    render(<ToolsView connectionId="my2" />);
    await fillPath('Output File', '/tmp/b');
    await userEvent.click(screen.getByRole('button', { name: 'Start Backup' }));
    expect(toasts()).toEqual([['MySQL connection has no database selected', 'error']]);
    expect(fake.callsOf('mysql_dump')).toHaveLength(0);
  });

  const missing = [
    {
      name: 'pg_dump missing',
      id: 'pg1',
      answer: { detect_pg_tools: { ...PG_FOUND, pg_dump_found: false, pg_dump_source: null } },
      heading: 'pg_dump not found',
    },
    {
      name: 'refused check',
      id: 'my1',
      answer: { detect_mysql_tools: rejectWith('boom') },
      heading: 'mysqldump not found',
    },
  ];
  for (const c of missing) {
    it(`shows the notice instead of the form: ${c.name}`, async () => {
      fake.answer(c.answer);
      render(<ToolsView connectionId={c.id} />);
      expect(await screen.findByRole('heading', { name: c.heading })).toBeTruthy();
      expect(screen.queryByRole('button', { name: 'Start Backup' })).toBeNull();
    });
  }

  it('the save picker proposes backup.db for SQLite and fills the path', async () => {
    fake.answer({
      'plugin:dialog|save': (args: { options: unknown }) => (JSON.stringify(args.options), '/tmp/chosen.db'),
    });
    render(<ToolsView connectionId="lite" />);
    await userEvent.click(screen.getByRole('button', { name: 'Browse for file' }));
    await waitFor(() =>
      expect(screen.getByRole('textbox', { name: 'Output File' })).toHaveProperty('value', '/tmp/chosen.db'),
    );
    expect(fake.callsOf('plugin:dialog|save')[0]?.args).toEqual({
      options: { defaultPath: 'backup.db', filters: [{ name: 'Backup', extensions: ['db', 'sqlite', 'sql'] }] },
    });
    expect(fake.callsOf('detect_pg_tools')).toHaveLength(0);
  });
});

describe('Restore panel', () => {
  it('needs the confirmation; plain format disables Clean but sends it', async () => {
    render(<ToolsView connectionId="pg1" />);
    await operation('Restore');
    await fillPath('Backup File', '/tmp/b.sql');
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Format' }), 'Plain SQL');
    expect(screen.getByRole('checkbox', { name: /Clean/ })).toHaveProperty('disabled', true);
    expect(screen.getByText(/Plain SQL restores run via psql/)).toBeTruthy();
    const startButton = screen.getByRole('button', { name: 'Start Restore' });
    expect(startButton).toHaveProperty('disabled', true);
    await userEvent.click(screen.getByTestId('restore-confirm-checkbox'));
    await userEvent.click(startButton);
    await waitFor(() => expect(fake.callsOf('pg_restore')).toHaveLength(1));
    expect(fake.callsOf('pg_restore')[0]?.args).toEqual({
      connectionId: 'pg1',
      options: { format: 'plain', filePath: '/tmp/b.sql', clean: true },
    });
  });

  it("a panel shows only its own job: another operation's or connection's outcome never carries over", async () => {
    await act(() => useBackupJobsStore.getState().initListener());
    const view = render(<ToolsView connectionId="lite" />);
    await fillPath('Output File', '/tmp/b');
    await userEvent.click(screen.getByRole('button', { name: 'Start Backup' }));
    expect(await screen.findByRole('button', { name: 'Backing up...' })).toHaveProperty('disabled', true);
    completeJob();
    expect(await screen.findByText('Completed')).toBeTruthy();
    await operation('Restore');
    expect(screen.getByRole('button', { name: 'Start Restore' })).toBeTruthy();
    expect(screen.queryByTestId('backup-progress')).toBeNull();
    await operation('DB Sync');
    expect(screen.queryByTestId('backup-progress')).toBeNull();
    view.unmount();
    render(<ToolsView connectionId="pg1" />);
    expect(await screen.findByRole('button', { name: 'Start Backup' })).toBeTruthy();
    expect(screen.queryByTestId('backup-progress')).toBeNull();
    expect(screen.queryByText('Completed')).toBeNull();
  });
});

describe('one job at a time', () => {
  it('a running backup shows in the Restore and DB Sync panels with Start held, and its end is not theirs', async () => {
    await act(() => useBackupJobsStore.getState().initListener());
    render(<ToolsView connectionId="pg1" />);
    await fillPath('Output File', '/tmp/b');
    await userEvent.click(screen.getByRole('button', { name: 'Start Backup' }));
    expect(await screen.findByRole('button', { name: 'Backing up...' })).toHaveProperty('disabled', true);

    await operation('Restore');
    await fillPath('Backup File', '/tmp/b.dump');
    await userEvent.click(screen.getByTestId('restore-confirm-checkbox'));
    expect(screen.getByText('In progress...')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Restoring...' })).toHaveProperty('disabled', true);
    await operation('DB Sync');
    expect(screen.getByText('In progress...')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Syncing...' })).toHaveProperty('disabled', true);

    await operation('Restore');
    await fillPath('Backup File', '/tmp/b.dump');
    await userEvent.click(screen.getByTestId('restore-confirm-checkbox'));
    completeJob();
    // The backup's outcome belongs to the Backup panel: no toast, no bar, and Start is free again.
    await waitFor(() => expect(screen.queryByTestId('backup-progress')).toBeNull());
    expect(screen.getByRole('button', { name: 'Start Restore' })).toHaveProperty('disabled', false);
    expect(toasts()).toEqual([]);
    expect(fake.callsOf('pg_restore')).toHaveLength(0);
  });
});

describe('Restore behind its program', () => {
  const pgWith = (found: boolean, source: string | null) => ({
    detect_pg_tools: { ...PG_FOUND, pg_restore_found: found, pg_restore_source: source },
  });
  const cases = [
    { name: 'pg_restore missing', id: 'pg1', answer: pgWith(false, null), heading: 'pg_restore not found' },
    {
      name: 'the mysql client missing',
      id: 'my1',
      answer: { detect_mysql_tools: { ...MYSQL_FOUND, mysqlFound: false, mysqlSource: null } },
      heading: 'mysql client not found',
    },
    {
      name: 'only pg_dump missing',
      id: 'pg1',
      answer: { detect_pg_tools: { ...PG_FOUND, pg_dump_found: false, pg_dump_source: null } },
      heading: null,
    },
    { name: 'a bundled pg_restore missing', id: 'pg1', answer: pgWith(false, 'bundled'), heading: undefined },
  ];
  for (const c of cases) {
    it(`${c.name}: ${c.heading ?? (c.heading === null ? 'the form' : 'neither form nor notice')}`, async () => {
      fake.answer(c.answer);
      render(<ToolsView connectionId={c.id} />);
      await operation('Restore');
      await waitFor(() => expect(screen.queryByText(/^Checking for /)).toBeNull());
      if (c.heading) expect(await screen.findByRole('heading', { name: c.heading })).toBeTruthy();
      else expect(screen.queryByRole('heading', { name: /not found/ })).toBeNull();
      expect(screen.queryByRole('button', { name: 'Start Restore' }) !== null).toBe(c.heading === null);
    });
  }
});

describe('DB Sync panel', () => {
  it("names each side's database: the viewer's session for its own connection, else the saved one", async () => {
    useViewerSessionStore.setState({ session: { connectionId: 'my3', database: 'switched' } });
    render(<ToolsView connectionId="my3" />);
    await operation('DB Sync');
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Source' }), 'Other');
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Target' }), 'Nodb');
    expect(screen.getByTestId('sync-databases').textContent).toBe('Database switched → no database');
  });

  it('offers targets of the same db_type only, the source not selectable, and sends by family', async () => {
    render(<ToolsView connectionId="pg1" />);
    await operation('DB Sync');
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Source' }), 'Other');
    const target = screen.getByRole('combobox', { name: 'Target' });
    const offered = [...(target as HTMLSelectElement).options].map((o) => [o.textContent, o.disabled]);
    expect(offered).toEqual([
      ['Select target...', false],
      ['Nodb', false],
      ['Other', true],
    ]);
    await userEvent.selectOptions(target, 'Nodb');
    expect(document.querySelector('.kv-tools-route')?.textContent).toBe('Other → Nodb');
    await userEvent.click(await screen.findByTestId('sync-confirm-checkbox'));
    await userEvent.click(screen.getByRole('button', { name: 'Start Sync' }));
    await waitFor(() => expect(fake.callsOf('mysql_sync')).toHaveLength(1));
    expect(fake.callsOf('mysql_sync')[0]?.args).toEqual({
      options: { sourceConnectionId: 'my3', targetConnectionId: 'my2', dbType: 'mysql' },
    });
  });

  it('names each missing program', async () => {
    fake.answer({ detect_pg_tools: { ...PG_FOUND, pg_restore_found: false, pg_restore_source: null } });
    render(<ToolsView connectionId="pg1" />);
    await operation('DB Sync');
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Source' }), 'Reports');
    expect(await screen.findByRole('heading', { name: 'PostgreSQL tools not found' })).toBeTruthy();
    expect(screen.getByText('pg_restore is missing.')).toBeTruthy();
    expect(screen.queryByText('pg_dump is missing.')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Start Sync' })).toBeNull();
  });
});
