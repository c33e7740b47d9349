import { describe, expect, it } from 'vitest';
import type { ColumnInfo, JsonValue } from '../ipc';
import {
  buildFkOptions,
  checkCellValue,
  copyText,
  datetimeFromInput,
  datetimeInputText,
  editorInitialText,
  fkOptionMatches,
  getLocator,
  isCellEditable,
  isNewRowCellEditable,
  isRowidKey,
  isValidDateText,
  jsonCountLabel,
  jsonForms,
  locatorKey,
  locatorMatches,
  moveFocus,
  pagingOf,
  popoverPlacement,
  rowsAsCsv,
  rowsAsJson,
  rowsAsSqlInsert,
  sameAsLoaded,
  smartSortRule,
  typeClass,
  type TabKind,
} from './table-grid';
import { columnInfo } from '../test/fixtures';

const col = columnInfo;

describe('isCellEditable', () => {
  const keyed = [col('id', { is_pk: true, data_type: 'integer' }), col('name')];
  it.each([
    { c: col('name'), kind: 'table', engine: 'postgresql', ro: false, want: true },
    { c: col('name'), kind: 'table', engine: 'sqlite', ro: false, want: true },
    { c: col('name'), kind: 'table', engine: 'postgresql', ro: true, want: false },
    { c: col('name'), kind: 'query', engine: 'postgresql', ro: false, want: false },
    { c: col('id', { is_pk: true }), kind: 'table', engine: 'postgresql', ro: false, want: false },
    { c: col('g', { is_generated: true }), kind: 'table', engine: 'sqlite', ro: false, want: false },
    { c: col('n', { editable: false }), kind: 'table', engine: 'sqlite', ro: false, want: false },
    // MySQL/MariaDB rows are named by their key columns only.
    { c: col('name'), kind: 'table', engine: 'mariadb', ro: false, want: true },
    { c: col('name'), kind: 'table', engine: 'mysql', ro: false, want: true },
    { c: col('name'), kind: 'table', engine: 'redis', ro: false, want: false },
  ] as const)('$c.name on $engine in a $kind tab (read-only $ro): $want', ({ c, kind, engine, ro, want }) => {
    expect(isCellEditable(c, kind, engine, ro, keyed)).toBe(want);
  });

  it('a MariaDB table without a key has no editable cell', () => {
    expect(isCellEditable(col('name'), 'table', 'mariadb', false, [col('name')])).toBe(false);
  });
});

describe('a new row', () => {
  const key = (extra = {}) =>
    col('id', { is_pk: true, data_type: 'integer', is_nullable: false, editable: false, ...extra });
  it.each([
    { what: 'a key without a default is set by the user', c: key(), engine: 'postgresql', ro: false, want: true },
    {
      what: 'a serial key fills itself',
      c: key({ default_value: "nextval('t_id_seq'::regclass)" }),
      engine: 'postgresql',
      ro: false,
      want: false,
    },
    {
      what: 'a generated key is never set',
      c: key({ is_generated: true }),
      engine: 'postgresql',
      ro: false,
      want: false,
    },
    { what: 'a read-only tab sets nothing', c: key(), engine: 'postgresql', ro: true, want: false },
    { what: 'a SQLite rowid key may be given', c: key(), engine: 'sqlite', ro: false, want: true },
    { what: 'a MariaDB key without a default', c: key(), engine: 'mariadb', ro: false, want: true },
    { what: 'a plain column as on a loaded row', c: col('name'), engine: 'postgresql', ro: false, want: true },
    { what: 'an engine the grid does not write to', c: key(), engine: 'redis', ro: false, want: false },
    {
      what: 'a query result has no new row to fill',
      c: key(),
      engine: 'postgresql',
      ro: false,
      kind: 'query',
      want: false,
    },
  ] as { what: string; c: ColumnInfo; engine: string; ro: boolean; kind?: TabKind; want: boolean }[])(
    '$what',
    ({ c, engine, ro, want, kind = 'table' }) => {
      expect(isNewRowCellEditable(c, kind, engine, ro, [c, col('name')])).toBe(want);
    },
  );

  it("only SQLite's one INTEGER key numbers itself when left out", () => {
    const id = key();
    expect(isRowidKey(id, 'sqlite', [id, col('name')])).toBe(true);
    expect(isRowidKey(id, 'postgresql', [id, col('name')])).toBe(false);
    expect(isRowidKey(key({ data_type: 'TEXT' }), 'sqlite', [key({ data_type: 'TEXT' })])).toBe(false);
    expect(isRowidKey(id, 'sqlite', [id, col('b', { is_pk: true })])).toBe(false);
  });
});

