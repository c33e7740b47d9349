#!/usr/bin/env bash
# The schema visualizer's drawing and panning figures for 500 tables and 1,000 foreign keys, in
# headless Chromium against the built program (KORVANTA_BIN overrides ../build/korvanta).
# The schema file is made with the sqlite3 program (Debian package sqlite3).
set -euo pipefail
command -v sqlite3 >/dev/null || { echo "schema_visualizer.sh: the sqlite3 program is needed (apt-get install sqlite3)" >&2; exit 1; }
cd "$(dirname "$0")/../frontend"
exec npx playwright test --config e2e/bench/playwright.bench.config.ts "$@"
