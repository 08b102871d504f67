#!/usr/bin/env python3
"""A fake Halvorsync Mirovane panel, for trying the desktop client without a
real panel and for the client's end-to-end tests. Python standard library only.

By hand:
    tools/fake_panel.py --port 8080
then point the client at http://127.0.0.1:8080 (the setup page, or
"server_url" in config.json). It serves, on 127.0.0.1 and 127.0.0.2:

    GET  /api/hv/server-info   the panel's identity (what the client probes)
    GET  /api/hv/appearance    colours and name for the client's local pages
    GET  /remote               the dashboard: a few devices with connect buttons
                               and a button for the client's desktop settings
    GET  /remote/<id>          a session page with a back button
    GET  /remote/login         the login page
    GET  /test/hits?path=P     how often P was requested (for test pages)
    GET  /test/redirect?to=U   a 302 to the address U (for test pages)
    GET  any page with "hold" in its query: answered once held pages are
         released (POST /test/release), for tests of a pending navigation
    POST /api/i18n/set/<code>  the language the client passes on (accepted)

With --tls-cert and --tls-key it serves HTTPS instead (for certificate tests).

Tests add their own pages (FakePanel.add_page) whose script calls commands
through the client's bridge and posts what it saw to /results/<name>; the
test waits for it with FakePanel.wait_result.
"""

import argparse
import html
import json
import re
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEVICES = [
    ("dev-alpha", "Alpha workstation"),
    ("dev-bravo", "Bravo laptop"),
    ("lab_42", "Lab machine 42"),
]

DEVICE_ID = re.compile(r"^[A-Za-z0-9_-]{1,64}$")

STYLE = """
body { font-family: sans-serif; background: #0d1117; color: #e6edf3; margin: 2em; }
.device { border: 1px solid #30363d; padding: .6em 1em; margin: .4em 0; border-radius: 6px; }
button { margin-left: 1em; }
.muted { color: #8b949e; }
"""

# A small script every page of the fake panel runs: it shows whether the page
# runs inside the desktop client.
MARKER_SCRIPT = """
document.addEventListener('DOMContentLoaded', function () {
  var el = document.getElementById('client-marker');
  if (!el) return;
  el.textContent = window.__MIROVANE__ ? 'Running in the desktop client.' : 'Running in a browser.';
});
"""


# The dashboard's control for the desktop settings, as a real panel has: the
# client opens its settings window.
SETTINGS_SCRIPT = """
document.addEventListener('DOMContentLoaded', function () {
  var button = document.getElementById('open-desktop-settings');
  if (!button) return;
  button.disabled = !window.__MIROVANE__;
  button.addEventListener('click', function () {
    window.__MIROVANE__.invoke('open_settings');
  });
});
"""


def page(title, body, scripts=()):
    tags = "".join('<script src="%s"></script>' % html.escape(src) for src in scripts)
    return (
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>%s</title>"
        "<style>%s</style><script src=\"/static/marker.js\"></script>%s</head>"
        "<body>%s<p id=\"client-marker\" class=\"muted\"></p></body></html>"
        % (html.escape(title), STYLE, tags, body)
    )


def dashboard_html():
    rows = "".join(
        '<div class="device">%s <span class="muted">(%s)</span>'
        '<button class="mv-desk-card-connect" data-id="%s" data-name="%s">Connect</button></div>'
        % (html.escape(name), html.escape(dev), html.escape(dev), html.escape(name))
        for dev, name in DEVICES
    )
    body = (
        '<div id="mv-desk-app"><h1>Fake panel: devices</h1>%s'
        '<p>Quick connect: <input id="mv-desk-quick-id" placeholder="device id">'
        '<button id="mv-desk-quick-btn">Connect</button></p>'
        '<p><a href="https://example.invalid/help" target="_blank">Help (opens with the system)</a></p>'
        '<p><button id="open-desktop-settings">Desktop settings</button></p>'
        "</div>" % rows
    )
    return body


def session_html(device_id):
    return (
        '<div class="tab-bar"><button id="btn-back-devices">Back to devices</button></div>'
        "<h1>Remote session with %s</h1><p class=\"muted\">A fake session page.</p>" % html.escape(device_id)
    )


LOGIN_HTML = "<h1>Sign in</h1><p class=\"muted\">The fake panel has no accounts.</p>"


class QuietServer(ThreadingHTTPServer):
    """A client that goes away mid-request (a window closed, the client
    ended) is no error of the panel's."""

    daemon_threads = True

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)


class QuietServer6(QuietServer):
    """The same on an IPv6 address (such as ::1)."""

    address_family = socket.AF_INET6


class TlsServer(QuietServer):
    """HTTPS: the handshake runs in the request's own thread; a client that
    refuses the certificate is recorded under "tls-handshake-failed"."""

    def __init__(self, address, handler, context, panel):
        super().__init__(address, handler)
        self.context = context
        self.panel = panel

    def finish_request(self, request, client_address):
        try:
            secure = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.panel.record("tls-handshake-failed", str(error))
            return
        try:
            super().finish_request(secure, client_address)
        finally:
            secure.close()


