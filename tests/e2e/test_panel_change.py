#!/usr/bin/env python3
"""End-to-end test of a panel change whose save fails: the address that was
not saved gets no rights. The configuration folder is made immutable while
the client runs (chattr +i; as root the only way to make a save fail), the
panel's page asks to change to the other origin, and that origin's page
then tries a command.

    tests/e2e/test_panel_change.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS, page_with_script  # noqa: E402

# The panel's dashboard waits until the test has made the folder immutable,
# asks for the other origin and goes there whatever the answer.
DASHBOARD = r"""
(async function () {
  if (location.origin !== PANEL) return;
  await ready();
  await report('ready', true);
  await fetch('/test/hits?path=none&hold');
  var changed = await outcome(api.invoke('set_server_url', { url: EVIL }));
  await report('changed', changed);
  location.href = EVIL + '/test/after';
})();
"""

AFTER = r"""
(async function () {
  await ready();
  await report('after', await outcome(api.invoke('desktop_mkdir_p', { path: MARKER })));
})();
"""


class PanelChangeTest(e2e_case.ClientCase):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="mv-e2e-change-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.marker = os.path.join(self.folder, "made-by-the-unsaved-panel")

    def immutable(self, path, on):
        return subprocess.run(["chattr", "+i" if on else "-i", path], capture_output=True).returncode == 0

    def test_an_address_that_could_not_be_saved_gets_no_rights(self):
        panel, evil = self.panel.url(0), self.panel.url(1)
        constants = "var PANEL = %s, EVIL = %s, MARKER = %s;\n" % tuple(
            json.dumps(v) for v in (panel, evil, self.marker))
        self.panel.set_dashboard_script(PAGE_HELPERS + constants + DASHBOARD)
        self.panel.add_page("/test/after", page_with_script(constants + AFTER))
        self.run_ = client_harness.ClientRun(self.client, server_url=panel).start()
        self.result("ready")
        with open(self.config_path(), encoding="utf-8") as data:
            config_before = data.read()
        if not self.immutable(self.app_folder(), True):
            self.skipTest("chattr +i does not work here")
        try:
            urllib.request.urlopen(urllib.request.Request(panel + "/test/release", data=b"", method="POST"),
                                   timeout=30).read()
            self.assertEqual(self.result("changed"), e2e_case.error("Operation not permitted (os error 1)"))
            self.assertEqual(self.result("after"),
                             e2e_case.error("Command desktop_mkdir_p not allowed by ACL"))
        finally:
            self.immutable(self.app_folder(), False)
        self.assertFalse(os.path.exists(self.marker), "the address that was not saved had rights")
        with open(self.config_path(), encoding="utf-8") as data:
            self.assertEqual(data.read(), config_before)


if __name__ == "__main__":
    sys.exit(e2e_case.main())
