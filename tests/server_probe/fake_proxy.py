#!/usr/bin/env python3
"""A small forwarding proxy for the probe's tests. Loopback targets only.

fake_proxy.py LOG

Tunnels CONNECT host:port and forwards absolute-form requests
("GET http://127.0.0.1:port/path HTTP/1.1"). Every request line is appended
to LOG. The chosen port is printed on the first line of standard output.
"""
import select
import socket
import socketserver
import sys
import threading
import urllib.parse

LOOPBACK = ("127.0.0.1", "127.0.0.2", "localhost")


def relay(a, b):
    sockets = [a, b]
    while True:
        readable, _, _ = select.select(sockets, [], [], 30)
        if not readable:
            return
        for s in readable:
            data = s.recv(65536)
            if not data:
                return
            (b if s is a else a).sendall(data)


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline(65536).decode("latin-1").rstrip("\r\n")
        head = []
        while True:
            h = self.rfile.readline(65536)
            if h in (b"\r\n", b"\n", b""):
                break
            head.append(h)
        with self.server.log_lock:
            with open(self.server.log_path, "a") as log:
                log.write(line + "\n")
        method, target, _ = (line.split(" ") + ["", "", ""])[:3]
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            if host not in LOOPBACK:
                self.wfile.write(b"HTTP/1.1 403 Forbidden\r\n\r\n")
                return
            upstream = socket.create_connection((host, int(port)))
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            relay(self.connection, upstream)
            upstream.close()
            return
        url = urllib.parse.urlsplit(target)
        if url.hostname not in LOOPBACK:
            self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        upstream = socket.create_connection((url.hostname, url.port or 80))
        path = url.path + ("?" + url.query if url.query else "")
        request = "%s %s HTTP/1.1\r\n" % (method, path or "/")
        upstream.sendall(request.encode("latin-1") + b"".join(head) + b"Connection: close\r\n\r\n")
        while True:
            data = upstream.recv(65536)
            if not data:
                break
            self.wfile.write(data)
        upstream.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    server.log_path = sys.argv[1]
    server.log_lock = threading.Lock()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
