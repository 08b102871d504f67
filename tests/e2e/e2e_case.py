"""What the end-to-end test programs share: the helpers their pages start
with, a test case that runs the client against a fake panel, and main().

    import e2e_case

    class SomeTest(e2e_case.ClientCase):
        def test_x(self):
            self.panel.set_dashboard_script(e2e_case.PAGE_HELPERS + "report('x', 1);")
            self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url()).start()
            self.assertEqual(self.result("x"), 1)

    if __name__ == "__main__":
        sys.exit(e2e_case.main())

Python standard library only.
"""
import argparse
import contextlib
import http.server
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
from page_inspector import Inspector, InspectorError  # noqa: E402

WAIT = 90.0  # seconds: generous, for slow machines; never the check itself
# The bound on an answer that must not wait: LEAST_WAIT_BOUND seconds, or
# WAIT_BOUND_FACTOR times the longest wait of the same calls measured in the
# same test with nothing to wait for, whichever is larger. A loaded machine
# raises it; a freeze of seconds still fails.
LEAST_WAIT_BOUND = 0.5
WAIT_BOUND_FACTOR = 3


def wait_bound(unloaded_longest):
    """The bound on an answer, given the longest wait of the same calls with
    nothing to wait for."""
    return max(LEAST_WAIT_BOUND, WAIT_BOUND_FACTOR * unloaded_longest)

PRODUCT = "Halvorsync Mirovane"  # the main window's and the dialogs' title

# The local pages' addresses.
SETUP = "mirovane://localhost/setup.html"
SETTINGS = "mirovane://localhost/settings.html"
ERROR = "mirovane://localhost/error.html"


def on_error_page(page_url):
    return page_url.startswith(ERROR + "?")


def ok(value):
    """A bridge call's outcome (PAGE_HELPERS' outcome()) when it gives value."""
    return {"ok": True, "value": value}


def error(text):
    """A bridge call's outcome when it fails with text."""
    return {"ok": False, "error": text, "type": "string"}


def free_port():
    """A loopback port nothing listens on at the moment."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def js(value):
    """A Python value as a JavaScript literal."""
    return json.dumps(value)

# The start of every test page's script: report(name, value) posts to the
# fake panel; outcome(promise) gives {ok, value} or {ok: false, error, type};
# ready() waits for the body (scripts run from the page's head).
PAGE_HELPERS = r"""
var api = window.__MIROVANE__;
function report(name, value) {
  return fetch('/results/' + name, { method: 'POST', body: JSON.stringify(value === undefined ? null : value) });
}
function outcome(promise) {
  return promise.then(function (value) { return { ok: true, value: value === undefined ? null : value }; },
                      function (error) { return { ok: false, error: error, type: typeof error }; });
}
function sleep(ms) { return new Promise(function (done) { setTimeout(done, ms); }); }
function ready() {
  if (document.readyState !== 'loading') return Promise.resolve();
  return new Promise(function (done) { document.addEventListener('DOMContentLoaded', done, { once: true }); });
}
"""


def make_wide_tree(root, folders=100, files_per_folder=999):
    """A tree of folders * (1 + files_per_folder) entries below root."""
    for f in range(folders):
        folder = os.path.join(root, "folder-%03d" % f)
        os.mkdir(folder)
        for n in range(files_per_folder):
            os.close(os.open(os.path.join(folder, "file-%04d.txt" % n), os.O_CREAT | os.O_WRONLY, 0o644))


def bench_arguments(add_options):
    """The options of a benchmark program: --client (made absolute) and what
    add_options(parser) adds. The program then goes on inside a private
    network namespace."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True, help="the mirovane-desktop executable")
    add_options(parser)
    args = parser.parse_args()
    args.client = os.path.abspath(args.client)
    client_harness.enter_private_network()
    return args


