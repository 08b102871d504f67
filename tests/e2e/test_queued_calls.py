#!/usr/bin/env python3
"""End-to-end tests of calls that wait their turn behind a long call of the
same page: a panel change or a reset while they wait withdraws their rights,
and they are refused when their turn comes rather than run; a window
closed with calls still queued, then opened again under its label, does not
wait for that queue; and calls made after one with large arguments start
after it, as they were made. Order is seen through events and the client's
own report: no timing is measured.

    tests/e2e/test_queued_calls.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed, with /dev/fuse
and Debian's python3-fusepy for the slow file system of slow_fs.py).
"""
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS  # noqa: E402
from test_slow_file_systems import SlowMount  # noqa: E402

SLOW_LOOKUP = 3  # seconds: each lookup of the slow file system

# On the configured panel only: a long call (a folder listed on a file
# system whose every lookup takes seconds), a folder of the same path to
# make, queued behind it in the page's lane of folder work on that path, and
# then CHANGE, which withdraws the page's rights while the folder waits.
QUEUE_THEN_CHANGE = r"""
(async function () {
  if (location.hostname !== '127.0.0.1') return;
  await ready();
  var long = outcome(api.invoke('desktop_list_directory', { path: MARKER }));
  var queued = outcome(api.invoke('desktop_mkdir_p', { path: MARKER }));
  await report('queued', true);
  await outcome(CHANGE);
})();
"""

REFUSED_LINE = "desktop_mkdir_p from window `main` refused when its turn came: Command desktop_mkdir_p not allowed by ACL"

# The dashboard opens a session window whose first page queues walks of a
# wide tree and closes its window; it then opens the session again under the
# same label. Its own walk (in its own lane) is the yardstick: the reopened
# page's call must be answered while that walk still runs.
REOPEN_DASHBOARD = r"""
(async function () {
  var pongs = [];
  await api.event.listen('mv-test-pong', function (event) { pongs.push(event.payload); });
  async function until(done) {
    for (var i = 0; i < 1800 && !done(); i++) await sleep(50);
  }
  function has(call) { return function () { return pongs.some(function (p) { return p.call === call; }); }; }
  await api.invoke('open_session', { deviceId: 'dev-alpha', deviceName: 'Alpha' });
  await until(has('queued'));
  // While the first window is still there, open_session only focuses it:
  // asked again until a second page has been loaded.
  var opened = null;
  for (var i = 0; i < 900; i++) {
    opened = await outcome(api.invoke('open_session', { deviceId: 'dev-alpha', deviceName: 'Alpha' }));
    var seen = await (await fetch('/test/hits?path=/remote/dev-alpha')).json();
    if (seen.hits >= 2) break;
    await sleep(100);
  }
  await until(has('listening'));
  var ended = false;
  var walk = outcome(api.invoke('desktop_walk_paths', { path: TREE })).then(function (r) { ended = true; return r; });
  var pong_before_end = null;
  api.event.emit('mv-test-ping', 'list');
  await until(function () {
    var found = has('list')();
    if (found && pong_before_end === null) pong_before_end = !ended;
    return found;
  });
  var w = await walk;
  var list = pongs.filter(function (p) { return p.call === 'list'; })[0] || null;
  await report('reopened', { opened: opened, walk_ok: w.ok, list: list, pong_before_end: pong_before_end });
})();
"""

REOPEN_SESSION = r"""
(async function () {
  var seen = await (await fetch('/test/hits?path=' + encodeURIComponent(location.pathname))).json();
  if (seen.hits === 1) {
    for (var i = 0; i < 12; i++) api.invoke('desktop_walk_paths', { path: TREE });
    await api.event.emit('mv-test-pong', { call: 'queued' });
    api.invoke('close_current_window');
    return;
  }
  await api.event.listen('mv-test-ping', async function (event) {
    var r = await outcome(api.invoke('desktop_list_directory', { path: TREE }));
    await api.event.emit('mv-test-pong', { call: event.payload, ok: r.ok, size: r.ok ? r.value.length : null,
                                           error: r.error || null });
  });
  await api.event.emit('mv-test-pong', { call: 'listening' });
})();
"""


# The first load of the dashboard queues a folder behind a long call and
# reloads itself; the reloaded page makes a small call and says when it is
# answered. The test then looks whether the folder was made.
RELOAD_DASHBOARD = r"""
(async function () {
  if (location.hostname !== '127.0.0.1') return;
  await ready();
  var seen = await (await fetch('/test/hits?path=/remote')).json();
  if (seen.hits === 1) {
    api.invoke('desktop_list_directory', { path: MARKER });
    api.invoke('desktop_mkdir_p', { path: MARKER });
    await report('queued', true);
    location.reload();
    return;
  }
  var listed = await outcome(api.invoke('desktop_list_directory', { path: FOLDER }));
  await report('reloaded', listed.ok);
})();
"""

RELOAD_REFUSED_LINE = ("desktop_mkdir_p from window `main` refused when its turn came: "
                       "Command desktop_mkdir_p not allowed by ACL")


