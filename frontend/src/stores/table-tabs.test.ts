// Table tabs in the stores: loading a page (the newest request wins), the first sort, the row
// selection and its clearing, the quick filter, and what the grid stages.
import { act, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { QueryResult } from '../ipc';
import { installFakeTransport, rejectWith, resetTransport } from '../test/ipc';
import { changes, resetViewerStores, tabs, tree } from '../test/viewer';
import { dataClock, stagedOverlay } from './pending-changes-store';
import { columnInfo, tablePage } from '../test/fixtures';

const col = columnInfo;

const page = (rows: QueryResult['rows'], columns = [col('id', { is_pk: true, data_type: 'integer' }), col('name')]) =>
  tablePage(columns, rows);

const tab = () => tabs().tabs[0];

beforeEach(() => {
  resetViewerStores();
  tree().setConnectionId('c1');
  changes().setStagingTarget('c1', 'db');
});
afterEach(() => resetTransport());

describe('loading a table tab', () => {
  it('applies only the newest request: an older answer arriving late is dropped', async () => {
    const waiting: ((v: unknown) => void)[] = [];
    installFakeTransport({
      get_table_data: (args: { page: number }) =>
        new Promise((resolve) =>
          waiting.push(() => resolve(page([[args.page, `page ${args.page}`]], [col('n'), col('label')]))),
        ),
    });
    tabs().openTab('public', 'users');
    void tabs().loadTableTab('tab-1');
    tabs().setPage('tab-1', 2);
    void tabs().loadTableTab('tab-1');
    // The same settings are not requested twice.
    void tabs().loadTableTab('tab-1');
    expect(waiting).toHaveLength(2);
    act(() => waiting[1]?.(null));
    await waitFor(() => expect(tab()?.data?.rows).toEqual([[2, 'page 2']]));
    act(() => waiting[0]?.(null));
    await new Promise((r) => setTimeout(r, 0));
    expect(tab()?.data?.rows).toEqual([[2, 'page 2']]);
    expect(tab()?.loading).toBe(false);
  });

  it('a failed load keeps the page on screen and shows the error; a refresh asks again', async () => {
    const fake = installFakeTransport({ get_table_data: page([[1, 'a']]) });
    tabs().openTab('public', 'users');
    await tabs().loadTableTab('tab-1');
    fake.answer({ get_table_data: rejectWith('relation "users" does not exist') });
    tabs().refreshTab('tab-1');
    await tabs().loadTableTab('tab-1');
    expect(tab()?.error).toBe('relation "users" does not exist');
    expect(tab()?.data?.rows).toEqual([[1, 'a']]);
    tabs().refreshTab('tab-1');
    expect(tab()?.error).toBeNull();
    await tabs().loadTableTab('tab-1');
    expect(fake.callsOf('get_table_data')).toHaveLength(3);
  });

  it('sets the first sort once, which a user may remove for good', async () => {
    const columns = [col('id', { is_pk: true, data_type: 'integer' }), col('updated_at', { data_type: 'timestamp' })];
    const fake = installFakeTransport({ get_table_data: page([[1, 'x']], columns) });
    tabs().openTab('public', 'users');
    await tabs().loadTableTab('tab-1');
    expect(tab()?.sortRules.map((r) => [r.column, r.order])).toEqual([['updated_at', 'desc']]);
    expect(tab()?.loading).toBe(true);
    await tabs().loadTableTab('tab-1');
    expect(fake.callsOf('get_table_data')[1]?.args.sorts).toEqual(tab()?.sortRules);
    tabs().setSortRules('tab-1', []);
    await tabs().loadTableTab('tab-1');
    expect(tab()?.sortRules).toEqual([]);
  });
});

describe('the row selection', () => {
  const selected = () => tab()?.selectedKeys ?? [];
  it.each([
    ['the page', () => tabs().setPage('tab-1', 2)],
    ['the page size', () => tabs().setPageSize('tab-1', 100)],
    ['a filter rule', () => tabs().setFilterRules('tab-1', [{ id: 'f', column: 'name', operator: 'eq', value: 'x' }])],
    ['a sort rule', () => tabs().setSortRules('tab-1', [{ id: 's', column: 'name', order: 'asc' }])],
    ['a refresh', () => tabs().refreshTab('tab-1')],
    ['new data', () => tabs().setTabData('tab-1', page([]))],
    ['the tab', () => tabs().openQueryTab()],
  ])('is cleared when %s changes', (_, change) => {
    tabs().openTab('public', 'users');
    tabs().toggleRowSelected('tab-1', 'k1');
    tabs().toggleRowSelected('tab-1', 'k2');
    tabs().toggleRowSelected('tab-1', 'k1');
    expect(selected()).toEqual(['k2']);
    change();
    expect(selected()).toEqual([]);
  });

  it('stays while the same tab is shown again', () => {
    tabs().openTab('public', 'users');
    tabs().setSelection('tab-1', ['k1']);
    tabs().setActiveTab('tab-1');
    expect(selected()).toEqual(['k1']);
  });
});

describe('the quick filter from a foreign-key reference', () => {
  it('adds one exact-match rule, once', () => {
    tabs().openTab('public', 'artist');
    tabs().setColumnFilter('tab-1', 'artist_id', '7');
    tabs().setColumnFilter('tab-1', 'artist_id', '7');
    expect(tab()?.filterRules.map((r) => [r.column, r.operator, r.value])).toEqual([['artist_id', 'eq', '7']]);
    expect(tab()?.columnFilter).toBeUndefined();
    expect(tab()?.page).toBe(1);
    expect(tab()?.loading).toBe(true);
  });
});

describe('staging from the grid', () => {
  it('a new row holds only the columns the user set', () => {
    const id = changes().stageInsertRow('public', 'users');
    expect(changes().changesQueue[0]).toMatchObject({
      type: 'insert',
      primaryKey: {},
      newData: {},
      description: 'Insert row into users',
      connectionId: 'c1',
      database: 'db',
    });
    changes().setNewRowValue(id, 'name', 'Ada');
    changes().setNewRowValue(id, 'email', null);
    expect(changes().changesQueue[0]?.newData).toEqual({ name: 'Ada', email: null });
  });

  it('deletes are one entry per row, with the whole row as old data', () => {
    changes().stageRowDeletes('public', 'users', [
      { primaryKey: { id: 1 }, oldData: { id: 1, name: 'a' } },
      { primaryKey: { id: 2 }, oldData: { id: 2, name: 'b' } },
    ]);
    expect(changes().changesQueue.map((c) => [c.type, c.primaryKey, c.oldData, c.description])).toEqual([
      ['delete', { id: 1 }, { id: 1, name: 'a' }, 'Delete row from users'],
      ['delete', { id: 2 }, { id: 2, name: 'b' }, 'Delete row from users'],
    ]);
  });

  it('the overlay finds staged values, pending cells, deletes and new rows by locator', () => {
    const edit = (id: number, column: string, value: string) =>
      changes().stageCellEdit({
        schema: 'public',
        table: 'users',
        primaryKey: { id },
        oldData: { [column]: 'old' },
        newData: { [column]: value },
      });
    edit(1, 'name', 'first');
    edit(1, 'name', 'second');
    edit(1, 'email', 'e');
    edit(2, 'name', 'committed');
    changes().markChangeCommitted(changes().changesQueue[2]?.id ?? '');
    changes().stageRowDeletes('public', 'users', [{ primaryKey: { id: 3 }, oldData: {} }]);
    changes().stageInsertRow('public', 'users');
    changes().stageInsertRow('public', 'other');
    // Entries of another connection are not drawn here.
    changes().setStagingTarget('c2', 'db');
    changes().stageInsertRow('public', 'users');
    const q = changes().changesQueue;
    const o = stagedOverlay(q, 'public', 'users', 'c1', 'db');
    const key = (id: number) => JSON.stringify([['id', String(id)]]);
    expect(Object.fromEntries(o.values.get(key(1)) ?? [])).toEqual({ name: 'second', email: 'e' });
    expect(Object.fromEntries(o.values.get(key(2)) ?? [])).toEqual({ name: 'committed' });
    expect([...(o.pending.get(key(1)) ?? [])]).toEqual(['name', 'email']);
    expect(o.pending.has(key(2))).toBe(false);
    expect([...o.deleted]).toEqual([key(3)]);
    expect(o.newRows).toHaveLength(1);
    expect(q.filter((c) => c.type === 'update')).toHaveLength(3);
  });

  it.each([
    {
      what: 'a committed entry over a page asked for before the commit',
      status: 'committed',
      later: false,
      shown: true,
    },
    {
      what: 'a committed entry over a page asked for after the commit',
      status: 'committed',
      later: true,
      shown: false,
    },
    { what: 'a failed entry over a page asked for after the run', status: 'failed', later: true, shown: true },
  ])('$what', ({ status, later, shown }) => {
    changes().stageCellEdit({
      schema: 'public',
      table: 'users',
      primaryKey: { id: 1 },
      oldData: { name: 'a' },
      newData: { name: 'b' },
    });
    const id = changes().changesQueue[0]?.id ?? '';
    const before = dataClock();
    if (status === 'committed') changes().markChangeCommitted(id);
    else changes().markChangeFailed(id, 'refused');
    const loadedAt = later ? dataClock() : before;
    const o = stagedOverlay(changes().changesQueue, 'public', 'users', 'c1', 'db', loadedAt);
    const key = JSON.stringify([['id', '1']]);
    expect(o.values.get(key)?.get('name')).toBe(shown ? 'b' : undefined);
    expect(o.failed.has(key)).toBe(status === 'failed');
    expect(o.pending.has(key)).toBe(false);
  });
});
