// The scale half of bench/run.sh: imports against the servers' own loaders, the memory an import
// leaves behind, a commit of many staged changes and a table opened in a large catalogue, each beside
// its baseline over the same plain TCP, alternated round by round, and every pair's outputs compared.
// Prints "row" and "note" lines as run-bench.mjs does. Settings come from the environment:
//   KORVANTA_BIN, BENCH_ROUNDS, BENCH_WORK, BENCH_IMPORT_ROWS (100000), BENCH_COMMITS (1000),
//   BENCH_WIDE_COLUMNS (1000); the catalogue is what run.sh made (its schema of many tables)
import { spawnSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fmtMiB, fmtMs, median, note, now, ratioRow, row, serve } from './common.mjs';

const env = process.env;
const bin = env.KORVANTA_BIN;
const rounds = Number(env.BENCH_ROUNDS || 3);
const work = env.BENCH_WORK;
const importRows = Number(env.BENCH_IMPORT_ROWS || 100000);
const commits = Number(env.BENCH_COMMITS || 1000);
const wideColumns = Number(env.BENCH_WIDE_COLUMNS || 1000);
function limitRow(goal, ours, baseline, limitMs) {
  const k = median(ours);
  const b = median(baseline);
  row(goal, fmtMs(k), fmtMs(b), Number.isFinite(k / b) ? `${(k / b).toFixed(2)}x` : 'n/a', k <= limitMs ? 'pass' : 'FAIL');
}

let host;
// The request's text is made before the clock starts: the page has it ready when it sends.
async function callText(cmd, body) {
  const res = await fetch(`http://127.0.0.1:${host.port}/ipc`, {
    method: 'POST',
    headers: { authorization: `Bearer ${host.token}`, 'content-type': 'application/json' },
    body,
  });
  const answer = await res.json();
  if ('err' in answer) throw new Error(`${cmd}: ${answer.err}`);
  return answer.ok;
}
const request = (cmd, args) => JSON.stringify({ cmd, args });
const call = (cmd, args = {}) => callText(cmd, request(cmd, args));

function status(key) {
  const m = new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${host.child.pid}/status`, 'utf8'));
  return m ? Number(m[1]) : NaN;
}
const rss = () => status('VmRSS');
const resetPeak = () => writeFileSync(`/proc/${host.child.pid}/clear_refs`, '5');
const peak = () => status('VmHWM');
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

const pg = { db_type: 'postgresql', host: env.KV_PG_HOST, port: Number(env.KV_PG_PORT), username: env.KV_PG_USER, password: env.KV_PG_PASSWORD, database: env.KV_PG_DB };
const maria = { db_type: 'mariadb', host: env.KV_MARIA_HOST, port: Number(env.KV_MARIA_PORT), username: env.KV_MARIA_USER, password: env.KV_MARIA_PASSWORD, database: env.KV_MARIA_DB };
const pgEnv = { ...env, PGPASSWORD: pg.password, PGSSLMODE: 'disable' };
const psqlArgs = ['-X', '-q', '-v', 'ON_ERROR_STOP=1', '-h', pg.host, '-p', String(pg.port), '-U', pg.username, '-d', pg.database];
const mariaArgs = ['-h', maria.host, '-P', String(maria.port), '-u', maria.username, `-p${maria.password}`, '--skip-ssl', maria.database];

function run(program, args, extraEnv) {
  const r = spawnSync(program, args, { env: extraEnv || env, maxBuffer: 1 << 28 });
  if (r.status !== 0) throw new Error(`${program} failed: ${r.stderr.toString().slice(0, 400)}`);
  return r.stdout.toString();
}
const psql = (...args) => run('psql', [...psqlArgs, ...args], pgEnv);
const psqlAt = (sql) => psql('-At', '-c', sql).trim();
const mariadb = (...args) => run('mariadb', [...mariaArgs, ...args]);
const mariaN = (sql) => mariadb('-N', '-e', sql).trim();
// Wall time of a client program in ms.
function timed(program, args, extraEnv) {
  const started = now();
  run(program, args, extraEnv);
  return now() - started;
}
// Each pair alternated, and which side goes first swaps every round.
async function alternate(n, ours, theirs) {
  for (let r = 0; r < n; r++) {
    if (r % 2 === 0) {
      await ours();
      await theirs();
    } else {
      await theirs();
      await ours();
    }
  }
}

// --- imports ----------------------------------------------------------------------------------------
// The rows as a data import sends them: texts for the server to convert (the key as a number).
function importRowsOf(n) {
  const out = [];
  for (let i = 1; i <= n; i++)
    out.push([i, `name ${i}${i % 10 === 0 ? ', "quoted"' : ''}`, ((i % 1000000) / 100).toFixed(2), `2024-01-01 00:00:${String(i % 60).padStart(2, '0')}`, i % 2 === 0]);
  return out;
}
const csvCell = (v) => (typeof v === 'string' && /[",\n]/.test(v) ? `"${v.replace(/"/g, '""')}"` : String(v));
const tsvCell = (v) => (typeof v === 'boolean' ? (v ? '1' : '0') : String(v).replace(/\\/g, '\\\\').replace(/\t/g, '\\t'));

