// The data grid's rules, free of React: which cells may be edited, the locator a staged change
// carries, the automatic first sort, what the editor accepts, focus moves, and the texts that the
// copy actions write.
import type { JsonObject, JsonValue } from '../ipc/types/json';
import type { ColumnInfo, SortRule } from '../ipc/types/table-data';

export type TabKind = 'table' | 'query' | 'object' | 'objectForm';

/** True for the engines that speak MySQL's dialect. */
export function isMysqlEngine(engine: string): boolean {
  return engine === 'mysql' || engine === 'mariadb';
}

/** Whether the grid writes at all: a table tab, not read-only, on an engine whose rows it can change. */
function gridWrites(tabKind: TabKind, engine: string, readOnly: boolean): boolean {
  return !readOnly && tabKind === 'table' && (engine === 'postgresql' || engine === 'sqlite' || isMysqlEngine(engine));
}

/**
 * Whether the grid lets the user edit the column. MySQL/MariaDB rows carry no locator, so there a
 * cell is editable only when the table's key columns can name its row.
 */
export function isCellEditable(
  column: ColumnInfo,
  tabKind: TabKind,
  engine: string,
  readOnly: boolean,
  columns: readonly ColumnInfo[] = [],
): boolean {
  if (!gridWrites(tabKind, engine, readOnly)) return false;
  if (!column.editable || column.is_pk || column.is_generated) return false;
  return !isMysqlEngine(engine) || columns.some((c) => c.is_pk);
}

/**
 * Whether a staged new row lets the user set the column: whatever a loaded row lets edit, and a key
 * column with no default, which the insert must carry (left untouched it stays out, so an identity
 * or rowid key still fills itself).
 */
export function isNewRowCellEditable(
  column: ColumnInfo,
  tabKind: TabKind,
  engine: string,
  readOnly: boolean,
  columns: readonly ColumnInfo[] = [],
): boolean {
  if (isCellEditable(column, tabKind, engine, readOnly, columns)) return true;
  return gridWrites(tabKind, engine, readOnly) && column.is_pk && !column.is_generated && column.default_value === null;
}

/** SQLite's one INTEGER PRIMARY KEY is the rowid: left out of an insert, it numbers itself. */
export function isRowidKey(column: ColumnInfo, engine: string, columns: readonly ColumnInfo[]): boolean {
  return (
    engine === 'sqlite' &&
    column.is_pk &&
    column.data_type.toUpperCase() === 'INTEGER' &&
    columns.filter((c) => c.is_pk).length === 1
  );
}

/** The members that name a loaded row in a staged update or delete. */
export function getLocator(row: readonly JsonValue[], columns: readonly ColumnInfo[], engine: string): JsonObject {
  const keys = columns.filter((c) => c.is_pk);
  if (keys.length > 0) {
    const locator: JsonObject = {};
    for (const key of keys) locator[key.name] = row[columns.indexOf(key)] ?? null;
    return locator;
  }
  if (isMysqlEngine(engine)) return {};
  // Tables without a key get the locator the data page adds after the listed columns.
  const extra = row.length > columns.length ? (row[columns.length] ?? null) : null;
  return engine === 'sqlite' ? { rowid: extra } : { ctid: extra };
}

function textOf(value: JsonValue | undefined): string {
  if (value === null || value === undefined) return 'null';
  return typeof value === 'object' ? JSON.stringify(value) : String(value);
}

/** One text per locator, its members compared as text whatever their order. */
export function locatorKey(locator: JsonObject): string {
  const names = Object.keys(locator).sort();
  return JSON.stringify(names.map((n) => [n, textOf(locator[n])]));
}

/** Whether every member of `primaryKey` equals (as text) the same member of the row's locator. */
export function locatorMatches(primaryKey: JsonObject, locator: JsonObject): boolean {
  const names = Object.keys(primaryKey);
  if (names.length === 0) return false;
  return names.every((n) => n in locator && textOf(primaryKey[n]) === textOf(locator[n]));
}

const NUMERIC_SORT_TYPES = new Set([
  'integer',
  'int',
  'int2',
  'int4',
  'int8',
  'smallint',
  'bigint',
  'serial',
  'bigserial',
  'smallserial',
  'tinyint',
  'mediumint',
  'numeric',
  'decimal',
  'real',
  'float',
  'float4',
  'float8',
  'double precision',
  'double',
  'number',
]);

