import { act, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MultiQueryResult } from '../ipc';
import { installFakeTransport, rejectWith, resetTransport } from '../test/ipc';
import { resetViewerStores, tree } from '../test/viewer';
import { connection } from '../test/fixtures';
import { useConnectionsStore } from './connections-store';
import { useNotificationStore } from './notification-store';
import { useQueryLibraryStore } from './query-library-store';
import { useQueryTabsStore } from './query-tabs-store';

const store = () => useQueryTabsStore.getState();
const tab = () => store().tabs[0];

afterEach(() => resetTransport());

describe('tabs', () => {
  it('numbers tabs and labels query tabs; reset starts the numbers again', () => {
    store().openQueryTab();
    store().openTab('public', 'users');
    store().openQueryTab();
    expect(store().tabs.map((t) => [t.id, t.table, t.tabType])).toEqual([
      ['tab-1', 'Query', 'query'],
      ['tab-2', 'users', 'table'],
      ['tab-3', 'Query 2', 'query'],
    ]);
    expect(store().tabs[0]).toMatchObject({ schema: 'public', query: '', page: 1, pageSize: 50, loading: false });
    expect(store().tabs[1]?.loading).toBe(true);
    store().reset();
    store().openQueryTab();
    expect(store().tabs.map((t) => t.id)).toEqual(['tab-1']);
  });

  it('matches a table form tab by schema and name, so two schemas never share one', () => {
    const open = (schema: string, name: string, mode: string) =>
      store().openFormTab('table', schema, name, 'T', 'T', mode, { schema, name, action: { op: mode } });
    open('a', '', 'create');
    open('b', '', 'create');
    open('a', '', 'create');
    open('a', 'items', 'edit');
    open('b', 'items', 'edit');
    open('a', 'items', 'edit');
    expect(store().tabs.map((t) => [t.schema, t.form?.params.name, t.form?.mode])).toEqual([
      ['a', '', 'create'],
      ['b', '', 'create'],
      ['a', 'items', 'edit'],
      ['b', 'items', 'edit'],
    ]);
    expect(store().activeTabId).toBe(store().tabs[2]?.id);
  });

  it('focuses an open table tab unless a new one is asked for', () => {
    store().openTab('public', 'users');
    store().openQueryTab();
    store().openTab('public', 'users');
    expect(store().tabs).toHaveLength(2);
    expect(store().activeTabId).toBe('tab-1');
    store().openTab('public', 'users', true);
    expect(store().tabs).toHaveLength(3);
  });

  it('a designer or object tab of the same name never stands in for the table tab', () => {
    store().openFormTab('table', 'public', 'users', 'Edit Table', 'Edit public.users', 'edit', {
      schema: 'public',
      name: 'users',
    });
    store().openObjectTab('view', 'public', 'users', null);
    store().openTab('public', 'users');
    expect(store().tabs.map((t) => t.tabType)).toEqual(['objectForm', 'object', 'table']);
    expect(store().activeTabId).toBe('tab-3');
    store().setActiveTab('tab-1');
    store().openTab('public', 'users');
    expect(store().activeTabId).toBe('tab-3');
  });

  it.each([
    { what: 'the changed table', tables: [{ schema: 'public', table: 'users' }], want: [true, true, false, false] },
    { what: 'a statement naming none', tables: null, want: [true, true, true, false] },
  ])('a commit of $what marks every table tab of it for a new page', ({ tables, want }) => {
    store().openTab('public', 'users');
    store().openTab('public', 'users', true);
    store().openTab('public', 'orders');
    store().openQueryTab();
    for (const t of store().tabs) store().setTabLoading(t.id, false);
    const version = store().dataVersion;
    store().reloadCommittedTables(tables);
    expect(store().tabs.map((t) => t.loading)).toEqual(want);
    expect(store().dataVersion).toBe(version + 1);
  });

  it('closing the active tab shows the last remaining one, not the neighbour', () => {
    store().openQueryTab();
    store().openQueryTab();
    store().openQueryTab();
    store().setActiveTab('tab-1');
    store().closeTab('tab-1');
    expect(store().activeTabId).toBe('tab-3');
    store().closeTab('tab-3');
    store().closeTab('tab-2');
    expect(store().activeTabId).toBeNull();
  });

  it('new query tabs take the current schema and the default page size', () => {
    tree().setCurrentSchema('sales');
    store().setDefaultPageSize(200);
    store().openQueryTab();
    expect(store().tabs[0]).toMatchObject({ schema: 'sales', pageSize: 200 });
  });

  it('query paging changes page and size without marking the tab busy', () => {
    store().openQueryTab();
    store().setQueryPaging('tab-1', 3, 100);
    expect(store().tabs[0]).toMatchObject({ page: 3, pageSize: 100, loading: false });
    store().setTabLoading('tab-1', true);
    store().setTabError('tab-1', 'Query cannot be empty');
    expect(store().tabs[0]).toMatchObject({ loading: false, error: 'Query cannot be empty' });
  });
});

