#!/usr/bin/env bash
# usage: maria.sh start DIR PORT [CERTDIR]   |   maria.sh stop DIR
# Throw-away MariaDB 10.11 on 127.0.0.1:PORT, socket DIR/mysqld.sock; mariadbd drops to the 'mysql' user itself.
# Users: korvanta (all privileges), tlsuser (REQUIRE SSL), certuser (REQUIRE SUBJECT '/CN=certuser', no password);
# root only over the socket. Passwords are random per start; DIR/env.sh gets the KV_MARIA_* variables.
# KV_FIXTURES (a folder with chinook/Chinook_MySql.sql) loads the `Chinook` database.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
trap 'echo "$(basename "$0"): failed (exit $?) at line $LINENO: $BASH_COMMAND" >&2' ERR
cmd=$1 d=$2
my() { mariadb --no-defaults --socket="$d/mysqld.sock" -uroot "$@"; }
case $cmd in
start)
  port=$3 certs=${4:-}
  pw=$(random_pw) tlspw=$(random_pw)
  # its own tmpdir: temporary-table files under a shared /tmp can be removed by another tool's cleanup
  mkdir -p "$d/tmp"; chown mysql:mysql "$d" "$d/tmp"; chmod 750 "$d" "$d/tmp"
  mariadb-install-db --no-defaults --datadir="$d/data" --user=mysql --skip-test-db \
      --auth-root-authentication-method=socket >"$d/install.log" 2>&1
  tls=()
  if [ -n "$certs" ]; then
    install -o mysql -g mysql -m 600 "$certs/server.key" "$d/server.key"
    install -o mysql -g mysql -m 644 "$certs/server.crt" "$d/server.crt"
    install -o mysql -g mysql -m 644 "$certs/ca.crt" "$d/ca.crt"
    tls=(--ssl-ca="$d/ca.crt" --ssl-cert="$d/server.crt" --ssl-key="$d/server.key")
  fi
  # --no-defaults keeps Debian's my.cnf out, so say utf8mb4 here (the built-in default is latin1)
  setsid mariadbd --no-defaults --datadir="$d/data" --user=mysql --bind-address=127.0.0.1 --port="$port" \
      --socket="$d/mysqld.sock" --pid-file="$d/mysqld.pid" --tmpdir="$d/tmp" --log-error="$d/error.log" --skip-name-resolve \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
      --innodb-buffer-pool-size=64M --innodb-log-file-size=16M --innodb-flush-log-at-trx-commit=0 \
      --max-connections=300 "${tls[@]}" </dev/null >/dev/null 2>&1 &
  srv=$!
  up=
  for i in $(seq 300); do
    if mariadb-admin --no-defaults --socket="$d/mysqld.sock" -uroot ping >/dev/null 2>&1; then up=1; break; fi
    kill -0 "$srv" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$up" ]; then
    echo "maria.sh: server did not come up, see $d/error.log" >&2; tail -5 "$d/error.log" >&2 || true
    kill "$srv" 2>/dev/null || true
    exit 1
  fi
  echo "$srv" >"$d/mysqld.pid.start"
  my <<SQL
CREATE USER 'korvanta'@'%' IDENTIFIED BY '$pw';
GRANT ALL PRIVILEGES ON *.* TO 'korvanta'@'%' WITH GRANT OPTION;
CREATE USER 'tlsuser'@'%' IDENTIFIED BY '$tlspw' REQUIRE SSL;
CREATE USER 'certuser'@'%' REQUIRE SUBJECT '/CN=certuser';
CREATE DATABASE testdb;
SQL
  chinook=
  if [ -n "${KV_FIXTURES:-}" ] && [ -f "$KV_FIXTURES/chinook/Chinook_MySql.sql" ]; then
    my <"$KV_FIXTURES/chinook/Chinook_MySql.sql" >"$d/chinook.log" 2>&1 \
      || { echo "maria.sh: loading Chinook failed, see $d/chinook.log" >&2; tail -5 "$d/chinook.log" >&2; exit 1; }
    chinook=Chinook
  fi
  {
    echo "export KV_MARIA_HOST=127.0.0.1"
    echo "export KV_MARIA_PORT=$port"
    echo "export KV_MARIA_USER=korvanta"
    echo "export KV_MARIA_PASSWORD=$pw"
    echo "export KV_MARIA_DB=testdb"
    echo "export KV_MARIA_CHINOOK_DB=$chinook"
    echo "export KV_MARIA_TLS_USER=tlsuser"
    echo "export KV_MARIA_TLS_PASSWORD=$tlspw"
    echo "export KV_MARIA_CERT_USER=certuser"
  } >"$d/env.sh"
  ;;
stop)
  # the pid file appears once the server runs; the pid we started is kept too in case it never did
  kill_pidfile "$d/mysqld.pid"
  kill_pidfile "$d/mysqld.pid.start"
  rm -rf "$d"
  ;;
*) echo "usage: $0 start DIR PORT [CERTDIR] | stop DIR" >&2; exit 2 ;;
esac
