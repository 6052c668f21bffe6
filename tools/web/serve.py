#!/usr/bin/env python3
"""Serves a folder over HTTP on 127.0.0.1 only, with the WebAssembly type the browser wants.

usage: serve.py [--fail-once PATH]... FOLDER [PORT]
  port 0 picks a free one; the address is printed.
  --fail-once PATH answers the first request for PATH (such as /tinvale.wasm) with
  503 Service Unavailable, as a server that fails during an update would.
The tests import serve() to run the same server in a thread; it also counts what it sent.
"""
import argparse
import functools
import http.server
import threading


class CountingWriter:
    """The response stream, counting the bytes sent per request path."""

    def __init__(self, stream, handler):
        self.stream = stream
        self.handler = handler

    def write(self, data):
        self.handler.count_sent(len(data))
        return self.stream.write(data)

    def __getattr__(self, name):
        return getattr(self.stream, name)


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".webmanifest": "application/manifest+json"}
    missing = frozenset()  # paths answered with 404 although the file exists (tests)
    stats = None           # the server's Stats

    def setup(self):
        super().setup()
        self.wfile = CountingWriter(self.wfile, self)

    def count_sent(self, n):
        path = getattr(self, "path", "")
        self.stats.add(path.split("?")[0], n)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path in self.missing:
            self.send_error(404)
            return
        if self.stats.take_failure(path):
            self.send_error(503)
            return
        super().do_GET()

    def send_response(self, code, message=None):
        self.stats.status(self.path.split("?")[0], code)
        super().send_response(code, message)

    def log_message(self, format, *args):
        pass


class Stats:
    """What the server sent: bytes per path (headers and bodies), the requests and their answers,
    and the paths still to fail once."""

    def __init__(self, fail_once=()):
        self.lock = threading.Lock()
        self.sent = {}
        self.answers = []  # (path, status) in order
        self.failures = set(fail_once)
        self.failed = []

    def add(self, path, n):
        with self.lock:
            self.sent[path] = self.sent.get(path, 0) + n

    def status(self, path, code):
        with self.lock:
            self.answers.append((path, code))

    def take_failure(self, path):
        with self.lock:
            if path not in self.failures:
                return False
            self.failures.discard(path)
            self.failed.append(path)
            return True

    def total(self):
        with self.lock:
            return sum(self.sent.values())

    def reset(self):
        with self.lock:
            self.sent.clear()
            self.answers.clear()


def serve(folder, port=0, missing=(), fail_once=()):
    """Starts the server in a thread; returns (server, base URL). server.stats counts what it sent."""
    stats = Stats(fail_once)
    handler = type("FolderHandler", (Handler,), {"missing": frozenset(missing), "stats": stats})
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port),
                                             functools.partial(handler, directory=folder))
    server.stats = stats
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/" % server.server_address[1]


def main():
    parser = argparse.ArgumentParser(usage="serve.py [--fail-once PATH]... FOLDER [PORT]")
    parser.add_argument("--fail-once", action="append", default=[], metavar="PATH")
    parser.add_argument("folder")
    parser.add_argument("port", nargs="?", type=int, default=8000)
    args = parser.parse_args()
    fail_once = ["/" + p.lstrip("/") for p in args.fail_once]
    server, url = serve(args.folder, args.port, fail_once=fail_once)
    print("Serving %s at %s (Ctrl+C stops)" % (args.folder, url), flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        server.shutdown()


if __name__ == "__main__":
    main()
