# Shared helpers for the scripts in this folder (sourced, not run).

# no "new npm version" banners in logs
export npm_config_update_notifier=false

kv_repo() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# Run as root: directly when we are root, through sudo otherwise.
as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else echo "need root for: $*" >&2; return 1; fi
}

# frontend_install DIR: npm ci when node_modules is missing or older than the lock file.
frontend_install() {
  local fe=$1
  [ -f "$fe/package.json" ] || return 0
  command -v npm >/dev/null 2>&1 || { echo "npm not found" >&2; return 1; }
  if [ -f "$fe/package-lock.json" ]; then
    # npm writes node_modules/.package-lock.json on every install: its age says how fresh the tree is
    if [ ! -f "$fe/node_modules/.package-lock.json" ] || [ "$fe/package-lock.json" -nt "$fe/node_modules/.package-lock.json" ]; then
      echo "== npm ci in frontend/"
      (cd "$fe" && npm ci --no-audit --no-fund)
    fi
  elif [ ! -d "$fe/node_modules" ] || [ "$fe/package.json" -nt "$fe/node_modules" ]; then
    echo "== npm install in frontend/ (no package-lock.json yet)"
    (cd "$fe" && npm install --no-audit --no-fund)
  fi
}

# korvanta_bin BUILD_DIR -> path of the built program (top of the build tree, or src/ if it lands there)
korvanta_bin() {
  local d=$1
  if [ ! -x "$d/korvanta" ] && [ -x "$d/src/korvanta" ]; then echo "$d/src/korvanta"; else echo "$d/korvanta"; fi
}