describe('isValidDateText', () => {
  it.each([
    ['2025-02-28T13:45', 'datetime', true],
    ['2025-02-28 13:45:00.123+05:30', 'datetime', true],
    ['2024-02-29T00:00:00', 'datetime', true],
    ['0001-01-01T00:00', 'datetime', true],
    ['9999-12-31 23:59:59Z', 'datetime', true],
    // What the picker made of typed digits: a six-digit year.
    ['202501-02-28T04:05', 'datetime', false],
    ['50228-02-02T00:00', 'datetime', false],
    ['0000-01-01T00:00', 'datetime', false],
    ['2025-02-29T10:00', 'datetime', false],
    ['2025-13-01T10:00', 'datetime', false],
    ['2025-01-01T24:00', 'datetime', false],
    ['2025-01-01T10:60', 'datetime', false],
    ['yesterday', 'datetime', false],
    ['2025-02-28', 'date', true],
    ['1900-02-29', 'date', false],
    ['2000-02-29', 'date', true],
    ['12025-01-01', 'date', false],
  ] as const)('%s as a %s: %s', (text, kind, want) => {
    expect(isValidDateText(text, kind)).toBe(want);
  });
});

describe('getLocator', () => {
  it.each([
    {
      what: 'a composite key gives both key columns',
      columns: [col('a', { is_pk: true }), col('b', { is_pk: true }), col('v')],
      row: [1, 'x', 'v'],
      engine: 'postgresql',
      want: { a: 1, b: 'x' },
    },
    {
      what: 'SQLite without a key: the rowid after the columns',
      columns: [col('v')],
      row: ['v', 42],
      engine: 'sqlite',
      want: { rowid: 42 },
    },
    {
      what: 'PostgreSQL without a key: the ctid after the columns',
      columns: [col('v')],
      row: ['v', '(0,7)'],
      engine: 'postgresql',
      want: { ctid: '(0,7)' },
    },
    { what: 'MariaDB without a key: nothing', columns: [col('v')], row: ['v'], engine: 'mariadb', want: {} },
  ])('$what', ({ columns, row, engine, want }) => {
    expect(getLocator(row, columns, engine)).toEqual(want);
  });

  it('keys compare as text and ignore member order', () => {
    expect(locatorKey({ a: 1, b: 'x' })).toBe(locatorKey({ b: 'x', a: '1' }));
    expect(locatorKey({ a: 1 })).not.toBe(locatorKey({ a: 2 }));
    expect(locatorMatches({ id: '7' }, { id: 7 })).toBe(true);
    expect(locatorMatches({}, { id: 7 })).toBe(false);
  });
});

describe('smartSortRule', () => {
  const t = (name: string, data_type = 'text') => col(name, { data_type });
  it.each([
    { what: 'updated_at before created_at', cols: [t('created_at'), t('updated_at')], want: ['updated_at', 'desc'] },
    { what: 'a text id gets nothing', cols: [t('id', 'text')], want: null },
    { what: 'an integer id', cols: [t('id', 'integer')], want: ['id', 'desc'] },
    { what: 'position ascending', cols: [t('label'), t('position', 'integer')], want: ['position', 'asc'] },
    { what: 'a date-typed column', cols: [t('name'), t('born', 'date')], want: ['born', 'desc'] },
    { what: 'a numeric _id column', cols: [t('name'), t('artist_id', 'int4')], want: ['artist_id', 'desc'] },
    { what: 'names compare without case', cols: [t('UpdatedAt'), t('Updated_At')], want: ['Updated_At', 'desc'] },
    { what: 'last_ prefix', cols: [t('last_seen')], want: ['last_seen', 'desc'] },
    { what: 'a count column', cols: [t('qty', 'numeric')], want: ['qty', 'desc'] },
  ])('$what', ({ cols, want }) => {
    const rule = smartSortRule(cols);
    expect(rule ? [rule.column, rule.order] : null).toEqual(want);
  });
});

