#!/usr/bin/env bash
# usage: pg.sh start DIR PORT [CERTDIR]   |   pg.sh stop DIR
# Throw-away PostgreSQL 15 on 127.0.0.1:PORT (TLS when CERTDIR is given, scram-sha-256 over TCP), run as the
# 'postgres' system user (initdb/postgres refuse root). DIR's parent must be enterable by that user.
# Roles: korvanta (LOGIN CREATEDB, owns testdb, chinook and pagila), postgres (superuser), certuser (client cert
# only). Passwords are random per start; DIR/env.sh gets the KV_PG_* variables. KV_FIXTURES (a folder with
# chinook/Chinook_PostgreSql.sql and pagila/pagila-schema.sql) loads the chinook and pagila databases.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
trap 'echo "$(basename "$0"): failed (exit $?) at line $LINENO: $BASH_COMMAND" >&2' ERR
BIN=$(pg_config --bindir)   # Debian: the version-specific bin dir (psql on PATH is only a wrapper)
cmd=$1 d=$2
case $cmd in
start)
  port=$3 certs=${4:-}
  pw=$(random_pw) superpw=$(random_pw)
  mkdir -p "$d"; chown postgres:postgres "$d"; chmod 700 "$d"
  runuser -u postgres -- "$BIN/initdb" -D "$d/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
      -E UTF8 --locale=C.UTF-8 --no-sync >"$d/initdb.log" 2>&1
  cat >"$d/data/pg_hba.conf" <<HBA
local   all       all                     trust
hostssl all       certuser  127.0.0.1/32  cert
hostssl all       certuser  ::1/128       cert
host    all       all       127.0.0.1/32  scram-sha-256
host    all       all       ::1/128       scram-sha-256
HBA
  ssl=off
  if [ -n "$certs" ]; then
    install -o postgres -g postgres -m 600 "$certs/server.key" "$d/data/server.key"
    install -o postgres -g postgres -m 644 "$certs/server.crt" "$d/data/server.crt"
    install -o postgres -g postgres -m 644 "$certs/ca.crt" "$d/data/ca.crt"
    ssl=on
  fi
  cat >>"$d/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$d'
ssl = $ssl
ssl_cert_file = 'server.crt'
ssl_key_file = 'server.key'
ssl_ca_file = 'ca.crt'
fsync = off
synchronous_commit = off
full_page_writes = off
password_encryption = scram-sha-256
max_connections = 200
CONF
  runuser -u postgres -- "$BIN/pg_ctl" -D "$d/data" -l "$d/server.log" -w -t 30 start >/dev/null
  "$BIN/psql" -h "$d" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q <<SQL
ALTER ROLE postgres PASSWORD '$superpw';
CREATE ROLE korvanta LOGIN CREATEDB PASSWORD '$pw';
CREATE ROLE certuser LOGIN;
CREATE DATABASE testdb OWNER korvanta;
SQL
  if [ -n "${KV_FIXTURES:-}" ] && [ -f "$KV_FIXTURES/chinook/Chinook_PostgreSql.sql" ]; then
    # as korvanta, so it owns the database and its tables
    "$BIN/psql" -h "$d" -p "$port" -U korvanta -d postgres -v ON_ERROR_STOP=1 -q \
        -f "$KV_FIXTURES/chinook/Chinook_PostgreSql.sql" >"$d/chinook.log" 2>&1 \
      || { echo "pg.sh: loading chinook failed, see $d/chinook.log" >&2; tail -5 "$d/chinook.log" >&2; exit 1; }
    chinook=chinook
  else
    chinook=
  fi
  if [ -n "${KV_FIXTURES:-}" ] && [ -f "$KV_FIXTURES/pagila/pagila-schema.sql" ]; then
    # the schema only (views, functions, triggers, sequences, an enum, a domain), owned by korvanta
    "$BIN/psql" -h "$d" -p "$port" -U korvanta -d postgres -v ON_ERROR_STOP=1 -q -c "CREATE DATABASE pagila" \
        >"$d/pagila.log" 2>&1 \
      && sed 's/OWNER TO postgres;/OWNER TO korvanta;/' "$KV_FIXTURES/pagila/pagila-schema.sql" \
        | "$BIN/psql" -h "$d" -p "$port" -U korvanta -d pagila -v ON_ERROR_STOP=1 -q >>"$d/pagila.log" 2>&1 \
      || { echo "pg.sh: loading pagila failed, see $d/pagila.log" >&2; tail -5 "$d/pagila.log" >&2; exit 1; }
    pagila=pagila
  else
    pagila=
  fi
  {
    echo "export KV_PG_HOST=127.0.0.1"
    echo "export KV_PG_PORT=$port"
    echo "export KV_PG_USER=korvanta"
    echo "export KV_PG_PASSWORD=$pw"
    echo "export KV_PG_DB=testdb"
    echo "export KV_PG_CHINOOK_DB=$chinook"
    echo "export KV_PG_PAGILA_DB=$pagila"
    echo "export KV_PG_SUPERUSER=postgres"
    echo "export KV_PG_SUPERPASSWORD=$superpw"
    echo "export KV_PG_CERT_USER=certuser"
  } >"$d/env.sh"
  ;;
stop)
  if [ -f "$d/data/postmaster.pid" ]; then
    runuser -u postgres -- "$BIN/pg_ctl" -D "$d/data" -m fast -w -t 30 stop >/dev/null 2>&1 \
      || { pid=$(head -1 "$d/data/postmaster.pid"); kill "$pid" 2>/dev/null && waitgone "$pid"; }
  fi
  rm -rf "$d"
  ;;
*) echo "usage: $0 start DIR PORT [CERTDIR] | stop DIR" >&2; exit 2 ;;
esac
