#!/usr/bin/env bash
# run.sh: the mail transport's benchmark against libcurl's POP3 (not a timed test).
# Starts a private dovecot on loopback, fills two mailboxes (one 5 MB uuencoded report; 1000
# messages), runs build/release/bin/mail_bench and stops the server.
# Usage: bench/mail/run.sh [ROUNDS]      (builds the release variant's mail_bench first, unless
#        MAIL_BENCH names another mail_bench binary to run, say a copy built from an older tree)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
rounds=${1:-9}

"$top/scripts/deps" test

program=${MAIL_BENCH:-}
if [ -z "$program" ]; then
  cmake -S "$top" -B "$top/build/release" -G Ninja -DSANITIZE= >/dev/null
  cmake --build "$top/build/release" --target mail_bench -j 2 >/dev/null
  program="$top/build/release/bin/mail_bench"
fi

export WORK=$(mktemp -d /tmp/mailbench.XXXXXX)
trap '"$top/tests/peers/peerctl.sh" stop pop3 || true; rm -rf "$WORK"' EXIT
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$top/tests/peers/peerctl.sh" start-pop3 "$port" 2

# Deterministic inputs: seeded random bytes for the report, seeded random text for the mailbox.
/usr/bin/python3 - "$WORK/pop3/mail" <<'PY'
import binascii, os, random, sys
rng = random.Random(7)   # the same data every run
mail = sys.argv[1]
def deliver(user, name, text):
    tmp = os.path.join(mail, user, "tmp", name)
    with open(tmp, "wb") as f:
        f.write(text)
    os.rename(tmp, os.path.join(mail, user, "new", name))
data = rng.randbytes(5 * 1024 * 1024)
lines = [b"From: server@galaxy.test", b"Subject: Galaxy turn 20 report for North",
         b"Message-ID: <bench-report@galaxy.test>", b"", b"Your report:", b"", b"begin 644 north20.dat"]
lines += [binascii.b2a_uu(data[i:i + 45], backtick=True).rstrip(b"\n") for i in range(0, len(data), 45)]
lines += [b"`", b"end", b""]
deliver("box1", "00000001.bench", b"\n".join(lines))
chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,-"
for i in range(1, 1001):
    head = ("From: gm@galaxy.test\nTo: north@galaxy.test\nSubject: Galaxy private message from Vega turn %d\n"
            "Message-ID: <b%d@galaxy.test>\n\n" % (i, i))
    body = "".join("".join(rng.choice(chars) for _ in range(72)) + "\n" for _ in range(28))
    deliver("box2", "%08d.bench" % i, (head + body).encode())
PY

"$program" "$port" box1 box2 "$WORK" "$rounds"
