// The server half of bench/run.sh: one `korvanta --serve` driven over its IPC endpoint, and the
// servers' own clients as baselines, alternated round by round. Prints one "row" line per goal:
//   row<TAB>goal<TAB>korvanta<TAB>baseline<TAB>ratio<TAB>verdict
// and "note" lines with the raw runs. Settings come from the environment (see bench/run.sh).
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const env = process.env;
const bin = env.KORVANTA_BIN;
const rounds = Number(env.BENCH_ROUNDS || 3);
const rows = Number(env.BENCH_ROWS || 200000);
const work = env.BENCH_WORK;
const sqliteFile = env.BENCH_SQLITE;
const memoryExports = Number(env.BENCH_MEMORY_EXPORTS || 50);
const memoryRows = Number(env.BENCH_MEMORY_ROWS || 200000);
const tablesSchema = env.BENCH_TABLES_SCHEMA || '';
const SERVING = /Korvanta is serving at http:\/\/127\.0\.0\.1:(\d+)\/#token=(\S+)/;
const QUERY = 'SELECT id, name, amount, at, flag FROM bench_rows ORDER BY id';

const now = () => Number(process.hrtime.bigint()) / 1e6;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const fmtMs = (ms) => (Number.isFinite(ms) ? (ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${ms.toFixed(1)} ms`) : 'n/a');
const fmtMiB = (kib) => (Number.isFinite(kib) ? `${(kib / 1024).toFixed(1)} MiB` : 'n/a');

function row(goal, korvanta, baseline, ratio, verdict) {
  console.log(['row', goal, korvanta, baseline, ratio, verdict].join('\t'));
}
function note(text) {
  console.log(`note\t${text}`);
}
// A goal of the form "Korvanta time <= limit x baseline time".
function ratioRow(goal, ours, theirs, limit) {
  const k = median(ours);
  const b = median(theirs);
  const r = k / b;
  row(goal, fmtMs(k), fmtMs(b), Number.isFinite(r) ? `${r.toFixed(2)}x` : 'n/a', r <= limit ? 'pass' : 'FAIL');
}

function serve() {
  const home = join(work, 'home');
  for (const d of ['data', 'config', 'cache']) mkdirSync(join(home, d), { recursive: true });
  const childEnv = { ...env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache') };
  const started = now();
  const child = spawn(bin, ['--serve'], { env: childEnv, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((done, fail) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      const m = SERVING.exec(line);
      if (m) done({ child, port: Number(m[1]), token: m[2], started });
    });
    child.once('exit', (code) => fail(new Error(`korvanta --serve ended (code ${code})`)));
  });
}

let host;
async function call(cmd, args = {}) {
  const res = await fetch(`http://127.0.0.1:${host.port}/ipc`, {
    method: 'POST',
    headers: { authorization: `Bearer ${host.token}`, 'content-type': 'application/json' },
    body: JSON.stringify({ cmd, args }),
  });
  const answer = await res.json();
  if ('err' in answer) throw new Error(`${cmd}: ${answer.err}`);
  return answer.ok;
}

function status(pid, key) {
  const m = new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : NaN;
}
const rss = () => status(host.child.pid, 'VmRSS');
const resetPeak = () => writeFileSync(`/proc/${host.child.pid}/clear_refs`, '5');
const peak = () => status(host.child.pid, 'VmHWM');

// Every timed run starts with the disk idle: the previous run's file still going to the disk would
// slow whichever side comes next, and Korvanta's most, since it waits for its own file to be on the
// disk before it answers (the clients leave theirs in the page cache).
const settle = () => spawnSync('sync');

