#!/usr/bin/env python3
"""Drag-out end to end: the real client shows the fake panel's dashboard,
whose script starts a drag of local files through the real bridge when the
left button goes down on the page; xdotool drives the pointer from the
client's window onto a small receiving program (drop_receiver), which reports
what it received.

    tests/e2e/test_drag_out.py --client build/release/mirovane-desktop \
        --receiver build/release/tests/e2e/mv-test-drop-receiver

Runs itself inside a private network namespace (root needed).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS, WAIT  # noqa: E402

RECEIVER = None

# Checks with the button up, then one drag per press of the left button on
# the page, each reported as drag1, drag2, ...
DASHBOARD_SCRIPT = r"""
(async function () {
  var r = {};
  r.button = await outcome(api.invoke('desktop_clipboard_lbutton_down'));
  r.prepare = await outcome(api.invoke('desktop_clipboard_prepare_ole_drag'));
  r.button_up_drag = await outcome(api.invoke('desktop_clipboard_start_drag', { paths: DRAG_PATHS }));
  r.nothing_exists = await outcome(api.invoke('desktop_clipboard_start_drag', { paths: ['  ', MISSING] }));
  r.only_blanks = await outcome(api.invoke('desktop_clipboard_start_drag', { paths: ['  ', ''] }));
  r.no_paths = await outcome(api.invoke('desktop_clipboard_start_drag', {}));
  await report('before', r);
  var presses = 0;
  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0) return;
    // As a page that drags files out does: no text selection and no drag of
    // the webview's own start from this press.
    event.preventDefault();
    var n = ++presses;
    (async function () {
      var d = {};
      d.button = await outcome(api.invoke('desktop_clipboard_lbutton_down'));
      d.prepare = await outcome(api.invoke('desktop_clipboard_prepare_ole_drag'));
      d.drag = await outcome(api.invoke('desktop_clipboard_start_drag', { paths: DRAG_PATHS }));
      await report('drag' + n, d);
    })();
  });
  api.event.listen('mirovane://file-drop', function (event) { report('own_window_drop', event.payload); });
  await report('ready', true);
})();
"""


class Receiver(e2e_case.HelperProgram):
    """One run of drop_receiver on the client's display."""

    def __init__(self, env, x, y, width, height):
        super().__init__([RECEIVER, str(x), str(y), str(width), str(height)], env)


def file_uri(path):
    return "file://" + urllib.parse.quote(path)


