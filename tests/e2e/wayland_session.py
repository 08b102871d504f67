"""A Wayland session for end-to-end tests: a compositor (weston, or GNOME's
mutter) with a private runtime folder, the real client on it, and the other
programs of a desktop (wl-copy, wl-paste, a window that takes the keyboard
focus, a drag source).

    import wayland_session
    session = wayland_session.WaylandSession("mutter").start()   # nested in Xvfb
    run = wayland_session.WaylandClientRun(session, client_path, server_url=...).start()
    session.focus_away(); ...; session.focus_client()
    session.paste("text/uri-list"); session.stop()
    session.pause(); ...; session.resume()   # the compositor stops answering meanwhile

Compositors. `weston` runs weston's X11 backend inside its own Xvfb
(client_harness.xvfb_command): it
has an input seat, fed by the X11 pointer and keyboard of weston's output
window, so the clipboard works. `mutter` runs mutter nested in its own Xvfb
(`mutter --wayland --nested --no-x11` in a private session bus, a 1400x900
output shown as the X window "mutter" at 0,0), fed the same way. With
headless=True, weston has no seat at all, and mutter (`--headless
--virtual-monitor`) a seat without any input device.

mutter, checked the same way (43.8): it gives the focus to each new toplevel
and, when the focused window goes away, to the one below; it announces the
selection to the client in focus only, and gives the clipboard up when the
program that set it ends.

How the keyboard focus moves here (weston 10, desktop shell, checked with
WAYLAND_DEBUG=1 on the client):
- weston's X11 backend makes the X input focus of its output window the
  seat's: the window losing and regaining the X focus is a wl_keyboard.leave
  and enter for the client in focus, a blur and a focus for its page. The
  Xvfb starts with the X focus following the pointer, and X reports the
  first explicit focus on the window (xdotool windowfocus) as just that, so
  start() gives the window the X focus before any client runs; focusing it
  again changes nothing. (Otherwise the first click of a test ends the
  client's focus for a moment, long enough under load for a commit or a
  focus wait of the test to see it.)
- The pointer: weston's X11 backend moves its pointer by the distance
  between X pointer events, from where the X pointer last entered its
  output window. Until it has seen the pointer enter (the Xvfb starts with
  the pointer already inside), a move is lost: the click after it goes to
  whatever surface the pointer was over at the output's top left (the
  shell's panel), not to the client. start() moves the X pointer out of the
  window and back in, before any client runs.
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

Python standard library only; needs weston, mutter, dbus-run-session, Xvfb, xdotool,
xwininfo, wl-clipboard.
"""
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

import client_harness
from e2e_case import WAIT, descendants, program_name

