// Records of query execution, history, saved queries and export.
import type { QueryResult } from './table-data';

export interface StatementNotice {
  statement_index: number;
  kind: 'dml' | 'ddl' | 'error';
  text: string;
  affected: number | null;
}

export interface MultiQueryResult {
  result_sets: QueryResult[];
  notices: StatementNotice[];
  execution_time_ms: number;
}

export interface QueryHistoryEntry {
  id: string;
  connection_id: string;
  query_text: string;
  execution_time_ms: number | null;
  row_count: number | null;
  status: 'success' | 'error';
  error_message: string | null;
  executed_at: string;
  favorite: boolean;
}

export interface SavedQuery {
  id: string;
  connection_id: string | null;
  name: string;
  query_text: string;
  folder: string;
  created_at: string;
  updated_at: string;
}

/** Absent or null keys leave the column as it is. */
export interface UpdateSavedQueryPatch {
  name?: string | null;
  queryText?: string | null;
  folder?: string | null;
}

/** The one record the `save_query` wrapper takes. */
export interface SaveQueryRequest {
  /** Null or absent keeps the query without a connection. */
  connectionId?: string | null;
  name: string;
  queryText: string;
  folder?: string | null;
}

/** The file formats `export_query_to_file` writes. */
export type ExportFormat = 'csv' | 'jsonl' | 'json';

export interface QueryExportResult {
  rows_written: number;
  path: string;
  /** The written file's size in bytes. */
  bytes_written: number;
}

export interface ExportProgress {
  job_id: string;
  status: 'running' | 'done' | 'error';
  rows: number;
  error: string | null;
}
