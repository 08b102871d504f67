#!/usr/bin/env python3
"""End-to-end tests: the person's last action wins. A panel change whose
check is held back by its panel answers only after the person has reset the
client, signed out or chosen another panel; it must then change nothing:
no configuration written, no rights given, no window moved.

The page that started the slow change has to be alive when its answer
comes, so that the test can read it: it stands in a second window
("observer"), which neither a reset nor a change of panel closes or moves.
The later action is taken where a person takes it, in the settings window
or on the setup page in the main window.

    tests/e2e/test_last_action.py --client build/release/mirovane-desktop
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import SETTINGS, SETUP, js  # noqa: E402
from test_local_pages import Announcer  # noqa: E402

OBSERVER_QUERY = "?observer"


class LastActionTest(e2e_case.PageCase):

    # -- helpers -------------------------------------------------------------
    def slow_panel(self):
        """A panel whose check answers once the gate it answers with is set."""
        return self.gated_panel("Slow panel")

    def open_observer(self, opener, page):
        """The local page (setup.html or settings.html) in a window labelled
        "observer", opened from the page at opener; answers its address,
        which a query tells from the page's own window. A window is opened
        on a local page without a query only: it opens on the error page,
        which goes on to the page."""
        address = "mirovane://localhost/" + page + OBSERVER_QUERY
        start = "mirovane://localhost/error.html"
        self.do(opener, "(window.__created = null, window.__MIROVANE__.invoke('plugin:window|create',"
                        " {label: 'observer', url: 'error.html'}).then(function () { window.__created = 'ok'; },"
                        " function (e) { window.__created = String(e); }), true)")
        self.assertEqual(self.wait(opener, "window.__created", "the observer window"), "ok")
        self.wait(start, "document.readyState === 'complete'", "the observer's first page")
        self.do(start, "(setTimeout(function () { location.href = %s; }, 0), true)" % js(page + OBSERVER_QUERY))
        self.wait(address, "document.readyState === 'complete' && !!window.__MIROVANE__", "the observer's page")
        return address

    def answer_confirmations(self, url, answer):
        self.do(url, "(window.confirm=function(){return %s;}, true)" % js(answer))

    def page_targets(self, prefix):
        return [t.url for t in self.inspector.targets() if t.url.startswith(prefix)]

    # -- a change in the settings, overtaken by a later action ---------------
    def test_a_settings_save_whose_check_answers_after_a_later_action_changes_nothing(self):
        other = self.panel.url(1)  # the same fake panel on 127.0.0.2: another origin
        # (the later action, the words of the slow save's answer, the panel
        # saved in the end or None, the page the main window shows)
        cases = [
            ("reset", "Not saved: the client was reset while the panel at %s was being checked.",
             None, SETUP),
            ("sign-out", "Not saved: you signed out while the panel at %s was being checked.",
             self.panel.url(), self.panel.url() + "/remote/login"),
            ("another panel", "Not saved: another panel was chosen while the panel at %s was being checked.",
             other, other + "/remote"),
        ]
        for later, words, saved, main_page in cases:
            with self.subTest(later=later):
                slow, gate = self.slow_panel()
                self.start_client(config=client_harness.config_record(self.panel.url()))
                self.open_settings_from_dashboard()
                observer = self.open_observer(SETTINGS, "settings.html")
                self.wait(observer, "document.getElementById('server-url').value !== ''", "the observer's form")
                self.type_into(observer, "server-url", slow.url())
                self.click(observer, "save-url-btn")
                self.check(slow.wait_hits("/api/hv/server-info", 1, timeout=e2e_case.WAIT),
                           "no check of the slow panel")
                self.assertEqual(self.do(observer, "document.getElementById('url-status').textContent"),
                                 "Validating…")

                if later == "reset":
                    self.answer_confirmations(SETTINGS, True)
                    self.click(SETTINGS, "reset-btn")
                    self.wait(SETUP, "document.readyState === 'complete'", "the setup page after the reset")
                    self.wait_until(lambda: not os.path.exists(self.config_path()), "the configuration to go")
                elif later == "sign-out":
                    self.answer_confirmations(SETTINGS, True)
                    self.click(SETTINGS, "sign-out-btn")
                    self.wait(main_page, "document.readyState === 'complete'", "the login page")
                else:
                    self.type_into(SETTINGS, "server-url", other)
                    self.click(SETTINGS, "save-url-btn")
                    self.wait(main_page, "document.readyState === 'complete'", "the other panel's dashboard")
                    self.wait_until(lambda: (self.saved_config() or {}).get("server_url") == other,
                                    "the other panel saved")
                before = self.saved_config()

                gate.set()
                shown = self.wait(observer, "document.getElementById('url-status').textContent !== 'Validating…' &&"
                                            " [document.getElementById('url-status').className,"
                                            "  document.getElementById('url-status').textContent]",
                                  "the slow save's answer")
                self.assertEqual(shown, ["status error", words % slow.url()])
                self.assertEqual(self.saved_config(), before)
                self.assertEqual((self.saved_config() or {}).get("server_url"), saved)
                self.assertEqual(slow.hits("/remote"), 0)
                self.assertEqual(self.page_targets(slow.url()), [])
                self.assertTrue(any(t.url == main_page for t in self.inspector.targets()),
                                [t.url for t in self.inspector.targets()])
                # The slow panel's origin got no rights: a window on it
                # cannot call a command.
                slow.add_page("/test/rights", e2e_case.page_with_script(
                    "outcome(api.invoke('get_server_url')).then(function (r) { report('rights', r); });"))
                self.do(observer, "(window.__MIROVANE__.invoke('plugin:window|create', {label: 'session-rights',"
                                  " url: %s}), true)" % js(slow.url() + "/test/rights"))
                self.assertEqual(self.result("rights", panel=slow),
                                 e2e_case.error("Command get_server_url not allowed by ACL"))
                self.inspector.close()
                self.inspector = None
                self.run_.stop()
                self.run_ = None

    # -- a save in the settings, dropped by a sign-out on the same page -----
    def test_a_settings_save_dropped_by_a_sign_out_says_so_and_shows_the_saved_panel_again(self):
        slow, gate = self.slow_panel()
        self.start_client(config=client_harness.config_record(self.panel.url()))
        self.open_settings_from_dashboard()
        self.wait(SETTINGS, "document.getElementById('server-meta').textContent !== ''", "the saved panel's name")
        self.type_into(SETTINGS, "server-url", slow.url())
        self.click(SETTINGS, "save-url-btn")
        self.check(slow.wait_hits("/api/hv/server-info", 1, timeout=e2e_case.WAIT), "no check of the slow panel")
        self.answer_confirmations(SETTINGS, True)
        self.click(SETTINGS, "sign-out-btn")
        self.wait(self.panel.url() + "/remote/login", "document.readyState === 'complete'", "the login page")
        gate.set()
        shown = self.wait(SETTINGS, "document.getElementById('url-status').textContent.indexOf('Not saved') === 0"
                                    " && [document.getElementById('url-status').className,"
                                    "  document.getElementById('url-status').textContent,"
                                    "  document.getElementById('server-url').value,"
                                    "  document.getElementById('server-meta').textContent]", "the dropped save")
        # The field and the line under it name the panel still saved.
        self.assertEqual(shown, ["status error",
                                 "Not saved: you signed out while the panel at %s was being checked." % slow.url(),
                                 self.panel.url(), "Fake panel · v1.0.0"])
        self.assertEqual(self.saved_config()["server_url"], self.panel.url())

    # -- a sign-out while no panel is saved ----------------------------------
    def test_a_sign_out_with_nobody_signed_in_lets_the_setup_pages_check_go_on(self):
        slow, gate = self.slow_panel()
        self.start_client()
        self.wait(SETUP, "document.readyState === 'complete' && !!window.__MIROVANE__", "the setup page")
        self.type_into(SETUP, "server-url", slow.url())
        self.click(SETUP, "submit-btn")
        self.check(slow.wait_hits("/api/hv/server-info", 1, timeout=e2e_case.WAIT), "no check of the slow panel")
        # The settings, opened from the setup page's menu.
        self.do(SETUP, "(window.__MIROVANE__.invoke('open_settings'), true)")
        self.wait(SETTINGS, "document.readyState === 'complete' && !!window.__MIROVANE__", "the settings page")
        # Every text the status line takes.
        self.do(SETTINGS, "(function () { var line = document.getElementById('url-status'); window.__lines = [];"
                          " new MutationObserver(function () { __lines.push(line.textContent); })"
                          ".observe(line, {childList: true, characterData: true, subtree: true}); return true; })()")
        self.answer_confirmations(SETTINGS, True)
        self.click(SETTINGS, "sign-out-btn")
        self.assertEqual(self.wait(SETTINGS, "__lines.length >= 2 && __lines", "the sign-out's end"),
                         ["Signing out…", ""])
        gate.set()
        self.wait(slow.url() + "/remote", "document.readyState === 'complete'", "the slow panel's dashboard")
        self.assertEqual(self.saved_config()["server_url"], slow.url())

    # -- a change on the setup page, overtaken by a server from the list ----
    def test_a_setup_check_that_answers_after_a_server_was_chosen_from_the_list_changes_nothing(self):
        slow, gate = self.slow_panel()
        announcer = Announcer([{"type": "halvorsync-announce",
                                "server": {"name": "Listed panel", "panelUrl": self.panel.url()}}])
        self.addCleanup(announcer.stop)
        self.start_client()
        listed = "document.querySelectorAll('#discovered-list .discovered-url').length === 1"
        self.wait(SETUP, "document.readyState === 'complete' && " + listed, "the listed panel")
        observer = self.open_observer(SETUP, "setup.html")
        self.wait(observer, listed, "the listed panel in the observer")
        self.type_into(observer, "server-url", slow.url())
        self.click(observer, "submit-btn")
        self.check(slow.wait_hits("/api/hv/server-info", 1, timeout=e2e_case.WAIT), "no check of the slow panel")
        self.assertEqual(self.do(observer, "document.getElementById('submit-btn').textContent"), "Checking…")

        # While the slow check runs, the person picks the listed panel.
        self.click(SETUP, selector="#discovered-list button")
        dashboard = self.panel.url() + "/remote"
        self.wait(dashboard, "document.readyState === 'complete'", "the listed panel's dashboard")
        self.wait_until(lambda: (self.saved_config() or {}).get("server_url") == self.panel.url(),
                        "the listed panel saved")
        before = self.saved_config()

        gate.set()
        shown = self.wait(observer, "!document.getElementById('submit-btn').disabled &&"
                                    " document.getElementById('error').textContent", "the slow check's answer")
        self.assertEqual(shown, "Not saved: another panel was chosen while the panel at %s was being checked."
                         % slow.url())
        self.assertEqual(self.saved_config(), before)
        self.assertEqual(slow.hits("/remote"), 0)
        self.assertEqual(self.page_targets(slow.url()), [])
        self.assertTrue(any(t.url == dashboard for t in self.inspector.targets()))


if __name__ == "__main__":
    sys.exit(e2e_case.main())
