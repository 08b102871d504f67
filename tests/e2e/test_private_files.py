#!/usr/bin/env python3
"""End-to-end test of the client's own files with a permissive creation mask
(umask 022): its folders are the user's alone (0700), and so are the files
that hold the panel address and the cookies (0600); the site data lies in
those folders.

    tests/e2e/test_private_files.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed).
"""
import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS  # noqa: E402

# The panel's page stores a cookie and local storage and says when both are
# on the disk, as far as the page can tell (the engine writes them soon).
DASHBOARD = r"""
(async function () {
  await ready();
  document.cookie = 'mv-session=kept; max-age=86400; path=/';
  localStorage.setItem('mv-note', 'kept');
  await report('stored', document.cookie.indexOf('mv-session=kept') >= 0 && localStorage.getItem('mv-note'));
})();
"""


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


class PrivateFilesTest(e2e_case.ClientCase):
    def test_folders_and_files_are_the_users_alone_whatever_the_mask(self):
        panel = self.panel.url()
        self.panel.set_dashboard_script(PAGE_HELPERS + DASHBOARD)
        before = os.umask(0o022)
        try:
            # No configuration yet: the client saves the panel it is given.
            self.run_ = client_harness.ClientRun(self.client, env={"HALVORSYNC_SERVER_URL": panel}).start()
        finally:
            os.umask(before)
        self.assertEqual(self.result("stored"), "kept")
        app_data = os.path.join(self.run_.data_home, client_harness.APP_IDENTIFIER)
        webview = os.path.join(app_data, "webview")
        cookies = os.path.join(webview, "cookies.sqlite")
        self.wait_until(lambda: os.path.exists(cookies) and os.path.getsize(cookies) > 0,
                        "the cookie jar to be written")
        self.wait_until(lambda: os.path.exists(self.config_path()), "config.json to be saved")
        # The engine makes the site data's own files with the creation
        # mask; the folders that hold them keep everyone else out.
        self.wait_until(lambda: os.path.isdir(os.path.join(webview, "data", "localstorage")),
                        "the local storage to be written")

        wrong = {}
        for folder in (self.app_folder(), app_data, webview, os.path.join(webview, "data"),
                       os.path.join(webview, "cache")):
            if mode(folder) != 0o700:
                wrong[folder] = oct(mode(folder))
        for path in (self.config_path(), cookies):
            if mode(path) & 0o077:
                wrong[path] = oct(mode(path))
        self.check(not wrong, "not the user's alone: %r" % wrong)


if __name__ == "__main__":
    sys.exit(e2e_case.main())