type Guess = { order: 'asc' | 'desc' } & (
  { names: string[]; numeric?: boolean } | { match: (c: ColumnInfo) => boolean; numeric?: boolean }
);

const TIME_TYPES = ['timestamp', 'date', 'datetime', 'datetime2', 'smalldatetime'];

const SMART_SORT_RULES: Guess[] = [
  { names: ['updated_at', 'modified_at', 'changed_at', 'altered_at', 'revised_at'], order: 'desc' },
  { names: ['created_at', 'inserted_at', 'added_at', 'published_at', 'posted_at', 'registered_at'], order: 'desc' },
  { names: ['deleted_at', 'removed_at', 'expired_at', 'archived_at'], order: 'desc' },
  { match: (c) => TIME_TYPES.some((t) => c.data_type.toLowerCase().includes(t)), order: 'desc' },
  { match: (c) => c.name.toLowerCase().endsWith('_at'), order: 'desc' },
  { match: (c) => c.name.toLowerCase().endsWith('_on'), order: 'desc' },
  { match: (c) => c.name.toLowerCase().startsWith('last_'), order: 'desc' },
  { names: ['id', 'uid', 'pk'], numeric: true, order: 'desc' },
  { match: (c) => c.name.toLowerCase().endsWith('_id'), numeric: true, order: 'desc' },
  {
    names: ['seq', 'sequence', 'ordinal', 'sort', 'sort_order', 'sortorder', 'position', 'pos', 'display_order'],
    numeric: true,
    order: 'asc',
  },
  { names: ['rank', 'ranking', 'priority', 'weight', 'score', 'rating'], numeric: true, order: 'desc' },
  { names: ['version', 'revision', 'rev', 'build', 'release'], numeric: true, order: 'desc' },
  {
    names: ['count', 'total', 'amount', 'quantity', 'qty', 'num', 'number', 'no'],
    numeric: true,
    order: 'desc',
  },
];

const isNumeric = (c: ColumnInfo) => NUMERIC_SORT_TYPES.has(c.data_type.toLowerCase());

/** The automatic first sort of a table, or null when no guess finds a column. */
export function smartSortRule(columns: readonly ColumnInfo[]): Omit<SortRule, 'id'> | null {
  for (const guess of SMART_SORT_RULES) {
    let found: ColumnInfo | undefined;
    if ('names' in guess) {
      for (const name of guess.names) {
        const c = columns.find((col) => col.name.toLowerCase() === name);
        if (c && (!guess.numeric || isNumeric(c))) {
          found = c;
          break;
        }
      }
    } else {
      found = columns.find((c) => guess.match(c) && (!guess.numeric || isNumeric(c)));
    }
    if (found) return { column: found.name, order: guess.order };
  }
  return null;
}

// --- the cell editor ---------------------------------------------------------------------------

export type TypeClass = 'date' | 'datetime' | 'time' | 'boolean' | 'number' | 'text';

const INTEGER_TYPES = new Set([
  'integer',
  'bigint',
  'smallint',
  'int',
  'int2',
  'int4',
  'int8',
  'tinyint',
  'mediumint',
  'serial',
  'bigserial',
  'smallserial',
]);
const NUMBER_TYPES = new Set([
  ...INTEGER_TYPES,
  'numeric',
  'decimal',
  'real',
  'double',
  'double precision',
  'float',
  'float4',
  'float8',
  'money',
]);

export function typeClass(dataType: string): TypeClass {
  const t = dataType.trim().toLowerCase();
  if (t === 'date') return 'date';
  if (t.includes('timestamp') || t === 'datetime') return 'datetime';
  if (t === 'time' || t === 'timetz' || t.startsWith('time ')) return 'time';
  if (t === 'boolean' || t === 'bool') return 'boolean';
  if (NUMBER_TYPES.has(t)) return 'number';
  return 'text';
}

export const isIntegerType = (dataType: string) => INTEGER_TYPES.has(dataType.trim().toLowerCase());

/** Types whose empty text is a value of its own rather than NULL. */
export function takesEmptyText(dataType: string): boolean {
  const t = dataType.toLowerCase();
  return ['char', 'text', 'uuid', 'bit'].some((part) => t.includes(part));
}

export const isMultiLineType = (dataType: string) => /json|text/.test(dataType.toLowerCase());

