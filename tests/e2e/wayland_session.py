"""A Wayland session for end-to-end tests: weston with a private runtime
folder, the real client on it, and the other programs of a desktop (wl-copy,
wl-paste, a window that takes the keyboard focus).

    import wayland_session
    session = wayland_session.WaylandSession().start()     # weston in Xvfb
    run = wayland_session.WaylandClientRun(session, client_path, server_url=...).start()
    session.focus_away(); ...; session.focus_client()
    session.paste("text/uri-list"); session.stop()

Backends. `x11` runs weston's X11 backend inside an Xvfb of its own
(client_harness.xvfb_command): it has an input seat, fed by the X11 pointer
and keyboard of weston's output window, so the clipboard works. `headless`
has no seat at all.

How the keyboard focus moves here (weston 10, desktop shell, checked with
WAYLAND_DEBUG=1 on the client):
- weston gives the keyboard focus to each toplevel window as it is mapped,
  and, when the focused window goes away, to the topmost remaining one.
- The client's main window (1280x800) is larger than weston's output
  (1024x600), so weston places it at the output's top left, below the
  shell's panel: it covers the output, and a click into the middle of
  weston's X11 window lands on the client's page. A click into the focused
  client changes no focus but gives it a fresh input serial.
- focus_away() starts weston-simple-shm, a small toplevel placed at random
  over the client; mapping it takes the focus (the client gets
  wl_keyboard.leave, its page a blur event). focus_client() ends it, which
  gives the focus back to the client (wl_keyboard.enter, with the current
  selection), then clicks into the client's page.
- wl-copy and wl-paste have no data-control protocol on weston: each maps a
  tiny surface for a moment to be given the focus (and with it a serial or
  the selection), so each takes the focus from whichever window had it and
  gives it back to the topmost window when done. A wl-paste while the client
  is focused is a focus change of the client; while another window is on
  top, the client sees nothing.
- wl-copy (without --foreground) forks once the compositor has taken its
  selection, so its return means the selection is set; the forked copy ends
  when another program takes the selection or the compositor stops.
- weston takes a selection from an unfocused client, but ignores one whose
  serial is not newer than the current selection's, without telling the
  client (no wl_data_source.cancelled).

Waits are on events (the compositor answering on its socket, a program's
exit, a page's report) with generous limits. explain() adds weston's log to
a failure message.

Python standard library only; needs weston, Xvfb, xdotool, wl-clipboard.
"""
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time

import client_harness
from e2e_case import WAIT

OUTPUT_WIDTH = 1024
OUTPUT_HEIGHT = 600


