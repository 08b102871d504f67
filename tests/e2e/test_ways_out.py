#!/usr/bin/env python3
"""End-to-end tests: every window of the real client shows a way on, and
shows it at once. The settings are reached from any panel window's context
menu; "Try again" shows that it waits; a start without a folder for the
configuration says so; windows are dark from their first frame; the settings
page reached from the error page leads back; a session leads back to the
devices when the main window has gone; quick connect says why an id is
refused; a panel's login dialog waits for the person; the setup page's field
has its full size; a save in the settings runs once at a time.

The client runs under Xvfb inside a private network namespace against the
fake panel; the pages are read and operated through WebKit's remote
inspector, and the screen is read where a page cannot tell.

    tests/e2e/test_ways_out.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed).
"""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS, PRODUCT, SETTINGS, SETUP, WAIT, free_port, js, on_error_page  # noqa: E402

SETUP_FAILED = "Failed to setup app: error encountered during setup hook: "

# The theme's window background, which no window may show.
THEME_GREY = (246, 245, 244)


def near(colour, target, tolerance=3):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, target))


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_X11 = ctypes.CDLL("libX11.so.6")
_X11.XInitThreads()
_X11.XOpenDisplay.restype = ctypes.c_void_p
_X11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_X11.XDefaultRootWindow.restype = ctypes.c_ulong
_X11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_X11.XGetImage.restype = ctypes.POINTER(_XImage)
_X11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_X11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
_X11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_X11.XFlush.argtypes = [ctypes.c_void_p]
_XTEST = ctypes.CDLL("libXtst.so.6")
_XTEST.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_ALL_PLANES = 0xFFFFFFFF
_Z_PIXMAP = 2


class Screen:
    """Pictures of a part of the client's screen, taken over one X
    connection of its own: a few milliseconds each, so that a picture shown
    for a fraction of a second is seen. Its display's XAUTHORITY must be in
    this process's environment."""

    def __init__(self, display):
        self._display = _X11.XOpenDisplay(display.encode())
        if not self._display:
            raise OSError("cannot open display " + display)
        self._root = _X11.XDefaultRootWindow(self._display)

    def grab(self, box):
        """The picture of box (left, top, right, bottom) as an RGB image."""
        left, top, right, bottom = box
        image = _X11.XGetImage(self._display, self._root, left, top, right - left, bottom - top, _ALL_PLANES,
                               _Z_PIXMAP)
        if not image:
            raise OSError("no picture of %r" % (box,))
        try:
            i = image.contents
            data = ctypes.string_at(i.data, i.bytes_per_line * i.height)
            return Image.frombuffer("RGB", (i.width, i.height), data, "raw", "BGRX", i.bytes_per_line, 1)
        finally:
            _X11.XDestroyImage(image)

    def click(self):
        """Presses and releases the first button where the pointer is; the
        click has left when this returns."""
        _XTEST.XTestFakeButtonEvent(self._display, 1, True, 0)
        _XTEST.XTestFakeButtonEvent(self._display, 1, False, 0)
        _X11.XFlush(self._display)

    def close(self):
        if self._display:
            _X11.XCloseDisplay(self._display)
            self._display = None


class ScreenWatch:
    """Takes pictures of a part of the screen over and over on a thread of
    its own and keeps, per picture, how many pixels had the theme's grey."""

    def __init__(self, display, box):
        self.display = display
        self.box = box
        self.grey_counts = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def pictures(self):
        return len(self.grey_counts)

    def _watch(self):
        screen = Screen(self.display)
        try:
            while not self._stop.is_set():
                colours = screen.grab(self.box).getcolors(maxcolors=1 << 16) or []
                self.grey_counts.append(sum(count for count, colour in colours if near(colour, THEME_GREY)))
                # The X server also shows the client's frames: it is not
                # kept busy.
                time.sleep(0.005)
        finally:
            screen.close()

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=WAIT)


