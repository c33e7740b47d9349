import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MultiQueryResult } from '../../../ipc';
import { installFakeTransport, rejectWith, resetTransport } from '../../../ipc/testing';
import { useNotificationStore } from '../../../stores/notification-store';
import { useQueryLibraryStore } from '../../../stores/query-library-store';
import { useViewerStore } from '../../../stores/viewer-store';
import { formatSql, formatterDialect, useQueryActionsState } from './query-actions';

const viewer = () => useViewerStore.getState();
const tab = () => viewer().tabs[0];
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
  viewer().openQueryTab();
  viewer().setTabQuery('tab-1', text);
  const hook = renderHook(() => useQueryActionsState('c1', 'postgresql'));
  return { fake, hook };
}

beforeEach(() => {
  viewer().reset();
  useQueryLibraryStore.setState({ historyStale: false });
  useNotificationStore.setState({ notifications: [] });
});
afterEach(() => resetTransport());

describe('running a query tab', () => {
  it('runs a reading script at once with the tab page and size, and shows the first set with the run time', async () => {
    const { fake, hook } = setup('  SELECT 1; SELECT 2  ', answer(2));
    act(() => hook.result.current.runActiveQuery());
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

  it('a blank script does nothing at all', () => {
    const { fake, hook } = setup('  \n ');
    act(() => hook.result.current.runActiveQuery());
    expect(fake.calls).toHaveLength(0);
    expect(hook.result.current.waitingScript).toBeNull();
  });

  it('a changing script waits for Execute; Cancel runs nothing', async () => {
    const { fake, hook } = setup('SELECT 1; delete from t');
    act(() => hook.result.current.runActiveQuery());
    expect(hook.result.current.waitingScript).toBe('SELECT 1; delete from t');
    act(() => hook.result.current.dismissWaiting());
    expect(fake.callsOf('execute_query_multi')).toHaveLength(0);

    act(() => hook.result.current.runActiveQuery());
    act(() => hook.result.current.confirmWaiting());
    await waitFor(() => expect(fake.callsOf('execute_query_multi')).toHaveLength(1));
    expect(hook.result.current.waitingScript).toBeNull();
  });

  it('a script without result sets shows an empty result of the tab page', async () => {
    const { hook } = setup('SELECT 1', { result_sets: [], notices: [], execution_time_ms: 3 });
    act(() => hook.result.current.runActiveQuery());
    await waitFor(() => expect(tab()?.data).not.toBeNull());
    expect(tab()?.data).toEqual({ columns: [], rows: [], total_rows: 0, page: 1, page_size: 50, execution_time_ms: 3 });
  });

  it('a rejected run shows its text on the tab, keeps the old answer and ends the busy state', async () => {
    const { fake, hook } = setup('SELECT 1');
    act(() => hook.result.current.runActiveQuery());
    await waitFor(() => expect(tab()?.data).not.toBeNull());
    fake.answer({ execute_query_multi: rejectWith('Connection not found') });
    act(() => hook.result.current.runActiveQuery());
    await waitFor(() => expect(tab()?.error).toBe('Connection not found'));
    expect(tab()?.loading).toBe(false);
    expect(tab()?.data?.rows).toEqual([[0]]);
  });

  it('paging runs the last script again with the new page, and asks again for a changing one', async () => {
    const { fake, hook } = setup('SELECT 1');
    act(() => hook.result.current.runActiveQuery());
    await waitFor(() => expect(tab()?.data).not.toBeNull());
    viewer().setTabQuery('tab-1', 'SELECT edited');
    act(() => hook.result.current.pageTo('tab-1', 2, 50));
    await waitFor(() => expect(fake.callsOf('execute_query_multi')).toHaveLength(2));
    expect(fake.callsOf('execute_query_multi')[1]?.args).toMatchObject({ query: 'SELECT 1', page: 2, pageSize: 50 });
    await waitFor(() => expect(tab()?.loading).toBe(false));

    viewer().setTabLastRun('tab-1', 'UPDATE t SET a = 1; SELECT * FROM t');
    act(() => hook.result.current.pageTo('tab-1', 1, 100));
    expect(hook.result.current.waitingScript).toBe('UPDATE t SET a = 1; SELECT * FROM t');
    expect(tab()).toMatchObject({ page: 1, pageSize: 100, loading: false });
  });

  it('a catalogue-changing script reloads the tree after its answer', async () => {
    const { fake, hook } = setup('-- make it\ncreate table t (a int)');
    viewer().setCurrentSchema('sales');
    act(() => hook.result.current.runActiveQuery());
    act(() => hook.result.current.confirmWaiting());
    await waitFor(() => expect(fake.callsOf('get_tables')).toHaveLength(1));
    expect(fake.callsOf('get_tables')[0]?.args).toEqual({ connectionId: 'c1', schema: 'sales' });
  });

  it('cancel reports the cancel, or the refusal, as a notification', async () => {
    const { fake, hook } = setup('SELECT 1');
    act(() => hook.result.current.cancel());
    await waitFor(() =>
      expect(useNotificationStore.getState().notifications.map((n) => [n.message, n.type])).toEqual([
        ['Query cancelled', 'info'],
      ]),
    );
    fake.answer({ cancel_query: rejectWith('No active query on this connection') });
    act(() => hook.result.current.cancel());
    await waitFor(() =>
      expect(useNotificationStore.getState().notifications[1]).toMatchObject({
        message: 'No active query on this connection',
        type: 'error',
      }),
    );
  });
});

describe('formatting', () => {
  it.each([
    ['mysql', 'mysql'],
    ['mariadb', 'mysql'],
    ['sqlite', 'sqlite'],
    ['postgresql', 'postgresql'],
  ])('%s uses the %s dialect', (dbType, dialect) => {
    expect(formatterDialect(dbType)).toBe(dialect);
  });

  it('keeps the case the user wrote and indents by two', async () => {
    await expect(formatSql('select a, b from t where a = 1 and b = 2', 'postgresql')).resolves.toBe(
      'select\n  a,\n  b\nfrom\n  t\nwhere\n  a = 1\n  and b = 2',
    );
  });
});
