#!/usr/bin/env python3
"""End-to-end tests of the road of a command: the real client, started with a
saved panel address, shows the fake panel's dashboard; the dashboard's test
script calls commands through the real bridge under the real access check and
posts what it saw back to the fake panel.

    tests/e2e/test_client_bridge.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed).
"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS, WAIT, free_port, page_with_script  # noqa: E402
from page_inspector import Inspector, InspectorError  # noqa: E402


class ClientBridgeTest(e2e_case.ClientCase):
    def start_client(self, dashboard_script, session_script=None, env=None):
        self.panel.set_dashboard_script(PAGE_HELPERS + dashboard_script)
        if session_script is not None:
            self.panel.set_session_script(PAGE_HELPERS + session_script)
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url(), env=env).start()
        return self.run_

    def test_granted_page_calls_and_refusals(self):
        self.panel.add_page("/test/ungranted", page_with_script("""
            outcome(api.invoke('get_client_info')).then(function (r) { report('ungranted', r); });
        """))
        self.start_client("""
        (async function () {
          var r = {};
          r.client_info = await outcome(api.invoke('get_client_info'));
          r.failed = await outcome(api.invoke('open_session', { deviceId: 'x' }));
          r.misspelt = await outcome(api.invoke('get_client_inf0'));
          r.bytes = await outcome(api.invoke('get_config', new Uint8Array([1, 2, 3])));
          // No script-message channel is left for page script to post to.
          var handlers = window.webkit && window.webkit.messageHandlers;
          r.channel = typeof (handlers && handlers.mirovane);
          // A lone surrogate in a string is read as U+FFFD: the call goes on.
          r.lone_surrogate = await outcome(api.invoke('desktop_list_directory', { path: '/tmp', x: '\\ud800' }));
          // A call made after it is answered: nothing is stuck.
          r.after = await outcome(api.invoke('get_client_info'));
          await report('calls', r);
          location.href = location.href.replace('127.0.0.1', '127.0.0.2').replace(/\\/remote.*$/, '/test/ungranted');
        })();
        """)
        calls = self.result("calls")
        self.assertEqual(calls["client_info"],
                         {"ok": True, "value": {"build": "0.1.0-production", "client": "mirovane-desktop"}})
        self.assertEqual(calls["failed"], {"ok": False, "error": "Invalid device ID", "type": "string"})
        self.assertEqual(calls["misspelt"],
                         {"ok": False, "error": "Command get_client_inf0 not allowed by ACL", "type": "string"})
        self.assertTrue(calls["bytes"]["ok"], calls["bytes"])
        self.assertEqual(calls["bytes"]["value"]["server_url"], self.panel.url())
        self.assertEqual(calls["after"]["ok"], True)
        self.assertEqual(calls["channel"], "undefined")
        # A lone surrogate in the arguments is read as U+FFFD: the call is answered.
        self.assertTrue(calls["lone_surrogate"]["ok"], calls["lone_surrogate"])

        ungranted = self.result("ungranted")
        self.assertEqual(ungranted,
                         {"ok": False, "error": "Command get_client_info not allowed by ACL", "type": "string"})

    def test_open_session_then_close_current_window(self):
        self.start_client(
            dashboard_script="""
            (async function () {
              await report('open_session', await outcome(api.invoke('open_session',
                  { deviceId: 'dev-e2e', deviceName: 'E2E device' })));
              // Opening an open session only focuses it; a second load of the
              // session page therefore shows that the first window was closed.
              for (var i = 0; i < 240; i++) {
                var hits = await (await fetch('/test/hits?path=' + encodeURIComponent('/remote/dev-e2e'))).json();
                if (hits.hits >= 2) break;
                await sleep(500);
                await api.invoke('open_session', { deviceId: 'dev-e2e', deviceName: 'E2E device' });
              }
              await report('dashboard_done', true);
            })();
            """,
            session_script="""
            (async function () {
              await report('session_page', { label: api.currentWindow().label, path: location.pathname,
                                             title: document.title });
              // The window may be gone before a report of the answer could be
              // sent; the second load of this page is what shows the close.
              api.invoke('close_current_window');
            })();
            """)
        self.assertEqual(self.result("open_session"), {"ok": True, "value": None})
        self.assertEqual(self.result("session_page"),
                         {"label": "session-dev-e2e", "path": "/remote/dev-e2e", "title": "Session"})
        self.assertEqual(self.result("session_page", count=2)["label"], "session-dev-e2e")
        self.assertTrue(self.result("dashboard_done"))
        self.check(self.run_.running(), "the client ended although the main window is still open")

    def test_closing_the_last_window_ends_the_process_with_code_0(self):
        self.start_client("""
            report('closing', true).then(function () { return api.invoke('close_current_window'); });
        """)
        self.assertTrue(self.result("closing"))
        code = self.run_.wait_exit(timeout=WAIT)
        self.check(code is not None, "the client still runs after its last window closed")
        self.check(code == 0, "exit code %r after the last window closed" % code)

    def test_shell_commands(self):
        port = free_port()
        self.panel.add_page("/test/child", page_with_script("""
            (async function () {
              var label = api.currentWindow().label;
              await report('child-' + label, await outcome(api.invoke('get_client_info')));
            })();
        """))
        self.start_client("""
        (async function () {
          var r = {};
          var delivered;
          var received = new Promise(function (done) { delivered = done; });
          r.listen = await outcome(api.event.listen('e2e-ping', function (event) { delivered(event); }));
          r.listen.value = typeof r.listen.value;
          r.emit = await outcome(api.event.emit('e2e-ping', { n: 1 }));
          // The event itself, however long it takes: the test's wait for the
          // report bounds it.
          var event = await received;
          r.received = { event: event.event, payload: event.payload };
          r.emit_shell_event = await outcome(api.event.emit('mirovane://file-drop', { paths: ['/etc/passwd'] }));
          r.open_file = await outcome(api.invoke('plugin:shell|open', { url: 'file:///etc/passwd' }));
          r.open_js = await outcome(api.shell.open('javascript:alert(1)'));
          r.not_granted_shell_command = await outcome(api.invoke('plugin:window|set_size', {}));
          r.clear = await outcome(api.invoke('plugin:webview|clear_all_browsing_data', {}));
          var child = location.origin + '/test/child';
          r.create_session_child = await outcome(api.invoke('plugin:window|create',
              { label: 'session-child', url: child, title: 'Child' }));
          r.create_other_child = await outcome(api.invoke('plugin:webview|create_webview_window',
              { label: 'helper-window', url: child }));
          r.create_duplicate = await outcome(api.invoke('plugin:window|create', { label: 'main', url: child }));
          r.create_file = await outcome(api.invoke('plugin:window|create',
              { label: 'session-file', url: 'file:///etc/passwd' }));
          await report('shell', r);
          // Once the test watches the page's console.
          while (!(await fetch('/test/go')).ok) await sleep(50);
          location.href = 'file:///etc/hostname';
        })();
        """, env={"WEBKIT_INSPECTOR_HTTP_SERVER": "127.0.0.1:%d" % port})
        shell = self.result("shell")
        self.assertEqual(shell["listen"], {"ok": True, "value": "function"})
        self.assertEqual(shell["emit"], {"ok": True, "value": None})
        self.assertEqual(shell["received"], {"event": "e2e-ping", "payload": {"n": 1}})
        self.assertEqual(shell["emit_shell_event"]["ok"], False)
        refused_link = {"ok": False, "error": "only http, https, mailto and tel links can be opened",
                        "type": "string"}
        self.assertEqual(shell["open_file"], refused_link)
        self.assertEqual(shell["open_js"], refused_link)
        self.assertEqual(shell["not_granted_shell_command"],
                         {"ok": False, "error": "Command plugin:window|set_size not allowed by ACL",
                          "type": "string"})
        self.assertEqual(shell["clear"], {"ok": True, "value": None})
        self.assertEqual(shell["create_session_child"], {"ok": True, "value": None})
        self.assertEqual(shell["create_other_child"], {"ok": True, "value": None})
        self.assertEqual(shell["create_duplicate"],
                         {"ok": False, "error": "a window with label `main` already exists", "type": "string"})
        self.assertEqual(shell["create_file"]["ok"], False)
        # A page-created window gets the bridge and the same check, by its
        # label: session-* is granted to the panel's origin, other labels not.
        self.assertEqual(self.result("child-session-child"),
                         {"ok": True, "value": {"build": "0.1.0-production", "client": "mirovane-desktop"}})
        self.assertEqual(self.result("child-helper-window"),
                         {"ok": False, "error": "Command get_client_info not allowed by ACL", "type": "string"})
        # The page's navigation to a local file is refused: the refusal is
        # told on the page's console (naming the address), and the page stays.
        dashboard = self.panel.url() + "/remote"
        inspector = Inspector(port)
        self.addCleanup(inspector.close)
        try:
            console = inspector.watch_console(lambda url: url == dashboard, timeout=WAIT)
            self.panel.add_page("/test/go", "go")
            console.wait_console(lambda text: "file:///etc/hostname" in text, timeout=WAIT)
            self.assertEqual(inspector.run(lambda url: url == dashboard, "location.href"), dashboard)
        except InspectorError as failure:
            self.fail_explained("the navigation to a local file: %s" % failure)

    def test_window_sizes_are_held_to_what_the_display_accepts(self):
        self.panel.add_page("/test/huge", page_with_script("report('huge', api.currentWindow().label);"))
        self.start_client("""
        outcome(api.invoke('plugin:window|create', { label: 'session-huge', url: location.origin + '/test/huge',
                                                     title: 'Huge', width: 100000, minWidth: 1e308 }))
          .then(function (r) { report('create_huge', r); });
        """)
        self.assertEqual(self.result("create_huge"), {"ok": True, "value": None})
        self.assertEqual(self.result("huge"), "session-huge")
        self.wait_for_titles({"Halvorsync Mirovane", "Huge"}, "with the wide window")
        stderr = self.run_.stderr_text()
        self.check("Gdk-WARNING" not in stderr and "Gdk-CRITICAL" not in stderr,
                   "GDK warned about the window's size")

    def test_cookies_outlive_the_process(self):
        self.start_client("""
            if (document.cookie.indexOf('e2e_login=') === -1) {
              document.cookie = 'e2e_login=kept; path=/; max-age=3600';
              report('first', document.cookie).then(function () { api.invoke('close_current_window'); });
            } else {
              report('second', document.cookie);
            }
        """)
        self.assertIn("e2e_login=kept", self.result("first"))
        code = self.run_.wait_exit(timeout=WAIT)
        self.check(code == 0, "exit code %r after the first run" % code)
        first = self.run_
        first.stop(keep_folder=True)
        self.run_ = client_harness.ClientRun(self.client, reuse=first).start()
        self.assertIn("e2e_login=kept", self.result("second"))

    def test_local_page_in_a_page_created_window(self):
        # The settings page, opened by the panel's page as a window of its
        # own, is served on our scheme, reaches get_config as a local page
        # and themes itself from the panel's appearance.
        self.start_client("""
            outcome(api.invoke('plugin:window|create', { label: 'settings', url: 'settings.html' }))
              .then(function (r) { report('create_settings', r); });
        """)
        self.assertEqual(self.result("create_settings"), {"ok": True, "value": None})
        self.assertEqual(self.result("appearance-origin"), "mirovane://localhost")

    def tls_panel(self):
        self.panel.stop()
        self.panel = self.self_signed_panel()
        self.panel.set_dashboard_script(PAGE_HELPERS + "report('dashboard', location.href);")

    def test_lenient_start_accepts_a_self_signed_panel(self):
        self.tls_panel()
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url()).start()
        self.assertEqual(self.result("dashboard"), self.panel.url() + "/remote")

    def test_strict_start_refuses_a_self_signed_panel(self):
        self.tls_panel()
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url(),
                                             env={"HALVORSYNC_TLS_STRICT": "1"}).start()
        self.result("tls-handshake-failed")
        self.check(self.panel.hits("/remote") == 0, "the strict client loaded the dashboard")

    @unittest.skipUnless(os.environ.get("MV_E2E_DRAG_SOURCE"), "no drag source program given")
    def test_native_file_drop_reaches_listeners(self):
        run = self.start_client("""
            api.event.listen('mirovane://file-drop', function (event) { report('drop_event', event.payload); })
              .then(function () { return report('drop_ready', true); });
            window.addEventListener('mv-desk-native-drop', function (event) { report('dom_drop', event.detail); });
        """)
        self.assertTrue(self.result("drop_ready"))
        files = [os.path.join(run.folder, name) for name in ("notes.txt", "two words.txt")]
        for path in files:
            with open(path, "w", encoding="utf-8") as out:
                out.write("dropped\n")
        display = run.display_environment()
        self.check(display, "the display of the client is unknown")
        env = dict(os.environ, **display)
        source = e2e_case.DragSource(self, [os.environ["MV_E2E_DRAG_SOURCE"]] + files, env)
        source.expect("ready", "the drag source's start")

        def xdotool(*steps):
            subprocess.run(["xdotool"] + [str(step) for step in steps], env=env, check=True, timeout=60)
        # From the source (top left) onto the centred main window.
        source.drag(xdotool, (60, 40), (800, 500))
        event = self.result("drop_event")
        self.assertEqual(event["paths"], files)
        self.assertEqual(sorted(event["position"].keys()), ["x", "y"])
        self.assertEqual(self.result("dom_drop")["paths"], files)
        self.check(self.run_.running(), "the client ended after the drop")


def add_options(parser):
    parser.add_argument("--drag-source", help="path of the mv-test-drag-source program (file-drop test)")


def use_options(options):
    if options.drag_source:
        os.environ["MV_E2E_DRAG_SOURCE"] = os.path.abspath(options.drag_source)


if __name__ == "__main__":
    sys.exit(e2e_case.main(add_options, use=use_options))
