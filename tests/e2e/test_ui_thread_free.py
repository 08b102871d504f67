#!/usr/bin/env python3
"""End-to-end test: long file-system and network commands leave the UI thread
free. While the dashboard's discover_servers (2.5 s of collection, inside the
private network namespace) and its walk of a 100,000-entry tree run, it asks
a session window, through the client's events, to call get_client_info; the
session window's answer must come back before the long call has ended.
The order is seen in one page's event loop: no timing is measured.

    tests/e2e/test_ui_thread_free.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed).
"""
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS  # noqa: E402

DASHBOARD = r"""
(async function () {
  var pongs = [];
  var current = null;
  await api.event.listen('mv-test-pong', function (event) {
    var pong = event.payload;
    if (current && pong.call === current.name) {
      current.pong = pong.info;
      current.pong_before_end = !current.ended;
    }
    pongs.push(pong);
  });
  async function until(done) {
    for (var i = 0; i < 1800 && !done(); i++) await sleep(50);
  }
  // The session window's page answers a ping once it listens.
  await api.invoke('open_session', { deviceId: 'dev-alpha', deviceName: 'Alpha' });
  await until(function () { return pongs.some(function (p) { return p.call === 'listening'; }); });

  async function during(name, long) {
    current = { name: name, ended: false, pong: null, pong_before_end: null };
    var answer = outcome(long()).then(function (r) { current.ended = true; return r; });
    api.event.emit('mv-test-ping', name);
    var r = await answer;
    await until(function () { return current.pong !== null; });
    return { ok: r.ok, error: r.error || null, size: r.ok ? r.value.length : null,
             pong: current.pong, pong_before_end: current.pong_before_end };
  }
  var out = {};
  out.discover = await during('discover', function () { return api.invoke('discover_servers'); });
  out.walk = await during('walk', function () { return api.invoke('desktop_walk_paths', { path: TREE }); });
  await report('during', out);
})();
"""

SESSION = r"""
(async function () {
  await api.event.listen('mv-test-ping', async function (event) {
    var info = await outcome(api.invoke('get_client_info'));
    await api.event.emit('mv-test-pong', { call: event.payload, info: info });
  });
  await api.event.emit('mv-test-pong', { call: 'listening' });
})();
"""

CLIENT_INFO = {"ok": True, "value": {"build": "0.1.0-production", "client": "mirovane-desktop"}}


class UiThreadFreeTest(e2e_case.ClientCase):
    def test_another_window_is_answered_during_long_calls(self):
        folder = tempfile.mkdtemp(prefix="mv-e2e-wide-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        e2e_case.make_wide_tree(folder)
        self.panel.set_dashboard_script(PAGE_HELPERS + DASHBOARD.replace("TREE", json.dumps(folder)))
        self.panel.set_session_script(PAGE_HELPERS + SESSION)
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url()).start()

        during = self.result("during")
        discover, walk = during["discover"], during["walk"]
        self.check(discover["ok"] and discover["size"] == 0, "discover_servers answered %r" % discover)
        self.check(walk["ok"] and walk["size"] == 100001, "the walk answered %r" % walk)
        for name, call in (("discover_servers", discover), ("the walk", walk)):
            self.check(call["pong"] == CLIENT_INFO, "get_client_info during %s answered %r" % (name, call["pong"]))
            self.check(call["pong_before_end"] is True,
                       "get_client_info from the session window was answered only after %s ended" % name)


if __name__ == "__main__":
    sys.exit(e2e_case.main())