const column = {
  name: 'x',
  data_type: 'int',
  is_nullable: true,
  is_pk: false,
  is_fk: false,
  fk_ref: null,
  default_value: null,
  editable: false,
  is_generated: false,
};
const answer = (sets: number): MultiQueryResult => ({
  result_sets: Array.from({ length: sets }, (_, i) => ({
    columns: [column],
    rows: [[i]],
    total_rows: 120,
    page: 1,
    page_size: 50,
    execution_time_ms: null,
  })),
  notices: [],
  execution_time_ms: 7,
});

function setup(text: string, multi: unknown = answer(1)) {
  const fake = installFakeTransport({
    execute_query_multi: multi,
    get_databases: [],
    get_schemas: [],
    get_tables: [],
    cancel_query: null,
  });
  tree().setConnectionId('c1');
  store().openQueryTab();
  store().setTabQuery('tab-1', text);
  return { fake };
}

beforeEach(() => {
  resetViewerStores();
  useQueryLibraryStore.setState({ historyStale: false });
  useNotificationStore.setState({ notifications: [] });
});

describe('running a query tab', () => {
  it('runs a reading script at once with the tab page and size, and shows the first set with the run time', async () => {
    const { fake } = setup('  SELECT 1; SELECT 2  ', answer(2));
    act(() => store().runActiveQuery());
    await waitFor(() => expect(tab()?.multi?.result_sets).toHaveLength(2));
    expect(fake.callsOf('execute_query_multi')[0]?.args).toEqual({
      connectionId: 'c1',
      query: 'SELECT 1; SELECT 2',
      page: 1,
      pageSize: 50,
    });
    expect(tab()).toMatchObject({ loading: false, error: null, lastRunQuery: 'SELECT 1; SELECT 2' });
    expect(tab()?.data?.execution_time_ms).toBe(7);
    expect(useQueryLibraryStore.getState().historyStale).toBe(true);
  });

  it('an older run answering after a newer one started leaves the newer one running', async () => {
    let settleFirst: (v: unknown) => void = () => {};
    let calls = 0;
    setup('SELECT 1', () => {
      calls += 1;
      if (calls === 1) return new Promise((resolve) => (settleFirst = resolve));
      return new Promise(() => {}); // the second run is still going
    });
    act(() => store().runActiveQuery());
    store().setTabQuery('tab-1', 'SELECT pg_sleep(30)');
    act(() => store().runActiveQuery());
    await waitFor(() => expect(calls).toBe(2));
    await act(async () => {
      settleFirst(answer(1));
      await Promise.resolve();
    });
    expect(tab()).toMatchObject({ loading: true, multi: null, lastRunQuery: 'SELECT pg_sleep(30)' });
  });

  it('a blank script does nothing at all', () => {
    const { fake } = setup('  \n ');
    act(() => store().runActiveQuery());
    expect(fake.calls).toHaveLength(0);
    expect(store().waitingScript).toBeNull();
  });

  it('a changing script waits for Execute; Cancel runs nothing', async () => {
    const { fake } = setup('SELECT 1; delete from t');
    act(() => store().runActiveQuery());
    expect(store().waitingScript).toBe('SELECT 1; delete from t');
    act(() => store().dismissWaiting());
    expect(fake.callsOf('execute_query_multi')).toHaveLength(0);

    act(() => store().runActiveQuery());
    act(() => store().confirmWaiting());
    await waitFor(() => expect(fake.callsOf('execute_query_multi')).toHaveLength(1));
    expect(store().waitingScript).toBeNull();
  });

  it.each([
    { dbType: 'mariadb', text: '# note\nDELETE FROM t', asks: true },
    { dbType: 'mysql', text: "SELECT 'it\\'s; DELETE FROM t'", asks: false },
    { dbType: 'postgresql', text: '# note\nDELETE FROM t', asks: false },
  ])('on $dbType the confirmation reads "$text" by the connection\'s own rules', ({ dbType, text, asks }) => {
    useConnectionsStore.setState({ connections: [connection('c1', 'db', { db_type: dbType })] });
    setup(text);
    act(() => store().runActiveQuery());
    expect(store().waitingScript).toBe(asks ? text : null);
    useConnectionsStore.setState({ connections: [] });
  });

  it('a script without result sets shows an empty result of the tab page', async () => {
    setup('SELECT 1', { result_sets: [], notices: [], execution_time_ms: 3 });
    act(() => store().runActiveQuery());
    await waitFor(() => expect(tab()?.data).not.toBeNull());
    expect(tab()?.data).toEqual({ columns: [], rows: [], total_rows: 0, page: 1, page_size: 50, execution_time_ms: 3 });
  });

  it('a rejected run shows its text on the tab, keeps the old answer and ends the busy state', async () => {
    const { fake } = setup('SELECT 1');
    act(() => store().runActiveQuery());
    await waitFor(() => expect(tab()?.data).not.toBeNull());
    fake.answer({ execute_query_multi: rejectWith('Connection not found') });
    act(() => store().runActiveQuery());
    await waitFor(() => expect(tab()?.error).toBe('Connection not found'));
    expect(tab()?.loading).toBe(false);
    expect(tab()?.data?.rows).toEqual([[0]]);
  });

  it('paging runs the last script again with the new page, and asks again for a changing one', async () => {
    const { fake } = setup('SELECT 1');
    act(() => store().runActiveQuery());
    await waitFor(() => expect(tab()?.data).not.toBeNull());
    store().setTabQuery('tab-1', 'SELECT edited');
    act(() => store().pageTo('tab-1', 2, 50));
    await waitFor(() => expect(fake.callsOf('execute_query_multi')).toHaveLength(2));
    expect(fake.callsOf('execute_query_multi')[1]?.args).toMatchObject({ query: 'SELECT 1', page: 2, pageSize: 50 });
    await waitFor(() => expect(tab()?.loading).toBe(false));

    store().setTabLastRun('tab-1', 'UPDATE t SET a = 1; SELECT * FROM t');
    act(() => store().pageTo('tab-1', 1, 100));
    expect(store().waitingScript).toBe('UPDATE t SET a = 1; SELECT * FROM t');
    expect(tab()).toMatchObject({ page: 1, pageSize: 100, loading: false });
  });

  it('a catalogue-changing script reloads the tree after its answer', async () => {
    const { fake } = setup('-- make it\ncreate table t (a int)');
    tree().setCurrentSchema('sales');
    act(() => store().runActiveQuery());
    act(() => store().confirmWaiting());
    await waitFor(() => expect(fake.callsOf('get_tables')).toHaveLength(1));
    expect(fake.callsOf('get_tables')[0]?.args).toEqual({ connectionId: 'c1', schema: 'sales' });
  });

  it('cancel reports the cancel, or the refusal, as a notification', async () => {
    const { fake } = setup('SELECT 1');
    act(() => store().cancelRun());
    await waitFor(() =>
      expect(useNotificationStore.getState().notifications.map((n) => [n.message, n.type])).toEqual([
        ['Query cancelled', 'info'],
      ]),
    );
    fake.answer({ cancel_query: rejectWith('No active query on this connection') });
    act(() => store().cancelRun());
    await waitFor(() =>
      expect(useNotificationStore.getState().notifications[1]).toMatchObject({
        message: 'No active query on this connection',
        type: 'error',
      }),
    );
  });
});
