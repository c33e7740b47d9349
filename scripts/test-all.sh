#!/usr/bin/env bash
# usage: test-all.sh
# Everything CI checks: missing packages, npm ci, a sanitizer build with the frontend embedded, the test
# servers, then ctest (unit, ipc, integration), Vitest, Playwright e2e and the window smoke test, each in a
# private keyring session (and a virtual display where one is needed). The last line is
# "N passed, N failed" over all suites; the exit status is non-zero when anything failed or could not run.
# Logs: test-results/test-all/. BUILD_DIR (default build) picks the build folder.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
repo=$(kv_repo)
cd "$repo"
bdir=${BUILD_DIR:-build}
logs=$repo/test-results/test-all
rm -rf "$logs"; mkdir -p "$logs"
jobs=$(nproc 2>/dev/null || echo 4)
start_s=$(date +%s)

names=() passed=() failed=() notes=()
record() { names+=("$1"); passed+=("$2"); failed+=("$3"); notes+=("${4:-}"); }
step() { echo; echo "=== $* ($(( $(date +%s) - start_s )) s)"; }

srv=
cleanup() {
  if [ -n "$srv" ]; then
    as_root "$here/servers/services.sh" stop "$srv" >/dev/null 2>&1 || true
    rmdir "$(dirname "$srv")" 2>/dev/null || true
    srv=
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

summary() {
  local i tp=0 tf=0
  echo
  echo "=== summary ($(( $(date +%s) - start_s )) s; logs in ${logs#"$repo"/})"
  for i in "${!names[@]}"; do
    printf '  %-12s %5s passed %5s failed  %s\n' "${names[$i]}" "${passed[$i]}" "${failed[$i]}" "${notes[$i]}"
    tp=$((tp + passed[i])); tf=$((tf + failed[i]))
  done
  echo "$tp passed, $tf failed"
  [ "$tf" = 0 ]
}

# json_counts FILE KIND -> "passed failed" from a Vitest or Playwright JSON report
json_counts() {
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    if (process.argv[2] === "vitest") {
      // a test file that fails to load has no tests but counts as a failed suite
      const brokenFiles = (r.testResults || []).filter(f => f.status === "failed" && !(f.assertionResults || []).some(a => a.status === "failed")).length;
      console.log(`${r.numPassedTests} ${r.numFailedTests + brokenFiles}`);
    } else {
      const s = r.stats || {};
      console.log(`${(s.expected || 0) + (s.flaky || 0)} ${(s.unexpected || 0) + ((r.errors || []).length ? 1 : 0)}`);
    }' "$1" "$2" 2>/dev/null
}

# A suite that exited non-zero without a failed test still failed (crash, timeout, load error).
settle() {  # settle NAME RC PASSED FAILED NOTE
  local name=$1 rc=$2 p=$3 f=$4 note=${5:-}
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    note="${note:+$note; }timed out"; [ "$f" != 0 ] || f=1
  elif [ "$rc" != 0 ] && [ "$f" = 0 ]; then
    f=1; note="${note:+$note; }exit status $rc"
  fi
  record "$name" "$p" "$f" "$note"
}

# The whole run stays under KV_TEST_BUDGET seconds (default 60 min, far above a quiet run's 12; a loaded
# machine needs the room): each step gets at most its own limit
# and never more than what is left.
deadline=$((start_s + ${KV_TEST_BUDGET:-3600}))
budget() {  # budget MAX -> seconds this step may take (1 when no time is left: the step then times out)
  local left=$((deadline - $(date +%s) - 20))
  [ $left -lt 30 ] && { echo 1; return; }
  [ $left -lt "$1" ] && echo $left || echo "$1"
}

# --- setup ---------------------------------------------------------------------------------------------
step "dependencies"
if ! "$here/install-deps.sh" >"$logs/install-deps.log" 2>&1; then
  tail -20 "$logs/install-deps.log"
  record setup 0 1 "install-deps.sh failed"
  summary; exit 1
fi
tail -3 "$logs/install-deps.log"

have_cpp= have_fe=
[ -f CMakeLists.txt ] && have_cpp=1
[ -f frontend/package.json ] && have_fe=1

# C++ format check (the repository's .clang-format); one test, the offending files are listed
if [ -f .clang-format ] && [ -n "$have_cpp" ]; then
  step "format check"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t srcs < <(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.cc' | grep -vE '^(frontend|build[^/]*)/')
  else
    mapfile -t srcs < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) 2>/dev/null)
  fi
  bad=()
  for f in "${srcs[@]}"; do
    [ -f "$f" ] || continue
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
  done
  printf '%s\n' "${bad[@]}" >"$logs/format.log"
  if [ ${#bad[@]} -eq 0 ]; then
    record format 1 0 "${#srcs[@]} files"
  else
    echo "${#bad[@]} of ${#srcs[@]} files differ from .clang-format (clang-format -i FILE fixes them):"
    head -10 "$logs/format.log" | sed 's/^/  /'
    record format 0 1 "${#bad[@]} of ${#srcs[@]} files not formatted"
  fi
fi

# Frontend lint and format (ESLint with the import fences, Prettier); one test each
if [ -n "$have_fe" ]; then
  step "frontend lint and format"
  (cd frontend && timeout -k 10 "$(budget 300)" npm run --silent lint) >"$logs/eslint.log" 2>&1
  rc=$?; [ $rc = 0 ] || tail -20 "$logs/eslint.log"
  settle eslint $rc $([ $rc = 0 ] && echo 1 || echo 0) 0
  (cd frontend && timeout -k 10 "$(budget 120)" npx prettier --check .) >"$logs/prettier.log" 2>&1
  rc=$?; [ $rc = 0 ] || { tail -20 "$logs/prettier.log"; echo "  (cd frontend && npm run format) fixes them"; }
  settle prettier $rc $([ $rc = 0 ] && echo 1 || echo 0) 0
fi

fe_built= cpp_built=
if [ -n "$have_fe" ]; then
  step "frontend build"
  (cd frontend && timeout -k 10 "$(budget 600)" npm run build) >"$logs/frontend-build.log" 2>&1
  rc=$?
  if [ $rc = 0 ]; then
    fe_built=1; tail -3 "$logs/frontend-build.log"
  else
    tail -30 "$logs/frontend-build.log"; settle fe-build $rc 0 1 "npm run build failed"
  fi
fi
if [ -n "$have_cpp" ]; then
  step "C++ build with sanitizers in $bdir"
  timeout -k 10 "$(budget 1500)" "$here/build.sh" --sanitize --no-frontend --build-dir "$bdir" >"$logs/cpp-build.log" 2>&1
  rc=$?
  if [ $rc = 0 ]; then
    cpp_built=1; tail -2 "$logs/cpp-build.log"
  else
    grep -E 'error|FAILED' "$logs/cpp-build.log" | head -30; tail -5 "$logs/cpp-build.log"
    settle cpp-build $rc 0 1 "build failed"
  fi
fi

# clang-tidy (the configured checks; every finding is an error) over src/, started as soon as the build
# has written the compile database and run beside the tests at a lower priority; its result is taken at
# the end. Files that passed before and did not change are not checked again (scripts/clang-tidy.sh).
tidy_pid=
if [ -n "$cpp_built" ] && [ -f .clang-tidy ]; then
  step "clang-tidy, in the background"
  (KV_TIDY_JOBS=$(( (jobs + 1) / 2 )) timeout -k 10 "$(budget 1500)" nice -n 10 "$here/clang-tidy.sh" "$bdir" \
     >"$logs/clang-tidy.log" 2>&1; echo $? >"$logs/clang-tidy.rc") &
  tidy_pid=$!
fi

step "test servers"
base=$(mktemp -d /tmp/kv-servers.XXXXXX); chmod 755 "$base"
srv=$base/s
owner=
[ "$(id -u)" = 0 ] || owner=$(id -u):$(id -g)
if as_root env KV_OWNER="$owner" ${KV_FIXTURES:+KV_FIXTURES="$KV_FIXTURES"} "$here/servers/services.sh" start "$srv" \
     >"$logs/servers.log" 2>&1 \
   && "$here/servers/services.sh" check "$srv" >>"$logs/servers.log" 2>&1; then
  # shellcheck disable=SC1091
  . "$srv/env.sh"
  echo "servers up: pg $KV_PG_PORT, maria $KV_MARIA_PORT, redis $KV_REDIS_PORT/$KV_REDIS_TLS_PORT, ssh $KV_SSH_PORT"
else
  grep -v '^ok' "$logs/servers.log" | tail -30
  record servers 0 1 "test servers did not start or failed their checks"
fi

# sanitizers: undefined behaviour stops the program; leaks in system libraries are suppressed
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=${KV_DETECT_LEAKS:-1}}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
case $bdir in /*) ;; *) bdir=$repo/$bdir ;; esac
export KORVANTA_BIN=$(korvanta_bin "$bdir")
export CI=${CI:-}

# the program exists once the C++ tree defines it (a configured tree knows its targets)
have_bin_target=
[ -n "$have_cpp" ] && ninja -C "$bdir" -t query korvanta >/dev/null 2>&1 && have_bin_target=1

# --- ctest ---------------------------------------------------------------------------------------------
if [ -z "$have_cpp" ]; then
  record ctest 0 0 "skipped: no CMakeLists.txt yet"
elif [ -z "$cpp_built" ]; then
  record ctest 0 0 "not run: the build failed (counted above)"
else
  step "ctest (unit, ipc, integration)"
  labels='^(unit|ipc|integration)$'
  all=$(ctest --test-dir "$bdir" -N 2>/dev/null | sed -n 's/^Total Tests: //p')
  sel=$(ctest --test-dir "$bdir" -N -L "$labels" 2>/dev/null | sed -n 's/^Total Tests: //p')
  note=
  if [ "${all:-0}" != "${sel:-0}" ]; then
    note="$(( ${all:-0} - ${sel:-0} )) test(s) without a unit/ipc/integration label not run"
  fi
  timeout -k 20 "$(budget 1200)" bash -c 'xvfb-run -a -s "-screen 0 1280x800x24" "$0/keyring-run.sh" \
      ctest --test-dir "$1" -L "$2" -j "$3" --output-on-failure --timeout 300 --no-tests=ignore' \
      "$here" "$bdir" "$labels" "$jobs" >"$logs/ctest.log" 2>&1
  rc=$?
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/ctest.log" | tail -1)
  if [ -n "$line" ]; then
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    n=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    grep -A200 'The following tests FAILED' "$logs/ctest.log" | head -40
    settle ctest "$rc" $((n - f)) "$f" "$note"
  elif grep -q 'No tests were found' "$logs/ctest.log" && [ "$rc" = 0 ]; then
    record ctest 0 0 "no tests found${note:+; $note}"
  else
    tail -30 "$logs/ctest.log"
    settle ctest "$rc" 0 1 "no ctest summary${note:+; $note}"
  fi
  echo "${line:-$(tail -1 "$logs/ctest.log")}"
fi

# --- Vitest --------------------------------------------------------------------------------------------
if [ -z "$have_fe" ]; then
  record vitest 0 0 "skipped: no frontend yet"
else
  step "vitest"
  rm -f "$logs/vitest.json"
  (cd frontend && timeout -k 20 "$(budget 600)" "$here/keyring-run.sh" npx vitest run --passWithNoTests --reporter=default --reporter=json \
     --outputFile.json="$logs/vitest.json") >"$logs/vitest.log" 2>&1
  rc=$?
  tail -8 "$logs/vitest.log"
  if [ -s "$logs/vitest.json" ] && c=$(json_counts "$logs/vitest.json" vitest) && [ -n "$c" ]; then
    note=
    grep -q 'No test files found' "$logs/vitest.log" && note="no test files"
    settle vitest "$rc" ${c% *} ${c#* } "$note"
  else
    settle vitest "$rc" 0 1 "no JSON report"
  fi
fi

# --- Playwright e2e ------------------------------------------------------------------------------------
e2e_script=
[ -n "$have_fe" ] && e2e_script=$(cd frontend && node -p 'require("./package.json").scripts?.e2e ?? ""' 2>/dev/null)
if [ -z "$e2e_script" ]; then
  record e2e 0 0 "skipped: no e2e script in frontend/package.json"
elif [ -z "$have_bin_target" ]; then
  record e2e 0 0 "skipped: no korvanta program in the C++ tree yet (nothing to serve)"
elif [ -z "$fe_built" ] || [ -z "$cpp_built" ]; then
  record e2e 0 0 "not run: the build failed (counted above)"
elif [ ! -x "$KORVANTA_BIN" ]; then
  record e2e 0 1 "not run: $KORVANTA_BIN missing after the build"
else
  step "e2e ($e2e_script)"
  extra=()
  # the playwright test runner takes our reporters; another runner is run as it is
  [[ $e2e_script == *"playwright test"* ]] && extra=(-- --reporter=list,json)
  rm -f "$logs/e2e.json"
  (cd frontend && PLAYWRIGHT_JSON_OUTPUT_NAME="$logs/e2e.json" timeout -k 20 "$(budget 900)" "$here/keyring-run.sh" \
     npm run e2e "${extra[@]}") >"$logs/e2e.log" 2>&1
  rc=$?
  tail -15 "$logs/e2e.log"
  if [ -s "$logs/e2e.json" ] && c=$(json_counts "$logs/e2e.json" playwright) && [ -n "$c" ]; then
    settle e2e "$rc" ${c% *} ${c#* }
  elif line=$(grep -Eo '[0-9]+ passed, [0-9]+ failed' "$logs/e2e.log" | tail -1) && [ -n "$line" ]; then
    p=${line%% passed*}; f=${line#*, }; f=${f%% failed}
    settle e2e "$rc" "$p" "$f"
  else
    # list/line reporter summary: "  12 passed (20.1s)", "  1 failed"
    p=$(grep -Eo '^ *[0-9]+ passed' "$logs/e2e.log" | tail -1 | tr -dc 0-9)
    f=$(grep -Eo '^ *[0-9]+ failed' "$logs/e2e.log" | tail -1 | tr -dc 0-9)
    if [ -n "$p$f" ]; then settle e2e "$rc" "${p:-0}" "${f:-0}"
    else settle e2e "$rc" "$([ "$rc" = 0 ] && echo 1 || echo 0)" 0 "no counts in output, counted as one test"; fi
  fi
fi

# --- window smoke test ---------------------------------------------------------------------------------
if [ ! -f "$here/window-smoke.sh" ]; then
  record window 0 0 "skipped: no scripts/window-smoke.sh yet"
elif [ -z "$have_bin_target" ]; then
  record window 0 0 "skipped: no korvanta program in the C++ tree yet"
elif [ -z "$fe_built" ] || [ -z "$cpp_built" ]; then
  record window 0 0 "not run: the build failed (counted above)"
elif [ ! -x "$KORVANTA_BIN" ]; then
  record window 0 1 "not run: $KORVANTA_BIN missing after the build"
else
  step "window smoke test"
  timeout -k 20 "$(budget 300)" bash -c 'xvfb-run -a -s "-screen 0 1280x800x24" "$0/keyring-run.sh" bash "$0/window-smoke.sh"' \
    "$here" >"$logs/window.log" 2>&1
  rc=$?
  tail -10 "$logs/window.log"
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$logs/window.log" | tail -1)
  if [ -n "$line" ]; then
    p=${line%% passed*}; f=${line#*, }; f=${f%% failed}
    settle window "$rc" "$p" "$f"
  else
    settle window "$rc" "$([ "$rc" = 0 ] && echo 1 || echo 0)" 0
  fi
fi

# --- the benchmark in its quick mode, so it cannot rot (its numbers are not judged) ------------------
if [ ! -f "$repo/bench/run.sh" ]; then
  record bench 0 0 "skipped: no bench/run.sh yet"
elif [ -z "$cpp_built" ]; then
  record bench 0 0 "not run: the build failed (counted above)"
elif [ "${KV_SERVERS_UP:-}" != 1 ]; then
  record bench 0 1 "not run: the test servers are not up"
else
  step "benchmark, quick mode"
  BUILD_DIR=$bdir timeout -k 10 "$(budget 900)" bash "$repo/bench/run.sh" --quick >"$logs/bench.log" 2>&1
  rc=$?
  tail -25 "$logs/bench.log"
  settle bench "$rc" "$([ "$rc" = 0 ] && echo 1 || echo 0)" 0
fi

if [ -n "$tidy_pid" ]; then
  step "clang-tidy"
  wait "$tidy_pid"
  rc=$(cat "$logs/clang-tidy.rc" 2>/dev/null || echo 1)
  n=$(grep -cE ': (warning|error): ' "$logs/clang-tidy.log")
  [ "$rc" = 0 ] || tail -25 "$logs/clang-tidy.log"
  tail -1 "$logs/clang-tidy.log"
  settle clang-tidy "$rc" $([ "$rc" = 0 ] && echo 1 || echo 0) 0 "$n finding(s)"
fi

cleanup
summary
