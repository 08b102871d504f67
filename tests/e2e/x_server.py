#!/usr/bin/env python3
"""Runs a command on an X server (Xvfb) of its own, started and ready first.

    tests/e2e/x_server.py [--screen 1600x1000x24] [--] command [argument...]

What xvfb-run leaves to chance is made certain here:
- The display number is Xvfb's own lock file's: a random number from a wide
  range is tried, and a server that finds it taken ends, whereupon another
  number is tried until the time limit. (xvfb-run gives up after ten taken
  numbers and then runs the command on a display nobody started.)
- The command starts only once the server has completed an X connection
  set-up with this run's cookie, so its first connection finds the server
  serving, and finds this run's server: a client that cannot open its
  display is a fault of its own, never the harness's.

The command gets DISPLAY and XAUTHORITY; its exit status is this program's
(128 + N when signal N ended it). The server lives as long as the command
and ends with it; its output is shown only when it cannot be started.
Python standard library only; needs Xvfb.
"""
import ctypes
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

START_LIMIT = 90.0  # seconds to get a display: generous, for loaded machines
# The display numbers tried: above every number the project's other tools
# and xvfb-run's defaults start from, below the largest number X allows.
DISPLAY_RANGE = (2000, 59000)
COOKIE_NAME = b"MIT-MAGIC-COOKIE-1"
FAMILY_WILD = 0xFFFF


def _die_with_parent():
    # In the child before exec: nothing of a run outlives the program that
    # started it, however that ended.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def _counted(data):
    return struct.pack(">H", len(data)) + data


def write_authority(path, cookie):
    """An Xauthority file whose one entry gives cookie for any address and
    display (the file is this run's own)."""
    entry = struct.pack(">H", FAMILY_WILD) + _counted(b"") + _counted(b"") + _counted(COOKIE_NAME) + _counted(cookie)
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, "wb") as out:
        out.write(entry)


def _padded(data):
    return data + b"\0" * (-len(data) % 4)


def connection_accepted(number, cookie, timeout):
    """True when the server of display number completes an X connection
    set-up with cookie: it is running its loop and it is ours (another
    server would refuse the cookie)."""
    request = (struct.pack("<cxHHHHxx", b"l", 11, 0, len(COOKIE_NAME), len(cookie))
               + _padded(COOKIE_NAME) + _padded(cookie))
    path = "/tmp/.X11-unix/X%d" % number
    # The abstract socket first, as libxcb tries it: it is the one of this
    # network namespace.
    for address in ("\0" + path, path):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.settimeout(timeout)
            try:
                connection.connect(address)
                connection.sendall(request)
                answer = connection.recv(1)
            except OSError:
                continue
            return answer == b"\x01"
    return False


class XServer:
    """One Xvfb with a fresh cookie, on a display number nobody else holds."""

    def __init__(self, screen="1280x1024x24"):
        self.screen = screen
        self.folder = tempfile.mkdtemp(prefix="mv-xvfb-")
        self.authority = os.path.join(self.folder, "Xauthority")
        self.log_path = os.path.join(self.folder, "xvfb.log")
        self.cookie = os.urandom(16)
        write_authority(self.authority, self.cookie)
        self.process = None
        self.number = None

    def start(self, limit=START_LIMIT):
        deadline = time.monotonic() + limit
        numbers = random.SystemRandom()
        tried = []
        while time.monotonic() < deadline:
            number = numbers.randrange(*DISPLAY_RANGE)
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            tried.append(number)
            if self._try(number, deadline):
                self.number = number
                return self
        self.stop()
        raise RuntimeError("no X server could be started in %d s (displays tried: %s)\n--- Xvfb's output ---\n%s"
                           % (limit, tried, self.log()))

    def _try(self, number, deadline):
        with open(self.log_path, "ab") as log:
            # -noreset: the readiness check's connection is the server's first
            # client; its end must not make the server start over.
            self.process = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0", self.screen, "-nolisten", "tcp", "-noreset",
                 "-auth", self.authority],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=_die_with_parent)
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                # Taken (its lock file names a live server) or unusable.
                return False
            if connection_accepted(number, self.cookie, max(deadline - time.monotonic(), 0.1)):
                return True
            time.sleep(0.05)
        return False

    def environment(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = ":%d" % self.number
        env["XAUTHORITY"] = self.authority
        return env

    def log(self):
        if not os.path.exists(self.log_path):
            return ""
        with open(self.log_path, "rb") as data:
            return data.read().decode("utf-8", "replace")

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def _exit_on_signal(number, _frame):
    raise SystemExit(128 + number)


def main(argv):
    screen = "1280x1024x24"
    if argv[:1] == ["--screen"]:
        screen, argv = argv[1], argv[2:]
    if argv[:1] == ["--"]:
        argv = argv[1:]
    if not argv:
        print("usage: x_server.py [--screen WxHxD] [--] command [argument...]", file=sys.stderr)
        return 2
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, _exit_on_signal)
    server = XServer(screen)
    command = None
    try:
        try:
            server.start()
        except RuntimeError as failure:
            print("x_server.py: %s" % failure, file=sys.stderr)
            return 1
        command = subprocess.Popen(argv, env=server.environment(), preexec_fn=_die_with_parent)
        code = command.wait()
        return 128 - code if code < 0 else code
    finally:
        if command is not None and command.poll() is None:
            command.terminate()
            try:
                command.wait(timeout=10)
            except subprocess.TimeoutExpired:
                command.kill()
                command.wait()
        server.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
