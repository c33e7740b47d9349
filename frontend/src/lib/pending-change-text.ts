// What a staged change is sent as at commit time, and how the Pending Changes panel writes it.
import type { JsonObject, JsonValue } from '../ipc/types/json';
import type { Change, ChangeType } from '../ipc/types/table-data';
import { isSchemaChangingSql } from './sql-script';

/** The fields of a staged entry that these functions read. */
export interface StagedChangeFields {
  id: string;
  type: ChangeType;
  sql: string;
  schema?: string;
  table?: string;
  primaryKey?: JsonObject;
  oldData: JsonObject | null;
  newData: JsonObject | null;
  columns?: string[];
  rows?: JsonValue[][];
  /** A table drop whose dependents the user acknowledged. */
  cascade?: boolean;
  /**
   * A ddl entry whose sql is a script run whole, its bare names resolved in this schema for that
   * run only (the statements of one schema-comparison item on PostgreSQL).
   */
  searchPath?: string;
  description: string | null;
}

const jsonText = (value: JsonObject | null | undefined): string => JSON.stringify(value ?? {});

/** The `Change` record `execute_change` takes for an entry. */
export function toChangeRecord(c: StagedChangeFields): Change {
  const base = { id: c.id, type: c.type };
  const target = { schema: c.schema ?? '', table: c.table ?? '' };
  switch (c.type) {
    case 'insert':
      return { ...base, ...target, data: jsonText(c.newData) };
    case 'update':
      return {
        ...base,
        ...target,
        primary_key: jsonText(c.primaryKey),
        old_data: jsonText(c.oldData),
        new_data: jsonText(c.newData),
      };
    case 'delete':
      return { ...base, ...target, primary_key: jsonText(c.primaryKey) };
    case 'alter_table':
      return { ...base, ...target, sql: c.sql, rollback_sql: '' };
    case 'bulk_insert':
      return { ...base, ...target, columns: c.columns ?? [], rows: c.rows ?? [] };
    case 'drop_table':
      return c.cascade ? { ...base, ...target, cascade: true } : { ...base, ...target };
    case 'empty_table':
      return { ...base, ...target };
    case 'ddl':
      return c.searchPath !== undefined ? { ...base, sql: c.sql, search_path: c.searchPath } : { ...base, sql: c.sql };
    case 'rebuild_table':
      // The backend checks the named table again before the script runs.
      return { ...base, ...target, sql: c.sql };
  }
}

export function quotePreviewIdent(name: string): string {
  return '"' + name.split('"').join('""') + '"';
}

function previewTarget(c: StagedChangeFields): string {
  if (!c.table) return '-';
  const table = quotePreviewIdent(c.table);
  return c.schema ? `${quotePreviewIdent(c.schema)}.${table}` : table;
}

export function previewValue(value: JsonValue | undefined): string {
  if (value === null || value === undefined) return 'NULL';
  if (value === true) return 'TRUE';
  if (value === false) return 'FALSE';
  if (typeof value === 'number') return String(value);
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  return "'" + text.split("'").join("''") + "'";
}

function assignments(data: JsonObject | null | undefined, joiner: string): string {
  return Object.entries(data ?? {})
    .map(([k, v]) => `${quotePreviewIdent(k)} = ${previewValue(v)}`)
    .join(joiner);
}

/** A statement with every PASSWORD literal (a role's verifier) shown as asterisks. */
export function maskPasswords(sql: string): string {
  return sql.replace(/\bPASSWORD\s+'(?:[^']|'')*'/gi, "PASSWORD '********'");
}

