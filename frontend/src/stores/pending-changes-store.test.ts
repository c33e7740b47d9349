import { beforeEach, describe, expect, it } from 'vitest';
import { resetViewerStores } from '../test/viewer';
import { hasPendingChanges, stagedOverlay, usePendingChangesStore } from './pending-changes-store';

const store = () => usePendingChangesStore.getState();

beforeEach(() => resetViewerStores());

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

  const diffItem = (name: string, sync_sql: string[], destructive = false) => ({
    object_type: 'table',
    name,
    kind: 'added' as const,
    detail: [],
    destructive,
    sync_sql,
  });
  it.each([
    {
      name: "PostgreSQL: the search path lines give way to the entry's own path",
      searchPath: 'app',
      sql: [
        'SET search_path TO "app";',
        'CREATE TABLE "app"."t" (id int);',
        'ALTER SEQUENCE s OWNED BY t.id;',
        'RESET search_path;',
      ],
      staged: { sql: 'CREATE TABLE "app"."t" (id int);\nALTER SEQUENCE s OWNED BY t.id;', searchPath: 'app' },
    },
    {
      name: 'PostgreSQL: an item without search path lines',
      searchPath: 'app',
      sql: ['ALTER TYPE "app"."e" ADD VALUE \'b\';', 'ALTER TYPE "app"."e" ADD VALUE \'c\';'],
      staged: {
        sql: 'ALTER TYPE "app"."e" ADD VALUE \'b\';\nALTER TYPE "app"."e" ADD VALUE \'c\';',
        searchPath: 'app',
      },
    },
    {
      name: 'SQLite: the statements as they are',
      searchPath: undefined,
      sql: ['ALTER 1;', 'ALTER 2;'],
      staged: { sql: 'ALTER 1;\nALTER 2;', searchPath: undefined },
    },
  ])('stages each safe item of a schema comparison as one entry: $name', ({ searchPath, sql, staged }) => {
    store().addDiffItems(
      [diffItem('users', sql), diffItem('old', ['DROP'], true), { ...diffItem('ix', []), object_type: 'index' }],
      searchPath,
    );
    expect(store().changesQueue.map((c) => [c.type, c.sql, c.searchPath, c.description])).toEqual([
      ['ddl', staged.sql, staged.searchPath, 'Schema diff: table users (added)'],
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

  it('a new row whose insert failed stays on screen with its values, and a correction stages it again', () => {
    store().setStagingTarget('c1', 'shop');
    const id = store().stageInsertRow('public', 'users');
    store().setNewRowValue(id, 'name', 'Ann');
    store().markChangeFailed(id, 'null value in column "id" violates not-null constraint');
    const shown = () => stagedOverlay(store().changesQueue, 'public', 'users', 'c1', 'shop').newRows;
    expect(shown().map((c) => [c.status, c.newData])).toEqual([['failed', { name: 'Ann' }]]);
    store().setNewRowValue(id, 'id', 7);
    expect(shown().map((c) => [c.status, c.newData, c.error])).toEqual([
      ['pending', { name: 'Ann', id: 7 }, undefined],
    ]);
    store().markChangeCommitted(id);
    expect(shown()).toEqual([]);
  });
});