// Runs a client program, its output to a file; answers the wall time in ms.
function runClient(argv, outFile, extraEnv = {}) {
  settle();
  const started = now();
  const r = spawnSync('bash', ['-c', `exec "$@" > "${outFile}"`, 'client', ...argv], {
    env: { ...env, ...extraEnv },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const ms = now() - started;
  if (r.status !== 0) throw new Error(`${argv[0]} failed: ${r.stderr.toString().slice(0, 400)}`);
  return ms;
}

async function exportMs(id, format, sql = QUERY) {
  const path = join(work, `korvanta-${id}.${format}`);
  settle();
  const started = now();
  const answer = await call('export_query_to_file', { connectionId: id, sql, format, path });
  const ms = now() - started;
  if (answer.rows_written !== rows && sql === QUERY) throw new Error(`export of ${id} wrote ${answer.rows_written} rows`);
  return ms;
}

const pg = {
  db_type: 'postgresql',
  host: env.KV_PG_HOST,
  port: Number(env.KV_PG_PORT),
  username: env.KV_PG_USER,
  password: env.KV_PG_PASSWORD,
  database: env.KV_PG_DB,
};
const maria = {
  db_type: 'mariadb',
  host: env.KV_MARIA_HOST,
  port: Number(env.KV_MARIA_PORT),
  username: env.KV_MARIA_USER,
  password: env.KV_MARIA_PASSWORD,
  database: env.KV_MARIA_DB,
};
const pgArgs = ['psql', '-X', '-q', '-h', pg.host, '-p', String(pg.port), '-U', pg.username, '-d', pg.database];
// psql and mariadb speak TLS whenever the server offers it, and Korvanta's connections here are plain
// TCP: the baselines are run plain too, so that no side pays for encryption the other skips.
const pgEnv = { PGPASSWORD: pg.password, PGSSLMODE: 'disable' };

async function main() {
  const launch = now();
  host = await serve();
  await call('get_settings');
  row('start to first answer (serve mode)', fmtMs(now() - launch), '—', '—', 'measured');
  await new Promise((r) => setTimeout(r, 500));
  const idle = rss();
  row('idle memory (serve mode, RSS)', fmtMiB(idle), '—', '—', 'measured');

  await call('db_connect', { connectionId: 'bench-pg', config: pg });
  await call('db_connect', { connectionId: 'bench-maria', config: maria });
  await call('db_connect', { connectionId: 'bench-sqlite', config: { db_type: 'sqlite', host: sqliteFile } });

  const t = { pg: [], psqlCopy: [], psqlCsv: [], jsonl: [], json: [], maria: [], mariaCli: [], sqlite: [], sqliteCli: [] };
  const psqlCopy = () => runClient([...pgArgs, '-c', `\\copy (${QUERY}) to stdout csv header`], join(work, 'psql-copy.csv'), pgEnv);
  const psqlCsv = () => runClient([...pgArgs, '--csv', '-c', QUERY], join(work, 'psql.csv'), pgEnv);
  const mariaCli = () =>
    runClient(
      ['mariadb', '-h', maria.host, '-P', String(maria.port), '-u', maria.username, `-p${maria.password}`, '--skip-ssl', '--batch', '--quick', maria.database, '-e', QUERY],
      join(work, 'mariadb.tsv'),
    );
  const sqliteCli = () => runClient(['sqlite3', '-csv', '-header', sqliteFile, QUERY], join(work, 'sqlite3.csv'));
  // One unmeasured run of each first: the first reader of a table just written pays for the
  // servers' and the file system's caches, and it would always be the same side.
  for (const id of ['bench-pg', 'bench-maria', 'bench-sqlite']) await exportMs(id, 'csv');
  psqlCopy();
  mariaCli();
  sqliteCli();
  // Each pair alternated, and which side goes first swaps every round.
  const pair = async (oursFirst, ours, theirs) => {
    if (oursFirst) {
      await ours();
      await theirs();
    } else {
      await theirs();
      await ours();
    }
  };
  for (let r = 0; r < rounds; r++) {
    const first = r % 2 === 0;
    await pair(first, async () => t.pg.push(await exportMs('bench-pg', 'csv')), async () => t.psqlCopy.push(psqlCopy()));
    t.psqlCsv.push(psqlCsv());
    t.jsonl.push(await exportMs('bench-pg', 'jsonl'));
    t.json.push(await exportMs('bench-pg', 'json'));
    await pair(first, async () => t.maria.push(await exportMs('bench-maria', 'csv')), async () => t.mariaCli.push(mariaCli()));
    await pair(first, async () => t.sqlite.push(await exportMs('bench-sqlite', 'csv')), async () => t.sqliteCli.push(sqliteCli()));
  }
  for (const [k, v] of Object.entries(t)) note(`${k}: ${v.map((x) => x.toFixed(0)).join(' ')} ms`);
  ratioRow(`PostgreSQL CSV export, ${rows} rows, vs psql \\copy`, t.pg, t.psqlCopy, 1.2);
  ratioRow('PostgreSQL CSV export vs psql --csv (faster)', t.pg, t.psqlCsv, 1.0);
  ratioRow('PostgreSQL JSON Lines export vs own CSV', t.jsonl, t.pg, 1.5);
  ratioRow('PostgreSQL JSON export vs own CSV', t.json, t.pg, 1.5);
  ratioRow('MariaDB CSV export vs mariadb --batch --quick', t.maria, t.mariaCli, 1.05);
  ratioRow('SQLite CSV export vs sqlite3 -csv', t.sqlite, t.sqliteCli, 1.05);
  const size = (f) => statSync(join(work, f)).size;
  note(`file sizes: korvanta pg csv ${size('korvanta-bench-pg.csv')}, psql \\copy ${size('psql-copy.csv')} bytes`);

  // Memory: the peak during one export of every size, and the idle level after many exports.
  resetPeak();
  const before = rss();
  await exportMs('bench-pg', 'csv');
  const peakKib = peak();
  row(`peak RSS during a ${rows}-row export`, fmtMiB(peakKib), `idle ${fmtMiB(before)}`, `+${fmtMiB(peakKib - before)}`, peakKib - before <= 64 * 1024 ? 'pass' : 'FAIL');
  const memSql = `${QUERY} LIMIT ${memoryRows}`;
  const idleBefore = rss();
  for (let i = 0; i < memoryExports; i++) await exportMs('bench-pg', 'csv', memSql);
  await new Promise((r) => setTimeout(r, 500));
  const idleAfter = rss();
  row(
    `idle RSS after ${memoryExports} exports of ${memoryRows} rows`,
    fmtMiB(idleAfter),
    `before ${fmtMiB(idleBefore)}`,
    `+${fmtMiB(idleAfter - idleBefore)}`,
    idleAfter - idleBefore <= 16 * 1024 ? 'pass' : 'FAIL',
  );

  // First page of a query, and how long a cancel takes to end a running one.
  const pages = [];
  for (let r = 0; r < rounds; r++) {
    const started = now();
    await call('execute_query', { connectionId: 'bench-pg', query: QUERY, page: 1, pageSize: 100 });
    pages.push(now() - started);
  }
  row('first page of 100 rows (PostgreSQL)', fmtMs(median(pages)), '—', '—', 'measured');
  const cancels = [];
  for (let r = 0; r < rounds; r++) {
    const running = call('execute_query', { connectionId: 'bench-pg', query: 'SELECT pg_sleep(30)' }).catch(() => null);
    await new Promise((res) => setTimeout(res, 300));
    const started = now();
    await call('cancel_query', { connectionId: 'bench-pg' });
    await running;
    cancels.push(now() - started);
  }
  row('cancel to the query ended (PostgreSQL)', fmtMs(median(cancels)), '—', '—', 'measured');

  // The catalogue listing of a schema with many tables, against psql running the listing query.
  if (tablesSchema) {
    const listing = [];
    const psqlListing = [];
    const sql = `SELECT table_name, table_schema, table_type FROM information_schema.tables WHERE table_schema = '${tablesSchema}' AND table_type IN ('BASE TABLE', 'VIEW') ORDER BY table_name`;
    let count = 0;
    for (let r = 0; r < rounds; r++) {
      const started = now();
      count = (await call('get_tables', { connectionId: 'bench-pg', schema: tablesSchema })).length;
      listing.push(now() - started);
      const out = spawnSync(pgArgs[0], [...pgArgs.slice(1), '-c', '\\timing on', '-c', sql], { env: { ...env, ...pgEnv } });
      const m = /Time: ([\d.]+) ms/.exec(out.stdout.toString());
      psqlListing.push(m ? Number(m[1]) : NaN);
    }
    ratioRow(`get_tables of ${count} tables vs psql in-session`, listing, psqlListing, 1.0);
  }

  host.child.kill('SIGTERM');
}

main().catch((e) => {
  console.error(`run-bench: ${e.message}`);
  if (host) host.child.kill('SIGTERM');
  process.exit(1);
});
process.on('exit', () => rmSync(join(work, 'home'), { recursive: true, force: true }));