/** The SQL the panel shows for an entry; never executed. */
export function previewSql(c: StagedChangeFields): string {
  const target = previewTarget(c);
  switch (c.type) {
    case 'insert': {
      const entries = Object.entries(c.newData ?? {});
      if (entries.length === 0) return `INSERT INTO ${target} DEFAULT VALUES`;
      const cols = entries.map(([k]) => quotePreviewIdent(k)).join(', ');
      const vals = entries.map(([, v]) => previewValue(v)).join(', ');
      return `INSERT INTO ${target} (${cols}) VALUES (${vals})`;
    }
    case 'update':
      return `UPDATE ${target} SET ${assignments(c.newData, ', ')} WHERE ${assignments(c.primaryKey, ' AND ')}`;
    case 'delete':
      return `DELETE FROM ${target} WHERE ${assignments(c.primaryKey, ' AND ')}`;
    case 'bulk_insert': {
      const cols = (c.columns ?? []).map(quotePreviewIdent).join(', ');
      const rows = (c.rows ?? []).map((r) => `(${r.map(previewValue).join(', ')})`).join(', ');
      return `INSERT INTO ${target} (${cols}) VALUES ${rows}`;
    }
    case 'empty_table':
      return `DELETE FROM ${target}`;
    case 'drop_table':
      return `DROP TABLE ${target}${c.cascade ? ' CASCADE' : ''}`;
    case 'ddl':
    case 'rebuild_table':
    case 'alter_table':
      return maskPasswords(c.sql);
  }
}

/** Schema and table joined by ".", or the table alone. */
function labelTarget(c: StagedChangeFields): string {
  return c.schema ? `${c.schema}.${c.table ?? ''}` : (c.table ?? '');
}

/** The label line of the Visual view. */
export function changeLabel(c: StagedChangeFields): string {
  switch (c.type) {
    case 'bulk_insert':
      return c.description || `Import ${(c.rows ?? []).length} rows into ${labelTarget(c)}`;
    case 'empty_table':
      return `Empty Table: ${labelTarget(c)}`;
    case 'drop_table':
      return `Drop Table: ${labelTarget(c)}`;
    case 'rebuild_table':
      return c.description || `Rebuild ${labelTarget(c)}`;
    case 'ddl':
      return c.description || 'DDL';
    default:
      return c.table || '-';
  }
}

/** The target shown beside the badge: schema.table when both are known, else the table, else "-". */
export function changeTarget(c: StagedChangeFields): string {
  if (c.schema && c.table) return `${c.schema}.${c.table}`;
  return c.table || '-';
}

export function changeBadge(type: ChangeType): string {
  if (type === 'ddl') return 'DDL';
  if (type === 'rebuild_table') return 'REBUILD';
  return type.charAt(0).toUpperCase() + type.slice(1);
}

/** The value line of an update: the first changed column, its old and its new value. */
export function updateValueLine(c: StagedChangeFields): { column: string; oldValue: string; newValue: string } | null {
  if (c.type !== 'update' || !c.newData) return null;
  const column = Object.keys(c.newData)[0];
  if (column === undefined) return null;
  const text = (v: JsonValue | undefined) =>
    v === null || v === undefined ? 'NULL' : typeof v === 'string' ? v : JSON.stringify(v);
  return { column, oldValue: text(c.oldData?.[column]), newValue: text(c.newData[column]) };
}

/**
 * Which row an entry touches, as the card names it: the key of an update or a delete
 * ("id = 2, region = 'EU'"), the values a new row sets, or null for entries of a whole table.
 */
export function changeRowLine(c: StagedChangeFields): string | null {
  const pairs = (data: JsonObject | null | undefined) =>
    Object.entries(data ?? {})
      .map(([k, v]) => `${k} = ${previewValue(v)}`)
      .join(', ');
  if (c.type === 'update' || c.type === 'delete') return c.primaryKey ? pairs(c.primaryKey) || null : null;
  if (c.type === 'insert') return pairs(c.newData) || 'every column its default';
  return null;
}

/** An entry named in a line of text: a row's change by its kind, table and key; others by their label. */
export function changeCardName(c: StagedChangeFields): string {
  const row = changeRowLine(c);
  return row ? `${changeBadge(c.type)} ${changeLabel(c)} (${row})` : changeLabel(c);
}

/** True when committing the change alters the catalogue the explorer shows. */
export function changeAltersTree(c: Pick<StagedChangeFields, 'type' | 'sql'>): boolean {
  if (c.type === 'drop_table' || c.type === 'rebuild_table') return true;
  return c.type === 'ddl' && c.sql !== '' && isSchemaChangingSql(c.sql);
}