@contextlib.contextmanager
def wide_tree_run(client, page, names, prefix, env=None, prepare=None):
    """A make_wide_tree() tree in a temporary folder (prefix), a fake panel
    whose dashboard runs PAGE_HELPERS and page, with each key of names
    replaced by its value and TREE by the tree's path, and a client run on
    it: yields (panel, run, tree), and ends them all after.
    prepare(tree) runs before the client starts."""
    folder = tempfile.mkdtemp(prefix=prefix)
    panel = client_harness.start_fake_panel()
    run = None
    try:
        tree = os.path.join(folder, "tree")
        os.mkdir(tree)
        make_wide_tree(tree)
        if prepare is not None:
            prepare(tree)
        for name, value in names.items():
            page = page.replace(name, str(value))
        panel.set_dashboard_script(PAGE_HELPERS + page.replace("TREE", json.dumps(tree)))
        run = client_harness.ClientRun(client, server_url=panel.url(), env=env)
        run.start()
        yield panel, run, tree
    finally:
        if run is not None:
            run.stop()
        panel.stop()
        shutil.rmtree(folder, ignore_errors=True)


def page_with_script(source):
    """A whole page whose script is PAGE_HELPERS and then source."""
    return ("<!doctype html><html><head><meta charset=\"utf-8\"><title>test page</title></head><body>"
            "<script>%s\n%s</script></body></html>" % (PAGE_HELPERS, source))


class AnswerServer:
    """A server on 127.0.0.1 that answers every GET with one status, headers
    and body: a server that is no panel, or a panel's error page."""

    def __init__(self, status, body, headers=None):
        answer = (status, body, dict(headers or {}))

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                self.send_response(answer[0])
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(answer[1])))
                for key, value in answer[2].items():
                    self.send_header(key, value)
                self.end_headers()
                self.wfile.write(answer[1])

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class SilentServer:
    """An address on loopback where a panel page never begins to arrive:
    "accepts" takes every connection and never answers; "drops" has a full
    accept queue, so the kernel drops every new connection's packets;
    "refuses" refuses connections until listen() is called, and then takes
    every connection and never answers."""

    def __init__(self, mode):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.url = "http://127.0.0.1:%d" % self.sock.getsockname()[1]
        self.held = []
        self.accepted = 0
        self.cond = threading.Condition()
        if mode == "accepts":
            self.listen()
        elif mode == "drops":
            self.sock.listen(0)
            # One connection fills a queue of length 0; nobody takes it.
            for _ in range(2):
                filler = socket.socket()
                filler.setblocking(False)
                filler.connect_ex(self.sock.getsockname())
                self.held.append(filler)

    def listen(self):
        self.sock.listen(16)
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with self.cond:
                self.held.append(conn)
                self.accepted += 1
                self.cond.notify_all()

    def wait_accepted(self, count):
        deadline = time.monotonic() + WAIT
        with self.cond:
            while self.accepted < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.cond.wait(left)
            return True

    def stop(self):
        self.sock.close()
        for conn in self.held:
            conn.close()


def descendants(pid):
    """Every process below pid, children first."""
    found = []
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as data:
            children = [int(p) for p in data.read().split()]
    except OSError:
        return found
    for child in children:
        found.append(child)
        found.extend(descendants(child))
    return found


def program_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as data:
            return data.read().strip()
    except OSError:
        return ""


