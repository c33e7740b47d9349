// Which database a backup, restore, sync or comparison of a saved connection acts on.
import type { SavedConnection } from '../ipc';

/**
 * The database the open viewer session of the connection is on (which the user may have switched
 * to), else the saved one; PostgreSQL falls back to "postgres" as the backend does, and SQLite
 * names its file. Null: a MySQL/MariaDB connection without a database.
 */
export function jobDatabase(
  connection: Pick<SavedConnection, 'id' | 'db_type' | 'host' | 'database'> | undefined,
  session: { connectionId: string; database: string | null } | null,
): string | null {
  if (!connection) return null;
  if (connection.db_type === 'sqlite') return connection.host;
  const live = session?.connectionId === connection.id ? session.database : null;
  const saved = connection.database !== null && connection.database !== '' ? connection.database : null;
  const chosen = live ?? saved;
  if (chosen !== null) return chosen;
  return connection.db_type === 'mysql' || connection.db_type === 'mariadb' ? null : 'postgres';
}