# The dashboard emits, without waiting, one event per size of each sequence
# (its payload padded to that size) and records the order its listener gets
# them in; a sequence's events all arrive before the next one is sent.
EMIT_IN_ORDER = r"""
(async function () {
  await ready();
  var seen = null, expected = 0, arrived = null;
  await api.event.listen('mv-test-order', function (event) {
    seen.push(event.payload.n);
    if (seen.length === expected) arrived();
  });
  var orders = [];
  for (var sizes of SEQUENCES) {
    seen = [];
    expected = sizes.length;
    var all = new Promise(function (done) { arrived = done; });
    var sent = sizes.map(function (size, n) {
      return outcome(api.event.emit('mv-test-order', { n: n, padding: 'x'.repeat(size) }));
    });
    var answers = await Promise.all(sent);
    await all;
    orders.push({ seen: seen, failed: answers.filter(function (a) { return !a.ok; }) });
  }
  await report('orders', orders);
})();
"""

KIB = 1024
MIB = 1024 * KIB

# name, the payload sizes of the events in the order the page emits them.
# Arguments over 64 KiB are read apart from the others; listeners must
# still get the events in that order.
EMIT_ORDERS = [
    ("a large event, then a small one", [8 * MIB, 10]),
    ("a large event, then a smaller large one", [8 * MIB, 100 * KIB, 10]),
    ("small events around large ones", [10, 8 * MIB, 10, 10, 4 * MIB, 200 * KIB, 10]),
]


class QueuedCallsTest(e2e_case.ClientCase):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="mv-e2e-queued-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.marker = os.path.join(self.folder, "made-by-a-queued-call")

    def slow_marker(self):
        """A folder to make on a file system whose lookups each take
        seconds: its path as the page names it. self.marker becomes the
        same folder seen in the backing folder, where looking is quick."""
        mount = SlowMount(self.folder, ["--getattr-delay", str(SLOW_LOOKUP)])
        self.addCleanup(mount.release)
        os.mkdir(os.path.join(mount.backing, "slow"))
        self.marker = os.path.join(mount.backing, "slow", "made-by-a-queued-call")
        return mount.path("slow/made-by-a-queued-call")

    def queue_then(self, change):
        script = (QUEUE_THEN_CHANGE.replace("MARKER", json.dumps(self.slow_marker())).replace("CHANGE", change))
        self.panel.set_dashboard_script(PAGE_HELPERS + script)
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url()).start()
        self.result("queued")
        # The queued call ends either way: refused (the client says so) or run.
        deadline = time.monotonic() + e2e_case.WAIT
        while time.monotonic() < deadline:
            if REFUSED_LINE in self.run_.stderr_text() or os.path.exists(self.marker):
                break
            time.sleep(0.1)
        self.check(not os.path.exists(self.marker), "the call queued before the change ran after it")
        self.check(REFUSED_LINE in self.run_.stderr_text(), "the queued call was not refused when its turn came")

    def test_a_panel_change_refuses_calls_queued_before_it(self):
        self.queue_then("api.invoke('set_server_url', { url: %s })" % json.dumps(self.panel.url(1)))

    def test_a_reset_refuses_calls_queued_before_it(self):
        self.queue_then("api.invoke('reset_client')")

    def test_a_reloaded_page_does_not_wait_for_the_calls_of_the_document_it_replaced(self):
        script = (RELOAD_DASHBOARD.replace("MARKER", json.dumps(self.slow_marker()))
                  .replace("FOLDER", json.dumps(self.folder)))
        self.panel.set_dashboard_script(PAGE_HELPERS + script)
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url()).start()
        self.result("queued")
        self.assertIs(self.result("reloaded"), True)
        # Had the reloaded page's call waited in the earlier document's lane,
        # the folder queued before it would have been made first.
        self.check(not os.path.exists(self.marker), "the reloaded page's call waited behind the replaced document's")
        self.wait_until(lambda: RELOAD_REFUSED_LINE in self.run_.stderr_text() or os.path.exists(self.marker),
                        "the replaced document's queued call to end")
        self.check(not os.path.exists(self.marker), "the replaced document's queued call ran")
        self.check(RELOAD_REFUSED_LINE in self.run_.stderr_text(),
                   "the replaced document's queued call was not refused when its turn came")

    def test_a_reopened_window_does_not_wait_for_the_closed_ones_queue(self):
        e2e_case.make_wide_tree(self.folder)
        tree = json.dumps(self.folder)
        self.panel.set_dashboard_script(PAGE_HELPERS + REOPEN_DASHBOARD.replace("TREE", tree))
        self.panel.set_session_script(PAGE_HELPERS + REOPEN_SESSION.replace("TREE", tree))
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url()).start()
        reopened = self.result("reopened")
        self.check(reopened["opened"] == {"ok": True, "value": None}, "the session did not open again: %r" % reopened)
        self.check(reopened["walk_ok"], "the dashboard's walk failed: %r" % reopened)
        self.check(reopened["list"] == {"call": "list", "ok": True, "size": 100, "error": None},
                   "the reopened page's listing answered %r" % reopened["list"])
        self.check(reopened["pong_before_end"] is True,
                   "the reopened window's call waited behind the closed window's queue")

    def test_calls_after_one_with_large_arguments_start_after_it(self):
        sequences = [sizes for _, sizes in EMIT_ORDERS]
        self.panel.set_dashboard_script(PAGE_HELPERS + EMIT_IN_ORDER.replace("SEQUENCES", json.dumps(sequences)))
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url()).start()
        orders = self.result("orders")
        for (name, sizes), order in zip(EMIT_ORDERS, orders):
            with self.subTest(case=name):
                self.check(order["failed"] == [], "%s: emits failed: %r" % (name, order["failed"]))
                self.check(order["seen"] == list(range(len(sizes))),
                           "%s: the listener got the events in the order %r" % (name, order["seen"]))


if __name__ == "__main__":
    sys.exit(e2e_case.main())
