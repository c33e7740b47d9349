# Helpers shared by the test-server scripts (sourced, not run).

# Wait until PID has exited. It is not our child, so `wait` cannot be used; a zombie counts as gone.
# Gives up after about 15 s and then sends SIGKILL, so a stop never leaves a server behind.
waitgone() {
  local pid=$1 n=0
  while [ -e "/proc/$pid" ] && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ]; do
    n=$((n + 1))
    if [ $n -ge 300 ]; then kill -KILL "$pid" 2>/dev/null || true; return 0; fi
    sleep 0.05
  done
}

# Kill the process whose id is in FILE (if any) and wait for it.
kill_pidfile() {
  local f=$1 pid
  [ -s "$f" ] || return 0
  pid=$(cat "$f")
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  waitgone "$pid"
}

# port_free PORT -> 0 when nothing listens on PORT over TCP (any address).
port_free() {
  [ -z "$(ss -Htln "sport = :$1" 2>/dev/null)" ]
}

# pick_port LOCKDIR -> prints a TCP port nothing listens on. Chosen below the kernel's ephemeral range so
# outgoing connections cannot hold it; ports handed out under LOCKDIR are remembered so parallel starts
# never pick the same one.
pick_port() {
  local dir=$1 lo hi p i
  read -r lo hi </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || lo=32768
  hi=$((lo - 1)); lo=20000
  [ $hi -gt $lo ] || { lo=40000; hi=60000; }
  (
    flock 9
    for i in $(seq 200); do
      p=$((lo + RANDOM % (hi - lo)))
      grep -qx "$p" "$dir/.ports" 2>/dev/null && continue
      port_free "$p" || continue
      echo "$p" >>"$dir/.ports"
      echo "$p"
      exit 0
    done
    echo "no free port found" >&2
    exit 1
  ) 9>>"$dir/.portlock"
}

# A random password made of letters and digits (easy to put in URLs and connection strings).
random_pw() { openssl rand -hex 12; }