async function imports() {
  const data = importRowsOf(importRows);
  const csv = join(work, 'import.csv');
  const tsv = join(work, 'import.tsv');
  writeFileSync(csv, data.map((r) => r.map(csvCell).join(',')).join('\n') + '\n');
  writeFileSync(tsv, data.map((r) => r.map(tsvCell).join('\t')).join('\n') + '\n');
  const columns = ['id', 'name', 'amount', 'at', 'flag'];
  const body = (connectionId, table) =>
    request('execute_change', { connectionId, change: { type: 'bulk_insert', id: 'bench', schema: connectionId === 'scale-pg' ? 'public' : maria.database, table, columns, rows: data } });
  const pgBody = body('scale-pg', 'bench_import');
  const mariaBody = body('scale-maria', 'bench_import');
  note(`import request: ${(pgBody.length / 1048576).toFixed(1)} MiB of JSON for ${importRows} rows`);

  psql('-c', 'DROP TABLE IF EXISTS bench_import, bench_import_copy', '-c', 'CREATE TABLE bench_import (id int8 PRIMARY KEY, name text, amount numeric(12,2), at timestamptz, flag bool)', '-c', 'CREATE TABLE bench_import_copy (LIKE bench_import INCLUDING ALL)');
  mariadb('-e', 'DROP TABLE IF EXISTS bench_import, bench_import_load; CREATE TABLE bench_import (id BIGINT PRIMARY KEY, name TEXT, amount DECIMAL(12,2), at DATETIME, flag BOOL); CREATE TABLE bench_import_load LIKE bench_import');
  // Memory first, from the program's idle level before any import: the peak of each of three
  // imports over it, and what is kept after them.
  await pause(500);
  const idle = rss();
  const peaks = [];
  const kept = [];
  for (let i = 0; i < 3; i++) {
    psqlAt('TRUNCATE bench_import');
    resetPeak();
    await callText('execute_change', pgBody);
    peaks.push(peak() - idle);
    await pause(300);
    kept.push(rss() - idle);
  }
  note(`import memory over idle ${fmtMiB(idle)}: peaks ${peaks.map(fmtMiB).join(', ')}; kept ${kept.map(fmtMiB).join(', ')}`);
  const payloadKib = pgBody.length / 1024;
  const worst = Math.max(...peaks);
  row(`peak RSS of a ${importRows}-row import over idle (goal <= 10x its ${fmtMiB(payloadKib)} request)`, `+${fmtMiB(worst)}`, `idle ${fmtMiB(idle)}`, `${(worst / payloadKib).toFixed(1)}x`, worst <= 10 * payloadKib ? 'pass' : 'FAIL');
  const last = kept[kept.length - 1];
  row('RSS kept after three imports (goal <= 16 MiB)', `+${fmtMiB(last)}`, `idle ${fmtMiB(idle)}`, '—', last <= 16 * 1024 ? 'pass' : 'FAIL');
  const pgOurs = async () => {
    psqlAt('TRUNCATE bench_import');
    const started = now();
    await callText('execute_change', pgBody);
    return now() - started;
  };
  const pgCopy = () => {
    psqlAt('TRUNCATE bench_import_copy');
    return timed('psql', [...psqlArgs, '-c', `\\copy bench_import_copy FROM '${csv}' csv`], pgEnv);
  };
  const mariaOurs = async () => {
    mariaN('TRUNCATE bench_import');
    const started = now();
    await callText('execute_change', mariaBody);
    return now() - started;
  };
  const mariaLoad = () => {
    mariaN('TRUNCATE bench_import_load');
    return timed('mariadb', ['--local-infile=1', ...mariaArgs, '-e', `LOAD DATA LOCAL INFILE '${tsv}' INTO TABLE bench_import_load (id, name, amount, at, flag)`]);
  };
  // One unmeasured run of each side first (caches, the tables' first pages).
  await pgOurs();
  pgCopy();
  await mariaOurs();
  mariaLoad();
  const t = { pg: [], copy: [], maria: [], load: [] };
  await alternate(rounds, async () => t.pg.push(await pgOurs()), async () => t.copy.push(pgCopy()));
  await alternate(rounds, async () => t.maria.push(await mariaOurs()), async () => t.load.push(mariaLoad()));
  for (const [k, v] of Object.entries(t)) note(`import ${k}: ${v.map((x) => x.toFixed(0)).join(' ')} ms`);
  const pgSame = psqlAt("SELECT (SELECT md5(string_agg(t::text, '|' ORDER BY id)) FROM bench_import t) = (SELECT md5(string_agg(t::text, '|' ORDER BY id)) FROM bench_import_copy t)");
  const mariaSame = mariaN("SET SESSION group_concat_max_len = 1073741824; SELECT (SELECT md5(GROUP_CONCAT(CONCAT_WS(',', id, name, amount, at, flag) ORDER BY id SEPARATOR '|')) FROM bench_import) = (SELECT md5(GROUP_CONCAT(CONCAT_WS(',', id, name, amount, at, flag) ORDER BY id SEPARATOR '|')) FROM bench_import_load)");
  if (pgSame !== 't') throw new Error('the PostgreSQL import and \\copy wrote different rows');
  if (mariaSame !== '1') throw new Error('the MariaDB import and LOAD DATA wrote different rows');
  ratioRow(`import of ${importRows} rows into PostgreSQL vs psql \\copy (goal <= 5x)`, t.pg, t.copy, 5);
  ratioRow(`import of ${importRows} rows into MariaDB vs LOAD DATA LOCAL (goal <= 3x)`, t.maria, t.load, 3);

  psqlAt('DROP TABLE bench_import, bench_import_copy');
  mariaN('DROP TABLE bench_import, bench_import_load');
}

