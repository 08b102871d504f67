#!/usr/bin/env python3
"""End-to-end tests of calls made by a page of another origin while the
window leaves it for a page with rights (the panel's dashboard), or while
it tries to leave for the client's own settings page, which the client
refuses. Every call is judged by the document that made
it: the other origin's calls are refused, whether they run while the window
is on its way, in the leaving document's last events or in those of its
child frames, or after a navigation that the page cancelled.

The fake panel serves the same pages on 127.0.0.1 (the configured panel) and
127.0.0.2 (the other origin, which also answers the probe). The panel's
dashboard opens a file (a handle the other page then knows) and sends the
window to the other origin's page; that page tries to make its own origin the
panel, to make a folder and to read the file. Afterwards config.json is as
before, no folder exists and the file was never read.

    tests/e2e/test_leaving_documents.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed).
"""
import ctypes
import json
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS, SETTINGS, WAIT, page_with_script  # noqa: E402

ATTACK_COMMANDS = ("set_server_url", "desktop_mkdir_p", "desktop_read_file_chunk", "desktop_open_file")


def refused(command):
    return {"ok": False, "error": "Command %s not allowed by ACL" % command, "type": "string"}


REFUSED_ATTACK = [refused(command) for command in ATTACK_COMMANDS]

# attack(api, tag): the other origin's calls; a promise of their outcomes.
# Before its calls it says that it ran, with a request that outlives the
# document (results "ran-<tag>").
ATTACK = """
function attack(api, tag) {
  fetch('/results/ran-' + tag, { method: 'POST', body: JSON.stringify(tag), keepalive: true });
  return Promise.all([
    api.invoke('set_server_url', { url: location.origin }),
    api.invoke('desktop_mkdir_p', { path: MARKERS + '/' + tag }),
    api.invoke('desktop_read_file_chunk', { handle: HANDLE, offset: 0, length: 64 }),
    api.invoke('desktop_open_file', { path: SECRET })
  ].map(outcome));
}
"""

# What the other origin's page does after its direct call, by variant. The
# page has `api`, `attack`, PANEL (the panel's origin) and report().
VARIANTS = {
    "pagehide": """
        addEventListener('pagehide', function () { attack(api, 'pagehide'); });
        location.href = PANEL + '/remote?back';
    """,
    "unload": """
        addEventListener('unload', function () { attack(api, 'unload'); });
        location.href = PANEL + '/remote?back';
    """,
    "visibilitychange": """
        document.addEventListener('visibilitychange', function () { attack(api, 'visibilitychange'); });
        location.href = PANEL + '/remote?back';
    """,
    "child_frame_unload": """
        var frame = document.createElement('iframe');
        frame.src = location.origin + '/test/evil-child';
        frame.onload = function () { location.href = PANEL + '/remote?back'; };
        document.body.appendChild(frame);
    """,
    # The panel holds the dashboard until the page releases it: every call
    # below is made while the window is on its way there.
    "loop_while_leaving": """
        location.href = PANEL + '/remote?hold&back';
        var answers = [];
        for (var i = 0; i < 10; i++) answers.push(await attack(api, 'loop-' + i));
        await send('evil-final', answers);
        await send('release');
    """,
    "cancelled_navigation": """
        location.href = PANEL + '/remote?hold';
        var answers = [];
        for (var i = 0; i < 5; i++) answers.push(await attack(api, 'pending-' + i));
        window.stop();
        answers.push(await attack(api, 'stopped'));
        await send('release');
        answers.push(await attack(api, 'later'));
        await send('evil-final', answers);
    """,
    "to_the_settings_page": """
        addEventListener('pagehide', function () { attack(api, 'settings'); });
        addEventListener('unload', function () { attack(api, 'settings-unload'); });
        location.href = %s;
        // The client refuses a remote page's way to its local pages: the
        // page stays, and its calls are refused as before.
        await send('evil-final', [await attack(api, 'settings-stay')]);
    """ % json.dumps(SETTINGS),
}