describe('the editor value check', () => {
  it.each([
    { text: '', type: 'varchar(20)', nullable: false, want: { ok: true, value: '' } },
    { text: '', type: 'integer', nullable: false, want: { ok: false, error: 'This column cannot be NULL' } },
    { text: '  ', type: 'text', nullable: true, want: { ok: true, value: null } },
    { text: '', type: 'integer', nullable: true, want: { ok: true, value: null } },
    { text: 'abc', type: 'integer', nullable: true, want: { ok: false, error: 'Enter a number' } },
    { text: '1.5', type: 'int4', nullable: true, want: { ok: false, error: 'Enter a whole number' } },
    { text: '-12', type: 'bigint', nullable: false, want: { ok: true, value: '-12' } },
    { text: '1e3', type: 'double precision', nullable: false, want: { ok: true, value: '1e3' } },
    { text: 'x', type: 'text', nullable: false, want: { ok: true, value: 'x' } },
  ])('"$text" in $type (nullable $nullable)', ({ text, type, nullable, want }) => {
    expect(checkCellValue(text, type, nullable)).toEqual(want);
  });

  it.each([
    ['date', 'date'],
    ['timestamp with time zone', 'datetime'],
    ['DATETIME', 'datetime'],
    ['time without time zone', 'time'],
    ['timetz', 'time'],
    ['bool', 'boolean'],
    ['numeric', 'number'],
    ['money', 'number'],
    ['character varying', 'text'],
  ])('%s is a %s', (type, want) => {
    expect(typeClass(type)).toBe(want);
  });

  it.each([
    [5, '5', true],
    [5, '5.0', false],
    [null, null, true],
    ['', null, false],
    [true, 'true', true],
    [{ a: 1 }, '{"a":1}', true],
  ] as const)('loaded %j and committed %j are the same: %s', (loaded, value, want) => {
    expect(sameAsLoaded(value, loaded)).toBe(want);
  });
});

describe('the date-time editor keeps what the user did not change', () => {
  it.each([
    { value: '2024-05-01 10:20:30', shown: '2024-05-01T10:20:30' },
    { value: '2024-05-01 10:20:30.123456+02', shown: '2024-05-01T10:20:30.123' },
    { value: '2024-05-01T10:20', shown: '2024-05-01T10:20:00' },
    { value: 'not a date', shown: 'not a date' },
  ])('$value shows as $shown and comes back unchanged', ({ value, shown }) => {
    expect(datetimeInputText(value)).toBe(shown);
    expect(datetimeFromInput(shown, value)).toBe(value);
  });

  it.each([
    { value: '2024-05-01 10:20:30.123456+02', input: '2024-05-02T10:20:30.123', want: '2024-05-02 10:20:30.123456+02' },
    { value: '2024-05-01 10:20:30+00:00', input: '2024-05-01T11:00', want: '2024-05-01 11:00:00+00:00' },
    { value: '2024-05-01 10:20:30.5', input: '2024-05-01T10:20:45.000', want: '2024-05-01 10:20:45.000' },
    { value: '', input: '2024-01-02T03:04', want: '2024-01-02 03:04:00' },
  ])('$input over $value commits $want', ({ value, input, want }) => {
    expect(datetimeFromInput(input, value)).toBe(want);
  });
});

describe('moveFocus', () => {
  it.each([
    { from: [0, 0], move: 'left', want: [0, 0] },
    { from: [0, 2], move: 'right', want: [0, 2] },
    { from: [0, 2], move: 'tab', want: [1, 0] },
    { from: [3, 2], move: 'tab', want: [3, 0] },
    { from: [1, 0], move: 'shiftTab', want: [0, 2] },
    { from: [0, 0], move: 'shiftTab', want: [0, 2] },
    { from: [3, 1], move: 'down', want: [3, 1] },
    { from: [0, 1], move: 'up', want: [0, 1] },
  ] as const)('$move from $from', ({ from, move, want }) => {
    const next = moveFocus({ row: from[0], col: from[1] }, move, 4, 3);
    expect([next.row, next.col]).toEqual(want);
  });
});

describe('copies of selected rows', () => {
  const columns = [col('id', { data_type: 'integer' }), col('na"me'), col('doc', { data_type: 'json' })];
  const rows = [
    [1, "O'Brien", { a: [1] }],
    [2, null, null],
  ];
  it('as JSON and CSV', () => {
    expect(JSON.parse(rowsAsJson(columns, rows))).toEqual([
      { id: 1, 'na"me': "O'Brien", doc: { a: [1] } },
      { id: 2, 'na"me': null, doc: null },
    ]);
    expect(rowsAsCsv(columns, rows)).toBe('"id","na""me","doc"\n"1","O\'Brien","{""a"":[1]}"\n"2","",""');
  });

  it.each([
    {
      engine: 'postgresql',
      want: `INSERT INTO "pub""x"."t" ("id", "na""me", "doc") VALUES (1, 'O''Brien', '{"a":[1]}');\nINSERT INTO "pub""x"."t" ("id", "na""me", "doc") VALUES (2, NULL, NULL);`,
    },
    {
      engine: 'mariadb',
      want: 'INSERT INTO `pub"x`.`t` (`id`, `na"me`, `doc`) VALUES (1, \'O\'\'Brien\', \'{"a":[1]}\');\nINSERT INTO `pub"x`.`t` (`id`, `na"me`, `doc`) VALUES (2, NULL, NULL);',
    },
  ])('as SQL INSERT on $engine, every name quoted', ({ engine, want }) => {
    expect(rowsAsSqlInsert('pub"x', 't', columns, rows, engine)).toBe(want);
  });

  it('a name or value cannot end its quotes', () => {
    const evil = [col('a"); DROP TABLE t; --'), col('b`x')];
    const pg = rowsAsSqlInsert('s', 't', evil, [["x'); DELETE FROM t; --", 'v']], 'postgresql');
    expect(pg).toBe(`INSERT INTO "s"."t" ("a""); DROP TABLE t; --", "b\`x") VALUES ('x''); DELETE FROM t; --', 'v');`);
    const my = rowsAsSqlInsert('s', 't', evil, [["\\'); DELETE FROM t; --", 'v']], 'mysql');
    expect(my).toBe(
      "INSERT INTO `s`.`t` (`a\"); DROP TABLE t; --`, `b``x`) VALUES ('\\\\''); DELETE FROM t; --', 'v');",
    );
  });
});

