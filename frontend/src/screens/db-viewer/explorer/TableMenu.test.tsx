import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useNotificationStore } from '../../../stores/notification-store';
import { useUiStore } from '../../../stores/ui-store';
import { columnInfo } from '../../../test/fixtures';
import { installFakeTransport, rejectWith, resetTransport } from '../../../test/ipc';
import { changes, resetViewerStores, tabs } from '../../../test/viewer';
import { TableMenu } from './TableMenu';

const messages = () => useNotificationStore.getState().notifications.map((n) => [n.type, n.message]);
const openMenu = () => fireEvent.click(screen.getByRole('button', { name: 'Table options' }));
const choose = (name: string) => fireEvent.click(screen.getByRole('menuitem', { name }));

function renderMenu(dbType = 'postgresql', columns = [columnInfo('id'), columnInfo('name'), columnInfo('note')]) {
  return render(<TableMenu schema="public" table="users" dbType={dbType} columns={columns} />);
}

beforeEach(() => {
  resetViewerStores();
  useNotificationStore.setState({ notifications: [] });
  useUiStore.setState({ activeConnectionId: 'c1' });
  changes().setStagingTarget('c1', 'shop');
});
afterEach(() => resetTransport());

describe('entries', () => {
  const common = [
    'Copy table schema',
    'Export data (CSV)',
    'Export data (JSON)',
    'Export data (SQL)',
    'Export data (Markdown)',
    'Export data (Excel)',
    'Import data (CSV/JSON)',
  ];
  // Object forms exist on PostgreSQL only: elsewhere the request would be read as a table's.
  const forms = ['Create Index…', 'Create Constraint…', 'Create View…'];
  it.each([
    { engine: 'postgresql', edit: ['Edit Table…'], designer: forms, extra: ['VACUUM', 'ANALYZE', 'REINDEX'] },
    { engine: 'sqlite', edit: ['Edit Table…'], designer: [], extra: [] },
    { engine: 'mysql', edit: [], designer: [], extra: [] },
    { engine: 'mariadb', edit: [], designer: [], extra: [] },
  ])('$engine', ({ engine, edit, designer, extra }) => {
    installFakeTransport({});
    renderMenu(engine);
    openMenu();
    const items = screen.getAllByRole('menuitem');
    expect(items.map((i) => i.textContent)).toEqual([
      ...edit,
      ...common,
      ...designer,
      ...extra,
      'Empty Table',
      'Delete Table',
    ]);
    const danger = items.filter((i) => i.classList.contains('kv-menu__item--danger')).map((i) => i.textContent);
    expect(danger).toEqual([...(extra.length ? ['REINDEX'] : []), 'Empty Table', 'Delete Table']);
    expect(screen.queryAllByRole('separator')).toHaveLength((extra.length ? 1 : 0) + (designer.length ? 1 : 0));
  });

  it('a view offers editing and dropping it instead', () => {
    installFakeTransport({});
    render(<TableMenu schema="public" table="users_v" dbType="postgresql" columns={[]} isView />);
    openMenu();
    const names = screen.getAllByRole('menuitem').map((i) => i.textContent);
    expect(names).toEqual(expect.arrayContaining(['Edit View…', 'Drop View…']));
    expect(names).not.toContain('Edit Table…');
    for (const entry of forms) expect(names).not.toContain(entry);
  });

  // Emptying a view would delete through it from its base table; nothing of a table's applies.
  const viewCommon = common.filter((entry) => entry !== 'Import data (CSV/JSON)');
  // SQLite's schema copy reads tables only, so a SQLite view offers none.
  it.each([
    { engine: 'postgresql', own: ['Edit View…', 'Drop View…'], without: [] as string[] },
    { engine: 'sqlite', own: [], without: ['Copy table schema'] },
    { engine: 'mariadb', own: [], without: [] as string[] },
  ])('a $engine view lists only what acts on a view', ({ engine, own, without }) => {
    installFakeTransport({});
    render(<TableMenu schema="public" table="users_v" connectionId="c1" dbType={engine} columns={[]} isView />);
    openMenu();
    expect(screen.getAllByRole('menuitem').map((i) => i.textContent)).toEqual([
      ...viewCommon.filter((entry) => !without.includes(entry)),
      ...own,
    ]);
  });

  it('"Create Index…" opens a create form on the table', () => {
    installFakeTransport({});
    renderMenu();
    openMenu();
    choose('Create Index…');
    const tab = tabs().tabs.at(-1);
    expect(tab?.tabType).toBe('objectForm');
    expect(tab?.form).toMatchObject({
      kind: 'index',
      title: 'Create Index',
      description: 'Create index on public.users',
      mode: 'create',
      params: { schema: 'public', table: 'users', name: '', action: { op: 'create', columns: [] } },
    });
  });

  it('opens another tab for the table when the host can', () => {
    installFakeTransport({});
    const opened: unknown[] = [];
    render(<TableMenu schema="s" table="t" columns={[]} onOpenTab={(...a) => opened.push(a)} />);
    openMenu();
    choose('Open in new tab');
    expect(opened).toEqual([['s', 't', true]]);
  });

  it('a schema copy that fails says why', async () => {
    installFakeTransport({ get_table_ddl: rejectWith('permission denied for table users') });
    renderMenu();
    openMenu();
    choose('Copy table schema');
    await waitFor(() =>
      expect(messages()).toContainEqual(['error', 'Copy table schema failed: permission denied for table users']),
    );
  });
});

