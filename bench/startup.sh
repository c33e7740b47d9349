#!/usr/bin/env bash
# usage: bench/startup.sh [RUNS]
# Start-up benchmark: launch to the home screen painted and clickable, in the real WebKitGTK window
# on a virtual display (warm starts: one unmeasured start first) and in headless Chromium from
# `korvanta --serve`, and the size of the script the home screen needs. The page marks the moment
# its first answer from the backend has been painted; the window prints it and leaves
# (KORVANTA_BENCH_STARTUP). Prints goal / measured / pass-fail; exit status 1 when a goal is missed.
# The program is $KORVANTA_BIN (default build-release/korvanta, else build/korvanta); frontend/dist
# must be the one it embeds.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
runs=${1:-5}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s '-screen 0 1280x800x24' bash "$0" "$@"
fi
if [ -z "${KV_BENCH_IN_SESSION:-}" ] && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  export KV_BENCH_IN_SESSION=1
  # The bus daemon's own chatter is not the benchmark's.
  exec dbus-run-session -- bash "$0" "$@" 2> >(grep -v -e dbus-daemon -e SpiRegistry >&2)
fi

bin=${KORVANTA_BIN:-}
if [ -z "$bin" ]; then
  if [ -x "$repo/build-release/korvanta" ]; then bin=$repo/build-release/korvanta; else bin=$repo/build/korvanta; fi
fi
[ -x "$bin" ] || { echo "startup: $bin is not built" >&2; exit 2; }
chromium=${CHROMIUM:-$(command -v chromium || true)}

failed=0
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
report() {  # report NAME GOAL MEASURED UNIT [DETAIL]
  local verdict=pass
  if [ "$3" = n/a ] || [ "$3" -gt "$2" ]; then verdict=FAIL; failed=1; fi
  printf '%-44s goal <= %6s %-2s  measured %6s %-2s  %s%s\n' "$1" "$2" "$4" "$3" "$4" "$verdict" "${5:+  ($5)}"
}

echo "program: $bin"
echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), load $(cut -d' ' -f1-3 /proc/loadavg)"

# The home screen's script: the entry and every chunk the entry page preloads.
dist=$repo/frontend/dist
home_bytes=0
for f in $(grep -oE '(src|href)="\./assets/[^"]+\.js"' "$dist/index.html" | sed -E 's/.*"\.\/(.*)"/\1/'); do
  home_bytes=$((home_bytes + $(stat -c %s "$dist/$f")))
done
report "home screen script (bytes before compression)" 600 $((home_bytes / 1024)) KB "$home_bytes bytes"

# The real window on one data directory: the first start creates it (store, demo database) and
# warms the caches; the measured ones are warm starts, as a user's are.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kv-bench-startup.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
window_times=() page_starts=()
for i in $(seq 0 "$runs"); do
  home=$tmp/window
  mkdir -p "$home/data" "$home/cache" "$home/config"
  start=$(date +%s%3N)
  out=$(HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
    KORVANTA_BENCH_STARTUP=1 timeout -k 5 60 "$bin" 2>"$tmp/window-$i.log")
  ready=$(printf '%s\n' "$out" | awk '/^bench: home-ready / { print $3; exit }')
  origin=$(printf '%s\n' "$out" | awk '/^bench: home-ready / { print $4; exit }')
  if [ -z "$ready" ]; then
    echo "window start $i gave no home-ready mark:" >&2
    tail -5 "$tmp/window-$i.log" >&2
    continue
  fi
  [ "$i" = 0 ] || { window_times+=($((ready - start))); page_starts+=($((origin - start))); }
done
window_median=$(printf '%s\n' "${window_times[@]}" | grep . | median)
report "window: launch to home painted (warm, median)" 1000 "$window_median" ms "runs: ${window_times[*]:-none}"
echo "  (of which launch to the page's navigation start: ${page_starts[*]:-none} ms)"

# Serve mode: navigation to home painted, a fresh program and browser context per run.
if [ -n "$chromium" ]; then
  serve_out=$(node "$here/startup-chromium.mjs" "$bin" "$chromium" "$runs" 2>"$tmp/serve.log")
  firsts=$(printf '%s\n' "$serve_out" | awk '/^serve-run / { print $2 }')
  reloads=$(printf '%s\n' "$serve_out" | awk '/^serve-run / { print $3 }')
  viewers=$(printf '%s\n' "$serve_out" | awk '/^serve-run / { print $4 }')
  [ -n "$firsts" ] || tail -5 "$tmp/serve.log" >&2
  report "chromium: load to home painted (median)" 500 "$(printf '%s\n' $firsts | median)" ms "runs: $(echo $firsts)"
  report "chromium: reload to home painted (median)" 500 "$(printf '%s\n' $reloads | median)" ms "runs: $(echo $reloads)"
  report "chromium: click to viewer painted (median)" 300 "$(printf '%s\n' $viewers | median)" ms "runs: $(echo $viewers)"
else
  report "chromium: load to home painted (median)" 500 n/a ms "no chromium on PATH"
fi
exit $failed
