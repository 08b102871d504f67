"""Drives pages of the real client through WebKit's remote inspector.

Start the client with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT in its
environment; every web view then appears as an inspectable target on that
port. This module lists the targets, connects to one over its WebSocket and
evaluates script in the page, so a test can read the DOM and press buttons as
a person would, without any test hook in the client.

Python standard library only.
"""
import base64
import html
import json
import os
import re
import socket
import struct
import time
import urllib.request

_TARGET_ROW = re.compile(
    r'<div class="targetname">(.*?)</div><div class="targeturl">(.*?)</div>.*?'
    r"window\.location\.host \+ '(/socket/[^']+)'",
    re.S)


class InspectorError(Exception):
    pass


class _WebSocket:
    """A minimal RFC 6455 client: text frames, masking, fragmentation."""

    def __init__(self, host, port, path, timeout):
        self._sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        request = (f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                   f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
        self._sock.sendall(request.encode())
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self._sock.recv(4096)
            if not chunk:
                raise InspectorError("inspector closed the WebSocket handshake")
            data += chunk
        head, self._rest = data.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise InspectorError("WebSocket upgrade refused: " + head.decode(errors="replace"))

    def close(self):
        try:
            self._sock.close()
        except OSError:
            pass

    def settimeout(self, seconds):
        self._sock.settimeout(seconds)

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        size = len(data)
        if size < 126:
            header = bytes([0x81, 0x80 | size])
        elif size < 65536:
            header = bytes([0x81, 0x80 | 126]) + struct.pack(">H", size)
        else:
            header = bytes([0x81, 0x80 | 127]) + struct.pack(">Q", size)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        self._sock.sendall(header + mask + masked)

    def _read(self, count):
        while len(self._rest) < count:
            chunk = self._sock.recv(65536)
            if not chunk:
                raise InspectorError("inspector closed the WebSocket")
            self._rest += chunk
        data, self._rest = self._rest[:count], self._rest[count:]
        return data

    def receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            size = second & 0x7F
            if size == 126:
                size = struct.unpack(">H", self._read(2))[0]
            elif size == 127:
                size = struct.unpack(">Q", self._read(8))[0]
            mask = self._read(4) if second & 0x80 else None
            data = self._read(size)
            if mask:
                data = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
            opcode = first & 0x0F
            if opcode == 0x8:
                raise InspectorError("inspector closed the WebSocket")
            if opcode in (0x9, 0xA):
                continue
            message += data
            if first & 0x80:
                return message.decode()


class Target:
    def __init__(self, title, url, path):
        self.title, self.url, self.path = title, url, path

    def __repr__(self):
        return f"Target({self.title!r}, {self.url!r}, {self.path!r})"


class PageSession:
    """One connection to one page; evaluates script in its main frame."""

    def __init__(self, port, target, timeout=10):
        self.target = target
        self._ws = _WebSocket("127.0.0.1", port, target.path, timeout)
        self._next_id = 0
        self._page_id = None
        self.console = []  # the texts of the page's console messages, once the console is watched
        deadline = time.monotonic() + timeout
        while self._page_id is None:
            if time.monotonic() > deadline:
                raise InspectorError("no page behind " + target.path)
            self._handle(json.loads(self._ws.receive()))

    def close(self):
        self._ws.close()

    def _handle(self, message):
        method = message.get("method")
        params = message.get("params", {})
        if method == "Target.targetCreated":
            self._page_id = params["targetInfo"]["targetId"]
        elif method == "Target.didCommitProvisionalTarget":
            self._page_id = params["newTargetId"]
        elif method == "Target.targetDestroyed" and params.get("targetId") == self._page_id:
            self._page_id = None
        elif method == "Target.dispatchMessageFromTarget":
            inner = json.loads(params["message"])
            if inner.get("method") == "Console.messageAdded":
                self.console.append(inner["params"]["message"].get("text", ""))
            return inner
        return None

    def _call(self, method, params, timeout):
        """Sends one command to the page; answers its reply."""
        self._next_id += 1
        call_id = self._next_id
        if self._page_id is None:
            raise InspectorError("the page has gone")
        inner = {"id": call_id, "method": method, "params": params}
        self._ws.send(json.dumps({"id": 100000 + call_id, "method": "Target.sendMessageToTarget",
                                  "params": {"targetId": self._page_id, "message": json.dumps(inner)}}))
        self._ws.settimeout(timeout)
        while True:
            reply = self._handle(json.loads(self._ws.receive()))
            if reply is None or reply.get("id") != call_id:
                continue
            if "error" in reply:
                raise InspectorError(reply["error"].get("message", str(reply["error"])))
            return reply

    def watch_console(self, timeout=10):
        """Collects the page's console messages from now on (self.console)."""
        self._call("Console.enable", {}, timeout)

    def wait_console(self, predicate, timeout):
        """Waits until a console message collected since watch_console()
        satisfies predicate; answers its text."""
        deadline = time.monotonic() + timeout
        while True:
            for text in self.console:
                if predicate(text):
                    return text
            left = deadline - time.monotonic()
            if left <= 0:
                raise InspectorError("no such console message among %r" % self.console)
            self._ws.settimeout(left)
            try:
                self._handle(json.loads(self._ws.receive()))
            except socket.timeout:
                pass

    def evaluate(self, expression, timeout=10):
        """Evaluates an expression; answers its value as JSON would carry it."""
        wrapped = "JSON.stringify((function(){return (" + expression + ");})())"
        reply = self._call("Runtime.evaluate",
                           {"expression": wrapped, "returnByValue": True, "emulateUserGesture": True}, timeout)
        result = reply["result"]
        if result.get("wasThrown"):
            raise InspectorError("script threw: " + json.dumps(result["result"]))
        value = result["result"].get("value")
        return json.loads(value) if isinstance(value, str) else None


class Inspector:
    """The client's remote inspector on 127.0.0.1:port.

    Keeps one connection per page and finds a page again after a navigation
    or a rebuilt window."""

    def __init__(self, port):
        self.port = port
        self._sessions = {}

    def close(self):
        for session in self._sessions.values():
            session.close()
        self._sessions.clear()

    def targets(self):
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/", timeout=5) as answer:
                text = answer.read().decode()
        except OSError:
            return []
        return [Target(html.unescape(t), html.unescape(u), p) for t, u, p in _TARGET_ROW.findall(text)]

    def wait_for_target(self, predicate, timeout=30, describe="page"):
        deadline = time.monotonic() + timeout
        while True:
            for target in self.targets():
                if predicate(target):
                    return target
            if time.monotonic() > deadline:
                raise InspectorError(f"no {describe} among {self.targets()!r}")
            time.sleep(0.2)

    def _session(self, target):
        session = self._sessions.get(target.path)
        if session is None:
            session = PageSession(self.port, target)
            self._sessions[target.path] = session
        return session

    def _drop(self, target):
        session = self._sessions.pop(target.path, None)
        if session:
            session.close()

    def _evaluate_once(self, url_predicate, expression, timeout):
        target = self.wait_for_target(lambda t: url_predicate(t.url), timeout=timeout)
        try:
            return self._session(target).evaluate(expression)
        except (InspectorError, OSError, ValueError):
            self._drop(target)
            raise

    def wait_for(self, url_predicate, expression, timeout=30, describe=None):
        """Polls the page whose URL matches until the expression is truthy;
        answers the expression's value."""
        deadline = time.monotonic() + timeout
        last_error = None
        while time.monotonic() < deadline:
            try:
                value = self._evaluate_once(url_predicate, expression,
                                            max(0.1, deadline - time.monotonic()))
                if value:
                    return value
                last_error = None
            except (InspectorError, OSError, ValueError) as error:
                last_error = error
            time.sleep(0.1)
        raise InspectorError(f"timed out waiting for {describe or expression!r}; last error: {last_error}")

    def watch_console(self, url_predicate, timeout=30):
        """The session of the page whose URL matches, collecting its console
        messages from now on (see PageSession.wait_console)."""
        target = self.wait_for_target(lambda t: url_predicate(t.url), timeout=timeout)
        session = self._session(target)
        session.watch_console(timeout)
        return session

    def run(self, url_predicate, expression, timeout=30):
        """Evaluates once in the page whose URL matches; answers the value.
        Retries only when the connection to the page could not be made."""
        deadline = time.monotonic() + timeout
        while True:
            target = self.wait_for_target(lambda t: url_predicate(t.url),
                                          timeout=max(0.1, deadline - time.monotonic()))
            try:
                session = self._session(target)
            except (InspectorError, OSError, ValueError):
                self._drop(target)
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)
                continue
            try:
                return session.evaluate(expression)
            except (InspectorError, OSError, ValueError):
                self._drop(target)
                raise
