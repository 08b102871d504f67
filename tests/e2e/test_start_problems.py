#!/usr/bin/env python3
"""End-to-end tests of the ways a start or an address cannot show the panel,
and the way out of each: a configuration file that cannot be read (a dialog),
a saved address no page can be loaded from (the error page), a port the web
view refuses and a certificate Strict TLS refuses (the address check says so
first); and the setup and settings pages answering beside the control used.

    tests/e2e/test_start_problems.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed).
"""
import json
import os
import stat
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
import fake_panel  # noqa: E402  (tools/, put on the path by client_harness)
from e2e_case import PRODUCT, SETTINGS, SETUP, WAIT, js, on_error_page  # noqa: E402

SETUP_FAILED = "Failed to setup app: error encountered during setup hook: "


class StartProblemsTest(e2e_case.PageCase):

    # -- helpers -------------------------------------------------------------
    def reported(self, reason):
        self.wait_until(lambda: SETUP_FAILED + reason + "\n" in self.run_.stderr_text(),
                        "the reason on standard error")

    def set_aside_files(self):
        return sorted(name for name in os.listdir(self.app_folder()) if name.startswith("config.json.unreadable-"))

    # -- a configuration file that cannot be read ----------------------------
    def test_an_unreadable_configuration_is_set_aside_and_the_setup_page_shown(self):
        def fifo(folder):
            os.mkfifo(os.path.join(folder, "config.json"))
        def write(content):
            def make(folder):
                with open(os.path.join(folder, "config.json"), "wb") as out:
                    out.write(content)
            return make
        big = b"{" + b" " * (1024 * 1024) + b"}"
        cases = [
            ("cut short", write(b'{"server_url": "http://127.0.0.1:1'), b'{"server_url": "http://127.0.0.1:1',
             "EOF while parsing a string at line 1 column 34"),
            ("not JSON", write(b"server_url = x"), b"server_url = x", "expected value at line 1 column 1"),
            # A scheme that is none of the web's own gives an address without
            # an origin, which nothing can be granted to.
            ("a mistyped scheme", write(b'{"server_url": "htp://127.0.0.1:8080"}'),
             b'{"server_url": "htp://127.0.0.1:8080"}', "Invalid server URL"),
            ("over 1 MiB", write(big), big, None),
            ("a FIFO", fifo, None, None),
        ]
        for what, make, content, reason in cases:
            with self.subTest(what=what):
                self.start_client(prepare=make)
                if reason is None:
                    kind = "is not a regular file" if content is None else "is larger than 1 MiB"
                    reason = "the configuration file %s %s and is not read" % (self.config_path(), kind)
                dialog = self.wait_dialog()
                self.reported(reason)
                self.assertTrue(self.run_.running())

                self.press(dialog, "alt+s")
                self.wait(SETUP, "document.readyState === 'complete'", "the setup page")
                aside = self.set_aside_files()
                self.assertEqual(len(aside), 1, aside)
                self.assertFalse(os.path.lexists(self.config_path()))
                kept = os.path.join(self.app_folder(), aside[0])
                if content is None:
                    self.assertTrue(stat.S_ISFIFO(os.lstat(kept).st_mode))
                else:
                    with open(kept, "rb") as data:
                        self.assertEqual(data.read(), content)
                self.assertEqual([title for title in self.visible_windows().values()], [PRODUCT])
                self.inspector.close()
                self.inspector = None
                self.run_.stop()
                self.run_ = None

    def test_quit_leaves_the_file_and_ends_with_the_reason(self):
        self.start_client(prepare=lambda folder: os.mkfifo(os.path.join(folder, "config.json")))
        dialog = self.wait_dialog()
        self.press(dialog, "alt+q", check=False)
        code = self.run_.wait_exit(timeout=WAIT)
        self.check(code == 1, "exit status %r, expected 1" % code)
        self.assertEqual(self.run_.stderr_text().count(SETUP_FAILED), 1, self.run_.stderr_text())
        self.reported("the configuration file %s is not a regular file and is not read" % self.config_path())
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.config_path()).st_mode))
        self.assertEqual(self.set_aside_files(), [])

    # -- a saved address no page can be loaded from --------------------------
    def test_a_saved_address_of_another_scheme_shows_the_error_page_that_mends_it(self):
        self.start_client(config=client_harness.config_record("ftp://x"))
        reason, detail = self.error_page_texts("reason", "detail")
        self.assertEqual(reason, "The panel at ftp://x/remote could not be loaded.")
        self.assertEqual(detail, "Details: URL must use http or https")
        self.click(on_error_page, "change-btn")
        self.wait(SETTINGS, "document.getElementById('server-url').value === 'ftp://x'", "the settings page")
        self.type_into(SETTINGS, "server-url", self.panel.url())
        self.click(SETTINGS, "save-url-btn")
        self.wait(self.panel.url() + "/remote", "document.readyState === 'complete'", "the dashboard")
        with open(self.config_path(), encoding="utf-8") as data:
            self.assertEqual(json.load(data)["server_url"], self.panel.url())

    # -- a port the web view refuses -----------------------------------------
    def refused_port(self, port):
        return ("Port %d cannot be used: the client will not load pages from it, as browsers will not. Serve the "
                "panel on another port, such as 443 or 8443, and use that address." % port)

    def panel_on(self, port):
        panel = fake_panel.FakePanel(port=port, hosts=("127.0.0.1",)).start()
        self.addCleanup(panel.stop)
        return panel

    def test_a_panel_on_a_refused_port_is_refused_by_the_address_check(self):
        panel = self.panel_on(6000)
        # Neither the environment nor the side-car's way in saves it: the
        # setup page comes up with the address and the check's words.
        self.start_client(env={"HALVORSYNC_SERVER_URL": panel.url()})
        setup = lambda url: url.startswith(SETUP)  # noqa: E731
        shown = self.wait(setup, "document.readyState === 'complete' && "
                          "[document.getElementById('server-url').value, "
                          "document.getElementById('error').textContent]", "the setup page")
        self.assertEqual(shown, [panel.url(), self.refused_port(6000)])
        self.assertIsNone(self.saved_config())
        self.assertEqual(panel.hits("/api/hv/server-info"), 0)

        # Typed into the setup page: refused in words that name the port.
        self.type_into(setup, "server-url", panel.url())
        self.click(setup, "submit-btn")
        shown = self.wait(setup, "!document.getElementById('submit-btn').disabled && "
                                 "document.getElementById('error').textContent", "the check's answer")
        self.assertEqual(shown, self.refused_port(6000))
        self.assertIsNone(self.saved_config())

    def test_a_saved_panel_on_a_refused_port_shows_the_error_page(self):
        panel = self.panel_on(10080)
        self.start_client(config=client_harness.config_record(panel.url()))
        reason, detail = self.error_page_texts("reason", "detail")
        self.assertEqual(reason, "The panel at %s/remote could not be loaded." % panel.url())
        self.assertEqual(detail, "Details: " + self.refused_port(10080))
        # The settings page refuses it as well.
        self.click(on_error_page, "change-btn")
        self.wait(SETTINGS, "document.getElementById('server-url').value === %s" % js(panel.url()), "the settings")
        self.click(SETTINGS, "save-url-btn")
        shown = self.wait(SETTINGS, "document.getElementById('url-status').className === 'status error' && "
                                    "document.getElementById('url-status').textContent", "the refusal")
        self.assertEqual(shown, self.refused_port(10080))

    # -- Strict TLS: the address check takes the pages' rule -----------------
    def test_strict_tls_from_the_environment_refuses_a_self_signed_panel_on_the_setup_page(self):
        panel = self.self_signed_panel()
        self.start_client(env={"HALVORSYNC_TLS_STRICT": "1"})
        self.wait(SETUP, "document.readyState === 'complete'", "the setup page")
        self.type_into(SETUP, "server-url", panel.url())
        self.click(SETUP, "submit-btn")
        shown = self.wait(SETUP, "!document.getElementById('submit-btn').disabled && "
                                 "document.getElementById('error').textContent", "the check's answer")
        self.assertTrue(shown.startswith("The panel at %s has a certificate that this computer does not trust, and"
                                         " Strict TLS was on when the client started. Give the panel a certificate this"
                                         " computer trusts, or turn Strict TLS off (in the settings, and wherever"
                                         " the client's start turns it on) and start the client again. Details: "
                                         % panel.url()), shown)
        self.assertIsNone(self.saved_config())
        self.assertEqual(panel.hits("/api/hv/server-info"), 0)
        self.assertEqual([t.url for t in self.inspector.targets()], [SETUP])

    def test_strict_tls_turned_off_applies_from_the_next_start(self):
        panel = self.self_signed_panel()
        self.start_client(config=client_harness.config_record(panel.url(), tls_strict=True))
        reason, _ = self.error_page_texts("reason", "detail")
        self.assertEqual(reason, "The panel's certificate is not trusted, and Strict TLS was on when the client "
                                 "started.")
        advice = self.do(on_error_page, "document.getElementById('advice').textContent")
        self.assertTrue(advice.endswith("a change of Strict TLS takes effect at the next start of the client."),
                        advice)

        # Turned off in the settings: the pages of this run still check, and
        # so does the address check, which refuses the panel instead of
        # saving an address the window would refuse.
        self.click(on_error_page, "change-btn")
        self.wait(SETTINGS, "document.getElementById('tls-strict').checked", "the settings page")
        self.do(SETTINGS, "(document.getElementById('tls-strict').checked = false, true)")
        self.click(SETTINGS, "save-tls-btn")
        self.wait_until(lambda: (self.saved_config() or {}).get("tls_strict") is False, "the saved setting")
        self.click(SETTINGS, "save-url-btn")
        shown = self.wait(SETTINGS, "document.getElementById('url-status').className === 'status error' && "
                                    "document.getElementById('url-status').textContent", "the refusal")
        self.assertTrue(shown.startswith("The panel at %s has a certificate that this computer does not trust, and"
                                         " Strict TLS was on when the client started. Give the panel a certificate this"
                                         " computer trusts, or turn Strict TLS off (in the settings, and wherever"
                                         " the client's start turns it on) and start the client again. Details: "
                                         % panel.url()), shown)
        self.assertEqual(panel.hits("/api/hv/server-info"), 0)
        self.assertEqual(panel.hits("/remote"), 0)

        # The next start takes the saved setting: the panel is shown.
        self.inspector.close()
        self.inspector = None
        self.run_.stop(keep_folder=True)
        self.start_client(reuse=self.run_)
        self.wait(panel.url() + "/remote", "document.readyState === 'complete'", "the dashboard")

    # -- feedback where the control is ----------------------------------------
    def test_setup_refresh_says_it_is_scanning_each_time(self):
        self.start_client()
        self.wait(SETUP, "document.getElementById('discovered-list').textContent.indexOf('No servers') >= 0",
                  "the end of the first scan")
        self.do(SETUP, "(window.__seen = [], new MutationObserver(function () {"
                       " window.__seen.push(document.getElementById('discovered-list').textContent.trim()); })"
                       ".observe(document.getElementById('discovered-list'), {childList: true, subtree: true,"
                       " characterData: true}), true)")
        for scan in (2, 3):
            with self.subTest(scan=scan):
                self.do(SETUP, "(window.__seen = [], true)")
                self.click(SETUP, "refresh-btn")
                seen = self.wait(SETUP, "window.__seen.indexOf('No servers found on the local network.') >= 0 && "
                                        "window.__seen", "the end of scan %d" % scan)
                self.assertEqual(seen[0], "Scanning…", seen)

    def test_settings_confirm_beside_the_control_used(self):
        self.start_client(config=client_harness.config_record(self.panel.url()))
        self.open_settings_from_dashboard()
        self.wait(SETTINGS, "document.getElementById('ui-lang').options.length > 1", "the settings page's languages")
        # (how the control is used, the status that must answer, its text)
        cases = [
            ("(document.getElementById('tls-strict').checked = true,"
             " document.getElementById('save-tls-btn').click(), true)",
             "save-tls-btn", "tls-status", "Saved. Strict TLS takes effect at the next start of the client."),
            ("(function(){var s=document.getElementById('ui-lang'); s.value='de';"
             " s.dispatchEvent(new Event('change',{bubbles:true})); return true})()",
             "ui-lang", "lang-status", "Language saved."),
        ]
        for use, control, status, text in cases:
            with self.subTest(control=control):
                self.do(SETTINGS, "(document.getElementById(%s).scrollIntoView({block: 'end'}), true)" % js(control))
                self.do(SETTINGS, use)
                shown = self.wait(SETTINGS, "document.getElementById(%s).textContent && (function () {"
                                            " var s = document.getElementById(%s), c = document.getElementById(%s);"
                                            " var r = s.getBoundingClientRect();"
                                            " return [s.textContent, s.className, s.closest('section') === "
                                            "c.closest('section'), r.top >= 0 && r.bottom <= innerHeight]; })()"
                                  % (js(status), js(status), js(control)), "the answer beside " + control)
                self.assertEqual(shown, [text, "status ok", True, True])
        config = self.saved_config()
        self.assertEqual((config["tls_strict"], config["ui_lang"]), (True, "de"))
        self.assertEqual(self.do(SETTINGS, "document.getElementById('url-status').textContent"), "")


if __name__ == "__main__":
    sys.exit(e2e_case.main())
