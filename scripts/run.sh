#!/usr/bin/env bash
# usage: run.sh [korvanta args...]
# Installs what is missing, makes a Release build in build-release/ and starts Korvanta's window.
# Extra arguments go to the program, e.g. `run.sh --serve` serves the UI on loopback instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
repo=$(kv_repo)
serve=
for a in "$@"; do [ "$a" = --serve ] && serve=1; done
if [ -z "$serve" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY is not set), so the window cannot open." >&2
  echo "        Use 'bash scripts/run.sh --serve' to serve the UI on loopback and open it in a browser," >&2
  echo "        or run under a virtual display: xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi
"$here/install-deps.sh"
"$here/build.sh" --release
cd "$repo"
bin=$(korvanta_bin build-release)
[ -x "$bin" ] || { echo "run.sh: $bin was not built" >&2; exit 1; }
exec "$bin" "$@"