class WaysOutTest(e2e_case.PageCase):

    def setUp(self):
        super().setUp()
        self.screens = []

    def tearDown(self):
        # Before the display goes with the client: Xlib ends a process whose
        # display has gone.
        for screen in self.screens:
            screen.close()
        super().tearDown()

    # -- helpers -------------------------------------------------------------
    def display(self):
        """The client's display, made usable for the screen grabs of this
        process."""
        note = self.run_.display_environment()
        self.check(note is not None, "the client's display is not known")
        os.environ["XAUTHORITY"] = note["XAUTHORITY"]
        return note["DISPLAY"]

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.display_env(), check=True, timeout=60,
                              capture_output=True, text=True).stdout

    def window_titled(self, title):
        found = []
        def shown():
            found[:] = [w for w, t in self.visible_windows().items() if t == title]
            return len(found) == 1
        self.wait_until(shown, "the window titled %r" % title)
        return found[0]

    def window_origin(self, window):
        values = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell", window).split())
        return int(values["X"]), int(values["Y"])

    def settings_opened_from(self, window):
        """Chooses "Client settings…", the last entry of the window's context
        menu, with a right click and the keyboard, as a person would."""
        before = set(self.visible_windows(untitled=True))
        self.xdotool("mousemove", "--window", window, "300", "300", "click", "3")
        self.wait_until(lambda: set(self.visible_windows(untitled=True)) - before, "the context menu")
        self.xdotool("key", "--delay", "100", "Up", "Return")
        self.wait(SETTINGS, "document.readyState === 'complete' && !!window.__MIROVANE__", "the settings page")
        self.wait_until(lambda: "Settings" in self.window_titles(), "the settings window")
        self.do(SETTINGS, "(setTimeout(function(){window.__MIROVANE__.currentWindow().close();}, 0), true)")
        self.wait_until(lambda: "Settings" not in self.window_titles(), "the settings window closed")

    # -- a way to the settings from every panel window -------------------------
    def test_client_settings_from_the_context_menu_of_main_and_session_windows(self):
        dashboard = self.panel.url() + "/remote"
        session = self.panel.url() + "/remote/dev-alpha"
        self.start_client(config=client_harness.config_record(self.panel.url()))
        self.wait(dashboard, "document.readyState === 'complete'", "the dashboard")
        # (window, how it is opened, its title)
        cases = [
            ("main", None, PRODUCT),
            ("session", lambda: self.click(dashboard, selector=".mv-desk-card-connect[data-id=\"dev-alpha\"]"),
             "Remote \u2013 Alpha workstation"),
        ]
        for name, open_it, title in cases:
            with self.subTest(window=name):
                if open_it is not None:
                    open_it()
                    self.wait(session, "document.readyState === 'complete'", "the session page")
                self.settings_opened_from(self.window_titled(title))

    # -- "Try again" shows that it waits ---------------------------------------
    def test_try_again_paints_its_waiting_state_first_and_ignores_more_clicks(self):
        server = e2e_case.SilentServer("refuses")
        self.addCleanup(server.stop)
        self.start_client(config=client_harness.config_record(server.url),
                          env={"MIROVANE_PAGE_TIMEOUT_SECONDS": "3000"})
        self.error_page_texts("reason")
        rect = self.wait(on_error_page, "document.readyState === 'complete' && (function () {"
                                        " var r = document.getElementById('retry-btn').getBoundingClientRect();"
                                        " return [r.left, r.top, r.width, r.height]; })()", "the button")
        window = self.window_titled(PRODUCT)
        x, y = self.window_origin(window)
        box = (x + int(rect[0]) + 2, y + int(rect[1]) + 2, x + int(rect[0] + rect[2]) - 2,
               y + int(rect[1] + rect[3]) - 2)
        screen = Screen(self.display())
        self.screens.append(screen)
        def button():
            return screen.grab(box)
        def differs(a, b):
            pixels = a.width * a.height
            return sum(abs(p - q) for pa, pb in zip(a.getdata(), b.getdata()) for p, q in zip(pa, pb)) / pixels > 20
        centre = (str(int(rect[0] + rect[2] / 2)), str(int(rect[1] + rect[3] / 2)))
        # This machine's own time from a click to its answer on the screen,
        # without a navigation: a click on the heading that colours it.
        # Under load every answer is slower; the waiting state must come as
        # soon as such an answer, and within a second where that is enough.
        heading = self.do(on_error_page, "(function () { var h = document.querySelector('h1');"
                                         " h.addEventListener('mousedown', function () { h.style.background = '#ff00ff'; });"
                                         " var r = h.getBoundingClientRect();"
                                         " return [r.left, r.top, r.width, r.height]; })()")
        heading_box = (x + int(heading[0]), y + int(heading[1]), x + int(heading[0] + heading[2]),
                       y + int(heading[1] + heading[3]))
        plain = screen.grab(heading_box)
        self.xdotool("mousemove", "--window", window, str(int(heading[0] + 5)), str(int(heading[1] + heading[3] / 2)))
        screen.click()
        clicked_at = time.monotonic()
        while not differs(screen.grab(heading_box), plain):
            self.check(time.monotonic() - clicked_at < WAIT, "the heading never changed on the screen")
            time.sleep(0.01)
        yardstick = time.monotonic() - clicked_at
        # Then the pointer rests on the button, and its look settles (the
        # window has the focus now).
        self.xdotool("mousemove", "--window", window, *centre)
        self.wait(on_error_page, "document.getElementById('retry-btn').matches(':hover')", "the pointer on the button")
        pictures = [button()]
        def settled():
            pictures.append(button())
            return not differs(pictures[-1], pictures[-2])
        self.wait_until(settled, "the button's look to settle")
        ready = pictures[-1]

        server.listen()

        # From the moment the click has been sent. The button is watched
        # until the page has been asked for and the bound has passed; the
        # waiting state shows from the first picture on which the button
        # looks as it does at the end, and stays so.
        screen.click()
        clicked_at = time.monotonic()
        bound = max(1.0, 2 * yardstick)
        seen = []
        while time.monotonic() - clicked_at < bound + 0.5 or not server.accepted:
            self.check(time.monotonic() - clicked_at < WAIT, "Try again did not ask for the page")
            seen.append((time.monotonic() - clicked_at, button()))
            # The X server that answers for the pictures also shows the
            # client's frames: it is not kept busy.
            time.sleep(0.01)
        waiting = seen[-1][1]
        self.check(differs(waiting, ready), "the button did not change on the screen")
        last_other = max((i for i, (_, picture) in enumerate(seen) if differs(picture, waiting)), default=-1)
        shown_at = seen[last_other + 1][0]
        self.check(shown_at < bound, "the waiting state showed %.2f s after the click (a plain answer: %.2f s)"
                   % (shown_at, yardstick))
        self.check(server.wait_accepted(1), "Try again did not ask for the page")

        # Still waiting: the state stays on the screen, and more clicks ask
        # for nothing more. A click elsewhere, seen by the page, marks the end
        # of the clicks before it.
        self.do(on_error_page, "(window.__marks = 0, document.addEventListener('mousedown', function (e) {"
                               " if (e.target === document.body || e.target.tagName === 'H1') window.__marks++; },"
                               " true), true)")
        heading = self.do(on_error_page, "(function () { var r = document.querySelector('h1')"
                                         ".getBoundingClientRect(); return [r.left + 5, r.top + r.height / 2]; })()")
        for _ in range(2):
            self.xdotool("mousemove", "--window", window, *centre, "click", "1")
        self.xdotool("mousemove", "--window", window, str(int(heading[0])), str(int(heading[1])), "click", "1")
        self.wait(on_error_page, "window.__marks >= 1", "the click after the others")
        self.assertEqual(server.accepted, 1)
        self.assertTrue(differs(button(), ready))
        self.assertEqual(self.do(on_error_page, "[document.getElementById('retry-btn').disabled,"
                                                " document.getElementById('retry-btn').textContent]"),
                         [True, "Trying again\u2026"])

    # -- no folder for the configuration ---------------------------------------
    def test_a_start_without_a_folder_for_the_configuration_asks_to_quit(self):
        # (what stands in the way, the configuration home, the reason on
        # standard error)
        folder = tempfile.mkdtemp(prefix="mv-e2e-home-")
        self.addCleanup(shutil.rmtree, folder, True)
        with open(os.path.join(folder, "file"), "w") as out:
            out.write("a file, not a folder")
        os.mkdir(os.path.join(folder, "config"))
        with open(os.path.join(folder, "config", client_harness.APP_IDENTIFIER), "w") as out:
            out.write("a file where the folder should be")
        cases = [
            ("a file above it", os.path.join(folder, "file", "config"), "Not a directory (os error 20)"),
            ("a file in its place", os.path.join(folder, "config"), "Not a directory (os error 20)"),
        ]
        for what, home, reason in cases:
            with self.subTest(what=what):
                self.start_client(env={"XDG_CONFIG_HOME": home})
                dialog = self.wait_dialog()
                self.wait_until(lambda: SETUP_FAILED + reason + "\n" in self.run_.stderr_text(),
                                "the reason on standard error")
                self.assertTrue(self.run_.running())
                # No other way on: a set-aside would be tried, fail and be
                # reported again.
                self.press(dialog, "alt+s", "alt+q", check=False)
                code = self.run_.wait_exit(timeout=WAIT)
                self.check(code == 1, "exit status %r, expected 1" % code)
                self.assertEqual(self.run_.stderr_text().count(SETUP_FAILED), 1, self.run_.stderr_text())
                self.inspector.close()
                self.inspector = None
                self.run_.stop()
                self.run_ = None

    # -- dark from the first frame ---------------------------------------------
    def test_windows_are_dark_from_their_first_frame(self):
        # Inside the main window (1280 x 800, centred on the 1600 x 1000
        # screen) where the local pages show their background.
        box = (200, 150, 500, 400)
        # (when, what is done, the page that shows after it)
        def start():
            self.start_client()
            self.watch = ScreenWatch(self.display(), box).start()
        def end_web_process():
            self.watch = ScreenWatch(self.display(), box).start()
            for pid in self.web_processes():
                os.kill(pid, signal.SIGKILL)
        cases = [
            ("at start", start, SETUP),
            ("after a web process ends", end_web_process, on_error_page),
        ]
        for when, act, page in cases:
            with self.subTest(when=when):
                act()
                try:
                    self.wait(page, "document.readyState === 'complete'", "the page")
                    seen = self.watch.pictures()
                    self.wait_until(lambda: self.watch.pictures() >= seen + 20, "more pictures")
                finally:
                    self.watch.stop()
                grey = [count for count in self.watch.grey_counts if count > 1000]
                self.check(not grey, "%d of %d pictures showed the theme's grey" %
                           (len(grey), len(self.watch.grey_counts)))

    # -- the settings page reached from the error page -------------------------
    def test_settings_from_change_panel_lead_back_and_save_on_enter(self):
        down = "http://127.0.0.1:%d" % free_port()
        self.start_client(config=client_harness.config_record(down))
        window = self.window_titled(PRODUCT)
        visible_back = ("!document.getElementById('back-row').hidden && (function () {"
                        " var r = document.getElementById('back-btn').getBoundingClientRect();"
                        " return r.width > 0 && r.top >= 0 && r.bottom <= innerHeight; })()")
        # (the way back)
        cases = [
            ("Back", lambda: self.click(SETTINGS, "back-btn")),
            ("Escape", lambda: self.press(window, "Escape")),
        ]
        for way, go_back in cases:
            with self.subTest(way=way):
                self.error_page_texts("reason")
                self.click(on_error_page, "change-btn")
                self.wait(SETTINGS, "document.readyState === 'complete' && " + visible_back, "the Back button")
                go_back()
                self.error_page_texts("reason")

        with self.subTest(way="Enter saves"):
            self.click(on_error_page, "change-btn")
            self.wait(SETTINGS, "document.readyState === 'complete' && document.getElementById('server-url').value",
                      "the settings page")
            self.type_into(SETTINGS, "server-url", self.panel.url())
            self.press(window, "Return")
            self.wait(self.panel.url() + "/remote", "document.readyState === 'complete'", "the dashboard")
            self.assertEqual(self.saved_config()["server_url"], self.panel.url())

        with self.subTest(way="Escape in the settings window"):
            dashboard = self.panel.url() + "/remote"
            self.wait(dashboard, "!document.getElementById('open-desktop-settings').disabled", "the control")
            self.click(dashboard, "open-desktop-settings")
            self.wait(SETTINGS, "document.readyState === 'complete' && document.getElementById('back-row').hidden",
                      "the settings window")
            self.press(self.window_titled("Settings"), "Escape")
            self.wait_for_titles({PRODUCT}, "after Escape in the settings window")

    # -- a login dialog waits for the person -----------------------------------
    def test_the_panels_login_dialog_waits_for_the_person(self):
        # Longer than the 20-second bound on a panel page's answer.
        person_takes = 25
        self.panel.basic_auth_prefix = "/remote"
        self.start_client(config=client_harness.config_record(self.panel.url()))
        self.check(self.panel.wait_hits("/remote", 1, timeout=WAIT), "the dashboard was not asked for")
        window = self.window_titled(PRODUCT)
        asked_at = time.monotonic()
        while time.monotonic() - asked_at < person_takes:
            error_pages = [t.url for t in self.inspector.targets() if on_error_page(t.url)]
            self.check(not error_pages, "the login gave way to %r after %.1f s"
                       % (error_pages, time.monotonic() - asked_at))
            time.sleep(0.5)
        # The dialog is still there: the person logs in.
        self.xdotool("windowfocus", "--sync", window, "type", "--delay", "50", "operator")
        self.press(window, "Tab")
        self.xdotool("windowfocus", "--sync", window, "type", "--delay", "50", "secret")
        self.press(window, "Return")
        self.wait(self.panel.url() + "/remote", "document.readyState === 'complete' &&"
                                                " !!document.querySelector('.mv-desk-card-connect')",
                  "the dashboard after the login")
        self.assertFalse(any(on_error_page(t.url) for t in self.inspector.targets()))

    # -- the setup page's address field ------------------------------------------
    def test_the_setup_pages_address_field_fills_its_row(self):
        self.start_client()
        field, row, padding, placeholder_width = self.wait(
            SETUP, "document.readyState === 'complete' && (function () {"
                   " var e = document.getElementById('server-url');"
                   " var probe = document.createElement('span');"
                   " probe.style.font = getComputedStyle(e).font; probe.textContent = e.placeholder;"
                   " document.body.appendChild(probe); var text = probe.getBoundingClientRect().width; probe.remove();"
                   " return [e.getBoundingClientRect().width, e.parentElement.getBoundingClientRect().width,"
                   " getComputedStyle(e).paddingLeft, text]; })()", "the setup page")
        self.assertEqual(field, row)
        self.assertEqual(padding, "12px")
        self.assertLess(placeholder_width, field - 24)

    # -- one save at a time in the settings --------------------------------------
    def test_a_settings_save_runs_once_and_its_status_ends(self):
        other, gate = self.gated_panel("Other panel")
        dashboard = self.panel.url() + "/remote"
        self.start_client(config=client_harness.config_record(self.panel.url()))
        self.wait(dashboard, "document.readyState === 'complete' &&"
                             " !document.getElementById('open-desktop-settings').disabled", "the dashboard")
        self.click(dashboard, "open-desktop-settings")
        self.wait(SETTINGS, "document.readyState === 'complete' && document.getElementById('server-url').value",
                  "the settings page")
        self.type_into(SETTINGS, "server-url", other.url())
        self.do(SETTINGS, "(window.__enters = 0, document.getElementById('server-url').addEventListener('keydown',"
                          " function (e) { if (e.key === 'Enter') window.__enters++; }, true), true)")
        presses = 5
        self.press(self.window_titled("Settings"), *["Return"] * presses)
        self.wait(SETTINGS, "window.__enters === %d" % presses, "the Enter presses")
        self.check(other.wait_hits("/api/hv/server-info", 1, timeout=WAIT), "no check of the panel")
        self.assertTrue(self.do(SETTINGS, "document.getElementById('save-url-btn').disabled"))
        gate.set()
        self.wait(other.url() + "/remote", "document.readyState === 'complete'", "the new dashboard")
        status = self.wait(SETTINGS, "document.getElementById('url-status').className === 'status ok' &&"
                                     " !document.getElementById('save-url-btn').disabled &&"
                                     " document.getElementById('url-status').textContent", "the end of the save")
        self.assertEqual(other.hits("/api/hv/server-info"), 1)
        self.assertEqual(status, "Saved. The main window shows the panel at %s." % other.url())
        self.assertEqual(self.saved_config()["server_url"], other.url())

    # -- back to the devices ---------------------------------------------------
    def test_back_to_devices_opens_the_main_window_again(self):
        dashboard = self.panel.url() + "/remote"
        session = self.panel.url() + "/remote/dev-alpha"
        self.start_client(config=client_harness.config_record(self.panel.url()))
        self.wait(dashboard, "document.readyState === 'complete'", "the dashboard")
        self.click(dashboard, selector=".mv-desk-card-connect[data-id=\"dev-alpha\"]")
        self.wait(session, "document.readyState === 'complete'", "the session page")
        self.do(dashboard, "(setTimeout(function(){window.__MIROVANE__.currentWindow().close();}, 0), true)")
        self.wait_for_titles({"Remote \u2013 Alpha workstation"}, "the session alone")
        self.click(session, "btn-back-devices")
        self.wait_for_titles({PRODUCT}, "after Back to devices")
        self.wait(dashboard, "document.readyState === 'complete' && !!window.__MIROVANE__", "the dashboard again")
        self.check(self.run_.running(), "the client ended")

    # -- quick connect says why ------------------------------------------------
    def test_quick_connect_says_why_an_id_is_refused(self):
        invalid = ("Invalid device ID: a device ID has 3 to 64 characters, each a letter A to Z, a digit, "
                   "\"-\" or \"_\".")
        # (typed, the words shown)
        cases = [
            ("", "Type a device ID to connect."),
            ("ab", invalid),
            ("ab.c", invalid),
            ("x" * 65, invalid),
        ]
        self.panel.set_dashboard_script(PAGE_HELPERS + r"""
(async function () {
  await ready();
  var input = document.getElementById('mv-desk-quick-id');
  var quick = document.getElementById('mv-desk-quick-btn');
  var shown = {};
  for (var typed of %s) {
    var alerts = [];
    window.alert = function (text) { alerts.push(String(text)); };
    input.value = typed;
    quick.click();
    shown[typed] = alerts;
  }
  await report('shown', shown);
})();
""" % js([typed for typed, _ in cases]))
        self.start_client(config=client_harness.config_record(self.panel.url()))
        shown = self.result("shown")
        for typed, words in cases:
            with self.subTest(typed=typed):
                self.assertEqual(shown[typed], [words])


if __name__ == "__main__":
    sys.exit(e2e_case.main())
