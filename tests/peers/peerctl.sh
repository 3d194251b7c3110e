#!/usr/bin/env bash
# peerctl.sh COMMAND ARGS... : the real mail servers of the tests, on 127.0.0.1 only.
#   start-pop3 PORT [COUNT]  dovecot (user "player" and COUNT more, "box1".., all with password
#                            "secret"), mail in $WORK/pop3/mail/USER
#   start-smtp PORT          aiosmtpd, every accepted message in $WORK/smtp/out/NNNNNN.eml
#   stop pop3|smtp           SIGTERM to that server's process group, bounded wait
#   add-user USER PASSWORD   a further POP3 mailbox (dovecot reads its user list at most once a
#                            second, so a user added right after a log-in may wait that long)
#   clear USER               empties a mailbox (the server stays up)
# WORK must name an absolute scratch folder. Each server runs in its own process group. Missing
# server packages are installed first (scripts/deps test). With PEERS_OWNER_PID set, a watcher
# stops each server once that process is gone, so a test program that crashed leaves none behind.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${WORK:?WORK must name an absolute scratch folder}"
. "$here/peers.sh"

install_missing() { "$here/../../scripts/deps" test >&2; }

watch_owner() {        # NAME [FOLDER TO REMOVE] : stop NAME's server group once the owner is gone
  [ -n "${PEERS_OWNER_PID:-}" ] || return 0
  local pid owner=$PEERS_OWNER_PID extra=${2:-}
  pid=$(cat "$WORK/$1/pid")
  (
    while kill -0 "$owner" 2>/dev/null && kill -0 "$pid" 2>/dev/null; do sleep 1; done
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM -- "-$pid" 2>/dev/null
      [ -n "$extra" ] && sleep 1 && rm -rf "$extra"
    fi
  ) </dev/null >/dev/null 2>&1 &
}

case "${1:-}" in
  start-pop3)
    command -v dovecot >/dev/null 2>&1 || install_missing
    chmod 755 "$WORK"                      # dovecot's auth process must be able to enter it
    start_pop3 "$2" || exit 1
    watch_owner pop3 "$(cat "$WORK/pop3/rundir")"
    # Added before the first log-in, so the server's first reading of its user list has them all.
    for i in $(seq 1 "${3:-0}"); do pop3_add_user "box$i" secret; done ;;
  start-smtp)
    "$PY" -c 'import aiosmtpd' >/dev/null 2>&1 || install_missing
    start_smtp "$2" || exit 1
    watch_owner smtp ;;
  stop)
    if [ "$2" = pop3 ]; then stop_pop3; else stop_peer "$2"; fi ;;
  add-user)
    pop3_add_user "$2" "$3" ;;
  clear)
    pop3_clear "$2" ;;
  *)
    echo "usage: peerctl.sh start-pop3 PORT | start-smtp PORT | stop NAME | add-user USER PASS | clear USER" >&2
    exit 2 ;;
esac
