// Records of backup, restore and sync jobs. The option records are camelCase on the wire.
import type { JsonObject } from './json';

export type BackupOptions = JsonObject;
export type RestoreOptions = JsonObject;
export type SyncOptions = JsonObject;
export type MySqlBackupOptions = JsonObject;
export type MySqlRestoreOptions = JsonObject;
export type SqliteBackupOptions = JsonObject;
export type SqliteRestoreOptions = JsonObject;

export interface PgToolsStatus {
  pg_dump_found: boolean;
  pg_restore_found: boolean;
  pg_dump_version: string | null;
  pg_restore_version: string | null;
  pg_dump_source: string | null;
  pg_restore_source: string | null;
}

export interface MySqlToolsStatus {
  mysqldumpFound: boolean;
  mysqlFound: boolean;
  mysqldumpVersion: string | null;
  mysqlVersion: string | null;
  mysqldumpSource: string | null;
  mysqlSource: string | null;
}

export interface BackupProgress {
  job_id: string;
  /** "completed" or "failed". */
  status: string;
  progress: number | null;
  output_line: string | null;
  error: string | null;
}