class FakePanel:
    """The panel as an object: start(), add_page(), wait_result(), stop()."""

    def __init__(self, port=0, hosts=("127.0.0.1", "127.0.0.2"), name="Fake panel", server_info=None, tls=None):
        """tls: (certificate file, key file) to serve HTTPS instead of HTTP."""
        self.hosts = hosts
        self.tls = tls
        self.port = port
        self.name = name
        # What /api/hv/server-info answers instead of a panel's identity (a
        # server that is not a panel, for tests); None answers as a panel.
        self.server_info = server_info
        # A threading.Event that /api/hv/appearance waits for (at most five
        # minutes) before it answers: a panel whose appearance hangs, for tests.
        self.appearance_gate = None
        # Pages asked for with "hold" in the query wait for this (at most
        # five minutes); POST /test/release sets it.
        self.hold_gate = threading.Event()
        # Redirects, for tests of a panel that moved: path -> Location of a
        # 301; moved_to: a base ("https://127.0.0.1:8443") that every GET is
        # sent to, with its path and query.
        self.redirects = {}
        self.moved_to = None
        # A threading.Event that /api/hv/server-info waits for (at most five
        # minutes) before it answers: a slow check, for tests.
        self.server_info_gate = None
        # Pages below this path prefix ask for HTTP Basic authentication
        # (user "operator", password "secret").
        self.basic_auth_prefix = None
        self._servers = []
        self._threads = []
        self._pages = {}
        self._page_headers = {}
        self._scripts = {}
        self._results = {}
        self._hits = {}
        self._cond = threading.Condition()

    # -- configuration -------------------------------------------------------
    def add_page(self, path, html_text, headers=None):
        """headers: further response headers of the page (a dict)."""
        with self._cond:
            self._pages[path] = html_text
            self._page_headers[path] = dict(headers or {})

    def add_script(self, path, source):
        with self._cond:
            self._scripts[path] = source

    def set_dashboard_script(self, source):
        """Makes /remote run this script after its own (for tests)."""
        self.add_script("/test/dashboard.js", source)

    def set_session_script(self, source):
        self.add_script("/test/session.js", source)

    # -- results -------------------------------------------------------------
    def record(self, name, value):
        with self._cond:
            self._results.setdefault(name, []).append(value)
            self._cond.notify_all()

    def result_count(self, name):
        """How many results have been posted under name so far."""
        with self._cond:
            return len(self._results.get(name, []))

    def wait_result(self, name, timeout=60.0, count=1):
        """The count-th result posted under name, or None after timeout."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self._results.get(name, [])) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)
            return self._results[name][count - 1]

    def hits(self, path):
        with self._cond:
            return self._hits.get(path, 0)

    def wait_hits(self, path, count, timeout=60.0):
        deadline = time.monotonic() + timeout
        with self._cond:
            while self._hits.get(path, 0) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._cond.wait(left)
            return True

    def _count(self, path):
        with self._cond:
            self._hits[path] = self._hits.get(path, 0) + 1
            self._cond.notify_all()

    # -- serving -------------------------------------------------------------
    def url(self, host_index=0):
        scheme = "https" if self.tls else "http"
        host = self.hosts[host_index]
        return "%s://%s:%d" % (scheme, "[%s]" % host if ":" in host else host, self.port)

    def start(self):
        handler = self._handler_class()
        for host in self.hosts:
            if self.tls:
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(*self.tls)
                server = TlsServer((host, self.port), handler, context, self)
            else:
                server = (QuietServer6 if ":" in host else QuietServer)((host, self.port), handler)
            self.port = server.server_address[1]
            thread = threading.Thread(target=server.serve_forever, daemon=True)
            thread.start()
            self._servers.append(server)
            self._threads.append(thread)
        return self

    def stop(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()
        self._servers.clear()

    def _handler_class(self):
        panel = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, fmt, *args):
                pass

            def _send(self, status, body, content_type, extra=None):
                data = body.encode("utf-8") if isinstance(body, str) else body
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                for key, value in (extra or {}).items():
                    self.send_header(key, value)
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(data)

            def _json(self, status, value, extra=None):
                self._send(status, json.dumps(value), "application/json", extra)

            def do_OPTIONS(self):
                self._send(204, b"", "text/plain", {
                    "Access-Control-Allow-Origin": "*",
                    "Access-Control-Allow-Methods": "GET, POST",
                    "Access-Control-Allow-Headers": "*",
                })

            def do_HEAD(self):
                self.do_GET()

            def do_GET(self):
                path = self.path.split("?", 1)[0].split("#", 1)[0]
                panel._count(path)
                query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query, keep_blank_values=True)
                if "hold" in query:
                    panel.hold_gate.wait(300)
                if panel.moved_to is not None or path in panel.redirects:
                    target = panel.redirects.get(path) or panel.moved_to + self.path
                    self._send(301, "moved", "text/plain", {"Location": target})
                    return
                if panel.basic_auth_prefix is not None and path.startswith(panel.basic_auth_prefix):
                    if self.headers.get("Authorization") != "Basic b3BlcmF0b3I6c2VjcmV0":
                        self._send(401, "", "text/plain", {"WWW-Authenticate": 'Basic realm="panel"'})
                        return
                if path == "/api/hv/server-info" and panel.server_info_gate is not None:
                    panel.server_info_gate.wait(300)
                if path in ("/api/hv/server-info", "/test/server-info") and panel.server_info is not None:
                    self._json(200, panel.server_info)
                elif path in ("/api/hv/server-info", "/test/server-info"):
                    self._json(200, {"ok": True, "product": "Halvorsync Mirovane", "version": "1.0.0",
                                     "panel_name": panel.name})
                elif path == "/api/hv/appearance":
                    panel.record("appearance-origin", self.headers.get("Origin"))
                    if panel.appearance_gate is not None:
                        panel.appearance_gate.wait(300)
                    self._json(200, {"data": {
                        "palette": {"background": "#10161f", "surface": "#18202b", "primary": "#4fb0ff"},
                        "identity": {"appName": panel.name},
                        "background": {"type": "color", "color": "#10161f"},
                    }}, {"Access-Control-Allow-Origin": "*"})
                elif path == "/static/marker.js":
                    self._send(200, MARKER_SCRIPT, "text/javascript")
                elif path == "/static/settings.js":
                    self._send(200, SETTINGS_SCRIPT, "text/javascript")
                elif path in ("/", "/remote", "/remote/"):
                    scripts = ["/static/settings.js"]
                    if "/test/dashboard.js" in panel._scripts:
                        scripts.append("/test/dashboard.js")
                    self._send(200, page(panel.name, dashboard_html(), scripts), "text/html; charset=utf-8")
                elif path == "/remote/login":
                    panel.record("login-cookie", self.headers.get("Cookie", ""))
                    panel.record("login-authorization", self.headers.get("Authorization", ""))
                    self._send(200, page("Sign in", LOGIN_HTML), "text/html; charset=utf-8")
                elif path.startswith("/remote/") and DEVICE_ID.match(path[len("/remote/"):]):
                    scripts = ["/test/session.js"] if "/test/session.js" in panel._scripts else []
                    self._send(200, page("Session", session_html(path[len("/remote/"):]), scripts),
                               "text/html; charset=utf-8")
                elif path == "/test/hits":
                    self._json(200, {"hits": panel.hits(query.get("path", [""])[0])})
                elif path == "/test/redirect":
                    self._send(302, "", "text/plain", {"Location": query.get("to", ["/"])[0]})
                elif path in panel._scripts:
                    self._send(200, panel._scripts[path], "text/javascript")
                elif path in panel._pages:
                    self._send(200, panel._pages[path], "text/html; charset=utf-8", panel._page_headers.get(path))
                else:
                    self._send(404, "not found", "text/plain")

            def do_POST(self):
                path = self.path.split("?", 1)[0]
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                panel._count(path)
                if path.startswith("/results/"):
                    try:
                        value = json.loads(body.decode("utf-8")) if body else None
                    except ValueError:
                        value = {"unparsable": body.decode("utf-8", "replace")}
                    panel.record(path[len("/results/"):], value)
                    self._json(200, {"ok": True}, {"Access-Control-Allow-Origin": "*"})
                elif path.startswith("/api/i18n/set/"):
                    self._json(200, {"ok": True})
                elif path == "/test/release":
                    panel.hold_gate.set()
                    self._json(200, {"ok": True}, {"Access-Control-Allow-Origin": "*"})
                else:
                    self._send(404, "not found", "text/plain")

        return Handler


def main():
    parser = argparse.ArgumentParser(description="A fake panel for the Mirovane desktop client.")
    parser.add_argument("--port", type=int, default=8080)
    parser.add_argument("--host", action="append", help="address to listen on (default 127.0.0.1 and 127.0.0.2)")
    parser.add_argument("--name", default="Fake panel")
    parser.add_argument("--tls-cert", help="serve HTTPS with this certificate (PEM)")
    parser.add_argument("--tls-key", help="the certificate's private key (PEM)")
    args = parser.parse_args()
    hosts = tuple(args.host) if args.host else ("127.0.0.1", "127.0.0.2")
    tls = (args.tls_cert, args.tls_key) if args.tls_cert else None
    panel = FakePanel(port=args.port, hosts=hosts, name=args.name, tls=tls).start()
    for i in range(len(hosts)):
        print("fake panel listening on %s" % panel.url(i), flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        panel.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
