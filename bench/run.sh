#!/usr/bin/env bash
# usage: bash bench/run.sh [--quick] [--rounds N]
# The side-by-side benchmark: builds the Release program and the Google-benchmark targets, starts the
# test servers (or uses the ones of $KV_SERVERS_DIR when KV_SERVERS_UP=1), creates the data, runs
# Korvanta through `korvanta --serve` and the servers' own clients alternately (5 rounds, 3 with --quick)
# and prints one table: goal, Korvanta median, baseline median, ratio, pass/fail.
#   full      5,000,000 rows, 20,000 tables, the start-up measurements; exit status 1 when a goal fails
#   --quick   1,000,000 rows (enough for the clients' start-up to stay under 5% of their time), 1,000 tables, no start-up; the program of $BUILD_DIR (default build) when it
#             is built there, else the Release one. It checks that everything still runs (CI calls it);
#             its numbers are not judged, so a sanitizer build or a busy machine cannot fail it.
# Environment: KORVANTA_BIN (the program), BENCH_ROWS, BENCH_TABLES, BENCH_KEEP_DATA=1 (leave the
# data in the servers for the next run; it is reused when its row count matches).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
. "$repo/scripts/lib.sh"
quick= rounds=
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --rounds) rounds=$2; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
# Five rounds by default for the judged run: the servers' own times move by a tenth from run to run,
# and a median of five is steadier than one of three.
[ -n "$rounds" ] || rounds=$([ -n "$quick" ] && echo 3 || echo 5)
[ "$rounds" -ge 3 ] 2>/dev/null || { echo "run.sh: at least 3 rounds" >&2; exit 2; }
if [ -n "$quick" ]; then rows=${BENCH_ROWS:-1000000} tables=${BENCH_TABLES:-1000}; else rows=${BENCH_ROWS:-5000000} tables=${BENCH_TABLES:-20000}; fi
cd "$repo"
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-bench.XXXXXX")
chmod 755 "$work" # the servers run as their own users
srv=
restore_pool=
cleanup() {
  [ -n "$restore_pool" ] && [ -z "$srv" ] && { maria_ -e "SET GLOBAL innodb_buffer_pool_size = $restore_pool" >/dev/null 2>&1 || true; }
  [ -n "$srv" ] && { as_root "$repo/scripts/servers/services.sh" stop "$srv" >/dev/null 2>&1 || true; }
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
step() { echo "== $* ($(date -u +%H:%M:%S))" >&2; }

# --- the programs ---------------------------------------------------------------------------------
# BUILD_DIR may be relative to the repository or absolute (test-all.sh passes either).
quick_dir=${BUILD_DIR:-build}
case $quick_dir in /*) ;; *) quick_dir=$repo/$quick_dir ;; esac
bdir=
if [ -n "$quick" ] && [ -x "$quick_dir/korvanta" ]; then
  bdir=$quick_dir
  step "quick mode: the program of $quick_dir"
  cmake --build "$bdir" --target korvanta bench_query_bench >&2 || exit 1
elif [ -n "$quick" ] && [ -n "${BUILD_DIR:-}" ]; then
  # A quick run asked for a given build must not quietly build a whole Release tree instead.
  echo "run.sh: no korvanta program in $quick_dir" >&2
  exit 1
else
  bdir=$repo/build-release
  [ -f frontend/dist/index.html ] || { step "frontend: npm run build"; (cd frontend && npm run build) >&2 || exit 1; }
  step "Release build in build-release"
  # A new tree is configured without the tests; one that exists keeps its own choice (scripts/build.sh
  # builds the tests in the same folder).
  tests_off=-DKORVANTA_BUILD_TESTS=OFF
  [ -f "$bdir/CMakeCache.txt" ] && tests_off=
  cmake -S . -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=Release $tests_off >&2 || exit 1
  cmake --build "$bdir" --target korvanta bench_query_bench bench_export_bench >&2 || exit 1
fi
bin=${KORVANTA_BIN:-$bdir/korvanta}
[ -x "$bdir/bench/bench_query_bench" ] || { echo "run.sh: bench_query_bench was not built (is libbenchmark-dev installed? scripts/install-deps.sh)" >&2; exit 1; }

# --- the servers ------------------------------------------------------------------------------------
if [ "${KV_SERVERS_UP:-}" != 1 ]; then
  srv=$work/servers
  step "starting the test servers"
  as_root "$repo/scripts/servers/services.sh" start "$srv" >&2 || exit 1
  . "$srv/env.sh"
fi
export PGPASSWORD=$KV_PG_PASSWORD
psql_() { psql -X -q -v ON_ERROR_STOP=1 -h "$KV_PG_HOST" -p "$KV_PG_PORT" -U "$KV_PG_USER" -d "$KV_PG_DB" "$@"; }
maria_() { mariadb -h "$KV_MARIA_HOST" -P "$KV_MARIA_PORT" -u "$KV_MARIA_USER" "-p$KV_MARIA_PASSWORD" "$KV_MARIA_DB" "$@"; }

# --- the data: rows x (int8, text, numeric(12,2), timestamptz, bool) in every engine -----------------
step "data: $rows rows, $tables tables"
name_sql="'name ' || g || CASE WHEN g % 10 = 0 THEN ', \"quoted\"' ELSE '' END"
if [ "$(psql_ -tAc "SELECT count(*) FROM bench_rows" 2>/dev/null)" != "$rows" ]; then
  psql_ -c "DROP TABLE IF EXISTS bench_rows" -c "CREATE TABLE bench_rows (id int8 PRIMARY KEY, name text, amount numeric(12,2), at timestamptz, flag bool)" \
    -c "INSERT INTO bench_rows SELECT g, $name_sql, (g % 1000000) / 100.0, timestamptz '2024-01-01 00:00:00+00' + g * interval '1 second', g % 2 = 0 FROM generate_series(1, $rows) g" \
    -c "ANALYZE bench_rows" >&2 || exit 1
fi
if [ "$(maria_ -N -e "SELECT count(*) FROM bench_rows" 2>/dev/null)" != "$rows" ]; then
  maria_ -e "DROP TABLE IF EXISTS bench_rows; CREATE TABLE bench_rows (id BIGINT PRIMARY KEY, name TEXT, amount DECIMAL(12,2), at DATETIME, flag BOOL);
    INSERT INTO bench_rows SELECT seq, CONCAT('name ', seq, IF(seq % 10 = 0, ', \"quoted\"', '')), (seq % 1000000) / 100.0,
      TIMESTAMPADD(SECOND, seq, '2024-01-01 00:00:00'), seq % 2 = 0 FROM seq_1_to_$rows" >&2 || exit 1
fi
# The test server's buffer pool is sized for the tests, far below the table: every export would read
# the server's own pages back from its files, the same work for both clients but noise the size of
# the difference measured. For the run it holds the table; the old size is put back at the end.
maria_pool=$(maria_ -N -e "SELECT @@innodb_buffer_pool_size") || exit 1
maria_want=$(maria_ -N -e "SELECT (FLOOR(2 * (data_length + index_length) / 134217728) + 1) * 134217728 FROM information_schema.tables WHERE table_schema = DATABASE() AND table_name = 'bench_rows'") || exit 1
if [ "$maria_want" -gt "$maria_pool" ]; then
  maria_ -e "SET GLOBAL innodb_buffer_pool_size = $maria_want" >&2 || exit 1
  restore_pool=$maria_pool
fi
sqlite_file=$work/bench.db
sqlite3 "$sqlite_file" "CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, name TEXT, amount NUMERIC, at TEXT, flag INTEGER);
  WITH RECURSIVE c(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM c WHERE g < $rows)
  INSERT INTO bench_rows SELECT g, 'name ' || g || CASE WHEN g % 10 = 0 THEN ', \"quoted\"' ELSE '' END, (g % 1000000) / 100.0,
    strftime('%Y-%m-%d %H:%M:%S', '2024-01-01', '+' || g || ' seconds'), g % 2 = 0 FROM c" || exit 1
if [ "$(psql_ -tAc "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = 'bench_many'")" != "$tables" ]; then
  # In steps of 500, so no one transaction needs a lock per table.
  psql_ -c "DROP SCHEMA IF EXISTS bench_many CASCADE" -c "CREATE SCHEMA bench_many" \
    -c "DO \$\$ BEGIN FOR i IN 1..$tables LOOP EXECUTE format('CREATE TABLE bench_many.t%s (id int)', i); IF i % 500 = 0 THEN COMMIT; END IF; END LOOP; END \$\$" >&2 || exit 1
fi

# --- the measurements -------------------------------------------------------------------------------
lines=$work/rows.tsv
: >"$lines"
step "exports, memory, first page, cancel and the catalogue listing ($rounds rounds)"
KORVANTA_BIN=$bin BENCH_ROUNDS=$rounds BENCH_ROWS=$rows BENCH_WORK=$work BENCH_SQLITE=$sqlite_file \
  BENCH_TABLES_SCHEMA=bench_many BENCH_MEMORY_EXPORTS=$([ -n "$quick" ] && echo 5 || echo 50) \
  BENCH_MEMORY_ROWS=$([ -n "$quick" ] && echo 20000 || echo 200000) \
  node "$here/run-bench.mjs" >>"$lines" || { echo "run.sh: the server measurements failed" >&2; exit 1; }

step "imports, memory after imports, a commit of many changes and table open (bench/scale-bench.mjs)"
KORVANTA_BIN=$bin BENCH_ROUNDS=$rounds BENCH_WORK=$work BENCH_IMPORT_ROWS=$([ -n "$quick" ] && echo 10000 || echo 100000) \
  BENCH_COMMITS=$([ -n "$quick" ] && echo 100 || echo 1000) BENCH_WIDE_COLUMNS=$([ -n "$quick" ] && echo 200 || echo 1000) \
  node "$here/scale-bench.mjs" >>"$lines" || { echo "run.sh: the scale measurements failed" >&2; exit 1; }

step "explorer, Objects view and visualizer at scale in Chromium (frontend/e2e/bench/scale.bench.ts)"
(cd frontend && KORVANTA_BIN=$bin BENCH_EXPLORER_TABLES=$([ -n "$quick" ] && echo 2000 || echo 20000) \
  BENCH_FUNCTIONS=$([ -n "$quick" ] && echo 1000 || echo 10000) BENCH_VISUALIZER_TABLES=$([ -n "$quick" ] && echo 100,300 || echo 500,2000) \
  npx playwright test -c e2e/bench/playwright.bench.config.ts scale 2>&1) >"$work/scale-ui.log" ||
  { tail -40 "$work/scale-ui.log" >&2; echo "run.sh: the Chromium scale measurements failed" >&2; exit 1; }
awk -F'\t' '$1 ~ /scale-bench$/ { print "row\t" $2 "\t" $3 "\t—\t—\t" $4 }' "$work/scale-ui.log" >>"$lines"

step "statement splitter and value conversion"
split_size=$([ -n "$quick" ] && echo 1048576 || echo 104857600)
"$bdir/bench/bench_query_bench" --benchmark_filter="BM_SplitScript/$split_size\$|RowConversion|StepAndConversion" \
  --benchmark_repetitions="$((rounds < 5 ? 5 : rounds))" --benchmark_report_aggregates_only=true --benchmark_format=json \
  >"$work/micro.json" 2>/dev/null || { echo "run.sh: bench_query_bench failed" >&2; exit 1; }
node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const med = (name) => r.benchmarks.find((b) => b.run_name === name && b.aggregate_name === "median");
  const out = (goal, value, limit) => console.log(["row", goal, value.toFixed(1), "—", "—", value >= limit ? "pass" : "FAIL"].join("\t"));
  const split = med(`BM_SplitScript/${process.argv[2]}`);
  out(`statement splitter, ${(process.argv[2] / 1048576).toFixed(0)} MiB script (MB/s, goal >= 500)`, split.bytes_per_second / 1e6, 500);
  // The SQLite line times the conversion alone (as the MySQL one, whose rows are already fetched);
  // SQLite stepping the same rows as well is shown beside it, not judged.
  for (const [k, name] of [["BM_MysqlRowConversion", "Mysql"], ["BM_SqliteRowConversion/manual_time", "Sqlite"]])
    out(`value conversion ${name} (M cells/s per core, goal >= 5)`, med(k).items_per_second / 1e6, 5);
  const stepped = med("BM_SqliteStepAndConversion").items_per_second / 1e6;
  console.log(["row", "SQLite rows stepped and converted (M cells/s)", stepped.toFixed(1), "—", "—", "measured"].join("\t"));
' "$work/micro.json" "$split_size" >>"$lines" || exit 1

if [ -z "$quick" ]; then
  step "start-up"
  # A start takes about a second, whose jitter moves a median of five: twice the rounds, less one.
  KORVANTA_BIN=$bin bash "$here/startup.sh" "$((rounds * 2 - 1))" 2>/dev/null |
    awk '/goal <=/ { line = $0; sub(/ +goal <=.*/, "", line); split($0, a, "goal <= *"); split(a[2], g, " +");
      split($0, b, "measured *"); split(b[2], m, " +");
      printf "row\t%s (goal <= %s %s)\t%s %s\t—\t—\t%s\n", line, g[1], g[2], m[1], m[2], m[3] }' >>"$lines"
