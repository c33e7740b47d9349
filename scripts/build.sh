#!/usr/bin/env bash
# usage: build.sh [--sanitize] [--release] [--build-dir DIR] [--no-frontend]
# Builds the frontend (frontend/dist, which the C++ build embeds) and then the C++ tree with CMake + Ninja.
#   default       Debug into build/
#   --sanitize    AddressSanitizer + UBSan (KORVANTA_SANITIZE=ON)
#   --release     Release into build-release/
#   --build-dir   another build folder (also: BUILD_DIR=...)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
repo=$(kv_repo)
sanitize=OFF type=Debug dir=${BUILD_DIR:-} frontend=1
while [ $# -gt 0 ]; do
  case $1 in
    --sanitize) sanitize=ON ;;
    --release) type=Release ;;
    --build-dir) dir=$2; shift ;;
    --no-frontend) frontend= ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "build.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [ -z "$dir" ]; then
  if [ "$type" = Release ]; then dir=build-release; else dir=build; fi
fi
cd "$repo"

if [ -n "$frontend" ] && [ -f frontend/package.json ]; then
  frontend_install "$repo/frontend"
  echo "== frontend: npm run build"
  (cd frontend && npm run build)
elif [ -n "$frontend" ]; then
  echo "== frontend: no frontend/package.json yet, skipped"
fi

if [ ! -f CMakeLists.txt ]; then
  echo "== C++: no CMakeLists.txt at the repository root yet, skipped"
  exit 0
fi
echo "== C++: $type build in $dir (sanitizers $sanitize)"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DKORVANTA_SANITIZE="$sanitize"
cmake --build "$dir"
