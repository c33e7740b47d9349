import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeTransport, rejectWith, resetTransport } from '../ipc/testing';
import { hasPendingChanges, pickDefaultSchema, useViewerStore } from './viewer-store';

const store = () => useViewerStore.getState();

beforeEach(() => store().reset());
afterEach(() => resetTransport());

describe('pickDefaultSchema', () => {
  const cases: { name: string; schemas: string[]; want: string | null }[] = [
    { name: 'empty list', schemas: [], want: null },
    { name: 'public wins over main', schemas: ['main', 'public'], want: 'public' },
    { name: 'main without public', schemas: ['temp', 'main'], want: 'main' },
    { name: 'otherwise the first, in server order', schemas: ['shop', 'analytics'], want: 'shop' },
  ];
  it.each(cases)('$name', ({ schemas, want }) => {
    expect(pickDefaultSchema(schemas)).toBe(want);
  });
});

describe('refreshTree', () => {
  const tables = [{ name: 'users', schema: 'public', table_type: 'BASE TABLE' }];

  it('asks the three lists at once and sends no schema key when there is none', async () => {
    const fake = installFakeTransport({ get_databases: ['app'], get_schemas: ['public'], get_tables: tables });
    await store().refreshTree('c1');
    expect(fake.callsOf('get_tables')[0]?.args).toEqual({ connectionId: 'c1' });
    expect(store().tables).toEqual(tables);
    expect(store().databases).toEqual(['app']);
  });

  it('uses the schema argument, else the current schema', async () => {
    const fake = installFakeTransport({ get_databases: [], get_schemas: [], get_tables: [] });
    store().setCurrentSchema('sales');
    await store().refreshTree('c1');
    await store().refreshTree('c1', 'hr');
    expect(fake.callsOf('get_tables').map((c) => c.args.schema)).toEqual(['sales', 'hr']);
  });

  it('keeps every list as it was when one request fails, and never moves the selection', async () => {
    store().populate(['old'], ['public'], tables);
    store().setCurrentDatabase('old');
    store().setCurrentSchema('gone');
    installFakeTransport({ get_databases: ['new'], get_schemas: rejectWith('boom'), get_tables: [] });
    await expect(store().refreshTree('c1')).resolves.toBeUndefined();
    expect(store().databases).toEqual(['old']);
    expect(store().tables).toEqual(tables);
    expect(store().currentDatabase).toBe('old');
    expect(store().currentSchema).toBe('gone');
  });
});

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

  it('focuses an open table tab unless a new one is asked for', () => {
    store().openTab('public', 'users');
    store().openQueryTab();
    store().openTab('public', 'users');
    expect(store().tabs).toHaveLength(2);
    expect(store().activeTabId).toBe('tab-1');
    store().openTab('public', 'users', true);
    expect(store().tabs).toHaveLength(3);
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
    store().setCurrentSchema('sales');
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

describe('the change queue', () => {
  const edit = (value: string) => ({
    schema: 'public',
    table: 'users',
    primaryKey: { id: 1 },
    oldData: { name: 'Ann' },
    newData: { name: value },
  });

  it('stamps each change with the connection and database it was staged for', () => {
    store().setStagingTarget('c1', 'shop');
    store().addChange({ type: 'ddl', sql: 'DROP TABLE t' });
    store().setStagingTarget('c2', null);
    store().addChange({ type: 'ddl' });
    expect(store().changesQueue.map((c) => [c.id, c.connectionId, c.database, c.sql, c.status])).toEqual([
      ['ch-1', 'c1', 'shop', 'DROP TABLE t', 'pending'],
      ['ch-2', 'c2', null, '', 'pending'],
    ]);
  });

  it('commits only what was staged for the open connection and database', () => {
    store().setStagingTarget('c1', 'shop');
    store().addChange({ type: 'ddl', sql: 'a' });
    store().setStagingTarget('c1', 'billing');
    store().addChange({ type: 'ddl', sql: 'b' });
    store().setStagingTarget('c2', 'shop');
    store().addChange({ type: 'ddl', sql: 'c' });
    store().setStagingTarget('c1', 'shop');
    expect(
      store()
        .committableChanges()
        .map((c) => c.sql),
    ).toEqual(['a']);
    store().setStagingTarget(null, null);
    expect(store().committableChanges()).toEqual([]);
  });

  it('a second edit of the same cell replaces the new value and keeps the first old value', () => {
    store().setStagingTarget('c1', 'shop');
    store().stageCellEdit(edit('Bea'));
    store().stageCellEdit({ ...edit('Cy'), oldData: { name: 'Bea' } });
    expect(store().changesQueue).toHaveLength(1);
    expect(store().changesQueue[0]).toMatchObject({ oldData: { name: 'Ann' }, newData: { name: 'Cy' } });
    store().stageCellEdit({ ...edit('Di'), primaryKey: { id: 2 } });
    expect(store().changesQueue).toHaveLength(2);
  });

  it('stages schema-comparison statements that are not destructive, with their description', () => {
    store().addDiffItems([
      { object_type: 'table', name: 'users', kind: 'changed', destructive: false, sync_sql: ['ALTER 1', 'ALTER 2'] },
      { object_type: 'table', name: 'old', kind: 'removed', destructive: true, sync_sql: ['DROP'] },
      { object_type: 'index', name: 'ix', kind: 'added', destructive: false, sync_sql: [] },
    ]);
    expect(store().changesQueue.map((c) => [c.type, c.sql, c.description])).toEqual([
      ['ddl', 'ALTER 1', 'Schema diff: table users (changed)'],
      ['ddl', 'ALTER 2', 'Schema diff: table users (changed)'],
    ]);
  });

  it('only pending entries count as pending', () => {
    store().addChange({ type: 'ddl' });
    expect(hasPendingChanges(store().changesQueue)).toBe(true);
    store().markChangeCommitted('ch-1');
    store().addChange({ type: 'ddl' });
    store().markChangeFailed('ch-2', 'nope');
    expect(hasPendingChanges(store().changesQueue)).toBe(false);
    store().reset();
    store().addChange({ type: 'ddl' });
    expect(store().changesQueue.map((c) => c.id)).toEqual(['ch-1']);
  });
});