describe('Empty and Delete', () => {
  it('stages emptying after the confirmation, and nothing on cancel', () => {
    installFakeTransport({});
    renderMenu();
    openMenu();
    choose('Empty Table');
    expect(
      screen.getByText('Are you sure you want to delete ALL rows from "public"."users"? This action cannot be undone.'),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(changes().changesQueue).toEqual([]);
    openMenu();
    choose('Empty Table');
    fireEvent.click(screen.getByRole('button', { name: 'Empty Table' }));
    expect(changes().changesQueue).toMatchObject([
      { type: 'empty_table', schema: 'public', table: 'users', description: 'Empty Table: public.users' },
    ]);
  });

  it('drops plainly when nothing depends on the table (or the lookup fails)', async () => {
    const fake = installFakeTransport({ get_object_dependencies: [] });
    renderMenu();
    openMenu();
    choose('Delete Table');
    await screen.findByText('Are you sure you want to permanently delete "public"."users"? All data will be lost.');
    expect(fake.callsOf('get_object_dependencies')[0]!.args).toEqual({
      connectionId: 'c1',
      schema: 'public',
      objectType: 'table',
      name: 'users',
    });
    fireEvent.click(screen.getByRole('button', { name: 'Delete Table' }));
    expect(changes().changesQueue).toHaveLength(1);
    expect(changes().changesQueue[0]).toMatchObject({ type: 'drop_table', description: 'Drop Table: public.users' });
    expect(changes().changesQueue[0]!.cascade).toBeUndefined();

    fake.answer({ get_object_dependencies: rejectWith('no such function') });
    openMenu();
    choose('Delete Table');
    fireEvent.click(await screen.findByRole('button', { name: 'Delete Table' }));
    expect(changes().changesQueue[1]!.cascade).toBeUndefined();
  });

  it('shows the dependents first; CASCADE only once they were acknowledged', async () => {
    installFakeTransport({
      get_object_dependencies: [{ deptype: 'n', class: 'view', name: 'active_users', schema: 'public' }],
    });
    renderMenu();
    openMenu();
    choose('Delete Table');
    const deps = await screen.findByRole('dialog', { name: 'Dependencies' });
    expect(within(deps).getByText('active_users')).toBeTruthy();
    const proceed = within(deps).getByRole<HTMLButtonElement>('button', { name: 'Proceed' });
    expect(proceed.disabled).toBe(true);
    fireEvent.click(within(deps).getByRole('checkbox'));
    fireEvent.click(proceed);
    // Cancelling the confirmation after the acknowledgement still stages nothing.
    const confirm = screen.getByRole('dialog', { name: 'Delete Table: users' });
    fireEvent.click(within(confirm).getByRole('button', { name: 'Cancel' }));
    expect(changes().changesQueue).toEqual([]);
    await waitFor(() => expect(screen.queryAllByRole('dialog')).toHaveLength(0));

    openMenu();
    choose('Delete Table');
    const again = await screen.findByRole('dialog', { name: 'Dependencies' });
    fireEvent.click(within(again).getByRole('checkbox'));
    fireEvent.click(within(again).getByRole('button', { name: 'Proceed' }));
    fireEvent.click(
      within(screen.getByRole('dialog', { name: 'Delete Table: users' })).getByRole('button', { name: 'Delete Table' }),
    );
    expect(changes().changesQueue).toMatchObject([
      { type: 'drop_table', schema: 'public', table: 'users', cascade: true },
    ]);
  });
});

describe('maintenance', () => {
  it('confirms with the lock note, runs, and reports the completion', async () => {
    const fake = installFakeTransport({
      run_maintenance: { duration_ms: 12, message: 'VACUUM completed on public.users' },
    });
    renderMenu();
    openMenu();
    choose('VACUUM');
    const dialog = screen.getByRole('dialog', { name: 'Vacuum: public.users' });
    expect(within(dialog).getByText('VACUUM blocks concurrent DDL only on this table.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Vacuum' }));
    await screen.findByRole('dialog', { name: 'Maintenance Complete' });
    expect(screen.getByText('VACUUM completed on public.users · 12ms')).toBeTruthy();
    expect(fake.callsOf('run_maintenance')[0]!.args).toEqual({
      connectionId: 'c1',
      schema: 'public',
      table: 'users',
      action: 'vacuum',
    });
    expect(messages()).toEqual([['success', 'VACUUM completed on public.users · 12ms']]);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));

    openMenu();
    choose('ANALYZE');
    const fresh = screen.getByRole('dialog', { name: 'Analyze: public.users' });
    expect(within(fresh).getByText('ANALYZE blocks concurrent DDL only on this table.')).toBeTruthy();
    expect(within(fresh).getByRole('button', { name: 'Analyze' })).toBeTruthy();
  });

  it("shows a skipped run as a failure with the server's warning", async () => {
    const warning = 'VACUUM did not run on public.users: WARNING: permission denied to vacuum "users", skipping it';
    installFakeTransport({ run_maintenance: rejectWith(warning) });
    renderMenu();
    openMenu();
    choose('REINDEX');
    expect(
      screen.getByText(
        'REINDEX takes an ACCESS EXCLUSIVE lock — blocks reads and writes on this table until complete.',
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Reindex' }));
    await screen.findByRole('dialog', { name: 'Maintenance Failed' });
    expect(screen.getByText(`${warning} · 0ms`)).toBeTruthy();
    expect(messages()).toEqual([['error', warning]]);
  });

  it('marks the run and keeps its notification when the dialog is closed meanwhile', async () => {
    let finish: (v: unknown) => void = () => {};
    installFakeTransport({ run_maintenance: () => new Promise((r) => (finish = r)) });
    renderMenu();
    openMenu();
    choose('ANALYZE');
    fireEvent.click(screen.getByRole('button', { name: 'Analyze' }));
    expect(await screen.findByText('Running analyze…')).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Running…' }).disabled).toBe(true);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(async () => {
      finish({ duration_ms: 3, message: 'ANALYZE completed on public.users' });
      await Promise.resolve();
    });
    await waitFor(() => expect(messages()).toEqual([['success', 'ANALYZE completed on public.users · 3ms']]));
  });
});

