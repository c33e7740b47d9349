#!/usr/bin/env bash
# usage: clang-tidy.sh BUILD_DIR
# clang-tidy with the repository's .clang-tidy over our own sources (the .cpp files of src/, with
# the headers of src/ and none of a library's), in parallel over BUILD_DIR's compile database. A
# source that passed is not checked again until it, a header of src/, its compile command, the
# configuration or the clang-tidy version changes (stamps in BUILD_DIR/clang-tidy-passed), so a
# run after a small change takes seconds. Prints each finding once; exits 1 when there is one.
# KV_TIDY_JOBS (default: the number of cores) sets how many files are checked at once.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
repo=$(kv_repo)
bdir=$(cd "${1:?usage: clang-tidy.sh BUILD_DIR}" && pwd)
db=$bdir/compile_commands.json
[ -f "$db" ] || { echo "clang-tidy.sh: $db is missing (configure the build first)" >&2; exit 2; }
command -v clang-tidy >/dev/null 2>&1 || { echo "clang-tidy.sh: clang-tidy is not installed" >&2; exit 2; }

stamps=$bdir/clang-tidy-passed
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$stamps"

# What every file's result depends on besides the file and its own compile command.
common=$({ clang-tidy --version; cat "$repo/.clang-tidy"; find "$repo/src" \( -name '*.hpp' -o -name '*.h' \) -print0 |
  sort -z | xargs -0 cat; } | sha256sum | cut -c1-64)

# "file<TAB>hash of its compile command" for every source of src/ in the compile database
node -e '
  const crypto = require("crypto");
  const [db, root] = process.argv.slice(1);
  const seen = new Set();
  for (const e of JSON.parse(require("fs").readFileSync(db, "utf8"))) {
    const file = require("path").resolve(e.directory, e.file);
    if (!file.startsWith(root) || !file.endsWith(".cpp") || seen.has(file)) continue;
    seen.add(file);
    const cmd = e.command ?? (e.arguments || []).join(" ");
    console.log(file + "\t" + crypto.createHash("sha256").update(cmd).digest("hex"));
  }' "$db" "$repo/src/" >"$out/list" || exit 2

check_one() {  # check_one FILE COMMAND_HASH
  local file=$1 key stamp log
  key=$({ echo "$COMMON $2"; cat "$file"; } | sha256sum | cut -c1-64)
  stamp=$STAMPS/$(printf '%s' "$file" | sha256sum | cut -c1-32)
  [ "$(cat "$stamp" 2>/dev/null)" = "$key" ] && return 0
  log=$OUT/$(basename "$stamp").log
  # The compile commands are GCC's: a warning option clang does not know is no finding of ours.
  clang-tidy -p "$BDIR" --quiet --header-filter="^$REPO/src/" --extra-arg=-Wno-unknown-warning-option "$file" >"$log" 2>&1
  local rc=$?
  if [ $rc = 0 ] && ! grep -qE ': (warning|error): ' "$log"; then
    echo "$key" >"$stamp"
    rm -f "$log"
    return 0
  fi
  rm -f "$stamp"
  return 1
}
export -f check_one
export COMMON=$common STAMPS=$stamps OUT=$out BDIR=$bdir REPO=$repo

total=$(wc -l <"$out/list")
tr '\t' '\n' <"$out/list" | xargs -d '\n' -n 2 -P "${KV_TIDY_JOBS:-$(nproc)}" bash -c 'check_one "$@"' _
rc=$?
failed=$(find "$out" -name '*.log' | wc -l)
if [ "$rc" = 0 ] && [ "$failed" = 0 ]; then
  echo "clang-tidy: $total files, no finding"
  exit 0
fi
# each finding once (a header's shows in every file that includes it), with clang-tidy's own
# failures (a file it could not parse) kept whole
cat "$out"/*.log 2>/dev/null | grep -E ': (warning|error): ' | sort -u
cat "$out"/*.log 2>/dev/null | grep -qE ': (warning|error): ' || cat "$out"/*.log 2>/dev/null | tail -20
echo "clang-tidy: $failed of $total files with findings"
exit 1