// --- a commit of many staged changes ---------------------------------------------------------------------
// What the queue sends: one execute_change per entry, in order; against psql running the same
// updates, each in its own transaction, from one script.
async function commitsBench() {
  psql('-c', 'DROP TABLE IF EXISTS bench_commit', '-c', `CREATE TABLE bench_commit AS SELECT g AS id, 'v' || g AS v FROM generate_series(1, ${commits}) g`, '-c', 'ALTER TABLE bench_commit ADD PRIMARY KEY (id)');
  const script = join(work, 'commit.sql');
  let round = 0;
  const bodies = (tag) =>
    Array.from({ length: commits }, (_, i) =>
      request('execute_change', {
        connectionId: 'scale-pg',
        change: { type: 'update', id: `c${i}`, schema: 'public', table: 'bench_commit', primary_key: JSON.stringify({ id: i + 1 }), old_data: '{}', new_data: JSON.stringify({ v: `${tag} ${i + 1}` }) },
      }),
    );
  const ours = async () => {
    const list = bodies(`k${++round}`);
    const started = now();
    for (const b of list) await callText('execute_change', b);
    return now() - started;
  };
  const theirs = () => {
    const tag = `p${++round}`;
    writeFileSync(script, Array.from({ length: commits }, (_, i) => `UPDATE bench_commit SET v = '${tag} ${i + 1}' WHERE id = ${i + 1};`).join('\n') + '\n');
    return timed('psql', [...psqlArgs, '-f', script], pgEnv);
  };
  await ours();
  theirs();
  const t = { ours: [], psql: [] };
  await alternate(rounds, async () => t.ours.push(await ours()), async () => t.psql.push(theirs()));
  // The last side to run wrote every row with its own tag; both wrote the same rows.
  const left = psqlAt(`SELECT count(DISTINCT split_part(v, ' ', 1)) || ',' || count(*) FILTER (WHERE split_part(v, ' ', 2)::int = id) FROM bench_commit`);
  if (left !== `1,${commits}`) throw new Error(`the commit runs left ${left}`);
  note(`commit of ${commits} changes: ours ${t.ours.map((x) => x.toFixed(0)).join(' ')} ms, psql ${t.psql.map((x) => x.toFixed(0)).join(' ')} ms`);
  limitRow(`commit of ${commits} staged updates, backend round trips (goal <= 5 s)`, t.ours, t.psql, 5000);
  psqlAt('DROP TABLE bench_commit');
}

