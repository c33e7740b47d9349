// The server half of bench/run.sh: one `korvanta --serve` driven over its IPC endpoint, and the
// servers' own clients as baselines, alternated round by round. Prints one "row" line per goal:
//   row<TAB>goal<TAB>korvanta<TAB>baseline<TAB>ratio<TAB>verdict
// and "note" lines with the raw runs. Settings come from the environment (see bench/run.sh).
import { spawnSync } from 'node:child_process';
import { createReadStream, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fmtMiB, fmtMs, median, note, now, ratioRow, row, serve } from './common.mjs';

const env = process.env;
const bin = env.KORVANTA_BIN;
const rounds = Number(env.BENCH_ROUNDS || 3);
const rows = Number(env.BENCH_ROWS || 200000);
const work = env.BENCH_WORK;
const sqliteFile = env.BENCH_SQLITE;
const memoryExports = Number(env.BENCH_MEMORY_EXPORTS || 50);
const memoryRows = Number(env.BENCH_MEMORY_ROWS || 200000);
const tablesSchema = env.BENCH_TABLES_SCHEMA || '';
const QUERY = 'SELECT id, name, amount, at, flag FROM bench_rows ORDER BY id';

// --- the outputs compared, record by record -------------------------------------------------------
// One line is one record here: the benchmark's values hold no line breaks.
function csvFields(line) {
  const out = [];
  let i = 0;
  for (;;) {
    let field = '';
    if (line[i] === '"') {
      i++;
      for (;;) {
        const q = line.indexOf('"', i);
        if (q < 0) throw new Error(`unterminated quote in ${line.slice(0, 80)}`);
        field += line.slice(i, q);
        i = q + 1;
        if (line[i] !== '"') break;
        field += '"';
        i++;
      }
    } else {
      const c = line.indexOf(',', i);
      field = line.slice(i, c < 0 ? line.length : c);
      i = c < 0 ? line.length : c;
    }
    out.push(field);
    if (i >= line.length) return out;
    i++; // the comma
  }
}
const COLUMNS = ['id', 'name', 'amount', 'at', 'flag'];
const readers = {
  csv: (line) => csvFields(line),
  // mariadb --batch: tab-separated, backslash escapes, NULL as the word
  tsv: (line) => line.split('\t').map((f) => f.replace(/\\(.)/g, (_, c) => ({ n: '\n', t: '\t', 0: '\0' })[c] ?? c)),
  jsonl: (line) => {
    const o = JSON.parse(line);
    return COLUMNS.map((c) => (o[c] === null ? '' : String(o[c])));
  },
  // Korvanta's JSON: one object a line between "[" and "]"
  json: (line) => readers.jsonl(line.replace(/^[[,]/, '').replace(/[,\]]$/, '')),
};
async function* records(file, kind, header) {
  const lines = createInterface({ input: createReadStream(file, 'utf8'), crlfDelay: Infinity });
  let first = true;
  for await (let line of lines) {
    if (first) {
      line = line.replace(/^\uFEFF/, '');
      first = false;
      if (header) continue;
    }
    if (line === '' || line === ']') continue;
    yield readers[kind](line);
  }
}
// Answers "" when both files hold the same records, else where they first differ. `normalise`
// maps the baseline's spelling of a value to Korvanta's where the two programs differ by design.
async function sameRecords(ours, theirs, normalise = (f) => f) {
  const a = records(ours.file, ours.kind, ours.header);
  const b = records(theirs.file, theirs.kind, theirs.header);
  for (let n = 1; ; n++) {
    const [x, y] = await Promise.all([a.next(), b.next()]);
    if (x.done && y.done) return n - 1 === rows ? '' : `${n - 1} records, ${rows} expected`;
    if (x.done || y.done) return `record ${n}: only in ${x.done ? theirs.file : ours.file}`;
    const want = y.value.map(normalise);
    if (x.value.length !== want.length || x.value.some((v, i) => v !== want[i]))
      return `record ${n}: ${JSON.stringify(x.value)} vs ${JSON.stringify(y.value)}`;
  }
}

