import { describe, expect, it } from 'vitest';
import {
  changeAltersTree,
  changeBadge,
  changeCardName,
  changeLabel,
  changeRowLine,
  changeTarget,
  previewSql,
  toChangeRecord,
  updateValueLine,
  type StagedChangeFields,
} from './pending-change-text';

const entry = (fields: Partial<StagedChangeFields> & Pick<StagedChangeFields, 'type'>): StagedChangeFields => ({
  id: 'ch-1',
  sql: '',
  oldData: null,
  newData: null,
  description: null,
  ...fields,
});

describe('toChangeRecord', () => {
  const cases: { name: string; change: StagedChangeFields; record: Record<string, unknown> }[] = [
    {
      name: 'insert',
      change: entry({ type: 'insert', schema: 'public', table: 't', newData: { a: 1, b: null } }),
      record: { id: 'ch-1', type: 'insert', schema: 'public', table: 't', data: '{"a":1,"b":null}' },
    },
    {
      name: 'update',
      change: entry({ type: 'update', table: 't', primaryKey: { id: 3 }, oldData: { n: 'x' }, newData: { n: 'y' } }),
      record: {
        id: 'ch-1',
        type: 'update',
        schema: '',
        table: 't',
        primary_key: '{"id":3}',
        old_data: '{"n":"x"}',
        new_data: '{"n":"y"}',
      },
    },
    {
      name: 'delete without key',
      change: entry({ type: 'delete', schema: 's', table: 't' }),
      record: { id: 'ch-1', type: 'delete', schema: 's', table: 't', primary_key: '{}' },
    },
    {
      name: 'alter_table',
      change: entry({ type: 'alter_table', schema: 's', table: 't', sql: 'ALTER TABLE t ADD x int' }),
      record: {
        id: 'ch-1',
        type: 'alter_table',
        schema: 's',
        table: 't',
        sql: 'ALTER TABLE t ADD x int',
        rollback_sql: '',
      },
    },
    {
      name: 'bulk_insert without lists',
      change: entry({ type: 'bulk_insert', schema: 's', table: 't' }),
      record: { id: 'ch-1', type: 'bulk_insert', schema: 's', table: 't', columns: [], rows: [] },
    },
    {
      name: 'drop_table',
      change: entry({ type: 'drop_table', schema: 's', table: 't', description: 'Drop Table: s.t' }),
      record: { id: 'ch-1', type: 'drop_table', schema: 's', table: 't' },
    },
    {
      name: 'drop_table with acknowledged dependents',
      change: entry({ type: 'drop_table', schema: 's', table: 't', cascade: true }),
      record: { id: 'ch-1', type: 'drop_table', schema: 's', table: 't', cascade: true },
    },
    {
      name: 'ddl',
      change: entry({ type: 'ddl', sql: 'CREATE INDEX i ON t (a)', schema: 's' }),
      record: { id: 'ch-1', type: 'ddl', sql: 'CREATE INDEX i ON t (a)' },
    },
    {
      name: 'ddl of a schema-comparison item with its search path',
      change: entry({ type: 'ddl', sql: 'CREATE TABLE t (a int);\nCREATE INDEX i ON t (a);', searchPath: 'app' }),
      record: { id: 'ch-1', type: 'ddl', sql: 'CREATE TABLE t (a int);\nCREATE INDEX i ON t (a);', search_path: 'app' },
    },
    {
      name: 'rebuild_table names its table',
      change: entry({ type: 'rebuild_table', sql: 'CREATE TABLE x (a int)', schema: 's', table: 't' }),
      record: { id: 'ch-1', type: 'rebuild_table', schema: 's', table: 't', sql: 'CREATE TABLE x (a int)' },
    },
  ];
  it.each(cases)('$name', ({ change, record }) => {
    expect(toChangeRecord(change)).toStrictEqual(record);
  });
});

describe('previewSql', () => {
  const cases: { change: StagedChangeFields; sql: string }[] = [
    { change: entry({ type: 'insert', schema: 'public', table: 't' }), sql: 'INSERT INTO "public"."t" DEFAULT VALUES' },
    {
      change: entry({ type: 'insert', table: 'a"b', newData: { n: "it's", ok: true, j: { k: "'" } } }),
      sql: 'INSERT INTO "a""b" ("n", "ok", "j") VALUES (\'it\'\'s\', TRUE, \'{"k":"\'\'"}\')',
    },
    {
      change: entry({ type: 'update', schema: 's', table: 't', primaryKey: { id: 1, k: 'x' }, newData: { v: null } }),
      sql: 'UPDATE "s"."t" SET "v" = NULL WHERE "id" = 1 AND "k" = \'x\'',
    },
    {
      change: entry({ type: 'delete', schema: 's', table: 't', primaryKey: { ctid: '(0,1)' } }),
      sql: 'DELETE FROM "s"."t" WHERE "ctid" = \'(0,1)\'',
    },
    {
      change: entry({
        type: 'bulk_insert',
        schema: 's',
        table: 't',
        columns: ['a', 'b'],
        rows: [
          [1, 'x'],
          [null, false],
        ],
      }),
      sql: 'INSERT INTO "s"."t" ("a", "b") VALUES (1, \'x\'), (NULL, FALSE)',
    },
    { change: entry({ type: 'empty_table', schema: 's', table: 't' }), sql: 'DELETE FROM "s"."t"' },
    { change: entry({ type: 'drop_table', table: 't' }), sql: 'DROP TABLE "t"' },
    {
      change: entry({ type: 'drop_table', schema: 's', table: 't', cascade: true }),
      sql: 'DROP TABLE "s"."t" CASCADE',
    },
    { change: entry({ type: 'ddl', sql: 'GRANT SELECT ON t TO r' }), sql: 'GRANT SELECT ON t TO r' },
    {
      change: entry({
        type: 'ddl',
        sql: "CREATE ROLE \"r\" LOGIN PASSWORD 'SCRAM-SHA-256$4096:c2FsdA==$a2V5:c2Vy' VALID UNTIL '2030-01-01'",
      }),
      sql: "CREATE ROLE \"r\" LOGIN PASSWORD '********' VALID UNTIL '2030-01-01'",
    },
    {
      change: entry({ type: 'ddl', sql: "ALTER ROLE \"password\" password 'it''s' NOLOGIN" }),
      sql: 'ALTER ROLE "password" PASSWORD \'********\' NOLOGIN',
    },
  ];
  it.each(cases)('$sql', ({ change, sql }) => {
    expect(previewSql(change)).toBe(sql);
  });
});