// --- opening a table in a large catalogue, and a wide table ------------------------------------------------
// The table page (columns, count, first page) against psql's count and page in one session.
async function tableOpen() {
  const cols = Array.from({ length: wideColumns }, (_, i) => `c${i} int`).join(', ');
  psql('-c', 'DROP TABLE IF EXISTS bench_open, bench_wide', '-c', 'CREATE TABLE bench_open (id int PRIMARY KEY, name text, at timestamptz)', '-c', "INSERT INTO bench_open SELECT g, 'n' || g, now() FROM generate_series(1, 1000) g", '-c', `CREATE TABLE bench_wide (id int PRIMARY KEY, ${cols})`, '-c', `INSERT INTO bench_wide (id) SELECT g FROM generate_series(1, 10000) g`, '-c', 'ANALYZE bench_open, bench_wide');
  const tables = psqlAt('SELECT count(*) FROM pg_class WHERE relkind IN (\'r\', \'v\', \'p\')');
  for (const [table, limit] of [['bench_open', 150], ['bench_wide', 400]]) {
    const ours = [];
    const theirs = [];
    const open = async () => {
      const started = now();
      const page = await call('get_table_data', { connectionId: 'scale-pg', schema: 'public', table, page: 1, pageSize: 100 });
      ours.push(now() - started);
      return page;
    };
    const sql = `SELECT COUNT(*) FROM public.${table} WHERE 1=1; SELECT * FROM public.${table} WHERE 1=1 LIMIT 100 OFFSET 0`;
    const psqlPage = () => {
      const out = run('psql', [...psqlArgs, '-c', '\\timing on', '-c', `SELECT COUNT(*) FROM public.${table} WHERE 1=1`, '-c', `SELECT * FROM public.${table} WHERE 1=1 LIMIT 100 OFFSET 0`], pgEnv);
      const ms = [...out.matchAll(/Time: ([\d.]+) ms/g)].reduce((a, m) => a + Number(m[1]), 0);
      theirs.push(ms);
    };
    const first = await open();
    psqlPage();
    ours.length = 0;
    theirs.length = 0;
    await alternate(rounds, open, psqlPage);
    if (first.rows.length !== 100 || first.columns.length !== (table === 'bench_wide' ? wideColumns + 1 : 3)) throw new Error(`${table}: the page has ${first.rows.length} rows of ${first.columns.length} columns`);
    note(`open ${table} (${sql.length} bytes of psql statements): ours ${ours.map((x) => x.toFixed(0)).join(' ')} ms, psql ${theirs.map((x) => x.toFixed(1)).join(' ')} ms`);
    const what = table === 'bench_open' ? `open a 3-column table among ${tables} relations` : `open a ${wideColumns + 1}-column table of 10,000 rows`;
    limitRow(`${what}, vs psql count + page in-session (goal <= ${limit} ms)`, ours, theirs, limit);
  }
  psqlAt('DROP TABLE bench_open, bench_wide');
}

async function main() {
  host = await serve(bin, join(work, 'scale-home'), env);
  await call('db_connect', { connectionId: 'scale-pg', config: pg });
  await call('db_connect', { connectionId: 'scale-maria', config: maria });
  await imports();
  await commitsBench();
  await tableOpen();
  host.child.kill('SIGTERM');
}

main().catch((e) => {
  console.error(`scale-bench: ${e.message}`);
  if (host) host.child.kill('SIGTERM');
  process.exit(1);
});
process.on('exit', () => rmSync(join(work, 'scale-home'), { recursive: true, force: true }));