export const NOT_NULL_TEXT = 'This column cannot be NULL';

export type CheckedValue = { ok: true; value: string | null } | { ok: false; error: string };

/** What a committed editor text stands for, or the refusal the editor shows. */
export function checkCellValue(text: string, dataType: string, nullable: boolean): CheckedValue {
  if (text.trim() === '') {
    if (nullable) return { ok: true, value: null };
    if (takesEmptyText(dataType)) return { ok: true, value: text };
    return { ok: false, error: NOT_NULL_TEXT };
  }
  const money = dataType.trim().toLowerCase() === 'money';
  if (typeClass(dataType) === 'number' && !money && !/^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/.test(text))
    return { ok: false, error: 'Enter a number' };
  if (isIntegerType(dataType) && !/^\s*[-+]?\d+\s*$/.test(text)) return { ok: false, error: 'Enter a whole number' };
  return { ok: true, value: text };
}

const DATETIME = /^(\d{4}-\d{2}-\d{2})[ T](\d{2}:\d{2})(?::(\d{2})(?:\.(\d+))?)?(.*)$/;

/** A date-time value as the date-time input shows it, seconds and milliseconds kept. */
export function datetimeInputText(value: string): string {
  const m = DATETIME.exec(value);
  if (!m) return value;
  const [, date, hm, ss, frac] = m;
  let text = `${date}T${hm}:${ss ?? '00'}`;
  if (frac) text += `.${frac.slice(0, 3).padEnd(3, '0')}`;
  return text;
}

/**
 * The value a date-time input's text commits: date, blank, hours:minutes:seconds, the fraction
 * and the UTC offset of the original value kept when the user left that part alone.
 */
export function datetimeFromInput(text: string, original: string): string {
  if (text === datetimeInputText(original)) return original;
  const m = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2})(?::(\d{2})(?:\.(\d+))?)?$/.exec(text);
  if (!m) return text;
  const [, date, hm, ss, frac] = m;
  const old = DATETIME.exec(original);
  const offset = old?.[5] ?? '';
  let fraction = frac ? `.${frac}` : '';
  // The input holds milliseconds at most: finer digits of an unchanged second stay as they were.
  if (old?.[4] && (ss ?? '00') === (old[3] ?? '00') && (frac ?? '') === old[4].slice(0, 3).padEnd(3, '0'))
    fraction = `.${old[4]}`;
  else if (old?.[4] && !frac && (ss ?? '00') === (old[3] ?? '00')) fraction = `.${old[4]}`;
  return `${date} ${hm}:${ss ?? '00'}${fraction}${offset}`;
}

export const BAD_DATETIME_TEXT = 'Enter a valid date and time (year 1–9999)';
export const BAD_DATE_TEXT = 'Enter a valid date (year 1–9999)';

function realDate(y: number, m: number, d: number): boolean {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  const leap = (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;
  const days = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1] ?? 0;
  return d <= days;
}

/**
 * Whether a date or date-time text the editor would stage names a real moment: a four-digit year
 * from 1 to 9999, a day the month has, and a time of day within 23:59:59. A UTC offset may follow.
 */
export function isValidDateText(text: string, kind: 'date' | 'datetime'): boolean {
  const m =
    kind === 'date'
      ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(text)
      : /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(?:Z|[+-]\d{2}(?::?\d{2})?)?$/.exec(text);
  if (!m) return false;
  const [y, mo, d, h = '0', mi = '0', sec = '0'] = m.slice(1).map((part) => part ?? '0');
  if (!realDate(Number(y), Number(mo), Number(d))) return false;
  return Number(h) <= 23 && Number(mi) <= 59 && Number(sec) <= 59;
}

/** The text an editor opens with: the loaded value as text, empty for NULL. */
export function editorInitialText(value: JsonValue | undefined): string {
  if (value === null || value === undefined) return '';
  return typeof value === 'object' ? JSON.stringify(value) : String(value);
}

/** Whether a committed value equals the loaded one: equal texts, or both NULL. */
export function sameAsLoaded(value: string | null, loaded: JsonValue | undefined): boolean {
  if (value === null) return loaded === null || loaded === undefined;
  if (loaded === null || loaded === undefined) return false;
  return editorInitialText(loaded) === value;
}

export interface FkOption {
  value: string;
  label: string;
  cells: { name: string; value: string }[];
}