def answers_on(socket_path, timeout=5.0):
    """True when a compositor answers a round trip (wl_display.sync) on
    socket_path: it is running its loop, so a client started now is served.
    The socket file alone is no sign: it exists from bind, before listen."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.settimeout(timeout)
        try:
            connection.connect(socket_path)
            # wl_display (object 1) sync (opcode 0), the callback's new id 2.
            connection.sendall(struct.pack("=III", 1, 12 << 16, 2))
            received = b""
            while True:
                while len(received) < 8:
                    chunk = connection.recv(4096)
                    if not chunk:
                        return False
                    received += chunk
                sender, size_opcode = struct.unpack("=II", received[:8])
                size = size_opcode >> 16
                if size < 8:
                    return False
                # The callback's done event ends the round trip.
                if sender == 2 and size_opcode & 0xFFFF == 0:
                    return True
                while len(received) < size:
                    chunk = connection.recv(4096)
                    if not chunk:
                        return False
                    received += chunk
                received = received[size:]
        except OSError:
            return False


class WaylandSession:
    """weston on one backend ("x11" in its own Xvfb, or "headless")."""

    _sessions = 0

    def __init__(self, backend="x11"):
        self.backend = backend
        self.folder = tempfile.mkdtemp(prefix="mv-wayland-")
        self.runtime_dir = os.path.join(self.folder, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        self.socket = "mv-wayland-%d-%d" % (os.getpid(), WaylandSession._sessions)
        WaylandSession._sessions += 1
        self.log_path = os.path.join(self.folder, "weston.log")
        self._output_path = os.path.join(self.folder, "weston-output.txt")
        self._display_path = os.path.join(self.folder, "display")
        self.process = None
        self._thief = None

    # -- the compositor ------------------------------------------------------
    def start(self):
        weston = ["weston", "--backend=%s-backend.so" % self.backend, "--socket=" + self.socket,
                  "--idle-time=0", "--log=" + self.log_path]
        if self.backend == "x11":
            weston += ["--width=%d" % OUTPUT_WIDTH, "--height=%d" % OUTPUT_HEIGHT]
            command = client_harness.xvfb_command("1280x800x24", self._display_path, weston)
        else:
            command = weston
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY")}
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        self._output = open(self._output_path, "wb")
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=self._output,
                                        stderr=subprocess.STDOUT, start_new_session=True,
                                        preexec_fn=client_harness._die_with_parent)
        socket_path = os.path.join(self.runtime_dir, self.socket)
        self._wait(lambda: answers_on(socket_path), "weston answering on its socket " + socket_path)
        if self.backend == "x11":
            self._wait(lambda: self.output_window() is not None, "weston's X11 output window")
        return self

    def stop(self):
        self._end_thief()
        client_harness.stop_process_group(self.process, grace=20)
        if getattr(self, "_output", None) is not None:
            self._output.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def _wait(self, condition, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            if not self.running():
                raise RuntimeError(self.explain("weston ended while waiting for " + what))
            time.sleep(0.05)
        raise RuntimeError(self.explain("timed out waiting for " + what))

    def log(self):
        text = ""
        for path in (self.log_path, self._output_path):
            if os.path.exists(path):
                with open(path, "rb") as data:
                    text += data.read().decode("utf-8", "replace")
        return text

    def explain(self, what):
        return "%s\n--- weston log ---\n%s--- end of weston log ---" % (what, self.log())

    # -- environments --------------------------------------------------------
    def wayland_environment(self, base=None):
        """base (the harness's environment when None) for a program of this
        session: on its socket, with no X display."""
        env = {k: v for k, v in (base if base is not None else os.environ).items() if k != "DISPLAY"}
        env.update({"WAYLAND_DISPLAY": self.socket, "XDG_RUNTIME_DIR": self.runtime_dir,
                    "GDK_BACKEND": "wayland"})
        return env

    def x_environment(self):
        """DISPLAY and XAUTHORITY of the Xvfb that shows weston's output."""
        note = client_harness.read_display_note(self._display_path)
        return None if note is None else dict(os.environ, **note)

    def output_window(self):
        """The X11 window of weston's output, None until it is mapped."""
        env = self.x_environment()
        if env is None:
            return None
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "Weston Compositor"], env=env,
                               capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    # -- other programs ------------------------------------------------------
    def copy(self, mime_type, data):
        """wl-copy offers data as mime_type; returns once the compositor has
        taken the selection (wl-copy forks then). (exit code, stderr)."""
        # Not pipes: the forked copy would hold them open.
        with tempfile.TemporaryFile() as errors:
            done = subprocess.run(["wl-copy", "--type", mime_type], input=data.encode("utf-8"),
                                  env=self.wayland_environment(), stdout=subprocess.DEVNULL, stderr=errors,
                                  timeout=WAIT)
            errors.seek(0)
            return done.returncode, errors.read().decode("utf-8", "replace")

    def paste(self, mime_type=None):
        """What wl-paste reads from the clipboard: (exit code, text, stderr).
        wl-paste takes the focus for a moment (see above)."""
        command = ["wl-paste", "--no-newline"] + (["--type", mime_type] if mime_type else [])
        done = subprocess.run(command, env=self.wayland_environment(), capture_output=True, timeout=WAIT)
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")

    def list_types(self):
        """The types the clipboard offers, as wl-paste lists them ([] when
        it holds nothing)."""
        done = subprocess.run(["wl-paste", "--list-types"], env=self.wayland_environment(), capture_output=True,
                              text=True, timeout=WAIT)
        return done.stdout.split() if done.returncode == 0 else []

    # -- the keyboard focus --------------------------------------------------
    def focus_away(self):
        """Maps another toplevel window, which weston gives the focus."""
        self._end_thief()
        self._thief = subprocess.Popen(["weston-simple-shm"], env=self.wayland_environment(),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True,
                                       preexec_fn=client_harness._die_with_parent)

    def _end_thief(self):
        # It leads a process group of its own (start_new_session).
        client_harness.stop_process_group(self._thief, grace=20)
        self._thief = None

    def click_client(self):
        """A click into the client's page (the middle of weston's output)."""
        window = self.output_window()
        env = self.x_environment()
        subprocess.run(["xdotool", "mousemove", "--window", window, str(OUTPUT_WIDTH // 2),
                        str(OUTPUT_HEIGHT // 2 + 40), "click", "1"], env=env, check=True, timeout=WAIT)

    def focus_client(self):
        """Ends the other window, then clicks into the client."""
        self._end_thief()
        self.click_client()


class WaylandClientRun(client_harness.ClientRun):
    """A client run on a WaylandSession: no X display, GDK on Wayland."""

    def __init__(self, session, client_path, **kwargs):
        super().__init__(client_path, **kwargs)
        self.session = session

    def environment(self):
        return self.session.wayland_environment(super().environment())

    def command(self, args):
        return [self.client_path] + list(args)

    def display_environment(self, timeout=60.0):
        return self.session.x_environment()

    def explain(self, what):
        return self.session.explain(super().explain(what))
