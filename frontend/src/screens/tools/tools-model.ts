// Engine families, client-program needs, file filters and install hints of the Tools panels.
import type { MySqlToolsStatus, PgToolsStatus, SavedConnection } from '../../ipc';

export type Family = 'postgresql' | 'mysql' | 'sqlite';
export type JobWord = 'dump' | 'restore' | 'sync';

/** "mysql" and "mariadb" are one family; anything that is neither MySQL nor SQLite is handled as PostgreSQL. */
export function familyOf(dbType: string | null | undefined): Family {
  if (dbType === 'mysql' || dbType === 'mariadb') return 'mysql';
  if (dbType === 'sqlite') return 'sqlite';
  return 'postgresql';
}

export function findConnection(connections: readonly SavedConnection[], id: string): SavedConnection | undefined {
  return connections.find((c) => c.id === id);
}

export type ToolsStatus = PgToolsStatus | MySqlToolsStatus;

/** One client program as the panels see it. */
export interface ProgramState {
  /** The name shown to the user. */
  name: string;
  found: boolean;
  source: string | null;
}

export const PG_NOT_FOUND: PgToolsStatus = {
  pg_dump_found: false,
  pg_restore_found: false,
  pg_dump_version: null,
  pg_restore_version: null,
  pg_dump_source: null,
  pg_restore_source: null,
};

export const MYSQL_NOT_FOUND: MySqlToolsStatus = {
  mysqldumpFound: false,
  mysqlFound: false,
  mysqldumpVersion: null,
  mysqlVersion: null,
  mysqldumpSource: null,
  mysqlSource: null,
};

/** The dump and the restore program of a family's status, in that order. */
export function programsOf(family: 'postgresql' | 'mysql', status: ToolsStatus): [ProgramState, ProgramState] {
  if (family === 'postgresql') {
    const s = status as PgToolsStatus;
    return [
      { name: 'pg_dump', found: s.pg_dump_found, source: s.pg_dump_source },
      { name: 'pg_restore', found: s.pg_restore_found, source: s.pg_restore_source },
    ];
  }
  const s = status as MySqlToolsStatus;
  return [
    { name: 'mysqldump', found: s.mysqldumpFound, source: s.mysqldumpSource },
    { name: 'mysql', found: s.mysqlFound, source: s.mysqlSource },
  ];
}

export type HintPlatform = 'mac' | 'linux' | 'windows';

export function hintPlatform(platform: string): HintPlatform {
  const p = platform.toLowerCase();
  if (p.includes('mac') || p.includes('darwin')) return 'mac';
  if (p.includes('linux')) return 'linux';
  if (p.includes('win')) return 'windows';
  return 'linux';
}

export const INSTALL_HINTS: Record<'postgresql' | 'mysql', { mac: string; linux: string }> = {
  postgresql: {
    mac: 'brew install libpq',
    linux: [
      'sudo apt install postgresql-client  # Debian/Ubuntu',
      'sudo dnf install postgresql  # Fedora',
      'sudo pacman -S postgresql  # Arch',
    ].join('\n'),
  },
  mysql: {
    mac: 'brew install mysql-client',
    linux: [
      'sudo apt install mysql-client  # Debian/Ubuntu',
      'sudo dnf install mysql  # Fedora',
      'sudo pacman -S mariadb  # Arch',
    ].join('\n'),
  },
};

export const DOWNLOAD_PAGES: Record<'postgresql' | 'mysql', string> = {
  postgresql: 'https://www.postgresql.org/download/',
  mysql: 'https://dev.mysql.com/downloads/',
};

export interface SaveTarget {
  extensions: string[];
  defaultName: string;
}

/** Save-picker extensions and default name of a backup. */
export function backupSaveTarget(family: Family, format: string): SaveTarget {
  if (family === 'mysql') return { extensions: ['sql'], defaultName: 'backup.sql' };
  if (family === 'sqlite') return { extensions: ['db', 'sqlite', 'sql'], defaultName: 'backup.db' };
  switch (format) {
    case 'plain':
      return { extensions: ['sql'], defaultName: 'backup.sql' };
    case 'tar':
      return { extensions: ['tar'], defaultName: 'backup.tar' };
    case 'directory':
      return { extensions: [], defaultName: 'backup.tar' };
    default:
      return { extensions: ['dump', 'custom'], defaultName: 'backup.dump' };
  }
}

export function restoreOpenExtensions(family: Family): string[] {
  if (family === 'mysql') return ['sql'];
  if (family === 'sqlite') return ['db', 'sqlite', 'sql'];
  return ['dump', 'sql', 'tar', 'custom', 'gz'];
}

export const PG_FORMATS = [
  { value: 'custom', label: 'Custom Archive' },
  { value: 'plain', label: 'Plain SQL' },
  { value: 'tar', label: 'Tarball' },
  { value: 'directory', label: 'Directory' },
] as const;

export const CONFIRM_TEXT =
  'I understand this will overwrite data on the target database. This action cannot be undone.';

/** The id of a start the command refused: the job word and the time in milliseconds. */
export function localJobId(word: JobWord): string {
  return `${word}-${Date.now()}`;
}