describe('import', () => {
  const files: Record<string, { size: number; text: string }> = {
    '/data/users.csv': { size: 40, text: 'id,name,note,extra\n1,Ann,0042,x\n\n2,Bo,,y\n' },
    '/data/bad.json': { size: 10, text: '[{"id":' },
    '/data/huge.csv': { size: 104857601, text: '' },
    '/data/many.csv': { size: 1000, text: 'id\n' + '1\n'.repeat(100001) },
    '/data/ragged.csv': { size: 20, text: 'id,name\n1,Ann\n2,Bo,extra\n' },
  };
  const pick = (path: string | null) => ({
    'plugin:dialog|open': path,
    'plugin:fs|stat': (a: { path: string }) => ({ size: files[a.path]!.size, isFile: true }),
    'plugin:fs|read_text_file': (a: { path: string }) => files[a.path]!.text,
  });

  it('previews, maps by position and stages one bulk insert of texts', async () => {
    const fake = installFakeTransport(pick('/data/users.csv'));
    renderMenu();
    openMenu();
    choose('Import data (CSV/JSON)');
    const dialog = screen.getByRole('dialog', { name: 'Import into public.users' });
    expect(within(dialog).getByRole<HTMLButtonElement>('button', { name: 'Stage import' }).disabled).toBe(true);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Choose file' }));
    // Reading and parsing the picked file takes a while when the whole suite runs at once.
    await within(dialog).findByText('Preview (2 rows × 4 columns)', {}, { timeout: 20_000 });
    expect(fake.callsOf('plugin:dialog|open')[0]!.args).toMatchObject({
      options: { multiple: false, filters: [{ name: 'Data', extensions: ['csv', 'json'] }] },
    });
    expect(within(dialog).getByRole<HTMLSelectElement>('combobox', { name: 'Map note' }).value).toBe('note');
    expect(within(dialog).getByRole<HTMLSelectElement>('combobox', { name: 'Map extra' }).value).toBe('<skip>');
    expect(within(dialog).getAllByText('null')).toHaveLength(1);
    fireEvent.change(within(dialog).getByRole('combobox', { name: 'Map name' }), { target: { value: '<skip>' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Stage import' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(changes().changesQueue).toMatchObject([
      {
        type: 'bulk_insert',
        schema: 'public',
        table: 'users',
        columns: ['id', 'note'],
        rows: [
          ['1', '0042'],
          ['2', null],
        ],
        description: 'Import 2 rows into public.users',
      },
    ]);
  }, 60_000);

  it.each([
    { path: '/data/huge.csv', error: 'File exceeds 100 MB limit' },
    { path: '/data/bad.json', error: 'Invalid JSON' },
    {
      path: '/data/many.csv',
      error: `File has ${(100001).toLocaleString()} rows; limit is ${(100000).toLocaleString()}`,
    },
    { path: '/data/ragged.csv', error: 'line 3: 3 fields where the header has 2' },
  ])(
    'refuses $path and keeps the last preview',
    async ({ path, error }) => {
      const fake = installFakeTransport(pick('/data/users.csv'));
      renderMenu();
      openMenu();
      choose('Import data (CSV/JSON)');
      fireEvent.click(screen.getByRole('button', { name: 'Choose file' }));
      // Reading and parsing the picked file takes a while when the whole suite runs at once.
      await screen.findByText('Preview (2 rows × 4 columns)', {}, { timeout: 20_000 });
      fake.answer(pick(path));
      fireEvent.click(screen.getByRole('button', { name: 'Choose file' }));
      expect((await screen.findByRole('alert')).textContent).toBe(error);
      expect(screen.getByText('Preview (2 rows × 4 columns)')).toBeTruthy();
      if (path === '/data/huge.csv') expect(fake.callsOf('plugin:fs|read_text_file')).toHaveLength(1);
      // The file is read only up to the limit, and bytes that are not UTF-8 are refused by the shell.
      expect(fake.callsOf('plugin:fs|read_text_file')[0]!.args).toMatchObject({
        options: { maxBytes: 104857600, strictUtf8: true },
      });
    },
    60_000,
  );

  it('looks the columns up when the row was never expanded, and keeps the file while closed', async () => {
    const fake = installFakeTransport({
      ...pick('/data/users.csv'),
      get_table_data: {
        columns: [columnInfo('id'), columnInfo('name')],
        rows: [],
        total_rows: 0,
        page: 1,
        page_size: 0,
        execution_time_ms: 1,
      },
    });
    renderMenu('sqlite', []);
    openMenu();
    choose('Import data (CSV/JSON)');
    await waitFor(() => expect(fake.callsOf('get_table_data')).toHaveLength(1));
    expect(fake.callsOf('get_table_data')[0]!.args).toMatchObject({ pageSize: 0 });
    fireEvent.click(screen.getByRole('button', { name: 'Choose file' }));
    // Reading and parsing the picked file takes a while when the whole suite runs at once.
    await screen.findByText('Preview (2 rows × 4 columns)', {}, { timeout: 20_000 });
    expect(screen.getByRole<HTMLSelectElement>('combobox', { name: 'Map name' }).value).toBe('name');
    expect(screen.getByRole<HTMLSelectElement>('combobox', { name: 'Map note' }).value).toBe('<skip>');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    openMenu();
    choose('Import data (CSV/JSON)');
    expect(screen.getByText('Preview (2 rows × 4 columns)')).toBeTruthy();
  }, 60_000);
});