# The output of each compositor, and where on it the client's page is:
# weston places the client below its 32-pixel panel, mutter centres it.
OUTPUTS = {"weston": (1024, 600, 40), "mutter": (1400, 900, 0)}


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
    """A compositor ("weston" or "mutter") in its own Xvfb, or headless."""

    _sessions = 0

    def __init__(self, compositor="weston", headless=False):
        self.compositor = compositor
        self.headless = headless
        self.width, self.height, self._page_shift = OUTPUTS[compositor]
        self.folder = tempfile.mkdtemp(prefix="mv-wayland-")
        self.runtime_dir = os.path.join(self.folder, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        self.socket = "mv-wayland-%d-%d" % (os.getpid(), WaylandSession._sessions)
        WaylandSession._sessions += 1
        self.log_path = os.path.join(self.folder, "compositor.log")
        self._output_path = os.path.join(self.folder, "compositor-output.txt")
        self._display_path = os.path.join(self.folder, "display")
        self.process = None
        self._thief = None
        self._paused = None

    # -- the compositor ------------------------------------------------------
    def start(self):
        if self.compositor == "weston":
            compositor = ["weston", "--backend=%s-backend.so" % ("headless" if self.headless else "x11"),
                          "--socket=" + self.socket, "--idle-time=0", "--log=" + self.log_path]
            if not self.headless:
                compositor += ["--width=%d" % self.width, "--height=%d" % self.height]
        else:
            compositor = ["dbus-run-session", "--", "mutter", "--wayland", "--no-x11",
                          "--wayland-display=" + self.socket]
            compositor += (["--headless", "--virtual-monitor", "%dx%d" % (self.width, self.height)]
                           if self.headless else ["--nested"])
        if self.headless:
            command = compositor
        else:
            command = client_harness.xvfb_command("1600x1000x24", self._display_path, compositor)
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY")}
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["MUTTER_DEBUG_DUMMY_MODE_SPECS"] = "%dx%d" % (self.width, self.height)
        self._output = open(self._output_path, "wb")
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=self._output,
                                        stderr=subprocess.STDOUT, start_new_session=True,
                                        preexec_fn=client_harness._die_with_parent)
        socket_path = os.path.join(self.runtime_dir, self.socket)
        self._wait(lambda: answers_on(socket_path), self.compositor + " answering on its socket " + socket_path)
        if not self.headless:
            self._wait(lambda: self.output_window() is not None, self.compositor + "'s X11 output window")
            self._take_x_focus_and_pointer()
        return self

    def _take_x_focus_and_pointer(self):
        """Gives the output window the X input focus and moves the X pointer
        out of it and back in, while no client runs: see "the keyboard
        focus" and "the pointer" above. A round trip afterwards means the
        compositor has read both."""
        x, y = self.page_point()
        # Out to a point of the Xvfb's screen beside the output window, then
        # back in.
        self.xdotool("mousemove", "--sync", self.width + 50, self.height + 50,
                     "mousemove", "--sync", "--window", self.output_window(), x, y)
        socket_path = os.path.join(self.runtime_dir, self.socket)
        self._wait(lambda: answers_on(socket_path), self.compositor + " answering after the X focus change")

    def compositor_pid(self):
        """The compositor itself, below xvfb-run or dbus-run-session."""
        found = [pid for pid in [self.process.pid] + descendants(self.process.pid)
                 if program_name(pid) == self.compositor]
        if not found:
            raise RuntimeError(self.explain("no %s process below %d" % (self.compositor, self.process.pid)))
        return found[0]

    def pause(self):
        """Stops the compositor (SIGSTOP): it answers nothing until
        resume(). Its clients' requests wait in its sockets."""
        self._paused = self.compositor_pid()
        os.kill(self._paused, signal.SIGSTOP)

    def resume(self):
        if self._paused is not None:
            os.kill(self._paused, signal.SIGCONT)
            self._paused = None

    def stop(self):
        self.resume()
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
                raise RuntimeError(self.explain(self.compositor + " ended while waiting for " + what))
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
        return "%s\n--- %s log ---\n%s--- end of %s log ---" % (what, self.compositor, self.log(), self.compositor)

    # -- environments --------------------------------------------------------
    def wayland_environment(self, base=None):
        """base (the harness's environment when None) for a program of this
        session: on its socket, with no X display."""
        env = {k: v for k, v in (base if base is not None else os.environ).items() if k != "DISPLAY"}
        env.update({"WAYLAND_DISPLAY": self.socket, "XDG_RUNTIME_DIR": self.runtime_dir,
                    "GDK_BACKEND": "wayland"})
        return env

    def x_environment(self):
        """DISPLAY and XAUTHORITY of the Xvfb that shows the compositor's
        output."""
        note = client_harness.read_display_note(self._display_path)
        return None if note is None else dict(os.environ, **note)

    def output_window(self):
        """The X11 window of the compositor's output, None until it is
        mapped."""
        env = self.x_environment()
        if env is None:
            return None
        if self.compositor == "weston":
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "Weston Compositor"], env=env,
                                   capture_output=True, text=True).stdout.split()
        else:
            # xdotool's search misses the nested output window (it has only
            # a _NET_WM_NAME): the root window's children list it.
            children = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True,
                                      text=True).stdout.splitlines()
            found = [line.split()[0] for line in children if '"mutter"' in line]
        return found[0] if found else None

    # -- other programs ------------------------------------------------------
    def copy(self, mime_type, data):
        """wl-copy offers data (text or bytes) as mime_type; returns once the
        compositor has taken the selection (wl-copy forks then). (exit code,
        stderr)."""
        # Not pipes: the forked copy would hold them open.
        with tempfile.TemporaryFile() as errors:
            done = subprocess.run(["wl-copy", "--type", mime_type],
                                  input=data if isinstance(data, bytes) else data.encode("utf-8"),
                                  env=self.wayland_environment(), stdout=subprocess.DEVNULL, stderr=errors,
                                  timeout=WAIT)
            errors.seek(0)
            return done.returncode, errors.read().decode("utf-8", "replace")

    def copy_owners(self):
        """The wl-copy processes of this session that hold a copy (forked
        by copy()), newest last."""
        owners = []
        for name in sorted(os.listdir("/proc"), key=lambda n: int(n) if n.isdigit() else -1):
            if not name.isdigit() or program_name(int(name)) != "wl-copy":
                continue
            try:
                with open("/proc/%s/environ" % name, "rb") as environ:
                    if ("WAYLAND_DISPLAY=%s" % self.socket).encode() in environ.read().split(b"\0"):
                        owners.append(int(name))
            except OSError:
                continue
        return owners

    @staticmethod
    def bytes_written(pid):
        """What the process pid has written so far, in bytes: for a wl-copy,
        every send of its copy to a program that pasted (checked here)."""
        with open("/proc/%d/io" % pid, encoding="ascii") as counters:
            return int(dict(line.split(": ") for line in counters.read().splitlines())["wchar"])

    def paste(self, mime_type=None, raw=False):
        """What wl-paste reads from the clipboard: (exit code, text, stderr),
        the bytes read in place of the text when raw. wl-paste takes the
        focus for a moment (see above)."""
        command = ["wl-paste", "--no-newline"] + (["--type", mime_type] if mime_type else [])
        done = subprocess.run(command, env=self.wayland_environment(), capture_output=True, timeout=WAIT)
        return (done.returncode, done.stdout if raw else done.stdout.decode("utf-8", "replace"),
                done.stderr.decode("utf-8", "replace"))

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

    def page_point(self):
        """A point on the client's page, in output coordinates."""
        return self.width // 2, self.height // 2 + self._page_shift

    def xdotool(self, *steps):
        """Runs xdotool with steps on the compositor's X display, the
        output window having the X input focus (keys reach the compositor
        only then)."""
        window = self.output_window()
        subprocess.run(["xdotool", "windowfocus", "--sync", window] + [str(step) for step in steps],
                       env=self.x_environment(), check=True, timeout=WAIT)

    def click_client(self):
        """A click into the client's page."""
        x, y = self.page_point()
        self.xdotool("mousemove", "--window", self.output_window(), x, y, "click", 1)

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
