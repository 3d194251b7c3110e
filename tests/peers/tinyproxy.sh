#!/usr/bin/env bash
# tinyproxy.sh: the HTTP proxy of the web tests, on 127.0.0.1 only, with Basic authorisation.
#   tinyproxy.sh start DIR PORT [USER PASS [OWNER]]   config, log and pid in DIR; returns once it
#                                                     answers; stops by itself once process OWNER
#                                                     (say, the test program) is gone
#   tinyproxy.sh stop DIR                             SIGTERM to its process group, bounded wait
# Without USER no credentials are asked for. The proxy runs in its own process group.
# Note: tinyproxy 1.11 answers wrong credentials with 401, missing ones with 407.
set -u

start() {
  local dir=$1 port=$2 user=${3:-} pass=${4:-} owner=${5:-} i
  command -v tinyproxy >/dev/null 2>&1 || "$(dirname "$0")/../../scripts/deps" test >&2
  mkdir -p "$dir"
  if { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
    exec 3>&-; echo "port $port already in use" >&2; return 1
  fi
  {
    echo "Listen 127.0.0.1"
    echo "Port $port"
    echo "Timeout 60"
    echo "MaxClients 50"
    echo "LogLevel Info"
    echo "Allow 127.0.0.1"
    [ -f /usr/share/tinyproxy/default.html ] && echo 'DefaultErrorFile "/usr/share/tinyproxy/default.html"'
    [ -n "$user" ] && echo "BasicAuth $user $pass"
  } >"$dir/tinyproxy.conf"
  set -m
  tinyproxy -d -c "$dir/tinyproxy.conf" >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  if [ -n "$owner" ]; then
    local proxy; proxy=$(cat "$dir/pid")
    ( while kill -0 "$owner" 2>/dev/null && kill -0 "$proxy" 2>/dev/null; do sleep 1; done
      kill -TERM -- "-$proxy" 2>/dev/null ) >/dev/null 2>&1 </dev/null &
    echo $! >"$dir/watch.pid"
  fi
  set +m
  for i in $(seq 1 100); do                      # max ~5 s: any HTTP answer means it serves
    kill -0 "$(cat "$dir/pid")" 2>/dev/null || { echo "tinyproxy exited, see $dir/log" >&2; return 1; }
    [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 1 -x "http://127.0.0.1:$port" http://127.0.0.1:9/)" != 000 ] \
      && return 0
    sleep 0.05
  done
  echo "tinyproxy did not answer on port $port" >&2
  return 1
}

stop() {
  local f="$1/pid" pid i
  [ -f "$1/watch.pid" ] && kill -TERM -- "-$(cat "$1/watch.pid")" 2>/dev/null
  rm -f "$1/watch.pid"
  [ -f "$f" ] || return 0
  pid=$(cat "$f")
  kill -TERM -- "-$pid" 2>/dev/null
  for i in $(seq 1 100); do                      # max ~5 s, zombies count as gone
    ps -e -o pgid=,stat= | awk -v g="$pid" '$1==g && $2 !~ /^Z/ {f=1} END {exit !f}' || break
    sleep 0.05
  done
  rm -f "$f"
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) stop "$2" ;;
  *) echo "usage: tinyproxy.sh start DIR PORT [USER PASS] | stop DIR" >&2; exit 2 ;;
esac
