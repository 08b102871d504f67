#!/usr/bin/env python3
"""A scripted HTTP(S) panel for the probe's tests. Loopback only.

fake_panel.py SCRIPT LOG [--cert CERT --key KEY]

SCRIPT is a JSON object {"routes": {PATH: RESPONSE}}; RESPONSE holds
  status (int), reason (text, default "Scripted"), headers ({name: value} or [[name, value]]),
  body (text) or body_fill ([count, one-character text]) between the optional
  body_prefix and body_suffix,
  head_delay / body_delay (seconds before the head / before the body),
  no_length (true: no Content-Length, the body ends with the connection).
A path without a route answers 404. Every request head is appended to LOG as
one JSON line {"line": request line, "headers": [[name, value]...]}.
The chosen port is printed on the first line of standard output.
"""
import json
import socket
import socketserver
import ssl
import sys
import threading
import time


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            while self.serve_one():
                pass
        except (OSError, ssl.SSLError):
            pass

    def serve_one(self):
        line = self.rfile.readline(65536)
        if not line:
            return False
        headers = []
        while True:
            h = self.rfile.readline(65536)
            if h in (b"\r\n", b"\n", b""):
                break
            name, _, value = h.decode("latin-1").partition(":")
            headers.append([name.strip(), value.strip()])
        request_line = line.decode("latin-1").rstrip("\r\n")
        with self.server.log_lock:
            with open(self.server.log_path, "a") as log:
                log.write(json.dumps({"line": request_line, "headers": headers}) + "\n")
        parts = request_line.split(" ")
        path = parts[1] if len(parts) > 1 else "/"
        route = self.server.routes.get(path, {"status": 404, "reason": "Nope", "body": "missing"})
        time.sleep(route.get("head_delay", 0))
        if "body_fill" in route:
            count, char = route["body_fill"]
            body = route.get("body_prefix", "").encode() + char.encode() * count + route.get("body_suffix", "").encode()
        else:
            body = route.get("body", "").encode()
        head = "HTTP/1.1 %d %s\r\n" % (route.get("status", 200), route.get("reason", "Scripted"))
        headers_out = route.get("headers", [])
        for name, value in headers_out.items() if isinstance(headers_out, dict) else headers_out:
            head += "%s: %s\r\n" % (name, value)
        no_length = route.get("no_length", False)
        if no_length:
            head += "Connection: close\r\n"
        else:
            head += "Content-Length: %d\r\n" % len(body)
        head += "\r\n"
        self.wfile.write(head.encode("latin-1"))
        self.wfile.flush()
        time.sleep(route.get("body_delay", 0))
        self.wfile.write(body)
        self.wfile.flush()
        wants_close = any(n.lower() == "connection" and v.lower() == "close" for n, v in headers)
        return not (no_length or wants_close)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, routes, log_path, tls):
        self.routes = routes
        self.log_path = log_path
        self.log_lock = threading.Lock()
        self.tls = tls
        super().__init__(("127.0.0.1", 0), Handler)

    def get_request(self):
        conn, addr = super().get_request()
        if self.tls:
            conn.settimeout(10)
            try:
                conn = self.tls.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                conn.close()
                raise OSError("handshake failed")
            conn.settimeout(None)
        return conn, addr


def main():
    script_path, log_path = sys.argv[1], sys.argv[2]
    tls = None
    if "--cert" in sys.argv:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(sys.argv[sys.argv.index("--cert") + 1], sys.argv[sys.argv.index("--key") + 1])
    with open(script_path) as f:
        routes = json.load(f)["routes"]
    server = Server(routes, log_path, tls)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