describe('bytes as the backend shows them', () => {
  // MySQL/MariaDB binary strings and SQLite blobs arrive as "\\x" hex, as PostgreSQL bytea does.
  it.each(['BLOB', 'VARBINARY', 'bytea', 'LONGBLOB'])(
    'a %s cell copies, opens in the editor and commits as its hex text',
    (type) => {
      expect(copyText('\\x00ff10')).toBe('\\x00ff10');
      expect(editorInitialText('\\x00ff10')).toBe('\\x00ff10');
      expect(typeClass(type)).toBe('text');
      expect(checkCellValue('\\xcafe', type, true)).toEqual({ ok: true, value: '\\xcafe' });
      expect(sameAsLoaded('\\x00ff10', '\\x00ff10')).toBe(true);
      expect(rowsAsCsv([col('data', { data_type: type })], [['\\x00ff10']])).toContain('\\x00ff10');
    },
  );
});

describe('cell texts', () => {
  it.each([
    ['text', 'text'],
    [null, 'null'],
    [3, '3'],
    [false, 'false'],
    [{ a: 1 }, '{"a":1}'],
  ] as const)('copy of %j is %s', (value, want) => {
    expect(copyText(value)).toBe(want);
  });

  it.each([
    [{ a: 1, b: 2 }, '{ 2 keys }'],
    [{ a: 1 }, '{ 1 key }'],
    ['[1]', '[ 1 item ]'],
    [[], '[ 0 items ]'],
    ['plain', ''],
    [7, ''],
  ] as [JsonValue, string][])('JSON label of %j is "%s"', (value, want) => {
    expect(jsonCountLabel(value)).toBe(want);
  });

  it('the JSON viewer formats an array held as text and leaves plain text alone', () => {
    expect(jsonForms('[1,{"a":2}]').formatted).toBe('[\n  1,\n  {\n    "a": 2\n  }\n]');
    expect(jsonForms('plain')).toEqual({ raw: 'plain', formatted: 'plain' });
    expect(jsonForms({ a: 1 }).raw).toBe('{"a":1}');
  });
});

describe('foreign-key options', () => {
  const columns = [col('id', { data_type: 'integer' }), col('name'), col('code')];
  it('label the referenced value with the display column, and search label and cells', () => {
    const options = buildFkOptions(
      columns,
      [
        [1, 'Rock', 'RK'],
        [2, '2', null],
      ],
      'id',
    );
    expect(options.map((o) => o.label)).toEqual(['1 — Rock', '2']);
    expect(options[1]?.cells).toEqual([
      { name: 'id', value: '2' },
      { name: 'name', value: '2' },
      { name: 'code', value: '' },
    ]);
    expect(options.filter((o) => fkOptionMatches(o, ' code:rk '))).toHaveLength(1);
    expect(options.filter((o) => fkOptionMatches(o, ''))).toHaveLength(2);
  });

  it('give nothing when the referenced column is missing', () => {
    expect(buildFkOptions(columns, [[1, 'x', 'y']], 'nope')).toEqual([]);
  });
});

describe('paging and placement', () => {
  it.each([
    { total: 0, page: 1, want: { pages: 1, current: 1, first: 1, last: 0 } },
    { total: 120, page: 9, want: { pages: 3, current: 3, first: 101, last: 120 } },
  ])('$total rows, page $page', ({ total, page, want }) => {
    expect(pagingOf(total, page, 50)).toEqual(want);
  });

  it.each([
    { anchor: { left: 100, top: 100, bottom: 130 }, want: { left: 100, top: 138 } },
    // Near the lower edge the popover opens above its cell.
    { anchor: { left: 100, top: 700, bottom: 730 }, want: { left: 100, top: 372 } },
    { anchor: { left: 1000, top: 100, bottom: 130 }, want: { left: 824, top: 138 } },
  ])('a popover at $anchor.left,$anchor.top', ({ anchor, want }) => {
    expect(popoverPlacement(anchor, 360, 320, { width: 1200, height: 800 })).toEqual(want);
  });
});