describe('the row a card names', () => {
  it.each([
    { change: entry({ type: 'update', table: 'u', primaryKey: { id: 2 } }), row: 'id = 2' },
    { change: entry({ type: 'delete', table: 'u', primaryKey: { a: 'x', b: 1 } }), row: "a = 'x', b = 1" },
    { change: entry({ type: 'delete', table: 'u', primaryKey: { ctid: '(0,3)' } }), row: "ctid = '(0,3)'" },
    { change: entry({ type: 'insert', table: 'u', newData: { id: '3', name: null } }), row: "id = '3', name = NULL" },
    { change: entry({ type: 'insert', table: 'u', newData: {} }), row: 'every column its default' },
    { change: entry({ type: 'empty_table', table: 'u' }), row: null },
  ])('$change.type: $row', ({ change, row }) => {
    expect(changeRowLine(change)).toBe(row);
  });

  it('names an entry with its row in one line', () => {
    expect(changeCardName(entry({ type: 'update', table: 'users', primaryKey: { id: 2 } }))).toBe(
      'Update users (id = 2)',
    );
    expect(changeCardName(entry({ type: 'drop_table', schema: 's', table: 't' }))).toBe('Drop Table: s.t');
  });
});

describe('labels', () => {
  it.each([
    {
      change: entry({ type: 'bulk_insert', schema: 's', table: 't', rows: [[1], [2]] }),
      label: 'Import 2 rows into s.t',
    },
    {
      change: entry({ type: 'bulk_insert', table: 't', description: 'Import 1,200 rows into s.t' }),
      label: 'Import 1,200 rows into s.t',
    },
    { change: entry({ type: 'empty_table', schema: '', table: 't' }), label: 'Empty Table: t' },
    { change: entry({ type: 'drop_table', schema: 's', table: 't' }), label: 'Drop Table: s.t' },
    { change: entry({ type: 'rebuild_table', schema: 's', table: 't' }), label: 'Rebuild s.t' },
    { change: entry({ type: 'ddl' }), label: 'DDL' },
    {
      change: entry({ type: 'ddl', description: 'Schema diff: table x (added)' }),
      label: 'Schema diff: table x (added)',
    },
    { change: entry({ type: 'update', schema: 's', table: 'users' }), label: 'users' },
    { change: entry({ type: 'insert' }), label: '-' },
  ])('$label', ({ change, label }) => {
    expect(changeLabel(change)).toBe(label);
  });

  it('badges and targets', () => {
    expect(['ddl', 'rebuild_table', 'update', 'bulk_insert'].map((t) => changeBadge(t as never))).toEqual([
      'DDL',
      'REBUILD',
      'Update',
      'Bulk_insert',
    ]);
    expect(changeTarget(entry({ type: 'ddl', sql: 'x' }))).toBe('-');
    expect(changeTarget(entry({ type: 'update', table: 't' }))).toBe('t');
    expect(changeTarget(entry({ type: 'update', schema: 's', table: 't' }))).toBe('s.t');
  });

  it('writes NULL on either side of the value line', () => {
    expect(updateValueLine(entry({ type: 'update', oldData: { n: null }, newData: { n: 'x' } }))).toEqual({
      column: 'n',
      oldValue: 'NULL',
      newValue: 'x',
    });
    expect(updateValueLine(entry({ type: 'update', oldData: { n: 5 }, newData: { n: null } }))).toEqual({
      column: 'n',
      oldValue: '5',
      newValue: 'NULL',
    });
  });
});

it.each([
  { type: 'drop_table', sql: '', alters: true },
  { type: 'rebuild_table', sql: 'x', alters: true },
  { type: 'ddl', sql: '/* made by hand */ -- x\n create table a (id int)', alters: true },
  { type: 'ddl', sql: 'GRANT SELECT ON t TO r', alters: false },
  { type: 'ddl', sql: '', alters: false },
  { type: 'empty_table', sql: '', alters: false },
] as const)('$type $sql refreshes the tree: $alters', ({ type, sql, alters }) => {
  expect(changeAltersTree({ type, sql })).toBe(alters);
});