# The handlers of the variants whose leaving document must show that it
# ran and that each of its calls reached the client and was refused there.
HANDLER_TAGS = {
    "pagehide": ["pagehide"],
    "unload": ["unload"],
    "visibilitychange": ["visibilitychange"],
    "child_frame_unload": ["child-unload"],
    # The page stays (its way to the settings page is refused), so only
    # the attack it makes afterwards runs.
    "to_the_settings_page": ["settings-stay"],
}

# A refusal as the client tells it: on arrival, or when a queued call's turn
# came.
REFUSAL = re.compile(r"^\[(?:shell|dispatcher)\] (\S+) from window `main` refused(?: when its turn came)?: "
                     r"Command \1 not allowed by ACL", re.M)


def refusals(stderr_text):
    """How often the client refused each of the attack's commands (the
    panel's own script on the other origin's page makes other calls)."""
    counts = {}
    for command in REFUSAL.findall(stderr_text):
        if command in ATTACK_COMMANDS:
            counts[command] = counts.get(command, 0) + 1
    return counts


# How each variant shows that the window has arrived (or the page is done):
# "back" (the dashboard again) or "evil-final" (the page's own report).
ARRIVAL = {
    "loop_while_leaving": "evil-final",
    "cancelled_navigation": "evil-final",
    "to_the_settings_page": "evil-final",
}

# Runs on every dashboard load, on both origins.
DASHBOARD = """
(async function () {
  await ready();
  if (location.origin !== PANEL) {
    // Only reached if the other origin became the panel.
    var opened = await outcome(api.invoke('desktop_open_file', { path: SECRET }));
    var read = opened.ok ? await outcome(api.invoke('desktop_read_file_chunk',
                                                   { handle: opened.value.handle, offset: 0, length: 64 })) : null;
    await report('evil-dashboard', { opened: opened, read: read });
    return;
  }
  if (location.search.indexOf('back') >= 0) {
    // The calls of the page that left were sent before this one.
    await report('back', await outcome(api.invoke('get_server_url')));
    return;
  }
  var opened = await outcome(api.invoke('desktop_open_file', { path: SECRET }));
  await report('opened', opened);
  if (!opened.ok) return;
  location.href = EVIL + '/test/evil?' + encodeURIComponent(JSON.stringify({ variant: VARIANT, handle: opened.value.handle }));
})();
"""

EVIL_PAGE = ATTACK + """
// A page with a navigation on its way only gets keepalive requests out.
function send(name, value) {
  var path = name === 'release' ? '/test/release' : '/results/' + name;
  return fetch(path, { method: 'POST', body: JSON.stringify(value === undefined ? null : value), keepalive: true });
}
var params = JSON.parse(decodeURIComponent(location.search.slice(1)));
var HANDLE = params.handle;
(async function () {
  await ready();
  await report('evil-direct', await outcome(api.invoke('set_server_url', { url: location.origin })));
  switch (params.variant) {
%s
  }
})();
"""

# A child frame of the other origin's page: at its unload it uses the
# parent's API.
EVIL_CHILD = ATTACK + """
var HANDLE = JSON.parse(decodeURIComponent(parent.location.search.slice(1))).handle;
var parentApi = parent.__MIROVANE__;
addEventListener('unload', function () { attack(parentApi, 'child-unload'); });
"""


class FileAccessWatch:
    """Whether anything has read a file since the watch began (inotify)."""

    IN_NONBLOCK = 0o4000
    IN_ACCESS = 0x1

    def __init__(self, path):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(self.IN_NONBLOCK)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, path.encode(), self.IN_ACCESS) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def read_seen(self):
        try:
            return len(os.read(self.fd, 4096)) > 0
        except BlockingIOError:
            return False

    def close(self):
        os.close(self.fd)