class DragOutTest(e2e_case.ClientCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="mv-drag-e2e-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        super().setUp()
        self.receiver = None

    def tearDown(self):
        if self.receiver is not None:
            self.receiver.stop()
        super().tearDown()

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.display, check=True,
                              capture_output=True, text=True, timeout=60).stdout

    def client_window(self):
        """Geometry (x, y, width, height) of the client's main window."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--name", "^Halvorsync Mirovane$"], env=self.display,
                                   capture_output=True, text=True, timeout=60).stdout.split()
            if found:
                values = dict(line.split("=", 1) for line in
                              self.xdotool("getwindowgeometry", "--shell", found[0]).split())
                return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
            time.sleep(0.1)
        self.fail_explained("the client's main window was not found")

    def press_and_reach_receiver(self, start, target):
        """Presses the left button at start, then moves the pointer back and
        forth over target until the receiver sees a drag there."""
        self.xdotool("mousemove", start[0], start[1])
        self.xdotool("mousedown", "1")
        deadline = time.monotonic() + WAIT
        step = 0
        while time.monotonic() < deadline:
            step += 1
            self.xdotool("mousemove", target[0] + step % 5, target[1] + step % 3, "sleep", "0.1")
            if self.receiver.wait_line("over", timeout=0.2) is not None:
                return
        self.xdotool("mouseup", "1")
        self.fail_explained("no drag reached the receiver; it printed %r" % self.receiver.seen)

    def test_drag_out_of_the_client_window(self):
        notes = os.path.join(self.folder, "notes.txt")
        spaced = os.path.join(self.folder, "two words.txt")
        photos = os.path.join(self.folder, "photos")
        for path in (notes, spaced):
            with open(path, "w", encoding="utf-8") as out:
                out.write("dragged\n")
        os.mkdir(photos)
        missing = os.path.join(self.folder, "missing.txt")
        drag_paths = ["  " + notes + "\t", missing, spaced, photos]
        expected_uris = [file_uri(notes), file_uri(spaced), file_uri(photos)]

        script = "var DRAG_PATHS = %s; var MISSING = %s;\n" % (json.dumps(drag_paths), json.dumps(missing))
        self.panel.set_dashboard_script(PAGE_HELPERS + script + DASHBOARD_SCRIPT)
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url()).start()

        before = self.result("before")
        self.assertEqual(before["button"], {"ok": True, "value": False})
        self.assertEqual(before["prepare"], {"ok": True, "value": None})
        self.assertEqual(before["button_up_drag"],
                         {"ok": False, "error": "left mouse button is not down", "type": "string"})
        # The button is asked before any path is looked at; texts that
        # cannot name a path need neither.
        self.assertEqual(before["nothing_exists"],
                         {"ok": False, "error": "left mouse button is not down", "type": "string"})
        self.assertEqual(before["only_blanks"],
                         {"ok": False, "error": "no existing paths to drag", "type": "string"})
        self.assertEqual(before["no_paths"]["ok"], False)
        self.assertTrue(before["no_paths"]["error"].startswith(
            "invalid args `paths` for command `desktop_clipboard_start_drag`: "), before["no_paths"])
        self.assertTrue(self.result("ready"))

        self.display = dict(os.environ, **(self.run_.display_environment() or {}))
        self.check("DISPLAY" in self.display, "the display of the client is unknown")
        (x, y, width, height) = self.client_window()
        middle = (x + width // 2, y + height // 2)

        # 1. A drop on another program, beside the client's window.
        self.receiver = Receiver(self.display, 10, max(0, y), 140, 200)
        mapped = self.receiver.wait_line("mapped")
        self.check(mapped is not None, "the receiver did not start")
        rx, ry, rw, rh = (int(v) for v in mapped.split()[1:])
        self.check(rx + rw < x, "the receiver overlaps the client's window: %s, client at %d" % (mapped, x))
        beside = (rx + rw // 2, ry + rh // 2)
        self.press_and_reach_receiver(middle, beside)
        self.xdotool("mouseup", "1")
        self.check(self.receiver.wait_line("dropped") is not None,
                   "the receiver got no drop; it printed %r" % self.receiver.seen)
        first = self.result("drag1")
        self.assertEqual(first["button"], {"ok": True, "value": True})
        self.assertEqual(first["prepare"], {"ok": True, "value": None})
        self.assertEqual(first["drag"], {"ok": True, "value": "drop"})
        self.assertIn("gnome " + "|".join(["copy"] + expected_uris), self.receiver.seen)
        self.assertEqual([line[4:] for line in self.receiver.seen if line.startswith("uri ")], expected_uris)

        # 2. A drag released where nothing takes it is no failure.
        self.receiver.seen = []
        self.press_and_reach_receiver(middle, beside)
        for step in range(1, 6):
            self.xdotool("mousemove", beside[0] + step * 3, y + height + 40 + step, "sleep", "0.05")
        self.xdotool("mouseup", "1")
        self.assertEqual(self.result("drag2")["drag"], {"ok": True, "value": "drop"})
        self.assertNotIn("dropped", self.receiver.seen)

        # 3. While the drag runs the client's window lets the pointer through:
        # a receiver beneath it takes the drop, the window itself does not.
        self.receiver.command("beneath %d %d" % (x + 60, y + 60))
        self.check(self.receiver.wait_line("beneath") is not None, "the receiver did not move beneath the client")
        beneath = (x + 60 + rw // 2, y + 60 + rh // 2)
        self.receiver.seen = []
        self.press_and_reach_receiver((x + width - 100, y + height - 100), beneath)
        self.xdotool("mouseup", "1")
        self.check(self.receiver.wait_line("dropped") is not None,
                   "the receiver beneath the client got no drop; it printed %r" % self.receiver.seen)
        self.assertEqual(self.result("drag3")["drag"], {"ok": True, "value": "drop"})
        self.assertEqual([line[4:] for line in self.receiver.seen if line.startswith("uri ")], expected_uris)

        # The client's own window never took its own files.
        self.assertIsNone(self.panel.wait_result("own_window_drop", timeout=0))
        self.check(self.run_.running(), "the client ended during the drags")


def add_options(parser):
    parser.add_argument("--receiver", required=True, help="path of the mv-test-drop-receiver program")


def use_options(options):
    global RECEIVER
    RECEIVER = options.receiver


if __name__ == "__main__":
    sys.exit(e2e_case.main(add_options, programs=("client", "receiver"), use=use_options))
