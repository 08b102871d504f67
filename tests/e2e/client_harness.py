"""Runs the real client for end-to-end tests: inside a private network
namespace (so that nothing it sends, the discovery broadcast included, leaves
the machine), under Xvfb, with its configuration and data folders in a
temporary folder and the proxy variables cleared.

    import client_harness
    client_harness.enter_private_network()      # first thing: re-runs the
                                                # script inside `unshare --net`
    panel = client_harness.start_fake_panel()
    run = client_harness.ClientRun(client_path, server_url=panel.url())
    run.start(); ...; run.stop()

Python standard library only. Needs root (unshare), Xvfb and iproute2.
"""
import atexit
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
X_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "x_server.py")

import fake_panel  # noqa: E402  (tools/fake_panel.py)

APP_IDENTIFIER = "com.halvorsync.mirovane"
NAMESPACE_MARK = "MV_E2E_PRIVATE_NETWORK"

# Variables that must not reach the client: proxies (tests talk to loopback
# only) and the client's own start-up inputs, which each test sets itself.
CLEARED_VARIABLES = (
    "http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
    "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY",
    "HALVORSYNC_SERVER_URL", "HALVORSYNC_TLS_STRICT", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
)


# sh -c script: notes DISPLAY and XAUTHORITY in the file $0, then runs "$@".
NOTE_DISPLAY_AND_EXEC = 'printf "%s\\n%s\\n" "$DISPLAY" "$XAUTHORITY" > "$0.tmp" && mv "$0.tmp" "$0" && exec "$@"'

_live_runs = set()


def _stop_live_runs():
    for run in list(_live_runs):
        run.stop()


atexit.register(_stop_live_runs)


def _die_with_parent():
    # In the child before exec: x_server.py gets SIGTERM should this harness
    # be killed outright; it then stops Xvfb, and the client loses its display.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def xvfb_command(screen, display_path, command):
    """An X server of its own (x_server.py) with a screen of size screen
    ("1600x1000x24"), which once it accepts connections notes the display
    in display_path (see read_display_note) and then runs command."""
    return [sys.executable, X_SERVER, "--screen", screen, "--",
            "sh", "-c", NOTE_DISPLAY_AND_EXEC, display_path] + list(command)


def read_display_note(path):
    """DISPLAY and XAUTHORITY as NOTE_DISPLAY_AND_EXEC noted them in path;
    None while there is no note."""
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as data:
        lines = data.read().split("\n")
    return {"DISPLAY": lines[0], "XAUTHORITY": lines[1] if len(lines) > 1 else ""}


def stop_process_group(process, grace):
    """Ends the process group that process leads (SIGTERM, then SIGKILL
    after grace seconds) and reaps process; nothing when it has ended."""
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait(timeout=10)


def enter_private_network():
    """Re-runs the calling script inside a new network namespace, unless it
    already runs in one that this harness made; there, brings up loopback
    with a route for the limited broadcast address and checks that loopback
    is the only interface."""
    if os.environ.get(NAMESPACE_MARK) != "1":
        env = dict(os.environ)
        env[NAMESPACE_MARK] = "1"
        sys.stdout.flush()
        sys.stderr.flush()
        os.execvpe("unshare", ["unshare", "--net", "--", sys.executable] + sys.argv, env)
    # A polite stop (ctest's time-out, ^C) still ends the client runs.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["ip", "route", "add", "255.255.255.255/32", "dev", "lo"], check=False,
                   stderr=subprocess.DEVNULL)
    links = subprocess.run(["ip", "-o", "link", "show"], check=True, capture_output=True, text=True).stdout
    names = [line.split(":")[1].strip() for line in links.splitlines() if line.strip()]
    if names != ["lo"]:
        raise SystemExit("refusing to run: the network namespace has interfaces besides lo: %s" % names)


def start_fake_panel(name="Fake panel", tls=None):
    return fake_panel.FakePanel(port=0, name=name, tls=tls).start()


def self_signed_certificate(folder):
    """A fresh self-signed certificate for 127.0.0.1: (certificate, key)."""
    cert = os.path.join(folder, "panel-cert.pem")
    key = os.path.join(folder, "panel-key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,IP:127.0.0.2"],
                   check=True, capture_output=True)
    return cert, key


def config_record(server_url, tls_strict=False, ui_lang=None):
    return {
        "config_version": 1,
        "server_url": server_url,
        "tls_strict": tls_strict,
        "discovered_via": "manual" if server_url else None,
        "ui_lang": ui_lang,
    }


