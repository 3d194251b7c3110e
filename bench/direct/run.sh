#!/usr/bin/env bash
# run.sh: one Direct fetch of a 10 MB report (4 KB blocks) from zelp-server over loopback, by a
# plain client and by our side: the plug-in's Direct connection in one process with the plain
# client, then zelp with the plug-in against the plain client as processes (not a timed test).
# Builds the release variant's zelp-server, the benchmarks, zelp and the plug-in first.
# Usage: bench/direct/run.sh [ROUNDS]      (default 7, at least 5; one warm-up round is discarded)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
rounds=${1:-7}
bin="$top/build/release/bin"

cmake -S "$top" -B "$top/build/release" -G Ninja -DSANITIZE= >/dev/null
targets=(zelp-server direct_bench)
ours=0
# Our side needs the plug-in's Direct transport; without it only the plain client runs.
if [ -d "$top/plugin/direct" ]; then
  targets+=(zelp Postrider direct_bench_inproc)
  ours=1
fi
cmake --build "$top/build/release" --target "${targets[@]}" -j 2 >/dev/null

work=$(mktemp -d /tmp/directbench.XXXXXX)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/zelp-server" make-demo "$work/games" --game Bench --turns 1 --race North --password secret \
  --size $((10 * 1024 * 1024)) >/dev/null
# The server reads commands from a pipe that stays open while the benchmark runs.
mkfifo "$work/in"
"$bin/zelp-server" --games "$work/games" --port 0 --directory-port 0 <"$work/in" >"$work/out" 2>"$work/log" &
server_pid=$!
exec 3>"$work/in"
for _ in $(seq 100); do grep -q '^listening' "$work/out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^listening direct=\([0-9]*\) .*/\1/p' "$work/out")
[ -n "$port" ] || { echo "run.sh: zelp-server did not start: $(cat "$work/log")" >&2; exit 1; }

args=(--port "$port" --game Bench --race North --password secret --turn 0
      --expect "$work/games/Bench/reports/0/North" --rounds "$rounds")
if [ "$ours" = 1 ]; then
  echo "== in one process: the plain client and the plug-in's Direct connection"
  "$bin/direct_bench_inproc" "${args[@]}"
fi
echo "== as processes, start-up included: the plain client and zelp run --check"
echo "   (zelp's check logs in after the Direct check's quiet time of 2 s, which counts here)"

if [ "$ours" = 1 ]; then
  home="$work/home"
  # zelp's exact notification lines ("archived PATH") are behind --porcelain where zelp has it.
  zelp=("$bin/zelp")
  "$bin/zelp" --porcelain --help >/dev/null 2>&1 && zelp+=(--porcelain)
  # A fresh home for every run, made untimed, so every timed run fetches the report anew.
  args+=(--ours-prepare "rm -rf '$home' && ${zelp[*]} --home '$home' game set Bench TRNMode=2 Direct=127.0.0.1 PortDirect=$port Race=North Password=secret Reports='$work/reports' >/dev/null 2>&1 && rm -rf '$work/reports' && mkdir '$work/reports'"
         --ours "exec ${zelp[*]} --home '$home' run --check")
  # A zelp that keeps no archive names the report only while the plug-in hands it over.
  "$bin/zelp" run --help 2>&1 | grep -q 'archived PATH' || args+=(--ours-done "query report-turn ")
fi
"$bin/direct_bench" "${args[@]}"
echo "quit" >&3
