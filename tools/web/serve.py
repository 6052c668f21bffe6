#!/usr/bin/env python3
"""Serves a folder over HTTP on 127.0.0.1 only, with the WebAssembly type the browser wants.

usage: serve.py FOLDER [PORT]   (port 0 picks a free one; the address is printed)
The tests import serve() to run the same server in a thread.
"""
import functools
import http.server
import sys
import threading


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".webmanifest": "application/manifest+json"}
    missing = frozenset()  # paths answered with 404 although the file exists (tests)

    def do_GET(self):
        if self.path.split("?")[0] in self.missing:
            self.send_error(404)
            return
        super().do_GET()

    def log_message(self, format, *args):
        pass


def serve(folder, port=0, missing=()):
    """Starts the server in a thread; returns (server, base URL)."""
    handler = type("FolderHandler", (Handler,), {"missing": frozenset(missing)})
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port),
                                             functools.partial(handler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/" % server.server_address[1]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    server, url = serve(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 8000)
    print("Serving %s at %s (Ctrl+C stops)" % (sys.argv[1], url), flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        server.shutdown()


if __name__ == "__main__":
    main()
