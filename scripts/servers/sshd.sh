#!/usr/bin/env bash
# usage: sshd.sh start DIR PORT   |   sshd.sh stop DIR
# Throw-away OpenSSH server on 127.0.0.1:PORT with its own test user 'kvtest<PORT>' (made here, removed on
# stop, so parallel instances never share an account). Client keys in DIR: id_plain (ed25519, no passphrase),
# id_phrase (ed25519 with passphrase), id_rsa_pem (RSA, classic PEM, same passphrase; libssh2 1.10 signs it
# with SHA-1, which this server refuses). Passwords are random per start; DIR/env.sh gets the KV_SSH_* variables.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
trap 'echo "$(basename "$0"): failed (exit $?) at line $LINENO: $BASH_COMMAND" >&2' ERR
cmd=$1 d=$2
case $cmd in
start)
  port=$3 user=kvtest$3
  pw=$(random_pw) phrase=$(random_pw)
  mkdir -p "$d/keys"; chmod 755 "$d"
  # useradd fails at once when another useradd holds the passwd lock: try again
  for i in $(seq 50); do
    id "$user" >/dev/null 2>&1 && break
    useradd --no-create-home --home-dir /nonexistent --shell /bin/sh "$user" 2>/dev/null && break
    sleep 0.1
  done
  id "$user" >/dev/null
  echo "$user" >"$d/user"
  for i in $(seq 50); do echo "$user:$pw" | chpasswd 2>/dev/null && break; sleep 0.1; done
  ssh-keygen -q -t ed25519 -N '' -f "$d/hostkey" &
  ssh-keygen -q -t ed25519 -N '' -C plain -f "$d/id_plain" &
  ssh-keygen -q -t ed25519 -N "$phrase" -C phrase -f "$d/id_phrase" &
  ssh-keygen -q -t rsa -b 2048 -m PEM -N "$phrase" -C rsapem -f "$d/id_rsa_pem" &
  wait
  cat "$d"/id_plain.pub "$d"/id_phrase.pub "$d"/id_rsa_pem.pub >"$d/keys/$user"
  chmod 644 "$d/keys/$user"
  cat >"$d/sshd_config" <<CONF
ListenAddress 127.0.0.1:$port
HostKey $d/hostkey
PidFile $d/sshd.pid
AuthorizedKeysFile $d/keys/%u
StrictModes no
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin no
AllowUsers $user
AllowTcpForwarding yes
AllowAgentForwarding yes
PermitOpen any
X11Forwarding no
MaxStartups 100:30:200
MaxSessions 50
LogLevel VERBOSE
CONF
  mkdir -p /run/sshd     # privilege-separation dir; missing on a fresh boot
  sshd=$(command -v sshd || echo /usr/sbin/sshd)   # sshd must be started by its absolute path
  "$sshd" -t -f "$d/sshd_config"
  "$sshd" -f "$d/sshd_config" -E "$d/sshd.log"     # forks to the background once it listens
  for i in $(seq 100); do [ -s "$d/sshd.pid" ] && break; sleep 0.05; done
  if [ ! -s "$d/sshd.pid" ]; then
    echo "sshd.sh: server did not come up, see $d/sshd.log" >&2; tail -5 "$d/sshd.log" >&2 || true
    exit 1
  fi
  hk=$(cut -d' ' -f1,2 "$d/hostkey.pub")
  printf '[127.0.0.1]:%s %s\n[localhost]:%s %s\n' "$port" "$hk" "$port" "$hk" >"$d/known_hosts"
  {
    echo "export KV_SSH_HOST=127.0.0.1"
    echo "export KV_SSH_PORT=$port"
    echo "export KV_SSH_USER=$user"
    echo "export KV_SSH_PASSWORD=$pw"
    echo "export KV_SSH_KEY=$d/id_plain"
    echo "export KV_SSH_KEY_PHRASE=$d/id_phrase"
    echo "export KV_SSH_PASSPHRASE=$phrase"
    echo "export KV_SSH_KEY_RSA=$d/id_rsa_pem"
    echo "export KV_SSH_KNOWN_HOSTS=$d/known_hosts"
  } >"$d/env.sh"
  ;;
stop)
  if [ -s "$d/sshd.pid" ]; then
    pid=$(cat "$d/sshd.pid")
    # per-connection children (sessions, tunnels) outlive the listener: end them first
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill_pidfile "$d/sshd.pid"
  fi
  if [ -s "$d/user" ]; then
    user=$(cat "$d/user")
    for i in $(seq 50); do
      id "$user" >/dev/null 2>&1 || break
      userdel -f "$user" 2>/dev/null && break
      sleep 0.1
    done
  fi
  rm -rf "$d"
  ;;
*) echo "usage: $0 start DIR PORT | stop DIR" >&2; exit 2 ;;
esac
