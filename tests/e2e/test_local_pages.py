#!/usr/bin/env python3
"""End-to-end tests of the local setup and settings pages in the real client.

The client runs under Xvfb inside a private network namespace, against the
fake panel, with a UDP announcer answering its discovery broadcast. The tests
read and operate the pages through WebKit's remote inspector, the way a person
would: type into the fields, press the buttons, read what the page shows.

    tests/e2e/test_local_pages.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed).
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import ERROR, SETTINGS, SETUP, WAIT, free_port, js, on_error_page  # noqa: E402
import fake_panel  # noqa: E402  (tools/, put on the path by client_harness)

MARKUP_NAME = '<b>Lab</b> & <img src=x onerror="document.title=1"> panel'


class Announcer:
    """tests/e2e/announcer.py in a subprocess of this (namespaced) test."""

    def __init__(self, announcements):
        self.folder = tempfile.mkdtemp(prefix="mv-announcer-")
        path = os.path.join(self.folder, "announcements.json")
        ready = os.path.join(self.folder, "ready")
        with open(path, "w", encoding="utf-8") as out:
            json.dump(announcements, out)
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "announcer.py"), path, "--ready", ready],
                                        stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(ready) or self.process.poll() is not None:
                break
            time.sleep(0.05)
        if not os.path.exists(ready):
            raise RuntimeError("the announcer did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class LocalPagesTest(e2e_case.PageCase):
    panel_name = MARKUP_NAME

    def setUp(self):
        super().setUp()
        self.announcer = None

    def tearDown(self):
        if self.announcer is not None:
            self.announcer.stop()
        super().tearDown()

    # -- helpers -------------------------------------------------------------
    def wait_config(self, predicate, what):
        def check():
            config = self.saved_config()
            return config is not None and predicate(config)
        self.wait_until(check, what)
        return self.saved_config()

    def answer_confirmations(self, url, answer):
        """Stands in for the person answering the page's confirmation dialog;
        the questions asked are kept in window.__asked."""
        self.do(url, "(window.__asked=[], window.confirm=function(m){window.__asked.push(String(m)); return %s;}, true)"
                % js(answer))

    def wait_new_window(self, before, what):
        """The id and title of a visible window that was not in before."""
        found = {}
        def appeared():
            found.update({w: t for w, t in self.visible_windows().items() if w not in before})
            return bool(found)
        self.wait_until(appeared, what)
        return next(iter(found.items()))

    # -- the setup page ------------------------------------------------------
    def test_setup_lists_announced_panels_and_shows_their_names_as_text(self):
        self.announcer = Announcer([
            {"type": "halvorsync-announce", "server": {"name": MARKUP_NAME, "panelUrl": self.panel.url() + "//"}},
            {"type": "halvorsync-announce",
             "server": {"name": "", "addresses": ["127.0.0.2"], "port": self.panel.port, "protocol": "http"}},
            {"type": "halvorsync-announce", "server": {"name": "duplicate", "panelUrl": self.panel.url()}},
            {"raw": "not an announcement"},
        ])
        self.start_client()
        entries = self.wait(SETUP, "document.querySelectorAll('#discovered-list .discovered-name').length >= 2 && "
                                   "Array.from(document.querySelectorAll('#discovered-list li')).map(function(li){"
                                   "return [li.querySelector('.discovered-name').textContent,"
                                   " li.querySelector('.discovered-url').textContent]})",
                            "the discovered servers")
        self.assertEqual(entries, [[MARKUP_NAME, self.panel.url()],
                                   [self.panel.url(1), self.panel.url(1)]])
        # The name arrived as text: no element was made from it.
        self.assertEqual(self.do(SETUP, "document.querySelectorAll('#discovered-list b, #discovered-list img').length"),
                         0)
        self.assertEqual(self.do(SETUP, "document.title"), "Halvorsync Mirovane — Setup")

        # Refresh scans again and lists the same servers.
        self.do(SETUP, "(window.__before = document.querySelector('#discovered-list li'), true)")
        self.click(SETUP, "refresh-btn")
        again = self.wait(SETUP, "document.querySelector('#discovered-list li') !== window.__before && "
                                 "document.querySelectorAll('#discovered-list .discovered-name').length",
                          "the list of the second scan")
        self.assertEqual(again, 2)

    def test_setup_without_announcements_says_so(self):
        self.start_client()
        self.assertEqual(self.wait(SETUP, "document.querySelector('#discovered-list .empty-hint') && "
                                          "document.querySelector('#discovered-list .empty-hint').textContent !== "
                                          "'Scanning…' && document.getElementById('discovered-list').textContent.trim()",
                                   "the result of the scan"),
                         "No servers found on the local network.")
        self.assertEqual(self.do(SETUP, "document.getElementById('server-url').value"), "")

    def test_setup_probes_typed_addresses_and_saves_a_panel(self):
        not_a_panel = fake_panel.FakePanel(port=0, hosts=("127.0.0.1",), server_info={"ok": False}).start()
        self.addCleanup(not_a_panel.stop)
        closed = "http://127.0.0.1:%d" % free_port()
        self.start_client()
        self.wait(SETUP, "document.getElementById('discovered-list').textContent.indexOf('No servers') >= 0",
                  "the end of the first scan")

        cases = [
            (closed, lambda text: text.startswith("Nothing answers at %s. Check that the panel is running, that this"
                                                  " computer can reach it and that the port is right, then try again."
                                                  " Details: " % closed)),
            (not_a_panel.url(),
             lambda text: text == "The server at %s answered, but it is not a Halvorsync panel. Check that this is"
                                  " the panel's address." % not_a_panel.url()),
        ]
        for address, expected in cases:
            with self.subTest(address=address):
                self.do(SETUP, "(document.getElementById('error').textContent = '', true)")
                self.type_into(SETUP, "server-url", address)
                self.click(SETUP, "submit-btn")
                shown = self.wait(SETUP, "!document.getElementById('submit-btn').disabled && "
                                         "document.getElementById('error').textContent", "the probe's error")
                self.assertTrue(expected(shown), shown)
                self.assertIsNone(self.saved_config())

        # Leaving the field themes the page from the panel's appearance; the
        # panel's name is text in the heading.
        self.type_into(SETUP, "server-url", self.panel.url() + "/some/path")
        self.do(SETUP, "(document.getElementById('server-url').blur(), true)")
        heading = self.wait(SETUP, "document.title.indexOf(%s) === 0 && document.querySelector('h1').textContent"
                            % js(MARKUP_NAME), "the panel's name in the title")
        self.assertEqual(heading, MARKUP_NAME + " Mirovane")
        self.assertEqual(self.do(SETUP, "document.querySelector('h1').children.length"), 0)
        self.assertEqual(self.do(SETUP, "document.documentElement.style.getPropertyValue('--accent')"), "#4fb0ff")

        self.click(SETUP, "submit-btn")
        self.wait(self.panel.url() + "/remote", "document.readyState === 'complete'", "the dashboard")
        config = self.wait_config(lambda c: c.get("server_url") == self.panel.url(), "the saved panel")
        self.assertEqual(config["discovered_via"], "manual")

    def test_setup_saves_a_discovered_panel(self):
        self.announcer = Announcer([
            {"type": "halvorsync-announce", "server": {"name": "Office", "panelUrl": self.panel.url(1) + "/"}},
        ])
        self.start_client()
        self.wait(SETUP, "!!document.querySelector('#discovered-list button')", "the discovered server")
        self.click(SETUP, selector="#discovered-list button")
        self.wait(self.panel.url(1) + "/remote", "document.readyState === 'complete'", "the dashboard")
        self.wait_config(lambda c: c.get("server_url") == self.panel.url(1), "the saved panel")

    def test_setup_page_works_again_after_back_from_the_dashboard(self):
        self.start_client()
        self.wait(SETUP, "document.getElementById('discovered-list').textContent.indexOf('No servers') >= 0",
                  "the end of the first scan")
        self.type_into(SETUP, "server-url", self.panel.url())
        self.click(SETUP, "submit-btn")
        dashboard = self.panel.url() + "/remote"
        self.wait(dashboard, "document.readyState === 'complete'", "the dashboard")
        # Back, as the context menu's Back does: the setup page comes out of
        # the history cache and must not stay busy.
        self.do(dashboard, "(setTimeout(function(){history.back();}, 0), true)")
        self.wait(SETUP, "!document.getElementById('submit-btn').disabled && "
                         "!document.getElementById('refresh-btn').disabled", "the setup page's buttons")
        self.click(SETUP, "submit-btn")
        self.check(self.panel.wait_hits("/remote", 2, timeout=WAIT), "Continue did not show the dashboard again")

    def hold_appearance(self):
        """Makes the panel's appearance endpoint hang until the test ends."""
        gate = threading.Event()
        self.panel.appearance_gate = gate
        self.addCleanup(gate.set)

    def test_setup_saves_a_panel_whose_appearance_hangs(self):
        self.hold_appearance()
        self.start_client()
        self.wait(SETUP, "document.getElementById('discovered-list').textContent.indexOf('No servers') >= 0",
                  "the end of the first scan")
        # Enter in the field: no loss of focus, so the connect itself asks
        # for the appearance and must give up on it to save.
        self.type_into(SETUP, "server-url", self.panel.url())
        self.do(SETUP, "(function(){var f=document.getElementById('setup-form');"
                       " setTimeout(function(){f.requestSubmit();}, 0); return true})()")
        self.wait(self.panel.url() + "/remote", "document.readyState === 'complete'", "the dashboard")
        self.wait_config(lambda c: c.get("server_url") == self.panel.url(), "the saved panel")

    # -- the settings page ---------------------------------------------------
    def test_settings_shows_the_panel_and_saves_tls_and_language(self):
        self.start_client(config=client_harness.config_record(self.panel.url(), ui_lang="zh-TW"))
        self.open_settings_from_dashboard()
        self.assertEqual(self.wait(SETTINGS, "document.getElementById('server-meta').textContent",
                                   "the server line"), MARKUP_NAME + " · v1.0.0")
        self.assertEqual(self.do(SETTINGS, "document.getElementById('server-meta').children.length"), 0)
        self.assertEqual(self.do(SETTINGS, "[document.getElementById('server-url').value,"
                                           " document.getElementById('tls-strict').checked,"
                                           " document.getElementById('ui-lang').value]"),
                         [self.panel.url(), False, "zh-TW"])
        self.wait(SETTINGS, "document.title === %s" % js(MARKUP_NAME + " Mirovane — Settings"), "the themed title")

        self.do(SETTINGS, "(document.getElementById('tls-strict').click(), true)")
        self.click(SETTINGS, "save-tls-btn")
        self.assertEqual(self.wait(SETTINGS, "document.getElementById('tls-status').textContent && "
                                             "[document.getElementById('tls-status').textContent,"
                                             " document.getElementById('tls-status').className]",
                                   "the TLS status"),
                         ["Saved. Strict TLS takes effect at the next start of the client.", "status ok"])
        self.assertIs(self.saved_config()["tls_strict"], True)

        for value, saved in (("de", "de"), ("", None)):
            with self.subTest(language=value):
                self.do(SETTINGS, "(function(){var s=document.getElementById('ui-lang'); s.value=%s;"
                                  "s.dispatchEvent(new Event('change',{bubbles:true})); return true})()" % js(value))
                self.wait_config(lambda c, saved=saved: c.get("ui_lang") == saved, "ui_lang %r" % saved)
        config = self.saved_config()
        self.assertEqual((config["server_url"], config["tls_strict"]), (self.panel.url(), True))

    def test_the_settings_window_opens_with_the_keyboard_in_the_address_field(self):
        self.start_client(config=client_harness.config_record(self.panel.url()))
        self.open_settings_from_dashboard()
        self.assertEqual(self.wait(SETTINGS, "document.hasFocus() && document.activeElement.id",
                                   "the keyboard in the settings"), "server-url")
        # A key pressed at once goes into the field.
        found = []
        self.wait_until(lambda: found.extend(w for w, t in self.visible_windows().items() if t == "Settings")
                        or found, "the settings window")
        self.press(found[0], "x")
        self.assertEqual(self.wait(SETTINGS, "document.getElementById('server-url').value.indexOf('x') >= 0 &&"
                                             " document.getElementById('server-url').value.replace('x', '')",
                                   "the key in the address field"), self.panel.url())

    def test_settings_saves_another_panel_and_reports_a_refusal(self):
        not_a_panel = fake_panel.FakePanel(port=0, hosts=("127.0.0.1",), server_info={"ok": False}).start()
        self.addCleanup(not_a_panel.stop)
        self.start_client(config=client_harness.config_record(self.panel.url()))
        self.open_settings_from_dashboard()

        self.type_into(SETTINGS, "server-url", "   ")
        self.click(SETTINGS, "save-url-btn")
        self.assertEqual(self.wait(SETTINGS, "document.getElementById('url-status').textContent"),
                         "Enter a panel URL.")

        self.type_into(SETTINGS, "server-url", not_a_panel.url())
        self.click(SETTINGS, "save-url-btn")
        self.assertEqual(self.wait(SETTINGS, "document.getElementById('url-status').className === 'status error' && "
                                             "document.getElementById('url-status').textContent !== "
                                             "'Enter a panel URL.' && "
                                             "document.getElementById('url-status').textContent"),
                         "The server at %s answered, but it is not a Halvorsync panel. Check that this is the panel's"
                         " address." % not_a_panel.url())
        self.assertEqual(self.saved_config()["server_url"], self.panel.url())

        self.type_into(SETTINGS, "server-url", self.panel.url(1) + "/")
        self.click(SETTINGS, "save-url-btn")
        self.assertEqual(self.wait(SETTINGS, "document.getElementById('url-status').className === 'status ok' && "
                                             "!document.getElementById('save-url-btn').disabled && "
                                             "document.getElementById('url-status').textContent"),
                         "Saved. The main window shows the panel at %s." % self.panel.url(1))
        self.wait(self.panel.url(1) + "/remote", "document.readyState === 'complete'", "the new dashboard")
        config = self.saved_config()
        self.assertEqual((config["server_url"], config["discovered_via"]), (self.panel.url(1), "manual"))

    def test_settings_save_confirms_although_the_appearance_hangs(self):
        self.start_client(config=client_harness.config_record(self.panel.url()))
        self.open_settings_from_dashboard()
        self.wait(SETTINGS, "document.getElementById('server-meta').textContent !== ''", "the server line")
        self.hold_appearance()
        self.type_into(SETTINGS, "server-url", self.panel.url(1))
        self.click(SETTINGS, "save-url-btn")
        self.assertEqual(self.wait(SETTINGS, "document.getElementById('url-status').className === 'status ok' && "
                                             "document.getElementById('url-status').textContent"),
                         "Saved. Reconnecting…")
        self.assertEqual(self.saved_config()["server_url"], self.panel.url(1))

    def test_settings_shows_a_failed_language_save(self):
        self.start_client(config=client_harness.config_record(self.panel.url(), ui_lang="de"))
        self.open_settings_from_dashboard()
        self.wait(SETTINGS, "document.getElementById('ui-lang').value === 'de'", "the saved language")
        # A folder in place of the configuration file: the command cannot
        # load the configuration, so the language cannot be saved.
        os.remove(self.config_path())
        os.mkdir(self.config_path())
        self.do(SETTINGS, "(function(){var s=document.getElementById('ui-lang'); s.value='fr';"
                          "s.dispatchEvent(new Event('change',{bubbles:true})); return true})()")
        shown = self.wait(SETTINGS, "document.getElementById('lang-status').className === 'status error' && "
                                    "document.getElementById('lang-status').textContent", "the failure")
        self.assertIn("(os error ", shown)

    def test_settings_sign_out_opens_the_login_page(self):
        self.start_client(config=client_harness.config_record(self.panel.url()))
        self.open_settings_from_dashboard()
        self.answer_confirmations(SETTINGS, False)
        self.click(SETTINGS, "sign-out-btn")
        self.assertEqual(self.wait(SETTINGS, "window.__asked.length && window.__asked"),
                         ["Sign out from the panel on this device?"])

        self.answer_confirmations(SETTINGS, True)
        self.click(SETTINGS, "sign-out-btn")
        self.wait(self.panel.url() + "/remote/login", "document.readyState === 'complete'", "the login page")
        # "Signing out…" while it runs, nothing once it has.
        self.wait(SETTINGS, "document.getElementById('url-status').textContent === ''", "the status line emptied")
        self.assertEqual(self.saved_config()["server_url"], self.panel.url())

    def test_script_dialogs_carry_the_product_name_and_answer_the_page(self):
        self.panel.set_dashboard_script(e2e_case.PAGE_HELPERS +
                                        "document.addEventListener('mousedown', function () {"
                                        " report('dashboard-mousedown', true); });")
        self.start_client(config=client_harness.config_record(self.panel.url()))
        self.open_settings_from_dashboard()
        main = [w for w, title in self.visible_windows().items() if title == "Halvorsync Mirovane"]
        self.assertEqual(len(main), 1)
        # (the page's call, the keys a person presses, what the call answers)
        cases = [
            ("alert('Saved.')", ["Return"], None),
            ("confirm('Sure?')", ["Escape"], False),
            ("confirm('Sure?')", ["Return"], True),
            ("prompt('Name?', 'lab')", ["End", "exclam", "Return"], "lab!"),
            ("prompt('Name?', 'lab')", ["Escape"], None),
        ]
        for call, keys, answer in cases:
            with self.subTest(call=call, keys=keys):
                before = self.visible_windows()
                self.do(SETTINGS, "(window.__answer = undefined, setTimeout(function(){window.__answer = [%s];}, 0),"
                                  " true)" % call)
                dialog, title = self.wait_new_window(before, "the dialog of " + call)
                self.assertEqual(title, "Halvorsync Mirovane")
                self.press(dialog, *keys)
                self.assertEqual(self.wait(SETTINGS, "window.__answer !== undefined && window.__answer",
                                           "the answer to " + call), [answer])

        # The settings page's own confirmation, accepted: the sign-out happens.
        # While it is asked, the other windows still take input.
        before = self.visible_windows()
        self.click(SETTINGS, "sign-out-btn")
        dialog, title = self.wait_new_window(before, "the sign-out confirmation")
        self.assertEqual(title, "Halvorsync Mirovane")
        subprocess.run(["xdotool", "mousemove", "--window", main[0], "1000", "600", "click", "1"],
                       env=self.display_env(), check=True, timeout=60)
        self.assertIs(self.result("dashboard-mousedown"), True)
        self.press(dialog, "Return")
        self.wait(self.panel.url() + "/remote/login", "document.readyState === 'complete'", "the login page")

    def test_settings_reset_returns_to_setup(self):
        self.start_client(config=client_harness.config_record(self.panel.url(), tls_strict=True))
        self.open_settings_from_dashboard()
        self.answer_confirmations(SETTINGS, True)
        self.click(SETTINGS, "reset-btn")
        self.wait(SETUP, "document.readyState === 'complete'", "the setup page after the reset")
        self.wait_until(lambda: not os.path.exists(self.config_path()), "the configuration file to go")
        self.wait_until(lambda: not any(t.url == SETTINGS for t in self.inspector.targets()),
                        "the settings window to close")
        self.assertTrue(self.run_.running(), self.run_.explain("the client ended at the reset"))

        # No panel is configured any more, so the earlier one has no rights
        # left, even in a window its grant named; the local page keeps its own.
        self.panel.add_page("/test/after-reset", e2e_case.page_with_script(
            "outcome(api.invoke('get_server_url')).then(function (r) { report('after_reset', r); });"))
        self.do(SETUP, "(window.__created = null, window.__MIROVANE__.invoke('plugin:window|create',"
                       " {label: 'session-probe', url: %s}).then("
                       "function () { window.__created = 'ok'; }, function (e) { window.__created = String(e); }),"
                       " true)" % js(self.panel.url() + "/test/after-reset"))
        self.assertEqual(self.wait(SETUP, "window.__created", "the window request's answer"), "ok")
        self.assertEqual(self.result("after_reset"), {"ok": False, "error": "Command get_server_url not allowed by ACL",
                                                      "type": "string"})

    # -- the error page ------------------------------------------------------
    def test_error_page_for_a_panel_that_does_not_answer_tries_again(self):
        port = free_port()
        address = "http://127.0.0.1:%d" % port
        self.start_client(config=client_harness.config_record(address))
        reason, detail, advice = self.error_page_texts("reason", "detail", "advice")
        self.assertEqual(reason, "Nothing answers at %s/remote." % address)
        self.assertTrue(detail.startswith("Details: "), detail)
        self.assertTrue(advice, advice)

        # The panel comes up; "Try again" shows its dashboard, with the rights
        # of the configured panel.
        later = fake_panel.FakePanel(port=port, hosts=("127.0.0.1",)).start()
        self.addCleanup(later.stop)
        later.set_dashboard_script(e2e_case.PAGE_HELPERS +
                                   "outcome(api.invoke('get_config')).then(function (r) { report('config', r); });")
        self.click(on_error_page, "retry-btn")
        config = self.result("config", panel=later)
        self.assertEqual((config["ok"], config["value"]["server_url"]), (True, address), config)

        # An HTTP error is the panel's own page, shown as it is.
        missing = address + "/no-such-page"
        self.do(address + "/remote", "(setTimeout(function(){location.href=%s;}, 0), true)" % js(missing))
        self.assertEqual(self.wait(missing, "document.readyState === 'complete' && document.body.textContent",
                                   "the panel's answer"), "not found")
        self.assertFalse(any(on_error_page(t.url) for t in self.inspector.targets()))

    def test_error_page_for_a_refused_certificate(self):
        panel = self.self_signed_panel()
        # Strict TLS from the environment, and saved in the configuration.
        cases = [
            ("environment", client_harness.config_record(panel.url()), {"HALVORSYNC_TLS_STRICT": "1"}),
            ("configuration", client_harness.config_record(panel.url(), tls_strict=True), {}),
        ]
        for strict_by, config, env in cases:
            with self.subTest(strict_by=strict_by):
                self.start_client(config=config, env=env)
                reason, detail, _ = self.error_page_texts("reason", "detail", "advice")
                self.assertEqual(reason, "The panel's certificate is not trusted, and Strict TLS was on when the "
                                         "client started.")
                self.assertEqual(detail, "The certificate of %s/remote was refused: it is not signed by a trusted "
                                         "authority." % panel.url())
                self.assertEqual(panel.hits("/remote"), 0)
                self.inspector.close()
                self.run_.stop()
                self.run_ = None

    def test_error_page_changes_the_panel_in_the_same_window(self):
        address = "http://127.0.0.1:%d" % free_port()
        self.start_client(config=client_harness.config_record(address))
        self.error_page_texts("reason", "detail", "advice")
        self.click(on_error_page, "change-btn")
        self.wait(SETTINGS, "document.getElementById('server-url').value === %s" % js(address), "the settings page")
        self.assertEqual([t.url for t in self.inspector.targets()], [SETTINGS])

        self.type_into(SETTINGS, "server-url", self.panel.url())
        self.click(SETTINGS, "save-url-btn")
        self.wait(self.panel.url() + "/remote", "document.readyState === 'complete'", "the dashboard")
        self.assertEqual(len(self.inspector.targets()), 1)
        self.assertEqual(self.saved_config()["server_url"], self.panel.url())

    def test_error_page_shows_what_it_is_given_as_text(self):
        address = "http://127.0.0.1:%d" % free_port()
        self.start_client(config=client_harness.config_record(address))
        self.error_page_texts("reason", "detail", "advice")
        markup = '<img src=x onerror="document.title=1"><b>x</b>'
        # (query string, reason shown, detail shown, "Try again" enabled)
        cases = [
            ("reason=no-answer&url=" + urllib.parse.quote("http://127.0.0.1/" + markup) + "&detail=" +
             urllib.parse.quote(markup),
             "The panel at http://127.0.0.1/" + markup + " did not answer.", "Details: " + markup, True),
            ("reason=unknown-host&url=javascript:alert(1)",
             "The panel at javascript:alert(1) could not be found: its host name is not known.", "", False),
            ("reason=no-such-reason&url=https://127.0.0.2:1/remote",
             "The panel at https://127.0.0.2:1/remote could not be loaded.", "", True),
        ]
        for query, reason, detail, retry in cases:
            with self.subTest(query=query):
                page = ERROR + "?" + query
                self.do(on_error_page, "(setTimeout(function(){location.href=%s;}, 0), true)" % js(page))
                shown = self.wait(page, "document.readyState === 'complete' && "
                                        "[document.getElementById('reason').textContent,"
                                        " document.getElementById('detail').textContent,"
                                        " !document.getElementById('retry-btn').disabled,"
                                        " document.querySelectorAll('.card img, .card b').length, document.title]")
                self.assertEqual(shown, [reason, detail, retry, 0, "Halvorsync Mirovane — Panel not reached"])


if __name__ == "__main__":
    sys.exit(e2e_case.main())