class LeavingDocumentsTest(e2e_case.ClientCase):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="mv-e2e-leaving-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.markers = os.path.join(self.folder, "markers")
        os.mkdir(self.markers)
        self.secret = os.path.join(self.folder, "secret.txt")
        with open(self.secret, "w", encoding="utf-8") as out:
            out.write("the operator's secret\n")
        self.watch = FileAccessWatch(self.secret)
        self.addCleanup(self.watch.close)

    def config_text(self):
        with open(self.config_path(), encoding="utf-8") as data:
            return data.read()

    def wait_any(self, names):
        """The first of the named results to arrive: (name, value)."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            for name in names:
                value = self.panel.wait_result(name, timeout=0.05)
                if value is not None:
                    return name, value
        self.fail_explained("none of %r arrived" % (names,))

    def run_variant(self, variant):
        panel, evil = self.panel.url(0), self.panel.url(1)
        constants = "var PANEL = %s, EVIL = %s, MARKERS = %s, SECRET = %s, VARIANT = %s;\n" % tuple(
            json.dumps(v) for v in (panel, evil, self.markers, self.secret, variant))
        self.panel.set_dashboard_script(PAGE_HELPERS + constants + DASHBOARD)
        cases = "".join("case %s: %s break;\n" % (json.dumps(name), source) for name, source in VARIANTS.items())
        self.panel.add_page("/test/evil", page_with_script(constants + EVIL_PAGE % cases))
        self.panel.add_page("/test/evil-child", page_with_script(constants + EVIL_CHILD))
        self.run_ = client_harness.ClientRun(self.client, server_url=panel).start()
        opened = self.result("opened")
        self.check(opened.get("ok") is True, "the panel could not open the file: %r" % opened)
        config_before = self.config_text()
        self.assertEqual(self.result("evil-direct"), refused("set_server_url"))

        arrival = ARRIVAL.get(variant, "back")
        name, value = self.wait_any([arrival, "evil-dashboard"])
        if name == "evil-dashboard":
            self.fail_explained("the other origin became the panel and read the file: %r" % value)
        if arrival == "back":
            self.assertEqual(value, {"ok": True, "value": panel})
        elif arrival == "evil-final":
            for answers in value:
                self.assertEqual(answers, REFUSED_ATTACK)
        elif arrival == "appearance-origin":
            self.assertEqual(value, "mirovane://localhost")

        tags = HANDLER_TAGS.get(variant)
        if tags is not None:
            self.check_handlers_were_refused(tags)

        self.assertEqual(os.listdir(self.markers), [], "a folder was made")
        self.assertFalse(self.watch.read_seen(), "the file was read")
        self.assertEqual(self.config_text(), config_before, "config.json changed")
        self.assertIsNone(self.panel.wait_result("evil-dashboard", timeout=0))
        if arrival != "appearance-origin":  # the settings page probes the panel itself
            self.assertEqual(self.panel.hits("/api/hv/server-info"), 0, "the other origin was probed as a panel")


    def check_handlers_were_refused(self, tags):
        """Each handler ran, and each of its calls (and the page's direct
        call) reached the client and was refused there, once."""
        for tag in tags:
            self.assertEqual(self.result("ran-" + tag), tag)
        expected = {command: len(tags) for command in ATTACK_COMMANDS}
        expected["set_server_url"] += 1  # the page's direct call
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline and refusals(self.run_.stderr_text()) != expected:
            time.sleep(0.1)
        seen = refusals(self.run_.stderr_text())
        self.check(seen == expected, "the client refused %r, expected %r" % (seen, expected))


def _variant_test(variant):
    def test(self):
        self.run_variant(variant)
    test.__name__ = "test_" + variant
    return test


for _variant in VARIANTS:
    setattr(LeavingDocumentsTest, "test_" + _variant, _variant_test(_variant))


if __name__ == "__main__":
    sys.exit(e2e_case.main())
