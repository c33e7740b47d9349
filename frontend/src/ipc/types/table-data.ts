// Records of result pages, table data and staged changes.
import type { JsonObject, JsonValue } from './json';

export interface ColumnInfo {
  name: string;
  data_type: string;
  is_nullable: boolean;
  is_pk: boolean;
  is_fk: boolean;
  /** Null, or the referenced (schema,) table and column. */
  fk_ref: string[] | null;
  default_value: string | null;
  editable: boolean;
  is_generated: boolean;
}

export interface QueryResult {
  columns: ColumnInfo[];
  rows: JsonValue[][];
  total_rows: number;
  page: number;
  page_size: number;
  execution_time_ms: number | null;
}

export interface FilterRule {
  id: string;
  column: string;
  operator: string;
  value: string;
}

export interface SortRule {
  id: string;
  column: string;
  /** "asc" or "desc". */
  order: string;
}

export type ChangeType =
  | 'update'
  | 'insert'
  | 'delete'
  | 'alter_table'
  | 'bulk_insert'
  | 'drop_table'
  | 'empty_table'
  | 'ddl'
  | 'rebuild_table';

/** A staged edit, tagged by "type"; the members of each variant are filled in by the data editor. */
export type Change = { type: ChangeType } & JsonObject;
