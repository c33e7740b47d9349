#!/usr/bin/env bash
# The schema visualizer's drawing and panning figures for 500 tables and 1,000 foreign keys, in
# headless Chromium against the built program (KORVANTA_BIN overrides ../build/korvanta).
set -euo pipefail
cd "$(dirname "$0")/../frontend"
exec npx playwright test --config e2e/bench/playwright.bench.config.ts "$@"
