#!/usr/bin/env bash
# usage: keyring-run.sh CMD...
# Runs CMD on a private D-Bus session bus with an unlocked gnome-keyring (Secret Service), under a fresh
# HOME and XDG_* folders that are removed afterwards. CMD's exit status is returned.
set -u
[ $# -gt 0 ] || { echo "usage: $0 CMD..." >&2; exit 2; }
real_home=${HOME:-/root}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kv-keyring.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run XDG_DATA_HOME=$tmp/home/.local/share \
  XDG_CACHE_HOME=$tmp/home/.cache XDG_CONFIG_HOME=$tmp/home/.config XDG_STATE_HOME=$tmp/home/.local/state
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
# npm keeps its cache under HOME; point it back at the real one so e2e/vitest runs need no downloads
[ -n "${npm_config_cache:-}" ] || export npm_config_cache=${KV_NPM_CACHE:-$real_home/.npm}
# ...and at the real user config (registry settings)
[ -n "${npm_config_userconfig:-}" ] || [ ! -f "$real_home/.npmrc" ] || export npm_config_userconfig=$real_home/.npmrc
cat >"$tmp/session.sh" <<'EOS'
  # a non-empty password on stdin creates the "login" keyring and unlocks it (an empty one leaves it
  # locked, and libsecret calls then fail, or hang on a prompt when there is a display)
  eval "$(printf %s "${KEYRING_PASSWORD:-korvanta-test}" | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
  # wait until the daemon owns the name, so the first client does not D-Bus-activate a second copy
  for i in $(seq 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  "$@"
EOS
# keyring daemon messages that are expected here
quiet() { grep --line-buffered -v "Failed to set fd limit" >&2; }
if [ -t 0 ]; then
  # interactive: the terminal signals the whole foreground group, session included
  dbus-run-session -- bash "$tmp/session.sh" "$@" 2> >(quiet)
  exit $?
fi
# Otherwise the session gets its own process group, so a TERM/INT sent to this script reaches every
# process in it (the bus daemon and CMD's children too), and nothing of it is left behind afterwards.
set -m
dbus-run-session -- bash "$tmp/session.sh" "$@" 2> >(quiet) &
job=$!
set +m
trap 'kill -TERM -- -$job 2>/dev/null' TERM
trap 'kill -INT -- -$job 2>/dev/null' INT
trap 'kill -HUP -- -$job 2>/dev/null' HUP
while :; do
  wait "$job"; rc=$?
  kill -0 "$job" 2>/dev/null || break
done
kill -TERM -- -"$job" 2>/dev/null
exit $rc