fi

# --- the table --------------------------------------------------------------------------------------
echo
echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "program: $bin; $rows rows, $tables tables, $rounds rounds$([ -n "$quick" ] && echo '; quick mode: numbers not judged')"
{
  printf 'goal\tKorvanta (median)\tbaseline (median)\tratio\tresult\n'
  awk -F'\t' '$1 == "row" { print $2 "\t" $3 "\t" $4 "\t" $5 "\t" $6 }' "$lines"
} | column -t -s $'\t'
awk -F'\t' '$1 == "note" { print "  " $2 }' "$lines"
failed=$(awk -F'\t' '$1 == "row" && $6 == "FAIL"' "$lines" | wc -l)
[ "${BENCH_KEEP_DATA:-}" = 1 ] || { psql_ -c "DROP TABLE IF EXISTS bench_rows" -c "DROP SCHEMA IF EXISTS bench_many CASCADE" >/dev/null 2>&1; maria_ -e "DROP TABLE IF EXISTS bench_rows" >/dev/null 2>&1; }
if [ -n "$quick" ]; then
  echo "quick mode: every measurement ran ($failed goal(s) missed, not judged here)"
  exit 0
fi
[ "$failed" = 0 ] || { echo "$failed goal(s) missed"; exit 1; }
echo "every goal passed"
