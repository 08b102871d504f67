#!/usr/bin/env python3
"""End-to-end tests of who may use the bridge: frames inside a panel page,
a page of another origin in a panel window, and calls made while the window
navigates to another origin. The real client against the fake panel, which
serves the same pages on 127.0.0.1 (the configured panel) and 127.0.0.2
(another origin).

    tests/e2e/test_bridge_isolation.py --client build/release/mirovane-desktop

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
from e2e_case import PAGE_HELPERS, page_with_script  # noqa: E402

REFUSED_MKDIR = {"ok": False, "error": "Command desktop_mkdir_p not allowed by ACL", "type": "string"}

# What a frame page reports about itself, and whether a WebKit script-message
# channel is open to it: if one were, the frame would use it to make a folder.
FRAME_PAGE = """
var name = location.search.slice(1);
var handlers = window.webkit && window.webkit.messageHandlers;
var channel = handlers && handlers.mirovane;
if (channel) {
  try {
    channel.postMessage(JSON.stringify({ cmd: 'desktop_mkdir_p',
                                         args: { path: MARKERS + '/frame-' + name } }));
  } catch (error) {}
}
report('frame-' + name, { bridge: typeof window.__MIROVANE__, channel: typeof channel });
"""


class BridgeIsolationTest(e2e_case.ClientCase):
    def setUp(self):
        super().setUp()
        self.markers = tempfile.mkdtemp(prefix="mv-e2e-markers-")
        self.addCleanup(shutil.rmtree, self.markers, True)

    def start_client(self, dashboard_script):
        self.panel.set_dashboard_script(PAGE_HELPERS + "var MARKERS = %s;\n" % json.dumps(self.markers) +
                                        dashboard_script)
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url()).start()
        return self.run_

    def page(self, source):
        return page_with_script("var MARKERS = %s;\n%s" % (json.dumps(self.markers), source))

    def made(self):
        return sorted(os.listdir(self.markers))

    def test_frames_get_no_bridge_and_no_channel(self):
        self.panel.add_page("/test/frame", self.page(FRAME_PAGE))
        self.start_client("""
        (async function () {
          await ready();
          var frames = { same: location.origin + '/test/frame?same', cross: %s + '/test/frame?cross' };
          for (var name in frames) {
            var frame = document.createElement('iframe');
            frame.src = frames[name];
            document.body.appendChild(frame);
          }
          while ((await (await fetch('/test/hits?path=' + encodeURIComponent('/results/frame-cross'))).json()).hits < 1 ||
                 (await (await fetch('/test/hits?path=' + encodeURIComponent('/results/frame-same'))).json()).hits < 1) {
            await sleep(100);
          }
          // The frames' documents did not take the main frame's bridge away.
          await report('main', await outcome(api.invoke('desktop_mkdir_p', { path: MARKERS + '/main' })));
        })();
        """ % json.dumps(self.panel.url(1)))
        nothing = {"bridge": "undefined", "channel": "undefined"}
        self.assertEqual(self.result("frame-same"), nothing)
        self.assertEqual(self.result("frame-cross"), nothing)
        self.assertEqual(self.result("main"), {"ok": True, "value": None})
        self.assertEqual(self.made(), ["main"])

    def test_calls_across_a_navigation_are_judged_by_their_own_document(self):
        # The other origin's page calls at once, at the start of its first
        # script, while the client may not have seen the navigation commit.
        self.panel.add_page("/test/other", self.page("""
            var calls = [];
            for (var i = 0; i < 20; i++) {
              calls.push(outcome(api.invoke('desktop_mkdir_p', { path: MARKERS + '/other-' + i })));
            }
            Promise.all(calls).then(function (answers) {
              return report('other', { bridge: typeof api, label: api.currentWindow().label, answers: answers });
            });
        """))
        self.start_client("""
        (async function () {
          await report('before', await outcome(api.invoke('desktop_mkdir_p', { path: MARKERS + '/panel' })));
          // In flight while the window leaves for the other origin: judged
          // by this page's origin, whether it runs before or after.
          api.invoke('desktop_mkdir_p', { path: MARKERS + '/panel-leaving' });
          location.replace(%s + '/test/other');
        })();
        """ % json.dumps(self.panel.url(1)))
        self.assertEqual(self.result("before"), {"ok": True, "value": None})
        other = self.result("other")
        self.assertEqual(other["bridge"], "object")
        self.assertEqual(other["label"], "main")
        self.assertEqual(other["answers"], [REFUSED_MKDIR] * 20)
        self.assertEqual([name for name in self.made() if name.startswith("other")], [])
        self.assertIn("panel", self.made())


if __name__ == "__main__":
    sys.exit(e2e_case.main())
