"""The tests' own game web interface: list pages, message pages and the order form, scripted.

Start:  /usr/bin/python3 game_web_server.py ROOT
        binds 127.0.0.1 on a free port and writes it to ROOT/port (atomically) once it serves;
        ends by itself when the program that started it is gone.

GET or POST /NAME?anything answers from files in ROOT/pages (the query is ignored):
  NAME            the body (bytes as stored), status 200
  NAME.json       optional; changes how the answer goes out (all keys optional):
                    status        HTTP status (default 200; 404 when neither file exists)
                    location      sends this Location header (with status 302 unless given)
                    delay         seconds to wait before answering
                    body          the body as text (latin-1), instead of the NAME file
                    repeat        {"head": str, "line": str, "count": n, "tail": str}: the body is
                                  head, line n times, tail; sent in chunks as it is made
                    chunk, chunk_delay   send the body chunked, chunk bytes at a time
                    stall_after, stall   send that many body bytes, then wait stall seconds
                    short_by      announce a Content-Length this many bytes longer, then close
A POST to a NAME that has no files answers like the game's form: 200 and <h1>ok</h1> when the
body is a form with an "order" field, else 400 and <h1>error</h1>.

Every request is recorded, before it is answered, as ROOT/requests/NNNNNN.req:
  "METHOD TARGET VERSION\n", then each header "Name: value\n", then "\n", then the body bytes.
"""
import http.server
import itertools
import json
import os
import socketserver
import sys
import threading
import time
import urllib.parse

ROOT = sys.argv[1]
PAGES = os.path.join(ROOT, "pages")
REQUESTS = os.path.join(ROOT, "requests")
counter = itertools.count(1)
counter_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def record(self, body):
        with counter_lock:
            number = next(counter)
        text = "%s %s %s\n" % (self.command, self.path, self.request_version)
        for name, value in self.headers.items():
            text += "%s: %s\n" % (name, value)
        data = text.encode("latin-1", "replace") + b"\n" + body
        path = os.path.join(REQUESTS, "%06d" % number)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.rename(path + ".tmp", path + ".req")

    def page(self):
        name = urllib.parse.urlsplit(self.path).path.lstrip("/")
        if not name or "/" in name or name.startswith("."):
            return None, {}
        behaviour = {}
        spec_path = os.path.join(PAGES, name + ".json")
        if os.path.exists(spec_path):
            with open(spec_path) as f:
                behaviour = json.load(f)
        body_path = os.path.join(PAGES, name)
        body = None
        if "body" in behaviour:
            body = behaviour["body"].encode("latin-1")
        elif os.path.exists(body_path):
            with open(body_path, "rb") as f:
                body = f.read()
        if body is None and not behaviour:
            return None, {}
        return body if body is not None else b"", behaviour

    def answer(self, status, body, behaviour):
        time.sleep(behaviour.get("delay", 0))
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        if "location" in behaviour:
            self.send_header("Location", behaviour["location"])
        repeat = behaviour.get("repeat")
        chunk = behaviour.get("chunk", 0)
        if repeat is not None or chunk:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.send_chunked(body, repeat, chunk or 65536, behaviour.get("chunk_delay", 0))
            return
        if "short_by" in behaviour:
            self.send_header("Content-Length", str(len(body) + behaviour["short_by"]))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True
            return
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        stall_after = behaviour.get("stall_after")
        if stall_after is not None:
            self.wfile.write(body[:stall_after])
            self.wfile.flush()
            time.sleep(behaviour.get("stall", 0))
            body = body[stall_after:]
        self.wfile.write(body)

    def send_chunked(self, body, repeat, size, pause):
        def pieces():
            if repeat is None:
                yield body
                return
            yield repeat.get("head", "").encode("latin-1")
            line = repeat["line"].encode("latin-1")
            block = line * max(1, size // max(1, len(line)))
            per_block = len(block) // len(line)
            left = repeat["count"]
            while left > 0:
                n = min(left, per_block)
                yield block if n == per_block else line * n
                left -= n
            yield repeat.get("tail", "").encode("latin-1")

        try:
            for piece in pieces():
                for i in range(0, len(piece), size):
                    part = piece[i:i + size]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                    if pause:
                        self.wfile.flush()
                        time.sleep(pause)
            self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def do_GET(self):
        self.record(b"")
        body, behaviour = self.page()
        if body is None:
            self.answer(404, b"<html><body><h1>Not found</h1></body></html>\n", {})
        else:
            self.answer(behaviour.get("status", 302 if "location" in behaviour else 200), body, behaviour)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(length)
        self.record(data)
        body, behaviour = self.page()
        if body is not None:
            self.answer(behaviour.get("status", 200), body, behaviour)
            return
        fields = urllib.parse.parse_qs(data.decode("latin-1"), keep_blank_values=True)
        ok = "order" in fields
        page = b"<html><head><title>result</title></head><body><h1>%s</h1></body></html>\n" % (
            b"ok" if ok else b"error")
        self.answer(200 if ok else 400, page, {})


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def watch_parent(parent):
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


if __name__ == "__main__":
    threading.Thread(target=watch_parent, args=(os.getppid(),), daemon=True).start()
    os.makedirs(PAGES, exist_ok=True)
    os.makedirs(REQUESTS, exist_ok=True)
    server = Server(("127.0.0.1", 0), Handler)
    with open(os.path.join(ROOT, "port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(os.path.join(ROOT, "port.tmp"), os.path.join(ROOT, "port"))
    server.serve_forever()