export function fkOptionMatches(option: FkOption, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (needle === '') return true;
  const hay = [option.label, ...option.cells.map((c) => `${c.name}:${c.value}`)].join(' ').toLowerCase();
  return hay.includes(needle);
}

const DISPLAY_NAMES = [
  'name',
  'title',
  'label',
  'username',
  'email',
  'full_name',
  'display_name',
  'first_name',
  'last_name',
  'description',
];

/** The column of a referenced table whose text labels an option best. */
export function pickDisplayColumn(columns: readonly ColumnInfo[], referenced: string): string {
  for (const name of DISPLAY_NAMES) if (columns.some((c) => c.name === name)) return name;
  const texty = columns.find((c) => c.name !== referenced && /text|char|name|uuid/i.test(c.data_type));
  return texty ? texty.name : referenced;
}

/** The options of a foreign-key column from a page of the referenced table. */
export function buildFkOptions(columns: readonly ColumnInfo[], rows: readonly JsonValue[][], referenced: string) {
  const refIndex = columns.findIndex((c) => c.name === referenced);
  if (refIndex < 0) return [];
  const display = pickDisplayColumn(columns, referenced);
  const displayIndex = columns.findIndex((c) => c.name === display);
  return rows.map((row): FkOption => {
    const value = editorInitialText(row[refIndex]);
    const shown = editorInitialText(row[displayIndex]);
    const label = display !== referenced && shown !== '' && shown !== value ? `${value} — ${shown}` : value;
    const cells = columns.slice(0, 5).map((c, i) => ({ name: c.name, value: editorInitialText(row[i]) }));
    return { value, label, cells };
  });
}

// --- focus ---------------------------------------------------------------------------------------

export type FocusMove = 'left' | 'right' | 'up' | 'down' | 'tab' | 'shiftTab';

export interface CellPos {
  row: number;
  col: number;
}

export function moveFocus(pos: CellPos, move: FocusMove, rows: number, cols: number): CellPos {
  const lastRow = Math.max(0, rows - 1);
  const lastCol = Math.max(0, cols - 1);
  const clampRow = (r: number) => Math.min(lastRow, Math.max(0, r));
  switch (move) {
    case 'left':
      return { row: pos.row, col: Math.max(0, pos.col - 1) };
    case 'right':
      return { row: pos.row, col: Math.min(lastCol, pos.col + 1) };
    case 'up':
      return { row: clampRow(pos.row - 1), col: pos.col };
    case 'down':
      return { row: clampRow(pos.row + 1), col: pos.col };
    case 'tab':
      if (pos.col < lastCol) return { row: pos.row, col: pos.col + 1 };
      return { row: clampRow(pos.row + 1), col: 0 };
    case 'shiftTab':
      if (pos.col > 0) return { row: pos.row, col: pos.col - 1 };
      return { row: clampRow(pos.row - 1), col: lastCol };
  }
}

// --- display and copies --------------------------------------------------------------------------

/** The text a cell copy writes: a text unchanged, JSON as its text, anything else its text form. */
export function copyText(value: JsonValue | undefined): string {
  if (value === undefined || value === null) return 'null';
  if (typeof value === 'string') return value;
  return typeof value === 'object' ? JSON.stringify(value) : String(value);
}

export function isJsonType(dataType: string): boolean {
  return dataType === 'json' || dataType === 'jsonb';
}

function parsedJson(value: JsonValue | undefined): JsonValue | undefined {
  if (typeof value !== 'string') return value;
  try {
    return JSON.parse(value) as JsonValue;
  } catch {
    return undefined;
  }
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** The count label of a JSON cell: "{ 2 keys }", "[ 1 item ]", or empty. */
export function jsonCountLabel(value: JsonValue | undefined): string {
  const parsed = parsedJson(value);
  if (Array.isArray(parsed)) return `[ ${plural(parsed.length, 'item')} ]`;
  if (parsed !== null && typeof parsed === 'object') return `{ ${plural(Object.keys(parsed).length, 'key')} }`;
  return '';
}

/** The parsed, raw and formatted forms the JSON viewer switches between. */
export function jsonForms(value: JsonValue): { raw: string; formatted: string } {
  let parsed: JsonValue | undefined;
  if (value !== null && typeof value === 'object') parsed = value;
  else if (typeof value === 'string') {
    const p = parsedJson(value);
    if (p !== null && typeof p === 'object') parsed = p;
  }
  const raw = typeof value === 'string' ? value : JSON.stringify(value);
  return { raw, formatted: parsed === undefined ? raw : JSON.stringify(parsed, null, 2) };
}

/** Identifiers as the engine reads them: backticks on MySQL/MariaDB, double quotes elsewhere. */
export function quoteIdent(name: string, engine: string): string {
  if (isMysqlEngine(engine)) return `\`${name.replace(/`/g, '``')}\``;
  return `"${name.replace(/"/g, '""')}"`;
}