class HelperProgram:
    """A program a test runs beside the client (a drag source, a drop
    receiver) that tells on standard output what it does: its lines are
    read by a thread as they come, and commands can be written to it."""

    def __init__(self, command, env):
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_line(self, prefix, timeout=WAIT):
        """The next line that starts with prefix (lines before it are kept in
        seen), or None after timeout or once the program has ended."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                return None
            if line is None:
                self.lines.put(None)  # so a later wait ends at once too
                return None
            self.seen.append(line)
            if line.startswith(prefix):
                return line

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        for stream in (self.process.stdin, self.process.stdout):
            stream.close()


class DragSource(HelperProgram):
    """The test drag source program, which prints "ready", "drag-begin",
    "accepted" (the window under the pointer takes the drop) and
    "drag-end". Ended after the test."""

    def __init__(self, case, command, env):
        super().__init__(command, env)
        self._case = case
        case.addCleanup(self.stop)

    def expect(self, line, what):
        """Waits for line; fails with what when the drag ends first, or the
        program ends or says nothing more."""
        while True:
            got = self.wait_line("")
            if got == line:
                return
            if got is None or got == "drag-end":
                self._case.fail_explained("%s: the drag source said %r in place of %r" % (what, got, line))

    def drag(self, xdotool, start, end, window=None):
        """Drags from start (on the source) to end and drops there, pointer
        moves in xdotool coordinates (relative to window when given). Each
        step waits for the source: the drag begins before the pointer moves
        on, and the target has taken the drop before the button is let go,
        or a loaded machine would drop onto nothing."""
        def move(x, y):
            return ["mousemove"] + (["--window", window] if window else []) + [x, y]
        # Moves past the drag threshold until the drag begins: mutter passes
        # the first motion after a press on only with the next one, and a
        # loaded compositor may take longer still.
        xdotool(*(move(*start) + ["sleep", 0.2, "mousedown", 1, "sleep", 0.2] + move(start[0] + 10, start[1] + 10)))
        for nudge in range(1, 31):
            xdotool(*move(start[0] + 10 + nudge, start[1] + 10 + nudge))
            got = self.wait_line("", timeout=1.0)
            while got is not None and got != "drag-begin" and got != "drag-end":
                got = self.wait_line("", timeout=1.0)
            if got == "drag-begin":
                break
            if got == "drag-end" or self.process.poll() is not None:
                self._case.fail_explained("the press on the drag source: the drag source said %r in place of "
                                          "'drag-begin'" % got)
        else:
            self._case.fail_explained("the press on the drag source: no drag began")
        steps = []
        for i in range(1, 21):
            steps += move(start[0] + (end[0] - start[0]) * i // 20, start[1] + (end[1] - start[1]) * i // 20)
            steps += ["sleep", 0.05]
        xdotool(*steps)
        self.expect("accepted", "the drag onto the client")
        xdotool("mouseup", 1)


class ClientCase(unittest.TestCase):
    """A fake panel per test (self.panel) and at most one client run at a
    time (self.run_), both ended after the test. Failures carry the client's
    standard error."""

    client = None  # path of the client program, set by main()
    clipboard_peer = None  # path of the clipboard_peer program, set by use_clipboard_peer()
    panel_name = "Fake panel"

    def setUp(self):
        self.panel = client_harness.start_fake_panel(name=self.panel_name)
        self.run_ = None

    def tearDown(self):
        if self.run_ is not None:
            self.run_.stop()
        self.panel.stop()

    def fail_explained(self, what):
        self.fail(self.run_.explain(what))

    def app_folder(self):
        """The client's configuration folder of this run."""
        return os.path.join(self.run_.config_home, client_harness.APP_IDENTIFIER)

    def config_path(self):
        return os.path.join(self.app_folder(), "config.json")

    def saved_config(self):
        """The configuration file as the client saved it; None when there is
        none, or it is not JSON."""
        try:
            with open(self.config_path(), encoding="utf-8") as data:
                return json.load(data)
        except (OSError, ValueError):
            return None

    def self_signed_panel(self):
        """A fake panel on HTTPS with a fresh self-signed certificate, ended
        after the test."""
        folder = tempfile.mkdtemp(prefix="mv-e2e-tls-")
        self.addCleanup(shutil.rmtree, folder, True)
        panel = client_harness.start_fake_panel(tls=client_harness.self_signed_certificate(folder))
        self.addCleanup(panel.stop)
        return panel

    def gated_panel(self, name):
        """A second fake panel whose check answers once the gate (an Event)
        is set; both end with the test."""
        panel = client_harness.start_fake_panel(name=name)
        self.addCleanup(panel.stop)
        gate = threading.Event()
        self.addCleanup(gate.set)
        panel.server_info_gate = gate
        return panel, gate

    def check(self, condition, what):
        if not condition:
            self.fail_explained(what)

    def result(self, name, count=1, panel=None):
        """The count-th result that the client's pages posted under name to
        panel (self.panel when None)."""
        value = (panel or self.panel).wait_result(name, timeout=WAIT, count=count)
        if value is None:
            self.fail_explained("no result %r (#%d) from the client's pages" % (name, count))
        return value

    def peer_environment(self):
        """The environment of clipboard_peer on the client's display."""
        display = self.run_.display_environment()
        self.check(display, "the display of the client is unknown")
        return dict(self.run_.environment(), **display)

    def read_as_peer(self, target):
        """What another program reads from the clipboard as target."""
        peer = subprocess.run([self.clipboard_peer, "read", target], env=self.peer_environment(),
                              capture_output=True, timeout=WAIT)
        self.check(peer.returncode == 0, "clipboard_peer read %s: exit %d, %s"
                   % (target, peer.returncode, peer.stderr.decode("utf-8", "replace")))
        return peer.stdout.decode("utf-8")

    def offer_as_peer(self, target, text):
        """Starts clipboard_peer owning the clipboard with text as target;
        ended after the test."""
        peer = subprocess.Popen([self.clipboard_peer, "offer", target, text], env=self.peer_environment(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

        def stop():
            peer.terminate()
            peer.communicate(timeout=30)
        self.addCleanup(stop)
        first_line = []
        reader = threading.Thread(target=lambda: first_line.append(peer.stdout.readline()), daemon=True)
        reader.start()
        reader.join(WAIT)
        self.check(first_line and first_line[0].strip() == "ready",
                   "clipboard_peer did not take the clipboard: %r" % first_line)

    def display_env(self):
        """The environment of programs that act on the client's screen."""
        return dict(os.environ, **self.run_.display_environment())

    def press(self, window, *keys, check=True):
        """Gives the window the keyboard and presses the keys, as a person
        would. check False: the press may end the client, and its display
        with it."""
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "--delay", "50"] + list(keys),
                       env=self.display_env(), check=check, timeout=60,
                       stderr=None if check else subprocess.DEVNULL)

    def visible_windows(self, untitled=False):
        """Window id -> title of the client's visible windows; untitled: the
        windows without a title as well."""
        env = self.display_env()
        search = ["--class", "."] if untitled else ["--name", "."]
        found = subprocess.run(["xdotool", "search", "--onlyvisible"] + search, env=env,
                               capture_output=True, text=True, timeout=60).stdout.split()
        return {window: subprocess.run(["xdotool", "getwindowname", window], env=env, capture_output=True,
                                       text=True, timeout=60).stdout.rstrip("\n") for window in found}

    def window_titles(self):
        """The titles of the client's visible windows."""
        return {title for title in self.visible_windows().values() if title}

    def wait_until(self, condition, what, while_running=False):
        """what: a text, or a function giving one when the wait fails.
        while_running: fails at once should the client end meanwhile."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if condition():
                return
            if while_running and not self.run_.running():
                self.fail_explained("the client ended (exit %s) while waiting for %s"
                                    % (self.run_.process.returncode, what() if callable(what) else what))
            time.sleep(0.1)
        self.fail_explained("timed out waiting for " + (what() if callable(what) else what))

    def web_processes(self):
        return [pid for pid in descendants(self.run_.process.pid) if program_name(pid).startswith("WebKitWebProces")]

    def wait_dialog(self):
        """The id of the product's dialog, once it is on screen; no web view
        exists meanwhile."""
        found = []
        def shown():
            found[:] = [w for w, title in self.visible_windows().items() if title == PRODUCT]
            return bool(found)
        self.wait_until(shown, "the dialog titled %r" % PRODUCT)
        self.assertEqual(self.inspector.targets(), [])
        # Words on it, not a blank rectangle: a picture of many colours.
        env = self.display_env()
        colours = []
        def drawn():
            shot = subprocess.run(["import", "-window", found[0], "png:-"], env=env, capture_output=True)
            counted = subprocess.run(["identify", "-format", "%k", "-"], input=shot.stdout, capture_output=True)
            colours[:] = [int(counted.stdout or b"0")]
            return colours[0] > 16
        self.wait_until(drawn, "the dialog drawn (colours: %r)" % colours)
        return found[0]

    def client_pid(self):
        """The client's process (not xvfb-run's, which leads its group)."""
        client = os.path.realpath(self.client)
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if (os.path.realpath("/proc/%s/exe" % entry) == client
                        and os.getpgid(int(entry)) == self.run_.process.pid):
                    return int(entry)
            except OSError:
                continue
        self.fail_explained("the client process was not found")

    def wait_for_titles(self, expected, describe):
        deadline = time.monotonic() + WAIT
        titles = None
        while time.monotonic() < deadline:
            titles = self.window_titles()
            if titles == expected:
                return
            time.sleep(0.2)
        self.fail_explained("%s: windows %r, expected %r" % (describe, titles, expected))


class PageCase(ClientCase):
    """A client case that reads and operates pages through WebKit's remote
    inspector (self.inspector, set by the test once the client runs)."""

    inspector = None

    def tearDown(self):
        if self.inspector is not None:
            self.inspector.close()
            self.inspector = None
        super().tearDown()

    def start_client(self, config=None, env=None, prepare=None, reuse=None):
        """Starts the client with WebKit's inspector on a free port, in place
        of any earlier inspector. prepare(app_folder) runs before the client
        starts; reuse: as ClientRun's."""
        if self.inspector is not None:
            self.inspector.close()
            self.inspector = None
        port = free_port()
        env = dict(env or {}, WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:%d" % port)
        self.run_ = client_harness.ClientRun(self.client, config=config, env=env, reuse=reuse)
        if prepare is not None:
            os.makedirs(self.app_folder(), exist_ok=True)
            prepare(self.app_folder())
        self.run_.start()
        self.inspector = Inspector(port)

    def open_settings_from_dashboard(self):
        """With the panel's control for the desktop settings."""
        dashboard = self.panel.url() + "/remote"
        self.wait(dashboard, "document.readyState === 'complete' && "
                             "!document.getElementById('open-desktop-settings').disabled", "the dashboard")
        self.click(dashboard, "open-desktop-settings")
        # Loaded once the saved address is in its field: typing earlier would
        # race the page filling it in.
        self.wait(SETTINGS, "document.readyState === 'complete' && "
                            "document.getElementById('server-url').value !== ''", "the settings page")

    def on(self, url):
        """A page by its address, or by a test of its address."""
        return url if callable(url) else lambda page_url: page_url == url

    def wait(self, url, expression, what=None):
        try:
            return self.inspector.wait_for(self.on(url), expression, timeout=WAIT, describe=what)
        except InspectorError as error:
            self.fail_explained(str(error))

    def do(self, url, expression):
        try:
            return self.inspector.run(self.on(url), expression, timeout=WAIT)
        except InspectorError as error:
            self.fail_explained(str(error))

    def error_page_texts(self, *ids):
        """The texts of the error page's fields by id, once it is loaded;
        None for a field that holds elements rather than text."""
        return self.wait(on_error_page,
                         "document.readyState === 'complete' && %s.map(function (id) {"
                         " var e = document.getElementById(id); return e.children.length ? null : e.textContent; })"
                         % js(list(ids)), "the error page")

    def type_into(self, url, element_id, text):
        """Focuses the field and replaces its text, as typing would."""
        self.do(url, "(function(){var e=document.getElementById(%s); e.focus(); e.value=%s;"
                     "e.dispatchEvent(new Event('input',{bubbles:true})); return true})()"
                % (js(element_id), js(text)))

    def click(self, url, element_id=None, selector=None):
        """Clicks an element once the evaluation has answered, since the click
        may take the page away (a navigation, a closed window)."""
        query = "document.getElementById(%s)" % js(element_id) if element_id else \
            "document.querySelector(%s)" % js(selector)
        self.do(url, "(function(){var e=%s; if (!e) throw new Error('no such element');"
                     " setTimeout(function(){e.click();}, 0); return true})()" % query)


def add_clipboard_peer_option(parser):
    """For main(): the tests that play another program on the clipboard."""
    parser.add_argument("--clipboard-peer", required=True, help="path of the clipboard_peer test program")


def use_clipboard_peer(options):
    ClientCase.clipboard_peer = options.clipboard_peer


def main(add_options=None, programs=("client",), use=None):
    """Reads --client (and what add_options(parser) adds), checks that the
    options named in programs are executable files, hands the options to
    use(options), then runs the tests of __main__ inside a private network
    namespace. Returns the exit code."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True, help="path of the mirovane-desktop executable")
    if add_options is not None:
        add_options(parser)
    options, rest = parser.parse_known_args()
    for name in programs:
        path = os.path.abspath(getattr(options, name))
        setattr(options, name, path)
        if not os.access(path, os.X_OK):
            print("%s not found: %s" % (name, path), file=sys.stderr)
            return 2
    ClientCase.client = options.client
    if use is not None:
        use(options)
    client_harness.enter_private_network()
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1