let host;
// A command's answer, and the time from sending it to its last byte received: the clients' times
// end there too (psql's \timing stops before it prints), so reading the JSON is not counted.
async function timedCall(cmd, args = {}) {
  const started = now();
  const res = await fetch(`http://127.0.0.1:${host.port}/ipc`, {
    method: 'POST',
    headers: { authorization: `Bearer ${host.token}`, 'content-type': 'application/json' },
    body: JSON.stringify({ cmd, args }),
  });
  const text = await res.text();
  const ms = now() - started;
  const answer = JSON.parse(text);
  if ('err' in answer) throw new Error(`${cmd}: ${answer.err}`);
  return { ms, ok: answer.ok };
}
async function call(cmd, args = {}) {
  return (await timedCall(cmd, args)).ok;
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

// The statement get_tables runs on PostgreSQL, read from the program's source so that the baseline
// cannot drift from it: the C++ string literals of kPgTables, joined.
function listingStatement() {
  const src = readFileSync(new URL('../src/catalog/lists.cpp', import.meta.url), 'utf8');
  const m = /kPgTables\s*=\s*((?:\s*"(?:[^"\\]|\\.)*")+)\s*;/.exec(src);
  if (!m) throw new Error('the listing statement (kPgTables in src/catalog/lists.cpp) was not found');
  return [...m[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((x) => x[1].replace(/\\(.)/g, '$1')).join('');
}

async function main() {
  const launch = now();
  host = await serve(bin, join(work, 'home'), env);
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
  // The clients' times include their start and login, which Korvanta's open connections do not pay:
  // the data must be large enough for that to stay small.
  const startups = [];
  for (let r = 0; r < rounds; r++) startups.push(runClient([...pgArgs, '-c', 'SELECT 1'], join(work, 'psql-start.txt'), pgEnv));
  const share = median(startups) / median(t.psqlCopy);
  row('psql start-up share of its \\copy time (goal < 5%)', `${(share * 100).toFixed(1)}%`, fmtMs(median(startups)), '—', share < 0.05 ? 'pass' : 'FAIL');
  // A ratio counts only when both sides wrote the same records.
  const w = (f) => join(work, f);
  const psqlCsvRecords = { file: w('psql-copy.csv'), kind: 'csv', header: true };
  const agree = [
    ['PostgreSQL CSV = psql \\copy', await sameRecords({ file: w('korvanta-bench-pg.csv'), kind: 'csv', header: true }, psqlCsvRecords)],
    ['PostgreSQL CSV = psql --csv', await sameRecords({ file: w('korvanta-bench-pg.csv'), kind: 'csv', header: true }, { file: w('psql.csv'), kind: 'csv', header: true })],
    ['PostgreSQL JSON Lines = psql \\copy', await sameRecords({ file: w('korvanta-bench-pg.jsonl'), kind: 'jsonl' }, psqlCsvRecords)],
    ['PostgreSQL JSON = psql \\copy', await sameRecords({ file: w('korvanta-bench-pg.json'), kind: 'json' }, psqlCsvRecords)],
    ['MariaDB CSV = mariadb --batch', await sameRecords({ file: w('korvanta-bench-maria.csv'), kind: 'csv', header: true }, { file: w('mariadb.tsv'), kind: 'tsv', header: true })],
    ['SQLite CSV = sqlite3 -csv', await sameRecords({ file: w('korvanta-bench-sqlite.csv'), kind: 'csv', header: true }, { file: w('sqlite3.csv'), kind: 'csv', header: true })],
  ];
  for (const [what, diff] of agree) row(`export output: ${what} (${rows} records)`, diff ? 'differs' : 'same', '—', '—', diff ? 'FAIL' : 'pass');
  for (const [what, diff] of agree) if (diff) note(`${what}: ${diff}`);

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

  // First page of a query against psql counting it and fetching the page in one session: the same
  // two answers (the whole result's size and its first page) from the same server.
  const PAGE_SQL = 'SELECT * FROM bench_rows';
  const pageBaseline = () => {
    const out = spawnSync(pgArgs[0], [...pgArgs.slice(1), '-At', '-c', 'SELECT 1', '-c', '\\timing on', '-c', `SELECT count(*) FROM (${PAGE_SQL}) q`, '-c', `${PAGE_SQL} LIMIT 100`], { env: { ...env, ...pgEnv }, maxBuffer: 1 << 26 });
    if (out.status !== 0) throw new Error(`psql first page: ${out.stderr}`);
    const text = out.stdout.toString();
    const times = [...text.matchAll(/Time: ([\d.]+) ms/g)].map((m) => Number(m[1]));
    const lines = text.split('\n').filter((l) => l && !l.startsWith('Tim') && l !== '1');
    return { ms: times[0] + times[1], count: Number(lines[0]), firstId: lines[1].split('|')[0], rows: lines.length - 1 };
  };
  const pages = [];
  const psqlPages = [];
  let ours;
  let theirs;
  await call('execute_query', { connectionId: 'bench-pg', query: PAGE_SQL, page: 1, pageSize: 100 });
  pageBaseline();
  for (let r = 0; r < rounds; r++) {
    const korvantaPage = async () => {
      const answer = await timedCall('execute_query', { connectionId: 'bench-pg', query: PAGE_SQL, page: 1, pageSize: 100 });
      ours = answer.ok;
      pages.push(answer.ms);
    };
    const psqlPage = () => {
      theirs = pageBaseline();
      psqlPages.push(theirs.ms);
    };
    await pair(r % 2 === 0, korvantaPage, psqlPage);
  }
  ratioRow(`first page of 100 rows of ${rows} (PostgreSQL) vs psql count + page in one session`, pages, psqlPages, 1.3);
  const pageAgrees = ours.total_rows === theirs.count && ours.rows.length === theirs.rows && String(ours.rows[0][0]) === theirs.firstId;
  row('first page: the same count and rows as psql', pageAgrees ? 'same' : 'differs', '—', '—', pageAgrees ? 'pass' : 'FAIL');
  if (!pageAgrees) note(`first page: korvanta ${ours.total_rows} rows, ${ours.rows.length} on the page; psql ${theirs.count}, ${theirs.rows}`);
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

  // The catalogue listing of a schema with many tables, against the very statement the program runs,
  // timed inside a psql session that has run it once already.
  if (tablesSchema) {
    const statement = listingStatement().replace('$1', `'${tablesSchema}'`);
    const listingBaseline = () => {
      const out = spawnSync(pgArgs[0], [...pgArgs.slice(1), '-At', '-c', statement, '-c', '\\timing on', '-c', statement], { env: { ...env, ...pgEnv }, maxBuffer: 1 << 26 });
      if (out.status !== 0) throw new Error(`psql listing: ${out.stderr}`);
      const text = out.stdout.toString();
      const m = /Time: ([\d.]+) ms/.exec(text);
      return { ms: m ? Number(m[1]) : NaN, count: text.split('\n').filter((l) => l && !l.startsWith('Tim')).length / 2 };
    };
    const listing = [];
    const psqlListing = [];
    let count = 0;
    let psqlCount = 0;
    await call('get_tables', { connectionId: 'bench-pg', schema: tablesSchema });
    // A listing takes tens of milliseconds, where the machine's jitter is a large share: five times
    // the rounds, alternated as the others, so that its median says what the program costs.
    for (let r = 0; r < rounds * 5; r++) {
      await pair(
        r % 2 === 0,
        async () => {
          const answer = await timedCall('get_tables', { connectionId: 'bench-pg', schema: tablesSchema });
          count = answer.ok.length;
          listing.push(answer.ms);
        },
        () => {
          const b = listingBaseline();
          psqlCount = b.count;
          psqlListing.push(b.ms);
        },
      );
    }
    ratioRow(`get_tables of ${count} tables vs the same statement in a warm psql session`, listing, psqlListing, 1.5);
    if (count !== psqlCount) row('get_tables: as many tables as the statement gives', `${count}`, `${psqlCount}`, '—', 'FAIL');
  }

  host.child.kill('SIGTERM');
}

main().catch((e) => {
  console.error(`run-bench: ${e.message}`);
  if (host) host.child.kill('SIGTERM');
  process.exit(1);
});
process.on('exit', () => rmSync(join(work, 'home'), { recursive: true, force: true }));
