// Pure rules of the table designer: its type lists, new rows, the reorder test, the input checks
// that keep bad rows from being staged, the freshness comparison and reading foreign-key texts.
import type { JsonObject } from '../ipc';

export const PG_COLUMN_TYPES: readonly string[] = [
  'int',
  'int8',
  'int2',
  'serial',
  'bigserial',
  'smallserial',
  'text',
  'varchar',
  'char',
  'bool',
  'numeric',
  'real',
  'float8',
  'date',
  'time',
  'timestamp',
  'timestamptz',
  'interval',
  'uuid',
  'json',
  'jsonb',
  'bytea',
  'inet',
  'cidr',
  'macaddr',
  'money',
];

export const SQLITE_COLUMN_TYPES: readonly string[] = ['integer', 'real', 'text', 'blob', 'numeric'];

export const REFERENTIAL_ACTIONS: readonly string[] = ['NO ACTION', 'RESTRICT', 'CASCADE', 'SET NULL', 'SET DEFAULT'];

export function columnTypesFor(engine: string): readonly string[] {
  return engine === 'sqlite' ? SQLITE_COLUMN_TYPES : PG_COLUMN_TYPES;
}

/** A designer row: the grid's state of one column. */
export interface ColumnRowState {
  rowId?: string;
  name: string;
  type: string;
  nullable: boolean;
  default: string | null;
  is_pk: boolean;
  params?: string;
  auto_increment?: boolean;
  unique?: boolean;
  fk?: boolean;
}

let rowCounter = 0;

export function newColumnRow(): ColumnRowState {
  rowCounter += 1;
  const random = Math.random().toString(36).slice(2, 8).padEnd(6, '0');
  return {
    rowId: `col-${rowCounter}-${random}`,
    name: '',
    type: 'text',
    nullable: true,
    default: null,
    is_pk: false,
    params: '',
    auto_increment: false,
    unique: false,
  };
}

export const rowKey = (row: ColumnRowState, index: number): string => row.rowId ?? `col-${index}`;

const INTEGER_LIKE = new Set(['int', 'int4', 'integer', 'bigint', 'int8', 'smallint', 'int2']);
export const isIntegerLike = (type: string): boolean => INTEGER_LIKE.has(type.trim().toLowerCase());

/** Edit mode with the same set of names as loaded, in another order. */
export function isReorderOnly(
  mode: string,
  rows: readonly ColumnRowState[],
  oldRows: readonly ColumnRowState[] | undefined,
): boolean {
  if (mode !== 'edit' || !oldRows) return false;
  const now = rows.map((r) => r.name);
  const before = oldRows.map((r) => r.name);
  if (now.length !== before.length) return false;
  const set = new Set(before);
  if (new Set(now).size !== set.size || now.some((n) => !set.has(n))) return false;
  return now.join(',') !== before.join(',');
}

/**
 * Edit mode where the loaded columns (known by their row ids) stand in another order, or a new
 * column sits before a loaded one: what an ALTER cannot make, so a rebuild must carry it.
 */
export function movesColumns(
  mode: string,
  rows: readonly ColumnRowState[],
  oldRows: readonly ColumnRowState[] | undefined,
): boolean {
  if (mode !== 'edit' || !oldRows) return false;
  const loaded = new Set(oldRows.map((r) => r.rowId).filter((id) => id !== undefined));
  const isLoaded = (r: ColumnRowState) => r.rowId !== undefined && loaded.has(r.rowId);
  const now = rows.filter(isLoaded).map((r) => r.rowId);
  const kept = new Set(now);
  const before = oldRows.map((r) => r.rowId).filter((id) => kept.has(id));
  if (now.join(',') !== before.join(',')) return true;
  let lastLoaded = -1;
  rows.forEach((r, i) => {
    if (isLoaded(r)) lastLoaded = i;
  });
  return rows.some((r, i) => !isLoaded(r) && i < lastLoaded);
}

/** Every loaded column is still there under its own name (new columns may have joined). */
export function keepsLoadedColumns(rows: readonly ColumnRowState[], oldRows: readonly ColumnRowState[]): boolean {
  return oldRows.every((o) => rows.some((r) => r.rowId === o.rowId && r.name === o.name));
}

/** Moves the item at `from` to `to`, the others shifting. */
export function moveItem<T>(items: readonly T[], from: number, to: number): T[] {
  const next = [...items];
  if (from < 0 || from >= next.length || to < 0 || to >= next.length || from === to) return next;
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved as T);
  return next;
}

/** The field problems of the grid, keyed "name:<index>", "type:<index>" or "default:<index>". */
export function columnProblems(
  rows: readonly ColumnRowState[],
  engine: string,
  loadedTypes: readonly string[] = [],
): Record<string, string> {
  const out: Record<string, string> = {};
  const known = new Set([...columnTypesFor(engine), ...loadedTypes].map((t) => t.trim().toLowerCase()));
  const seen = new Map<string, number>();
  rows.forEach((row, i) => {
    const name = row.name.trim();
    if (name === '') out[`name:${i}`] = 'Column name is required';
    else if (seen.has(row.name)) out[`name:${i}`] = `Duplicate column name: ${row.name}`;
    else seen.set(row.name, i);
    if (!known.has(row.type.trim().toLowerCase())) out[`type:${i}`] = `Unknown type: ${row.type}`;
    const params = (row.params ?? '').trim();
    if (params !== '' && !/^\d+(\s*,\s*\d+)?$/.test(params))
      out[`type:${i}`] = `Invalid length or precision: ${params}`;
    if (row.default !== null) {
      const problem = expressionProblem(row.default);
      if (problem) out[`default:${i}`] = problem;
    }
  });
  return out;
}

