// The test servers' own command-line clients, to read back what the program wrote.
import { execFileSync } from 'node:child_process';

const env = (name: string): string => process.env[name] ?? '';

/** psql on one test database: unaligned rows, fields split by "|". */
export const psql = (database: string, sql: string): string =>
  execFileSync(
    'psql',
    ['-h', env('KV_PG_HOST'), '-p', env('KV_PG_PORT'), '-U', env('KV_PG_USER'), '-d', database, '-AtXc', sql],
    { encoding: 'utf8', env: { ...process.env, PGPASSWORD: env('KV_PG_PASSWORD') } },
  ).trim();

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

/** pg_dump --schema-only of one test database, without the random key of its \\restrict lines. */
export const pgSchema = (database: string): string =>
  execFileSync(
    'pg_dump',
    ['-h', env('KV_PG_HOST'), '-p', env('KV_PG_PORT'), '-U', env('KV_PG_USER'), '-d', database, '--schema-only'],
    { encoding: 'utf8', env: { ...process.env, PGPASSWORD: env('KV_PG_PASSWORD') } },
  )
    .split('\n')
    .filter((line) => !/^\\(un)?restrict /.test(line))
    .join('\n');
