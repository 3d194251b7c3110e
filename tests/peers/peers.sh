# peers.sh - start/stop the real mail servers of the tests on loopback.   Usage (bash):
#   export WORK=/abs/scratch/dir ; . ./peers.sh ; start_pop3 11110 ; ... ; stop_pop3
# Each start_* spawns the server in its own process group, writes $WORK/<name>/pid, and returns
# only when the server answers (bounded wait, non-zero return on failure; see $WORK/<name>/log).
# stop_peer NAME sends SIGTERM to that process group only, then waits (bounded) until it is gone.

PY=/usr/bin/python3    # Debian's python: the one that sees python3-aiosmtpd
PEERS_DIR=${PEERS_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)}   # holds smtp_store.py

_peer_spawn() {        # NAME CMD... : background, own process group (pgid == pid)
  local dir="$WORK/$1"; shift
  local had_m=; case $- in *m*) had_m=1;; esac
  set -m
  "$@" >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  [ -n "$had_m" ] || set +m
}

_port_free() {         # PORT : fail (and say so) if something already listens there
  if { exec 3<>"/dev/tcp/127.0.0.1/$1"; } 2>/dev/null; then
    exec 3>&-; echo "port $1 already in use" >&2; return 1
  fi
}

_alive() {             # NAME : the process we spawned is still running (not someone else's server)
  kill -0 "$(cat "$WORK/$1/pid")" 2>/dev/null || { echo "$1 exited, see $WORK/$1/log" >&2; return 1; }
}

_wait_greeting() {     # PORT PREFIX : until the server's first line starts with PREFIX (max ~5 s)
  local i line
  for i in $(seq 1 100); do
    if { exec 3<>"/dev/tcp/127.0.0.1/$1"; } 2>/dev/null; then
      if read -t 2 -r line <&3 && [ "${line#"$2"}" != "$line" ]; then exec 3>&-; return 0; fi
      exec 3>&-
    fi
    sleep 0.05
  done
  return 1
}

_wait_http() {         # URL [extra curl args] : until any HTTP status comes back (max ~5 s)
  local url=$1 i; shift
  for i in $(seq 1 100); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 1 "$@" "$url")" != 000 ] && return 0
    sleep 0.05
  done
  return 1
}

stop_peer() {          # NAME
  local f="$WORK/$1/pid" pid i
  [ -f "$f" ] || return 0
  pid=$(cat "$f")
  kill -TERM -- "-$pid" 2>/dev/null
  for i in $(seq 1 100); do                      # max ~5 s, zombies count as gone
    ps -e -o pgid=,stat= | awk -v g="$pid" '$1==g && $2 !~ /^Z/ {f=1} END {exit !f}' || break
    sleep 0.05
  done
  wait "$pid" 2>/dev/null
  rm -f "$f"
}

# ---------- POP3: dovecot, Maildir, passwd-file, plaintext USER/PASS, no TLS ----------
start_pop3() {         # PORT  (user "player", password "secret"; add more with pop3_add_user)
  local port=${1:-11110} d="$WORK/pop3" run muser=nobody mgroup=nogroup
  _port_free "$port" || return 1
  rm -rf "$d"; mkdir -p "$d/state" "$d/mail"
  [ "$(id -u)" = 0 ] || { muser=$(id -un); mgroup=$(id -gn); }
  run=$(mktemp -d /tmp/dovecot.XXXXXX)           # sockets live here: keep the path short
  echo "$run" >"$d/rundir"
  cat >"$d/dovecot.conf" <<EOF
protocols = pop3
listen = 127.0.0.1
base_dir = $run
state_dir = $d/state
log_path = $d/dovecot.log
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
mail_location = maildir:$d/mail/%u
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $d/users
}
userdb {
  driver = static
  args = uid=$muser gid=$mgroup home=$d/mail/%u
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $port
  }
}
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
protocol pop3 {
  pop3_uidl_format = %08Xu%08Xv
}
EOF
  : >"$d/users"; pop3_add_user player secret
  chown "$muser:$mgroup" "$d/mail"
  echo "$muser:$mgroup" >"$d/mailowner"
  _peer_spawn pop3 dovecot -F -c "$d/dovecot.conf"
  _wait_greeting "$port" "+OK" && _alive pop3
}

pop3_add_user() {      # USER PASSWORD : takes effect at once (passwd-file is re-read)
  local d="$WORK/pop3"
  printf '%s:{PLAIN}%s\n' "$1" "$2" >>"$d/users"
  mkdir -p "$d/mail/$1/new" "$d/mail/$1/cur" "$d/mail/$1/tmp"
  chown -R "$(cat "$d/mailowner" 2>/dev/null || echo nobody:nogroup)" "$d/mail/$1"
}

pop3_add_message() {   # USER FILE : deliver FILE (LF line ends) into USER's Maildir new/
  local m="$WORK/pop3/mail/$1" n
  n="$(date +%s).$$_$RANDOM$RANDOM.fixture"
  cp "$2" "$m/tmp/$n" && mv "$m/tmp/$n" "$m/new/$n"
}

pop3_clear() {         # USER : empty the mailbox and forget UIDLs (dovecot may stay up)
  local d="$WORK/pop3"
  rm -rf "$d/mail/$1"
  mkdir -p "$d/mail/$1/new" "$d/mail/$1/cur" "$d/mail/$1/tmp"
  chown -R "$(cat "$d/mailowner")" "$d/mail/$1"
}

stop_pop3() { stop_peer pop3; rm -rf "$(cat "$WORK/pop3/rundir" 2>/dev/null)"; }

# ---------- SMTP: aiosmtpd storing each message as a file ----------
start_smtp() {         # PORT [USER:PASS]  -> messages in $WORK/smtp/out/NNNNNN.eml (+ .json envelope)
  local port=${1:-12525} d="$WORK/smtp"
  _port_free "$port" || return 1
  rm -rf "$d"; mkdir -p "$d/out"
  _peer_spawn smtp "$PY" "$PEERS_DIR/smtp_store.py" 127.0.0.1 "$port" "$d/out" ${2:+"$2"}
  _wait_greeting "$port" "220" && _alive smtp
}