// A default must be one whole expression: balanced quotes and parentheses, no statement end.
function expressionProblem(text: string): string | null {
  const t = text.trim();
  if (t === '') return 'Default is empty';
  let depth = 0;
  let quote: string | null = null;
  for (let i = 0; i < t.length; i++) {
    const c = t[i];
    if (quote) {
      if (c === quote) {
        if (t[i + 1] === quote) i++;
        else quote = null;
      }
      continue;
    }
    if (c === "'" || c === '"') quote = c;
    else if (c === '(') depth++;
    else if (c === ')') {
      depth--;
      if (depth < 0) return 'Default does not parse';
    } else if (c === ';') return 'Default does not parse';
  }
  return quote || depth !== 0 ? 'Default does not parse' : null;
}

/** The loaded columns against the table as it stands now: same count, names and types in order. */
export function sameColumns(
  loaded: readonly { name: string; type: string }[],
  current: readonly { name: string; type: string }[],
): boolean {
  const norm = (t: string) => t.trim().toLowerCase();
  return (
    loaded.length === current.length &&
    loaded.every((c, i) => c.name === current[i]?.name && norm(c.type) === norm(current[i]?.type ?? ''))
  );
}

export interface ParsedForeignKey {
  columns: string[];
  refSchema: string;
  refTable: string;
  refColumns: string[];
  onDelete?: string;
  onUpdate?: string;
}

const splitNames = (list: string) =>
  list
    .split(',')
    .map((p) => p.replace(/"/g, '').trim())
    .filter((p) => p !== '');

/** Reads FOREIGN KEY (…) REFERENCES [schema.]table (…) [ON DELETE …] [ON UPDATE …]. */
export function parseForeignKeyDefinition(text: string): ParsedForeignKey | null {
  const local = /FOREIGN\s+KEY\s*\(([^)]*)\)/i.exec(text);
  const ref = /REFERENCES\s+("(?:[^"]|"")*"|[^\s(."]+)(?:\s*\.\s*("(?:[^"]|"")*"|[^\s(."]+))?\s*\(([^)]*)\)/i.exec(
    text,
  );
  if (!local || !ref) return null;
  const unq = (s: string | undefined) => (s ?? '').replace(/^"|"$/g, '').replace(/""/g, '"');
  const refSchema = ref[2] !== undefined ? unq(ref[1]) : '';
  const refTable = ref[2] !== undefined ? unq(ref[2]) : unq(ref[1]);
  const action = (word: string) => {
    const m = new RegExp(
      `ON\\s+${word}\\s+([A-Za-z ]+?)(?=\\s+ON\\s|\\s+DEFERRABLE|\\s+NOT\\s+DEFERRABLE|$)`,
      'i',
    ).exec(text.trim());
    return m ? m[1]!.trim().toUpperCase() : undefined;
  };
  const out: ParsedForeignKey = {
    columns: splitNames(local[1] ?? ''),
    refSchema,
    refTable,
    refColumns: splitNames(ref[3] ?? ''),
  };
  const onDelete = action('DELETE');
  const onUpdate = action('UPDATE');
  if (onDelete) out.onDelete = onDelete;
  if (onUpdate) out.onUpdate = onUpdate;
  return out;
}

/** Whether a staged statement adds a foreign key to exactly this schema's table. */
export function addsForeignKeyTo(sql: string, schema: string, table: string): boolean {
  const q = (s: string) => `"${s.replace(/"/g, '""')}"`;
  return sql.toUpperCase().includes('FOREIGN KEY') && sql.includes(`${q(schema)}.${q(table)}`);
}

/** A foreign key being created, as the create request carries it. */
export function foreignKeyRecord(key: ParsedForeignKey): JsonObject {
  return {
    columns: key.columns,
    ref_schema: key.refSchema,
    ref_table: key.refTable,
    ref_columns: key.refColumns,
    on_delete: key.onDelete ?? 'NO ACTION',
    on_update: key.onUpdate ?? 'NO ACTION',
    deferrable: false,
    initially_deferred: false,
  };
}

/** The family icon of a type, by the first matching test. */
export function typeFamily(type: string): string {
  const t = type.trim().toLowerCase();
  if (t === 'money') return 'money';
  if (t.includes('json')) return 'json';
  if (t.endsWith('[]')) return 'array';
  if (t.includes('uuid')) return 'uuid';
  if (t.includes('bool')) return 'boolean';
  if (/^(bytea|blob|varbinary|binary|bit)/.test(t)) return 'binary';
  if (t.includes('timestamp') || t.includes('datetime')) return 'datetime';
  if (/^(date|time)\b/.test(t) || t.includes('interval')) return 'datetime';
  if (/(smallint|integer|bigint|serial|numeric|decimal|real|float|double|int2|int4|int8|number)/.test(t) || t === 'int')
    return 'number';
  if (t.includes('enum')) return 'enum';
  if (t.includes('xml')) return 'xml';
  if (/^(inet|cidr|macaddr)/.test(t)) return 'network';
  if (/^(point|line|lseg|box|path|polygon|circle)/.test(t)) return 'geometry';
  return 'text';
}
