#!/usr/bin/env bash
# usage: window-smoke.sh
# Opens the real WebKitGTK window on a virtual display with a private keyring session, waits until
# the page has answered a command (the greet result is shown), takes a snapshot of the web view and
# checks that it is not blank. Builds nothing: the program is $KORVANTA_BIN (default build/korvanta).
# The snapshot is kept at $SMOKE_PNG (default test-results/window-smoke.png).
# Last line: "N passed, N failed".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
repo=$(kv_repo)

# Put ourselves on a display and a private session bus with a keyring, unless the caller did.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s '-screen 0 1280x800x24' bash "$0" "$@"
fi
if [ -z "${KV_SMOKE_IN_SESSION:-}" ] && [ -z "${GNOME_KEYRING_CONTROL:-}" ]; then
  export KV_SMOKE_IN_SESSION=1
  if [ -x "$here/keyring-run.sh" ] || [ -f "$here/keyring-run.sh" ]; then
    exec bash "$here/keyring-run.sh" bash "$0" "$@"
  fi
  exec dbus-run-session -- bash "$0" "$@"
fi

bin=${KORVANTA_BIN:-$repo/build/korvanta}
out=${SMOKE_PNG:-$repo/test-results/window-smoke.png}
mkdir -p "$(dirname "$out")"
rm -f "$out"
passed=0 failed=0
check() {  # check NAME COND_RC [DETAIL]
  if [ "$2" = 0 ]; then passed=$((passed + 1)); echo "ok   $1${3:+ ($3)}"
  else failed=$((failed + 1)); echo "FAIL $1${3:+ ($3)}"; fi
}

if [ ! -x "$bin" ]; then
  echo "window-smoke: $bin is not built" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

# A fresh data, cache and config home for this run only (the keyring keeps its own folder).
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kv-smoke.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config XDG_STATE_HOME=$tmp/state
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"

# The program quits by itself: it closes its window once the snapshot is written (exit status 0),
# and gives up with status 1 after 30 s without a greet result.
KORVANTA_SMOKE_SCREENSHOT=$out timeout -k 5 60 "$bin" >"$tmp/window.log" 2>&1
rc=$?
grep -v -e 'Failed to set fd limit' -e 'dbus-daemon' -e 'SpiRegistry' "$tmp/window.log" | tail -20
[ "$rc" = 0 ] && [ -s "$out" ]
check "window answered a command and wrote the snapshot" $? "exit status $rc"
grep -q '^smoke: greet-result: .*Korvanta' "$tmp/window.log"
check "greet result shown in the page" $?
# What the page saw of the bridge (the program probes it before the snapshot).
bridge=$(grep '^smoke: bridge: ' "$tmp/window.log" | head -1)
while IFS= read -r line; do
  [ -n "$line" ] || continue
  name=${line%%::*} fragment=${line#*::}
  case $bridge in *"$fragment"*) check "$name" 0 ;; *) check "$name" 1 "no $fragment in: ${bridge:-no bridge line}" ;; esac
done <<'CASES'
a plugin operation outside the access list is refused::"acl":"Command plugin:dialog|confirm not allowed by ACL"
an unknown command is answered by the shell::"unknown":"Command no_such_command not found"
replies keep quotes and non-ASCII text::"greet":"Hello, Smoke \"q\" ü!
an event reaches the page as one parsed frame::"event":"smoke-event","id":
an event payload survives script-breaking text::"payload":{"text":"</script>
the page runs under the content-security policy::"csp":"eval blocked"
CASES
if [ -s "$out" ]; then
  sd=$(convert "$out" -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0)
  size=$(identify -format '%wx%h' "$out" 2>/dev/null || echo '?')
  awk -v s="$sd" 'BEGIN { exit !(s > 0) }'
  check "snapshot is not blank" $? "standard deviation $sd, $size, $out"
else
  check "snapshot is not blank" 1 "no snapshot"
fi
grep -q '^smoke: close requested' "$tmp/window.log" && grep -q '^smoke: window closed' "$tmp/window.log"
check "closing the window is the exit request, and the program ends" $?
[ -d "$XDG_DATA_HOME/com.osterhavelin.korvanta" ] && [ -f "$XDG_DATA_HOME/com.osterhavelin.korvanta/korvanta.db" ]
check "start-up step created the store in the fresh data folder" $?
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
