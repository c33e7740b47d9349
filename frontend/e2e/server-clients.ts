// The test servers' own command-line clients, to read back what the program wrote.
import { execFileSync } from 'node:child_process';

const env = (name: string): string => process.env[name] ?? '';

/** A PostgreSQL login on the test server. */
export interface PgLogin {
  user: string;
  password: string;
}

/** The test login, which owns the test databases. */
const pgLogin = (): PgLogin => ({ user: env('KV_PG_USER'), password: env('KV_PG_PASSWORD') });
/** The server's superuser, for what the test login may not do (tablespaces, other roles). */
export const pgSuperuser = (): PgLogin => ({ user: env('KV_PG_SUPERUSER'), password: env('KV_PG_SUPERPASSWORD') });

/** One of PostgreSQL's client programs on one test database, its password given in the environment. */
function pgClient(program: 'psql' | 'pg_dump', database: string, args: string[], login: PgLogin, input?: string) {
  return execFileSync(
    program,
    ['-h', env('KV_PG_HOST'), '-p', env('KV_PG_PORT'), '-U', login.user, '-d', database, ...args],
    { input, encoding: 'utf8', env: { ...process.env, PGPASSWORD: login.password } },
  );
}

/** psql on one test database: unaligned rows, fields split by "|". */
export const psql = (database: string, sql: string, login: PgLogin = pgLogin()): string =>
  pgClient('psql', database, ['-AtXc', sql], login).trim();

/** A script of several statements through psql's standard input, stopping at the first error. */
export const psqlScript = (database: string, script: string): string =>
  pgClient('psql', database, ['-qAtX', '-v', 'ON_ERROR_STOP=1'], pgLogin(), script);

/** The mariadb client on one test database: rows without a header, fields split by tabs. */
export const mariadb = (database: string, sql: string): string =>
  execFileSync(
    'mariadb',
    [
      '-h',
      env('KV_MARIA_HOST'),
      '-P',
      env('KV_MARIA_PORT'),
      '-u',
      env('KV_MARIA_USER'),
      '-D',
      database,
      '-N',
      '-B',
      '-e',
      sql,
    ],
    { encoding: 'utf8', env: { ...process.env, MYSQL_PWD: env('KV_MARIA_PASSWORD') } },
  ).trim();

/** pg_dump of one test database with the given options, as it prints it. */
export const pgDump = (database: string, args: string[]): string => pgClient('pg_dump', database, args, pgLogin());

/** pg_dump --schema-only of one test database, without the random key of its \\restrict lines. */
export const pgSchema = (database: string): string =>
  pgDump(database, ['--schema-only'])
    .split('\n')
    .filter((line) => !/^\\(un)?restrict /.test(line))
    .join('\n');
