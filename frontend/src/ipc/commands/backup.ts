// Backup, restore and sync jobs and client-program detection.
// One thin wrapper per command: positional arguments in the command's order, no defaults.
import type { CommandResult } from '../command-map';
import { invoke } from '../invoke';
import type {
  BackupOptions,
  MySqlBackupOptions,
  MySqlRestoreOptions,
  RestoreOptions,
  SqliteBackupOptions,
  SqliteRestoreOptions,
  SyncOptions,
} from '../types/backup';

export function dbSync(options: SyncOptions): Promise<CommandResult<'db_sync'>> {
  return invoke('db_sync', { options });
}

export function detectMysqlTools(): Promise<CommandResult<'detect_mysql_tools'>> {
  return invoke('detect_mysql_tools', {});
}

export function detectPgTools(): Promise<CommandResult<'detect_pg_tools'>> {
  return invoke('detect_pg_tools', {});
}

export function mysqlDump(connectionId: string, options: MySqlBackupOptions): Promise<CommandResult<'mysql_dump'>> {
  return invoke('mysql_dump', { connectionId, options });
}

export function mysqlRestore(
  connectionId: string,
  options: MySqlRestoreOptions,
): Promise<CommandResult<'mysql_restore'>> {
  return invoke('mysql_restore', { connectionId, options });
}

export function mysqlSync(options: SyncOptions): Promise<CommandResult<'mysql_sync'>> {
  return invoke('mysql_sync', { options });
}

export function pgDump(connectionId: string, options: BackupOptions): Promise<CommandResult<'pg_dump'>> {
  return invoke('pg_dump', { connectionId, options });
}

export function pgRestore(connectionId: string, options: RestoreOptions): Promise<CommandResult<'pg_restore'>> {
  return invoke('pg_restore', { connectionId, options });
}

export function sqliteDump(connectionId: string, options: SqliteBackupOptions): Promise<CommandResult<'sqlite_dump'>> {
  return invoke('sqlite_dump', { connectionId, options });
}

export function sqliteRestore(
  connectionId: string,
  options: SqliteRestoreOptions,
): Promise<CommandResult<'sqlite_restore'>> {
  return invoke('sqlite_restore', { connectionId, options });
}

export function sqliteSync(options: SyncOptions): Promise<CommandResult<'sqlite_sync'>> {
  return invoke('sqlite_sync', { options });
}
