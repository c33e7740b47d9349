// Connection URIs: recognising one, splitting it into connection fields, and writing a saved
// connection back as one. Parsing follows the WHATWG URL Standard (the browser's own `URL`).
import type { DbType } from '../ipc/types/store';

export interface ParsedConnectionUri {
  db_type: DbType;
  host: string;
  port: number | null;
  username: string | null;
  password: string | null;
  database: string | null;
}

/** The fields `buildConnectionUri` reads from a saved connection. */
export interface UriSource {
  db_type: string;
  host: string;
  port: number | null;
  username: string | null;
  database: string | null;
  ssl_mode?: string | null;
}

const SCHEMES: Readonly<Record<string, DbType>> = {
  'postgresql:': 'postgresql',
  'postgres:': 'postgresql',
  'mysql:': 'mysql',
  'mariadb:': 'mariadb',
  'sqlite:': 'sqlite',
  'file:': 'sqlite',
  'redis:': 'redis',
  'rediss:': 'redis',
};

/** Ports a URI stands for when it names none. */
const STANDARD_PORTS: Readonly<Record<DbType, number | null>> = {
  postgresql: 5432,
  mysql: 3306,
  mariadb: 3306,
  redis: 6379,
  sqlite: null,
};

const FALLBACK_PORTS: Readonly<Record<string, number>> = {
  postgresql: 5432,
  mysql: 3306,
  mariadb: 3306,
  redis: 6379,
};

/**
 * Decodes the well-formed percent-escapes of a URI part and keeps any other '%' as typed, so a
 * password such as "50%off" survives instead of making the whole URI unusable.
 */
function decodePart(text: string): string {
  return text.replace(/(?:%[0-9A-Fa-f]{2})+/g, (run) => {
    try {
      return decodeURIComponent(run);
    } catch {
      return run;
    }
  });
}

function orNull(text: string): string | null {
  return text === '' ? null : text;
}

export function parseConnectionUri(text: string): ParsedConnectionUri | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return null;
  }
  const dbType = SCHEMES[url.protocol];
  if (!dbType) return null;

  const port = url.port !== '' ? Number(url.port) : STANDARD_PORTS[dbType];
  const username = orNull(decodePart(url.username));
  const password = orNull(decodePart(url.password));
  if (dbType === 'sqlite') {
    // The file path; decoded so that a path with blanks (written %20 by the parser) stays a real path.
    const path = decodePart(url.pathname);
    return { db_type: dbType, host: path !== '' ? path : url.hostname, port, username, password, database: null };
  }
  const database = orNull(decodePart(url.pathname.replace(/^\//, '')));
  return {
    db_type: dbType,
    host: url.hostname !== '' ? url.hostname : 'localhost',
    port,
    username,
    password,
    database,
  };
}

/** True exactly when `parseConnectionUri` gives a record. */
export function isConnectionUri(text: string): boolean {
  return parseConnectionUri(text) !== null;
}

/** Writes a saved connection as a URI; the password is included only when given. */
export function buildConnectionUri(connection: UriSource, password: string | null): string {
  if (connection.db_type === 'sqlite') return `sqlite://${connection.host}`;
  const user = encodeURIComponent(connection.username ?? '');
  let userInfo = '';
  if (password !== null) userInfo = `${user}:${encodeURIComponent(password)}@`;
  else if (user !== '') userInfo = `${user}@`;
  const portPart = connection.port !== null && connection.port !== 0 ? `:${connection.port}` : '';
  const databasePart = connection.database !== null ? `/${encodeURIComponent(connection.database)}` : '';
  const rest = `${userInfo}${connection.host}${portPart}${databasePart}`;
  if (connection.db_type === 'postgresql') {
    const mode = connection.ssl_mode;
    const query = mode && mode !== 'disable' ? `?sslmode=${encodeURIComponent(mode)}` : '';
    return `postgresql://${rest}${query}`;
  }
  // mysql, mariadb and redis: the same parts, no query.
  return `${connection.db_type}://${rest}`;
}

export type ManagedService = 'supabase' | 'neon' | 'planetscale';

// Public database host names of each service end in one of these.
const SERVICE_SUFFIXES: ReadonlyArray<readonly [ManagedService, readonly string[]]> = [
  ['supabase', ['.supabase.co', '.supabase.com']],
  ['neon', ['.neon.tech']],
  ['planetscale', ['.psdb.cloud']],
];

export function detectProvider(host: string | null | undefined): ManagedService | null {
  const lower = (host ?? '').toLowerCase();
  if (lower === '') return null;
  for (const [service, suffixes] of SERVICE_SUFFIXES) {
    if (suffixes.some((suffix) => lower.endsWith(suffix))) return service;
  }
  return null;
}

/**
 * The port a preset starts with: the engine's `default_ports` entry when set, else the engine's
 * usual port, else 5432. Callers pass the `default_ports` setting (absent while settings load).
 */
export function defaultPortFor(engine: string, defaultPorts?: Readonly<Record<string, number | null>> | null): number {
  const configured = defaultPorts?.[engine];
  if (typeof configured === 'number') return configured;
  return FALLBACK_PORTS[engine] ?? 5432;
}
