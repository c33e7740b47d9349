#!/usr/bin/env bash
# usage: services.sh start DIR | stop DIR | check DIR
#   start: certificates, then PostgreSQL 15, MariaDB, Redis and sshd in parallel on free loopback ports, each
#          in DIR/<name>; writes DIR/env.sh with the KV_* variables (see scripts/README.md). Run as root.
#   stop:  stops whatever start left in DIR and removes DIR.
#   check: logs in to each server with its real client (psql, mariadb, redis-cli, ssh) the ways tests will.
# KV_FIXTURES may point at the sample-database folder (chinook/, pagila/); otherwise it is looked up.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$here/common.sh"
cmd=${1:-} b=${2:-}
[ -n "$cmd" ] && [ -n "$b" ] || { echo "usage: $0 start|stop|check DIR" >&2; exit 2; }

find_fixtures() {
  local c
  for c in "${KV_FIXTURES:-}" "$repo/tests/fixtures" "$repo/fixtures" "$repo/../shared/fixtures" /work/shared/fixtures; do
    [ -n "$c" ] && [ -f "$c/chinook/Chinook_PostgreSql.sql" ] && { (cd "$c" && pwd); return 0; }
  done
  return 1
}

# start_one NAME SUBDIR NPORTS ARGS...: start a server on freshly picked ports ("%P1"/"%P2" in ARGS), with a
# new port on failure (another process may have taken the port between the check and the bind).
start_one() {
  local name=$1 sub=$2 nports=$3; shift 3
  local try p1 p2 args a
  for try in 1 2 3; do
    p1=$(pick_port "$b"); p2=
    [ "$nports" -ge 2 ] && p2=$(pick_port "$b")
    args=()
    for a in "$@"; do a=${a//%P1/$p1}; a=${a//%P2/$p2}; args+=("$a"); done
    if "$here/$name.sh" start "$b/$sub" "${args[@]}" 2>"$b/$sub.err"; then
      rm -f "$b/$sub.err"; return 0
    fi
    echo "services: $name failed to start on port $p1 (try $try):" >&2
    sed 's/^/  /' "$b/$sub.err" >&2
    for a in "$b/$sub"/*.log; do [ -f "$a" ] && { echo "  --- $a"; tail -5 "$a" | sed 's/^/  /'; } >&2; done
    "$here/$name.sh" stop "$b/$sub" >/dev/null 2>&1 || true
  done
  return 1
}

stop_all() {
  local s pids=()
  for s in pg:pg maria:maria maria:maria-plain redis:redis sshd:ssh; do
    if [ -d "$b/${s##*:}" ]; then "$here/${s%%:*}.sh" stop "$b/${s##*:}" || true & pids+=($!); fi
  done
  [ ${#pids[@]} -eq 0 ] || wait "${pids[@]}" || true
}

case $cmd in
start)
  [ "$(id -u)" = 0 ] || { echo "services.sh start must run as root (try sudo)" >&2; exit 1; }
  for s in certs pg maria maria-plain redis ssh env.sh; do
    [ ! -e "$b/$s" ] || { echo "services: $b is in use (found $s); run '$0 stop $b' first" >&2; exit 1; }
  done
  mkdir -p "$b"; chmod 755 "$b"; b=$(cd "$b" && pwd)
  # postgres and mysql must be able to reach their folders (mktemp -d makes 0700 parents)
  if ! runuser -u postgres -- test -x "$b" || ! runuser -u mysql -- test -x "$b"; then
    echo "services: the postgres/mysql users cannot enter $b; use a folder whose parents are world-searchable" >&2
    exit 1
  fi
  fx=$(find_fixtures) || { echo "services: sample databases (chinook/) not found; set KV_FIXTURES" >&2; exit 1; }
  export KV_FIXTURES=$fx
  "$here/make-certs.sh" "$b/certs"
  start_one pg pg 1 %P1 "$b/certs" & p1=$!
  start_one maria maria 1 %P1 "$b/certs" & p2=$!
  start_one redis redis 2 %P1 "$b/certs" %P2 & p3=$!
  start_one sshd ssh 1 %P1 & p4=$!
  # a second MariaDB without TLS, for the tests that "require" refuses it (no sample data)
  KV_FIXTURES= start_one maria maria-plain 1 %P1 & p5=$!
  ok=1
  for p in $p1 $p2 $p3 $p4 $p5; do wait "$p" || ok=; done
  if [ -z "$ok" ]; then
    echo "services: a server did not start; stopping the others" >&2
    stop_all
    exit 1
  fi
  {
    echo "# test servers started by scripts/servers/services.sh; source this file"
    echo "export KV_SERVERS_DIR=$b"
    echo "export KV_CERTS=$b/certs"
    echo "export KV_FIXTURES=$fx"
    cat "$b/pg/env.sh" "$b/maria/env.sh" "$b/redis/env.sh" "$b/ssh/env.sh"
    grep -E '^export KV_MARIA_(PORT|USER|PASSWORD)=' "$b/maria-plain/env.sh" | sed 's/KV_MARIA_/KV_MARIA_PLAIN_/'
    echo "export KV_SERVERS_UP=1"
  } >"$b/env.sh.new"
  mv "$b/env.sh.new" "$b/env.sh"
  # a non-root test run (sudo) must be able to read the client-side files
  if [ -n "${KV_OWNER:-}" ]; then
    chown "$KV_OWNER" "$b/env.sh" "$b/certs"/* "$b/ssh"/id_* "$b/ssh/known_hosts"
  fi
  ;;
stop)
  [ -d "$b" ] || exit 0
  stop_all
  rm -rf "$b"
  ;;
check)
  # shellcheck disable=SC1091
  . "$b/env.sh"
  fails=0
  t() {  # t NAME EXPECTED CMD...: CMD's output must contain EXPECTED
    local name=$1 want=$2 out; shift 2
    out=$("$@" 2>&1) || true
    if printf '%s' "$out" | grep -qF -- "$want"; then echo "ok   $name"
    else echo "FAIL $name: wanted '$want', got: $(printf '%s' "$out" | head -3)"; fails=$((fails + 1)); fi
  }
  C=$KV_CERTS
  pg() { PGPASSWORD=$1 PGCONNECT_TIMEOUT=10 psql "$2" -XAtc "$3"; }
  pgc="port=$KV_PG_PORT user=$KV_PG_USER"
  t "pg scram + TLS verify-full (localhost)" "$KV_PG_USER|t|TLSv1.3" pg "$KV_PG_PASSWORD" \
    "host=localhost $pgc dbname=$KV_PG_DB sslmode=verify-full sslrootcert=$C/ca.crt" \
    "select current_user, ssl, version from pg_stat_ssl where pid=pg_backend_pid()"
  t "pg TLS verify-full (127.0.0.1)" "t" pg "$KV_PG_PASSWORD" \
    "host=127.0.0.1 $pgc dbname=$KV_PG_DB sslmode=verify-full sslrootcert=$C/ca.crt" \
    "select ssl from pg_stat_ssl where pid=pg_backend_pid()"
  t "pg plain TCP" "f" pg "$KV_PG_PASSWORD" "host=127.0.0.1 $pgc dbname=$KV_PG_DB sslmode=disable" \
    "select ssl from pg_stat_ssl where pid=pg_backend_pid()"
  t "pg wrong CA refused" "certificate verify failed" pg "$KV_PG_PASSWORD" \
    "host=127.0.0.1 $pgc dbname=$KV_PG_DB sslmode=verify-ca sslrootcert=$C/other-ca.crt" "select 1"
  t "pg wrong password refused" "password authentication failed" pg wrong \
    "host=127.0.0.1 $pgc dbname=$KV_PG_DB sslmode=require" "select 1"
  t "pg scram stored" "SCRAM-SHA-256" pg "$KV_PG_SUPERPASSWORD" \
    "host=127.0.0.1 port=$KV_PG_PORT user=$KV_PG_SUPERUSER dbname=postgres sslmode=require" \
    "select left(rolpassword, 13) from pg_authid where rolname='$KV_PG_USER'"
  t "pg client certificate" "$KV_PG_CERT_USER" pg "" \
    "host=localhost port=$KV_PG_PORT user=$KV_PG_CERT_USER dbname=$KV_PG_DB sslmode=verify-full sslrootcert=$C/ca.crt sslcert=$C/client.crt sslkey=$C/client.key" \
    "select current_user"
  t "pg chinook owned by the user" "3503|$KV_PG_USER|Antônio Carlos Jobim" pg "$KV_PG_PASSWORD" \
    "host=127.0.0.1 $pgc dbname=$KV_PG_CHINOOK_DB sslmode=require" \
    "select (select count(*) from track), (select tableowner from pg_tables where tablename='track'), (select name from artist where artist_id=6)"

  my() { mariadb --no-defaults --connect-timeout=10 -h"$KV_MARIA_HOST" -P"$KV_MARIA_PORT" "$@"; }
  t "maria TLS with verified server cert" "TLSv1.3" my -u"$KV_MARIA_USER" -p"$KV_MARIA_PASSWORD" \
    --ssl-ca="$C/ca.crt" --ssl-verify-server-cert -BNe "show status like 'Ssl_version'"
  t "maria plain" "$KV_MARIA_USER@" my -u"$KV_MARIA_USER" -p"$KV_MARIA_PASSWORD" --skip-ssl -BNe "select current_user()"
  t "maria wrong CA refused" "ERROR 2026" my -u"$KV_MARIA_USER" -p"$KV_MARIA_PASSWORD" \
    --ssl-ca="$C/other-ca.crt" --ssl-verify-server-cert -e "select 1"
  t "maria wrong password refused" "ERROR 1045" my -u"$KV_MARIA_USER" -pwrong -e "select 1"
  t "maria REQUIRE SSL user without TLS refused" "ERROR 1045" my -u"$KV_MARIA_TLS_USER" -p"$KV_MARIA_TLS_PASSWORD" --skip-ssl -e "select 1"
  t "maria client certificate" "$KV_MARIA_CERT_USER@" my -u"$KV_MARIA_CERT_USER" --ssl-ca="$C/ca.crt" \
    --ssl-cert="$C/client.crt" --ssl-key="$C/client.key" -BNe "select current_user()"
  t "maria Chinook" "3503	Antônio Carlos Jobim" my -u"$KV_MARIA_USER" -p"$KV_MARIA_PASSWORD" -D"$KV_MARIA_CHINOOK_DB" \
    -BNe "select (select count(*) from Track), (select Name from Artist where ArtistId=6)"
  t "maria without TLS offers none" "ERROR 2026" my -P"$KV_MARIA_PLAIN_PORT" -u"$KV_MARIA_PLAIN_USER" \
    -p"$KV_MARIA_PLAIN_PASSWORD" --ssl-ca="$C/ca.crt" --ssl-verify-server-cert -e "select 1"
  t "maria without TLS, plain login" "$KV_MARIA_PLAIN_USER@" my -P"$KV_MARIA_PLAIN_PORT" -u"$KV_MARIA_PLAIN_USER" \
    -p"$KV_MARIA_PLAIN_PASSWORD" --skip-ssl -BNe "select current_user()"
  t "maria testdb" "$KV_MARIA_DB" my -u"$KV_MARIA_USER" -p"$KV_MARIA_PASSWORD" -D"$KV_MARIA_DB" -BNe "select database()"

  rc() { timeout 10 redis-cli -h "$KV_REDIS_HOST" --no-auth-warning "$@"; }
  t "redis needs auth" "NOAUTH" rc -p "$KV_REDIS_PORT" ping
  t "redis password" "PONG" rc -p "$KV_REDIS_PORT" -a "$KV_REDIS_PASSWORD" ping
  t "redis wrong password refused" "WRONGPASS" rc -p "$KV_REDIS_PORT" -a wrong ping
  t "redis ACL user" "$KV_REDIS_ACL_USER" rc -p "$KV_REDIS_PORT" --user "$KV_REDIS_ACL_USER" --pass "$KV_REDIS_ACL_PASSWORD" acl whoami
  t "redis TLS" "PONG" rc -p "$KV_REDIS_TLS_PORT" --tls --cacert "$C/ca.crt" -a "$KV_REDIS_PASSWORD" ping
  t "redis TLS client cert" "PONG" rc -p "$KV_REDIS_TLS_PORT" --tls --cacert "$C/ca.crt" --cert "$C/client.crt" --key "$C/client.key" -a "$KV_REDIS_PASSWORD" ping
  t "redis TLS wrong CA refused" "certificate verify failed" rc -p "$KV_REDIS_TLS_PORT" --tls --cacert "$C/other-ca.crt" ping

  so=(-p "$KV_SSH_PORT" -o UserKnownHostsFile="$KV_SSH_KNOWN_HOSTS" -o StrictHostKeyChecking=yes -o ConnectTimeout=10 -o LogLevel=ERROR)
  t "ssh password" "$KV_SSH_USER" sshpass -p "$KV_SSH_PASSWORD" ssh "${so[@]}" -o PubkeyAuthentication=no "$KV_SSH_USER@$KV_SSH_HOST" 'id -un'
  t "ssh wrong password refused" "Permission denied" sshpass -p wrong ssh "${so[@]}" -o PubkeyAuthentication=no -o NumberOfPasswordPrompts=1 "$KV_SSH_USER@$KV_SSH_HOST" true
  t "ssh key" "key-ok" ssh "${so[@]}" -o BatchMode=yes -o IdentitiesOnly=yes -i "$KV_SSH_KEY" "$KV_SSH_USER@localhost" 'echo key-ok'
  t "ssh key with passphrase" "phrase-ok" sshpass -P passphrase -p "$KV_SSH_PASSPHRASE" ssh "${so[@]}" -o IdentitiesOnly=yes \
    -o PasswordAuthentication=no -i "$KV_SSH_KEY_PHRASE" "$KV_SSH_USER@$KV_SSH_HOST" 'echo phrase-ok'
  # a tunnel to PostgreSQL through the SSH server (what "connect over SSH" does)
  lp=$(pick_port "$b")
  ssh "${so[@]}" -o BatchMode=yes -o IdentitiesOnly=yes -i "$KV_SSH_KEY" -o ExitOnForwardFailure=yes -N \
    -L "127.0.0.1:$lp:127.0.0.1:$KV_PG_PORT" "$KV_SSH_USER@$KV_SSH_HOST" & tp=$!
  for i in $(seq 100); do port_free "$lp" || break; sleep 0.05; done
  t "ssh forwarding to pg" "t" pg "$KV_PG_PASSWORD" \
    "host=localhost port=$lp user=$KV_PG_USER dbname=$KV_PG_DB sslmode=verify-full sslrootcert=$C/ca.crt" \
    "select ssl from pg_stat_ssl where pid=pg_backend_pid()"
  kill "$tp" 2>/dev/null || true; wait "$tp" 2>/dev/null || true
  [ "$fails" = 0 ] || { echo "services: $fails check(s) failed" >&2; exit 1; }
  ;;
*) echo "usage: $0 start|stop|check DIR" >&2; exit 2 ;;
esac
