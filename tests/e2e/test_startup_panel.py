#!/usr/bin/env python3
"""End-to-end tests of the first page and of changing the panel: the real
client started with a saved panel, with HALVORSYNC_SERVER_URL, with a side-car
file beside its executable, or with nothing usable; set_server_url, sign_out
and reset_client called from the fake panel's pages.

    tests/e2e/test_startup_panel.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed).
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS, WAIT, page_with_script  # noqa: E402

DISCOVERY_REQUEST = b'{"type":"halvorsync-discover","version":1}'

# The dashboard of every panel reports where it runs and what the client has
# saved; get_config succeeding also shows that the panel's origin is granted.
REPORT_DASHBOARD = """
outcome(api.invoke('get_config')).then(function (config) {
  report('dashboard', { origin: location.origin, path: location.pathname, config: config });
});
"""


class DiscoveryWatcher:
    """Counts the discovery requests that reach port 21119 inside the private
    network: the setup page asks for panels each time it loads."""

    def __init__(self):
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(("0.0.0.0", 21119))
        self._sock.settimeout(0.2)
        self._count = 0
        self._cond = threading.Condition()
        self._stopped = False
        self._thread = threading.Thread(target=self._receive, daemon=True)
        self._thread.start()

    def _receive(self):
        while not self._stopped:
            try:
                data, _ = self._sock.recvfrom(2048)
            except socket.timeout:
                continue
            except OSError:
                return
            if data == DISCOVERY_REQUEST:
                with self._cond:
                    self._count += 1
                    self._cond.notify_all()

    def wait(self, count, timeout):
        deadline = time.monotonic() + timeout
        with self._cond:
            while self._count < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._cond.wait(left)
            return True

    def stop(self):
        self._stopped = True
        self._thread.join()
        self._sock.close()


class StartupTest(e2e_case.ClientCase):
    # Panels, runs and folders of its own, more than one of each at times.
    def setUp(self):
        self.panels = []
        self.runs = []
        self.folders = []
        self.run_ = None

    def tearDown(self):
        for run in self.runs:
            run.stop()
        for panel in self.panels:
            panel.stop()
        for folder in self.folders:
            shutil.rmtree(folder, ignore_errors=True)

    # -- helpers -------------------------------------------------------------
    def new_panel(self, name, **options):
        panel = client_harness.fake_panel.FakePanel(port=0, name=name, **options).start()
        panel.set_dashboard_script(PAGE_HELPERS + REPORT_DASHBOARD)
        self.panels.append(panel)
        return panel

    def client_with_sidecar(self, sidecar_text):
        """A copy of the client in a folder of its own, beside a side-car file
        (and its web-process extension, which it loads from beside it)."""
        folder = tempfile.mkdtemp(prefix="mv-e2e-bin-")
        self.folders.append(folder)
        client = os.path.join(folder, "mirovane-desktop")
        shutil.copy2(self.client, client)
        os.symlink(os.path.join(os.path.dirname(os.path.abspath(self.client)), "web-extensions"),
                   os.path.join(folder, "web-extensions"))
        with open(os.path.join(folder, "halvorsync-mirovane.json"), "w", encoding="utf-8") as out:
            out.write(sidecar_text)
        return client

    def start(self, client=None, config=None, raw_config=None, env=None):
        run = client_harness.ClientRun(client or self.client, config=config, env=env)
        if raw_config is not None:
            app_dir = os.path.join(run.config_home, client_harness.APP_IDENTIFIER)
            os.makedirs(app_dir, exist_ok=True)
            with open(os.path.join(app_dir, "config.json"), "w", encoding="utf-8") as out:
                out.write(raw_config)
        self.runs.append(run)
        run.start()
        self.run_ = run
        return run

    def watch_setup_page(self):
        watcher = DiscoveryWatcher()
        self.addCleanup(watcher.stop)
        return watcher

    def expect_dashboard(self, panel, discovered_via):
        dashboard = self.result("dashboard", panel=panel)
        self.assertEqual(dashboard["origin"], panel.url())
        self.assertEqual(dashboard["path"], "/remote")
        self.assertEqual(dashboard["config"]["ok"], True, dashboard)
        self.assertEqual(dashboard["config"]["value"]["server_url"], panel.url())
        self.assertEqual(dashboard["config"]["value"]["discovered_via"], discovered_via)

    # -- the first page ------------------------------------------------------
    def test_saved_panel_opens_its_dashboard_and_reads_no_candidate(self):
        saved = self.new_panel("Saved panel")
        other = self.new_panel("Other panel")
        client = self.client_with_sidecar(json.dumps({"server_url": other.url()}))
        self.start(client=client, config=client_harness.config_record(saved.url()),
                   env={"HALVORSYNC_SERVER_URL": other.url()})
        self.expect_dashboard(saved, "manual")
        self.assertEqual(other.hits("/api/hv/server-info"), 0)
        self.assertEqual(saved.hits("/api/hv/server-info"), 0)

    def test_environment_candidate_is_probed_granted_and_saved(self):
        panel = self.new_panel("Env panel")
        client = self.client_with_sidecar(json.dumps({"server_url": "http://127.0.0.1:1"}))
        self.start(client=client, env={"HALVORSYNC_SERVER_URL": " \t%s/ " % panel.url()})
        self.expect_dashboard(panel, "env")
        self.assertEqual(panel.hits("/api/hv/server-info"), 1)
        self.assertEqual(self.saved_config(), {"config_version": 1, "server_url": panel.url(),
                                               "tls_strict": False, "discovered_via": "env", "ui_lang": None})

    def test_sidecar_candidate_is_saved_as_embedded(self):
        panel = self.new_panel("Side-car panel")
        client = self.client_with_sidecar('\n{"server_url": "%s", "note": 1}\n' % panel.url())
        self.start(client=client, env={"HALVORSYNC_SERVER_URL": "  \t "})
        self.expect_dashboard(panel, "embedded")
        self.assertEqual(self.saved_config()["discovered_via"], "embedded")

    def test_rejected_candidate_shows_the_setup_page(self):
        not_a_panel = self.new_panel("Not a panel", server_info={"ok": False})
        setup_page = self.watch_setup_page()
        self.start(env={"HALVORSYNC_SERVER_URL": not_a_panel.url()})
        self.check(setup_page.wait(1, WAIT), "the setup page did not load")
        self.assertEqual(not_a_panel.hits("/api/hv/server-info"), 1)
        self.assertEqual(not_a_panel.hits("/remote"), 0)
        self.check(self.run_.running(), "the client ended on the setup page")
        self.assertFalse(os.path.exists(self.config_path()))

    def test_unusable_configuration_ends_the_start(self):
        # (configuration, reason); a file that cannot be read or used is also
        # put to the operator in a dialog, and the start waits for it.
        cases = [
            ('{"server_url": "http://127.0.0.1:1",', "EOF while parsing"),
            ('{"server_url": "panel.example"}', "Invalid server URL"),
        ]
        for text, reason in cases:
            with self.subTest(config=text):
                run = self.start(raw_config=text)
                fatal = "Failed to setup app: error encountered during setup hook: " + reason
                deadline = time.monotonic() + WAIT
                while fatal not in run.stderr_text() and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.check(run.running(), "the client ended without asking")
                stderr = run.stderr_text()
                self.check(fatal in stderr, "no fatal text for %r" % text)
                with open(self.config_path(), encoding="utf-8") as data:
                    self.assertEqual(data.read(), text)

    def test_no_display_ends_the_start_before_the_loop(self):
        run = client_harness.ClientRun(self.client)
        self.folders.append(run.folder)
        env = run.environment()
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        ended = subprocess.run([self.client], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, timeout=WAIT)
        self.assertNotEqual(ended.returncode, 0)
        self.assertIn("error while running Halvorsync Mirovane: ", ended.stderr)

    # -- changing the panel ----------------------------------------------------
    def test_set_server_url_moves_to_a_second_panel(self):
        first = self.new_panel("First panel")
        second = self.new_panel("Second panel")
        # The main window leaves this page as soon as the command has posted
        # its navigation, so the answer is not waited for here; the second
        # panel's dashboard shows it.
        first.set_dashboard_script(PAGE_HELPERS + """
        report('moving', true).then(function () { api.invoke('set_server_url', { url: '%s/' }); });
        """ % second.url())
        self.start(config=client_harness.config_record(first.url()))
        self.assertTrue(self.result("moving", panel=first))
        self.expect_dashboard(second, "manual")
        self.assertEqual(second.hits("/api/hv/server-info"), 1)

    def test_set_server_url_withdraws_the_earlier_panels_rights(self):
        panel = self.new_panel("Panel")
        old, new = panel.url(0), panel.url(1)
        # A page of the first panel in a window that the panel's grant
        # covers but that is no session window, so that it stays open across
        # the change: from then on its calls are refused.
        panel.add_page("/test/old", page_with_script("""
        (async function () {
          await report('old_before', await outcome(api.invoke('get_server_url')));
          for (var i = 0; i < 900; i++) {
            var hits = await (await fetch('/test/hits?path=' + encodeURIComponent('/results/local_page'))).json();
            if (hits.hits >= 1) break;
            await sleep(100);
          }
          var r = {};
          r.get_server_url = await outcome(api.invoke('get_server_url'));
          r.list = await outcome(api.invoke('desktop_list_directory', { path: '/etc' }));
          r.create = await outcome(api.invoke('plugin:window|create', { label: 'session-again', url: location.href }));
          await report('old_after', r);
        })();
        """))
        panel.set_session_script(PAGE_HELPERS + "report('session_ready', location.href);")
        panel.set_dashboard_script(PAGE_HELPERS + """
        (async function () {
          if (location.origin === %(new)s) {
            await report('new_dashboard', await outcome(api.invoke('get_server_url')));
            // A local page opened now still has its commands: the settings
            // page reads the configuration, then asks the panel for its
            // appearance.
            await report('local_page', await outcome(api.invoke('plugin:window|create',
                { label: 'local-check', url: 'settings.html', title: 'Local page' })));
            return;
          }
          await report('old_window', await outcome(api.invoke('plugin:window|create',
              { label: 'settings', url: location.origin + '/test/old', title: 'Old page' })));
          await report('old_session', await outcome(api.invoke('open_session', { deviceId: 'dev-old' })));
          for (var i = 0; i < 900; i++) {
            var old = await (await fetch('/test/hits?path=/results/old_before')).json();
            var session = await (await fetch('/test/hits?path=/results/session_ready')).json();
            if (old.hits >= 1 && session.hits >= 1) break;
            await sleep(100);
          }
          // The main window leaves this page for the new dashboard.
          api.invoke('set_server_url', { url: %(new)s + '/' });
        })();
        """ % {"new": json.dumps(new)})
        self.start(config=client_harness.config_record(old))
        granted = {"ok": True, "value": None}
        self.assertEqual(self.result("old_window", panel=panel), granted)
        self.assertEqual(self.result("old_session", panel=panel), granted)
        self.assertEqual(self.result("old_before", panel=panel), {"ok": True, "value": old})
        self.assertEqual(self.result("session_ready", panel=panel), old + "/remote/dev-old")
        self.assertEqual(self.result("new_dashboard", panel=panel), {"ok": True, "value": new})
        self.assertEqual(self.result("local_page", panel=panel), granted)
        self.assertEqual(self.result("appearance-origin", panel=panel), "mirovane://localhost")
        after = self.result("old_after", panel=panel)
        for command, key in (("get_server_url", "get_server_url"), ("desktop_list_directory", "list"),
                             ("plugin:window|create", "create")):
            self.assertEqual(after[key], {"ok": False, "error": "Command %s not allowed by ACL" % command,
                                          "type": "string"}, self.run_.stderr_text())
        # The session window of the first panel is closed; the first panel's
        # other page and the local page stay.
        self.wait_for_titles({"Halvorsync Mirovane", "Old page", "Local page"}, "after the panel change")
        self.assertEqual(self.saved_config()["server_url"], new)

    def test_sign_out_shows_the_login_page(self):
        panel = self.new_panel("Panel")
        # The main window leaves the dashboard at once, so the answer is not
        # waited for here; the login page's load shows it.
        # The panel's session cookie must be gone by the time the login page
        # is fetched: the clearing comes first.
        panel.set_dashboard_script(PAGE_HELPERS + """
        document.cookie = 'panel_session=signed-in; path=/; max-age=3600';
        report('signing_out', document.cookie).then(function () { api.invoke('sign_out'); });
        """)
        self.start(config=client_harness.config_record(panel.url() + "/"))
        self.assertIn("panel_session=signed-in", self.result("signing_out", panel=panel))
        self.check(panel.wait_hits("/remote/login", 1, timeout=WAIT), "the login page was not shown")
        self.assertNotIn("panel_session", self.result("login-cookie", panel=panel))
        self.assertEqual(self.saved_config()["server_url"], panel.url() + "/")

    def test_reset_client_closes_sessions_and_shows_the_setup_page(self):
        panel = self.new_panel("Panel")
        panel.set_dashboard_script(PAGE_HELPERS + """
        (async function () {
          await report('open_session', await outcome(api.invoke('open_session', { deviceId: 'dev-reset' })));
          await report('open_settings', await outcome(api.invoke('open_settings')));
        })();
        """)
        # The session page resets once the dashboard has reported; the reset
        # closes that page, so its answer is not waited for.
        panel.set_session_script(PAGE_HELPERS + """
        (async function () {
          await report('session_ready', location.pathname);
          for (var i = 0; i < 600; i++) {
            var hits = await (await fetch('/test/hits?path=' + encodeURIComponent('/results/open_settings'))).json();
            if (hits.hits >= 1) break;
            await sleep(100);
          }
          api.invoke('reset_client');
        })();
        """)
        setup_page = self.watch_setup_page()
        self.start(config=client_harness.config_record(panel.url()))
        self.assertEqual(self.result("open_session", panel=panel), {"ok": True, "value": None})
        self.assertEqual(self.result("open_settings", panel=panel), {"ok": True, "value": None})
        self.assertEqual(self.result("session_ready", panel=panel), "/remote/dev-reset")
        self.check(setup_page.wait(1, WAIT), "the setup page did not load after the reset")
        # Only the main window stays, now on the setup page.
        self.wait_for_titles({"Halvorsync Mirovane"}, "after the reset")
        self.assertFalse(os.path.exists(self.config_path()))
        self.check(self.run_.running(), "the client ended after the reset")


if __name__ == "__main__":
    sys.exit(e2e_case.main())
