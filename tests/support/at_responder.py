#!/usr/bin/env python3
"""A small AT modem for the tests: it talks on its standard input and output (socat connects them
to one side of a pseudo-terminal pair) and answers like a Hayes-compatible modem with verbal
results:

  AT, ATZ, AT&F, the init string and any other command   OK
  ATD[T|P]number (also after other commands: ATM1L2DT5)  CONNECT speed, BUSY or NO CARRIER, as told
  +++ (with a guard time of silence before and after)     OK, back in command mode
  ATH                                                     OK
  ATE0 / ATE1                                             echo off / on (on at start)

Online (after CONNECT) every byte is echoed back, so data pass both ways. With --silent it never
answers anything. --log FILE records every command line and every online byte count, one per line.
"""
import argparse
import os
import re
import select
import sys
import time

GUARD = 0.5

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dial", default="connect", choices=["connect", "busy", "no-carrier", "no-answer"])
    parser.add_argument("--speed", default="57600")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--log")
    args = parser.parse_args()

    log = open(args.log, "a", buffering=1) if args.log else None
    def record(text):
        if log:
            log.write(text + "\n")

    out = sys.stdout.fileno()
    inp = sys.stdin.fileno()
    def send(data):
        while data:
            data = data[os.write(out, data):]
    def result(text):
        send(b"\r\n" + text.encode() + b"\r\n")

    echo = True
    online = False
    line = b""
    last = time.monotonic()
    plus = 0              # '+' bytes seen after a guard time of silence
    while True:
        timeout = GUARD if online and plus == 3 else None
        ready, _, _ = select.select([inp], [], [], timeout)
        now = time.monotonic()
        if not ready:
            # The escape was followed by silence: back to command mode.
            online = False
            plus = 0
            record("+++")
            result("OK")
            continue
        data = os.read(inp, 1024)
        if not data:
            return
        if args.silent:
            continue
        if online:
            for byte in data:
                if byte == ord("+") and (plus > 0 or now - last >= GUARD) and plus < 3:
                    plus += 1
                else:
                    plus = 0
            last = now
            if plus == 0:
                record("data %d" % len(data))
                send(data)
            continue
        last = now
        if echo:
            send(data)
        for byte in data:
            if byte == 10:
                continue
            if byte != 13:
                line += bytes([byte])
                continue
            command = line.decode("latin-1").strip()
            line = b""
            if not command:
                continue
            record(command)
            upper = command.upper()
            if not upper.startswith("AT"):
                result("ERROR")
                continue
            if "E0" in upper:
                echo = False
            elif "E1" in upper:
                echo = True
            dial = re.search(r"D([TP]?)([0-9*#,W@!]+)", upper[2:])
            if dial:
                record("dial %s %s" % (dial.group(1) or "T", dial.group(2)))
                if args.dial == "connect":
                    result("CONNECT " + args.speed)
                    online = True
                    last = time.monotonic()
                else:
                    result(args.dial.upper().replace("-", " "))
                continue
            result("OK")

if __name__ == "__main__":
    main()
