import { describe, expect, it } from 'vitest';
import {
  addsForeignKeyTo,
  columnProblems,
  isReorderOnly,
  keepsLoadedColumns,
  movesColumns,
  moveItem,
  newColumnRow,
  parseForeignKeyDefinition,
  sameColumns,
  typeFamily,
  type ColumnRowState,
} from './table-designer';

const row = (name: string, type = 'text', extra: Partial<ColumnRowState> = {}): ColumnRowState => ({
  name,
  type,
  nullable: true,
  default: null,
  is_pk: false,
  ...extra,
});

describe('table designer rules', () => {
  it('gives new rows a running id and the text defaults', () => {
    const a = newColumnRow();
    const b = newColumnRow();
    expect(a.rowId).toMatch(/^col-\d+-[a-z0-9]{6}$/);
    expect(a.rowId).not.toBe(b.rowId);
    expect({ ...a, rowId: undefined }).toEqual({
      rowId: undefined,
      name: '',
      type: 'text',
      nullable: true,
      default: null,
      is_pk: false,
      params: '',
      auto_increment: false,
      unique: false,
    });
  });

  it.each([
    ['same order', 'edit', ['a', 'b', 'c'], ['a', 'b', 'c'], false],
    ['reordered', 'edit', ['c', 'a', 'b'], ['a', 'b', 'c'], true],
    ['reordered and renamed', 'edit', ['c', 'x', 'b'], ['a', 'b', 'c'], false],
    ['a column added', 'edit', ['c', 'a', 'b', 'd'], ['a', 'b', 'c'], false],
    ['create mode', 'create', ['b', 'a'], ['a', 'b'], false],
  ])('reorder only: %s', (_name, mode, now, before, want) => {
    expect(
      isReorderOnly(
        mode,
        now.map((n) => row(n)),
        before.map((n) => row(n)),
      ),
    ).toBe(want);
  });

  // Loaded rows carry the ids col-0, col-1, …; a new one has an id of its own.
  const loaded = ['id', 'name', 'email'].map((n, i) => row(n, 'text', { rowId: `col-${i}` }));
  const fresh = row('note', 'text', { rowId: 'col-9-abc' });
  const [id, nameRow, email] = loaded as [ColumnRowState, ColumnRowState, ColumnRowState];
  it.each([
    ['unchanged', loaded, false, true],
    ['a new column last', [...loaded, fresh], false, true],
    ['a new column first', [fresh, ...loaded], true, true],
    ['a new column between', [id, fresh, nameRow, email], true, true],
    ['two loaded columns swapped', [nameRow, id, email], true, true],
    ['a renamed column in place', [id, { ...nameRow, name: 'full_name' }, email], false, false],
    ['a renamed column moved', [{ ...nameRow, name: 'full_name' }, id, email], true, false],
    ['a removed column, the rest in order', [id, email], false, false],
    ['a removed column and a new one first', [fresh, id, email], true, false],
  ])('a column order in edit mode: %s', (_what, rows, moves, keeps) => {
    expect(movesColumns('edit', rows, loaded)).toBe(moves);
    expect(keepsLoadedColumns(rows, loaded)).toBe(keeps);
  });

  it('a new table has no order to keep', () => {
    expect(movesColumns('create', [fresh, ...loaded], undefined)).toBe(false);
  });

  it('moves a row, the others shifting', () => {
    expect(moveItem(['a', 'b', 'c'], 2, 0)).toEqual(['c', 'a', 'b']);
    expect(moveItem(['a', 'b', 'c'], 0, 2)).toEqual(['b', 'c', 'a']);
    expect(moveItem(['a', 'b', 'c'], 1, 1)).toEqual(['a', 'b', 'c']);
  });

  it.each([
    ['empty name', [row(' ')], { 'name:0': 'Column name is required' }],
    ['duplicate name', [row('a'), row('a')], { 'name:1': 'Duplicate column name: a' }],
    ['unknown type', [row('a', 'strnig')], { 'type:0': 'Unknown type: strnig' }],
    ['bad length', [row('a', 'varchar', { params: '5x' })], { 'type:0': 'Invalid length or precision: 5x' }],
    [
      'default with a statement end',
      [row('a', 'int', { default: '1; drop' })],
      { 'default:0': 'Default does not parse' },
    ],
    ['unbalanced default', [row('a', 'text', { default: "'abc" })], { 'default:0': 'Default does not parse' }],
    ['fine', [row('a', 'numeric', { params: '10, 2', default: "('x')" })], {}],
  ])('column problems: %s', (_name, rows, want) => {
    expect(columnProblems(rows, 'postgresql')).toEqual(want);
  });

  it('knows the engine types and the types the table was loaded with', () => {
    expect(columnProblems([row('a', 'blob')], 'sqlite')).toEqual({});
    expect(columnProblems([row('a', 'jsonb')], 'sqlite')).toEqual({ 'type:0': 'Unknown type: jsonb' });
    expect(columnProblems([row('a', 'character varying(50)')], 'postgresql', ['character varying(50)'])).toEqual({});
  });

  it('compares loaded and current columns by count, names and types', () => {
    const loaded = [
      { name: 'a', type: 'Integer ' },
      { name: 'b', type: 'text' },
    ];
    expect(
      sameColumns(loaded, [
        { name: 'a', type: 'integer' },
        { name: 'b', type: 'TEXT' },
      ]),
    ).toBe(true);
    expect(sameColumns(loaded, [{ name: 'a', type: 'integer' }])).toBe(false);
    expect(
      sameColumns(loaded, [
        { name: 'b', type: 'text' },
        { name: 'a', type: 'integer' },
      ]),
    ).toBe(false);
  });

  it.each([
    [
      'schema and actions',
      'FOREIGN KEY (customer_id, "Shop ID") REFERENCES sales.customers(id, shop) ON DELETE CASCADE ON UPDATE SET NULL',
      {
        columns: ['customer_id', 'Shop ID'],
        refSchema: 'sales',
        refTable: 'customers',
        refColumns: ['id', 'shop'],
        onDelete: 'CASCADE',
        onUpdate: 'SET NULL',
      },
    ],
    [
      'quoted names, no schema',
      'ALTER TABLE "s"."t" ADD FOREIGN KEY ("a") REFERENCES "p" ("id") DEFERRABLE',
      { columns: ['a'], refSchema: '', refTable: 'p', refColumns: ['id'] },
    ],
    [
      'quoted schema',
      'foreign key (a) references "my s"."p t" (id) on update no action',
      { columns: ['a'], refSchema: 'my s', refTable: 'p t', refColumns: ['id'], onUpdate: 'NO ACTION' },
    ],
  ])('reads a foreign key: %s', (_name, text, want) => {
    expect(parseForeignKeyDefinition(text)).toEqual(want);
  });

  it('matches a staged key to the quoted schema and table only', () => {
    const sql = 'ALTER TABLE "s1"."t" ADD FOREIGN KEY ("a") REFERENCES "s1"."p" ("id")';
    expect(addsForeignKeyTo(sql, 's1', 't')).toBe(true);
    expect(addsForeignKeyTo(sql, 's2', 't')).toBe(false);
    expect(addsForeignKeyTo('ALTER TABLE "s1"."t" ADD COLUMN "a" int', 's1', 't')).toBe(false);
  });

  it.each([
    ['money', 'money'],
    ['jsonb', 'json'],
    ['text[]', 'array'],
    ['timestamptz', 'datetime'],
    ['date', 'datetime'],
    ['int8', 'number'],
    ['integer', 'number'],
    ['inet', 'network'],
    ['bytea', 'binary'],
    ['varchar', 'text'],
  ])('type family of %s', (type, family) => {
    expect(typeFamily(type)).toBe(family);
  });
});
