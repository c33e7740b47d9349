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
  /** TLS settings, present only when the URI names them. */
  ssl_mode?: string;
  ssl_ca_path?: string;
  ssl_cert_path?: string;
  ssl_key_path?: string;
}

/** The fields `buildConnectionUri` reads from a saved connection. */
export interface UriSource {
  db_type: string;
  host: string;
  port: number | null;
  username: string | null;
  database: string | null;
  ssl_mode?: string | null;
  ssl_ca_path?: string | null;
  ssl_cert_path?: string | null;
  ssl_key_path?: string | null;
}

type TlsFields = Pick<ParsedConnectionUri, 'ssl_mode' | 'ssl_ca_path' | 'ssl_cert_path' | 'ssl_key_path'>;

// The TLS modes of the form; MySQL's own spellings are read as their counterparts.
const SSL_MODE_NAMES: Readonly<Record<string, string>> = {
  disable: 'disable',
  require: 'require',
  'verify-ca': 'verify-ca',
  'verify-full': 'verify-full',
  disabled: 'disable',
  required: 'require',
  verify_ca: 'verify-ca',
  verify_identity: 'verify-full',
};

function first(params: URLSearchParams, ...names: string[]): string | undefined {
  for (const name of names) {
    const value = params.get(name);
    if (value !== null && value !== '') return value;
  }
  return undefined;
}

/** The TLS settings a URI's query names (PostgreSQL's keys, or MySQL's where it has its own). */
function tlsFromQuery(params: URLSearchParams): TlsFields {
  const out: TlsFields = {};
  const mode = first(params, 'sslmode', 'ssl-mode');
  const known = mode === undefined ? undefined : SSL_MODE_NAMES[mode.toLowerCase()];
  if (known) out.ssl_mode = known;
  const ca = first(params, 'sslrootcert', 'ssl-ca');
  const cert = first(params, 'sslcert', 'ssl-cert');
  const key = first(params, 'sslkey', 'ssl-key');
  if (ca !== undefined) out.ssl_ca_path = ca;
  if (cert !== undefined) out.ssl_cert_path = cert;
  if (key !== undefined) out.ssl_key_path = key;
  return out;
}

// A query value with its slashes left readable (paths).
function queryValue(text: string): string {
  return encodeURIComponent(text).replace(/%2F/g, '/');
}

function tlsQuery(connection: UriSource): string {
  const parts: string[] = [];
  const mode = connection.ssl_mode;
  if (mode && mode !== 'disable') parts.push(`sslmode=${queryValue(mode)}`);
  if (connection.ssl_ca_path) parts.push(`sslrootcert=${queryValue(connection.ssl_ca_path)}`);
  if (connection.ssl_cert_path) parts.push(`sslcert=${queryValue(connection.ssl_cert_path)}`);
  if (connection.ssl_key_path) parts.push(`sslkey=${queryValue(connection.ssl_key_path)}`);
  return parts.length > 0 ? `?${parts.join('&')}` : '';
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
    ...(dbType === 'redis' ? {} : tlsFromQuery(url.searchParams)),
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
  if (connection.db_type === 'postgresql') return `postgresql://${rest}${tlsQuery(connection)}`;
  if (connection.db_type === 'redis') return `redis://${rest}`;
  // mysql and mariadb carry their TLS settings under the same keys, so a copy pastes back whole.
  return `${connection.db_type}://${rest}${tlsQuery(connection)}`;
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
