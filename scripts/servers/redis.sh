#!/usr/bin/env bash
# usage: redis.sh start DIR PORT [CERTDIR TLSPORT]   |   redis.sh stop DIR
# Throw-away Redis 7 on 127.0.0.1:PORT (and TLS on TLSPORT; client certificates optional).
# The default user needs a password; 'acluser' is an ACL user. Passwords are random per start;
# DIR/env.sh gets the KV_REDIS_* variables.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
trap 'echo "$(basename "$0"): failed (exit $?) at line $LINENO: $BASH_COMMAND" >&2' ERR
cmd=$1 d=$2
case $cmd in
start)
  port=$3 certs=${4:-} tlsport=${5:-}
  pw=$(random_pw) aclpw=$(random_pw)
  mkdir -p "$d"; chmod 700 "$d"
  # passwords and the ACL line go in the config file (not on the command line: visible in ps, and
  # redis splits an ACL rule given there at its spaces)
  umask 077
  cat >"$d/redis.conf" <<CONF
bind 127.0.0.1
port $port
requirepass $pw
user acluser on >$aclpw ~* &* +@all
save ""
appendonly no
dir $d
pidfile $d/redis.pid
logfile $d/redis.log
daemonize yes
CONF
  if [ -n "$certs" ] && [ -n "$tlsport" ]; then
    cat >>"$d/redis.conf" <<CONF
tls-port $tlsport
tls-cert-file $certs/server.crt
tls-key-file $certs/server.key
tls-ca-cert-file $certs/ca.crt
tls-auth-clients optional
CONF
  fi
  redis-server "$d/redis.conf"
  up=
  for i in $(seq 100); do
    if REDISCLI_AUTH=$pw redis-cli -h 127.0.0.1 -p "$port" ping 2>/dev/null | grep -q PONG; then up=1; break; fi
    sleep 0.05
  done
  if [ -z "$up" ]; then
    echo "redis.sh: server did not come up, see $d/redis.log" >&2; tail -5 "$d/redis.log" >&2 || true
    kill_pidfile "$d/redis.pid"
    exit 1
  fi
  {
    echo "export KV_REDIS_HOST=127.0.0.1"
    echo "export KV_REDIS_PORT=$port"
    echo "export KV_REDIS_PASSWORD=$pw"
    echo "export KV_REDIS_ACL_USER=acluser"
    echo "export KV_REDIS_ACL_PASSWORD=$aclpw"
    echo "export KV_REDIS_TLS_PORT=$tlsport"
  } >"$d/env.sh"
  ;;
stop)
  kill_pidfile "$d/redis.pid"
  rm -rf "$d"
  ;;
*) echo "usage: $0 start DIR PORT [CERTDIR TLSPORT] | stop DIR" >&2; exit 2 ;;
esac