function sqlLiteral(value: JsonValue | undefined, engine: string): string {
  if (value === null || value === undefined) return 'NULL';
  if (typeof value === 'number') return String(value);
  let text = typeof value === 'object' ? JSON.stringify(value) : String(value);
  // MySQL reads a backslash in a literal as an escape, which could end the literal early.
  if (isMysqlEngine(engine)) text = text.replace(/\\/g, '\\\\');
  return `'${text.replace(/'/g, "''")}'`;
}

function valueAt(row: readonly JsonValue[], i: number): JsonValue {
  return i < row.length ? (row[i] ?? null) : null;
}

export function rowsAsJson(columns: readonly ColumnInfo[], rows: readonly (readonly JsonValue[])[]): string {
  const objects = rows.map((row) => {
    const o: JsonObject = {};
    columns.forEach((c, i) => (o[c.name] = valueAt(row, i)));
    return o;
  });
  return JSON.stringify(objects, null, 2);
}

export function rowsAsCsv(columns: readonly ColumnInfo[], rows: readonly (readonly JsonValue[])[]): string {
  const field = (text: string) => `"${text.replace(/"/g, '""')}"`;
  const lines = [columns.map((c) => field(c.name)).join(',')];
  for (const row of rows)
    lines.push(
      columns
        .map((_, i) => {
          const v = valueAt(row, i);
          return field(v === null ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v));
        })
        .join(','),
    );
  return lines.join('\n');
}

export function rowsAsSqlInsert(
  schema: string,
  table: string,
  columns: readonly ColumnInfo[],
  rows: readonly (readonly JsonValue[])[],
  engine: string,
): string {
  const target =
    schema === '' ? quoteIdent(table, engine) : `${quoteIdent(schema, engine)}.${quoteIdent(table, engine)}`;
  const names = columns.map((c) => quoteIdent(c.name, engine)).join(', ');
  return rows
    .map((row) => {
      const values = columns.map((_, i) => sqlLiteral(valueAt(row, i), engine)).join(', ');
      return `INSERT INTO ${target} (${names}) VALUES (${values});`;
    })
    .join('\n');
}

/** Every column name mapped to the row's value, for a staged delete's old data. */
export function rowObject(columns: readonly ColumnInfo[], row: readonly JsonValue[]): JsonObject {
  const o: JsonObject = {};
  columns.forEach((c, i) => (o[c.name] = valueAt(row, i)));
  return o;
}

// --- paging and placement ------------------------------------------------------------------------

export const PAGE_SIZES = [50, 100, 200, 500];

export const REFRESH_RATES: readonly { label: string; ms: number }[] = [
  { label: 'Off', ms: 0 },
  { label: '5s', ms: 5000 },
  { label: '10s', ms: 10000 },
  { label: '30s', ms: 30000 },
  { label: '1m', ms: 60000 },
  { label: '5m', ms: 300000 },
];

export function pagingOf(total: number, page: number, pageSize: number) {
  const pages = Math.max(1, Math.ceil(total / Math.max(1, pageSize)));
  const current = Math.min(Math.max(page, 1), pages);
  const first = total === 0 ? 1 : (current - 1) * pageSize + 1;
  const last = Math.min(current * pageSize, total);
  return { pages, current, first, last };
}

export interface AnchorRect {
  left: number;
  top: number;
  bottom: number;
}

/** Where a popover of the given size sits under (or, near the lower edge, over) its cell. */
export function popoverPlacement(
  anchor: AnchorRect,
  width: number,
  height: number,
  viewport: { width: number; height: number },
): { left: number; top: number } {
  let left = anchor.left;
  let top = anchor.bottom + 8;
  if (left + width > viewport.width - 16) left = Math.max(16, viewport.width - width - 16);
  if (top + height > viewport.height - 16) top = Math.max(16, anchor.top - height - 8);
  return { left, top };
}