class ClientRun:
    """One run of the client on an X server of its own with a fresh
    temporary home."""

    def __init__(self, client_path, server_url=None, config=None, env=None, reuse=None):
        """reuse: an earlier run whose folder (configuration, cookies,
        storage) this run takes over; that run must have been stopped with
        keep_folder=True."""
        self.client_path = client_path
        self.folder = reuse.folder if reuse is not None else tempfile.mkdtemp(prefix="mv-e2e-")
        self.config_home = os.path.join(self.folder, "config")
        self.data_home = os.path.join(self.folder, "data")
        self.cache_home = os.path.join(self.folder, "cache")
        for path in (self.config_home, self.data_home, self.cache_home):
            os.makedirs(path, exist_ok=True)
        record = config if config is not None else (config_record(server_url) if server_url else None)
        if record is not None:
            app_dir = os.path.join(self.config_home, APP_IDENTIFIER)
            os.makedirs(app_dir, exist_ok=True)
            with open(os.path.join(app_dir, "config.json"), "w", encoding="utf-8") as out:
                json.dump(record, out, indent=2)
        self.extra_env = dict(env or {})
        self.process = None
        self.started_at = None
        self._stderr_path = os.path.join(self.folder, "stderr.txt")
        self._stdout_path = os.path.join(self.folder, "stdout.txt")
        self._display_path = os.path.join(self.folder, "display")

    def environment(self):
        env = {k: v for k, v in os.environ.items() if k not in CLEARED_VARIABLES}
        env.update({
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CACHE_HOME": self.cache_home,
            "HOME": self.folder,
            "NO_AT_BRIDGE": "1",
            # No session bus: without this GTK may start (and leave behind) a
            # bus daemon of its own, or hang asking for one.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.folder, "no-session-bus"),
            "LANG": env.get("LANG", "C.UTF-8"),
            # Under Xvfb WebKit paints through Mesa's software GL, whose use
            # from WebKit's painting worker threads now and then ends a web
            # process (a fault in swrast_dri.so). Painting on the web
            # process's own thread gives the same pages.
            "WEBKIT_SKIA_GPU_PAINTING_THREADS": "0",
        })
        env.pop(NAMESPACE_MARK, None)
        env.update(self.extra_env)
        return env

    def start(self, args=()):
        self._stderr = open(self._stderr_path, "wb")
        self._stdout = open(self._stdout_path, "wb")
        command = self.command(args)
        self.started_at = time.monotonic()
        self.process = subprocess.Popen(command, env=self.environment(), stdin=subprocess.DEVNULL,
                                        stdout=self._stdout, stderr=self._stderr, start_new_session=True,
                                        preexec_fn=_die_with_parent)
        _live_runs.add(self)
        return self

    def command(self, args):
        """The command line that runs the client with args."""
        # The wrapper notes the display, for tests that drive the screen (a
        # drag from another program), then becomes the client.
        return xvfb_command("1600x1000x24", self._display_path, [self.client_path] + list(args))

    def wait_exit(self, timeout=60.0):
        """The exit code, or None while it still runs after timeout."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def display_environment(self, timeout=60.0):
        """DISPLAY and XAUTHORITY of the client's X server, for programs
        that act on its screen; None when unknown."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            note = read_display_note(self._display_path)
            if note is not None:
                return note
            time.sleep(0.05)
        return None

    def exec_time(self):
        """When the client program was started (wall clock, seconds): the
        wrapper notes the display just before it becomes the client."""
        if self.display_environment() is None:
            return None
        return os.stat(self._display_path).st_mtime_ns / 1e9

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stderr_text(self):
        for stream in (getattr(self, "_stderr", None),):
            if stream is not None:
                stream.flush()
        with open(self._stderr_path, "rb") as data:
            return data.read().decode("utf-8", "replace")

    def stop(self, keep_folder=False):
        """Ends the run (the process group this run started) and removes its
        folder unless asked to keep it."""
        _live_runs.discard(self)
        stop_process_group(self.process, grace=10)
        for stream in (getattr(self, "_stderr", None), getattr(self, "_stdout", None)):
            if stream is not None:
                stream.close()
        if os.path.exists(self._display_path):
            os.remove(self._display_path)
        if not keep_folder:
            shutil.rmtree(self.folder, ignore_errors=True)

    def explain(self, what):
        """A failure message with the client's standard error."""
        # The reason comes again after the client's output, so that a log
        # cut in its middle still shows it.
        return "%s\n--- client stderr ---\n%s--- end of client stderr ---\nfailed: %s" % (
            what, self.stderr_text(), what[:4000])
