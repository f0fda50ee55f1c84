#!/usr/bin/env python3
"""Loopback HTTP fixture for the tests.

Binds 127.0.0.1 on a port the system picks and prints that port as its first
stdout line. Serves files from --root and canned routes from --routes (a JSON
array, re-read on every request so routes can change while it runs). Each
request is appended to --log as one JSON line. It never opens a connection.
With --cert and --key it speaks TLS; --connections counts the connections that
are open ("+" and "-" lines). A route of status 0 closes without an answer.
"""

import argparse
import base64
import json
import os
import ssl
import sys
import threading
import time
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

CHUNK = 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--routes")
    parser.add_argument("--log")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--connections")
    args = parser.parse_args()

    log_lock = threading.Lock()

    def load_routes():
        if not args.routes:
            return {}
        try:
            with open(args.routes, "rb") as f:
                return {r["path"]: r for r in json.load(f)}
        except (OSError, ValueError, KeyError, TypeError):
            return {}

    class Handler(SimpleHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def __init__(self, *a, **kw):
            super().__init__(*a, directory=args.root, **kw)

        def count(self, sign):
            if args.connections:
                with log_lock, open(args.connections, "a", encoding="utf-8") as f:
                    f.write(sign + "\n")

        def setup(self):
            super().setup()
            self.count("+")

        def finish(self):
            try:
                super().finish()
            finally:
                self.count("-")

        def log_message(self, fmt, *a):
            sys.stderr.write("%s\n" % (fmt % a))

        def record(self, body):
            if not args.log:
                return
            entry = {
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": base64.b64encode(body).decode("ascii"),
            }
            with log_lock, open(args.log, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

        def read_body(self):
            length = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(length) if length > 0 else b""

        def find_route(self):
            routes = load_routes()
            return routes.get(self.path) or routes.get(self.path.split("?", 1)[0])

        def answer(self, route, with_body):
            time.sleep(route.get("delayMs", 0) / 1000.0)
            body = base64.b64decode(route.get("body", ""))
            status = route.get("status", 200)
            if status == 0:
                self.close_connection = True
                return
            headers = route.get("headers", [])
            if route.get("redirect"):
                headers = headers + [["Location", route["redirect"]]]
            self.send_response(status)
            names = {name.lower() for name, _ in headers}
            for name, value in headers:
                self.send_header(name, value)
            if "content-length" not in names:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if not with_body:
                return
            pause = route.get("chunkDelayMs", 0) / 1000.0
            for start in range(0, len(body), CHUNK):
                self.wfile.write(body[start:start + CHUNK])
                if pause > 0:
                    self.wfile.flush()
                    time.sleep(pause)

        def handle_request(self, file_fallback):
            body = self.read_body()
            self.record(body)
            route = self.find_route()
            try:
                if route is not None:
                    self.answer(route, self.command != "HEAD")
                elif file_fallback is not None:
                    file_fallback()
                else:
                    self.send_error(404)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True

        def do_GET(self):
            self.handle_request(super().do_GET)

        def do_HEAD(self):
            self.handle_request(super().do_HEAD)

        def do_POST(self):
            self.handle_request(None)

        def do_PUT(self):
            self.handle_request(None)

        def do_DELETE(self):
            self.handle_request(None)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)

    # Leave when the test that started us is gone, even if it crashed.
    parent = os.getppid()

    def watch_parent():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()

    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
