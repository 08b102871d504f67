#!/usr/bin/env python3
"""End-to-end tests: a panel that moves, answers with nothing, asks for a
login or is given at start, as the setup page and the windows show it; the
words in which the local pages give an address check's result; a panel
announced on IPv6.

The real client runs under Xvfb inside a private network namespace against
fake panels on loopback; pages are read and operated through WebKit's remote
inspector.

    tests/e2e/test_panel_moves.py --client build/release/mirovane-desktop
"""
import os
import subprocess
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
import fake_panel  # noqa: E402
import wayland_session  # noqa: E402
from e2e_case import SETTINGS, SETUP, free_port, js, on_error_page  # noqa: E402
from page_inspector import Inspector, InspectorError  # noqa: E402
from test_local_pages import Announcer  # noqa: E402

# Words of the libraries behind the address check, which a person should not
# have to read first.
LIBRARY_WORDS = ("OpenSSL", "SSL_", "error decoding", "Invalid JSON")


def on_setup(url):
    return url == SETUP or url.startswith(SETUP + "?")


def on_settings(url):
    return url == SETTINGS or url.startswith(SETTINGS + "?")


class PanelMovesTest(e2e_case.PageCase):

    # -- helpers -------------------------------------------------------------
    def setup_state(self):
        """The setup page's field, error line and Continue button, once a
        check has ended (the button is enabled again)."""
        return self.wait(on_setup, "document.readyState === 'complete' &&"
                                   " !document.getElementById('submit-btn').disabled &&"
                                   " document.getElementById('error').textContent &&"
                                   " [document.getElementById('server-url').value,"
                                   "  document.getElementById('error').textContent]",
                         "the setup page's answer")

    def connect_from_setup(self, address):
        self.wait(on_setup, "document.readyState === 'complete' && !!window.__MIROVANE__", "the setup page")
        self.type_into(on_setup, "server-url", address)
        self.click(on_setup, "submit-btn")

    def end_run(self):
        self.inspector.close()
        self.inspector = None
        self.run_.stop()
        self.run_ = None

    def moved_panel(self, kind):
        """A fake panel whose pages all answer 301 to another origin:
        (panel, the origin it sends to)."""
        moved = client_harness.start_fake_panel()
        self.addCleanup(moved.stop)
        if kind == "http-to-https":
            target = self.self_signed_panel().url()
        else:
            target = self.panel.url(1)  # 127.0.0.2
        moved.moved_to = target
        return moved, target

    # -- the address check behind a redirect ---------------------------------
    def test_the_setup_check_refuses_a_panel_that_answers_from_another_origin(self):
        for kind in ("same-origin", "http-to-https", "other-host"):
            with self.subTest(kind=kind):
                if kind == "same-origin":
                    panel = self.panel
                    panel.redirects = {"/api/hv/server-info": "/test/server-info"}
                else:
                    panel, target = self.moved_panel(kind)
                self.start_client()
                self.connect_from_setup(panel.url())
                if kind == "same-origin":
                    self.wait(panel.url() + "/remote", "document.readyState === 'complete'", "the dashboard")
                    self.assertEqual(self.saved_config()["server_url"], panel.url())
                    panel.redirects = {}
                else:
                    self.assertEqual(self.setup_state(),
                                     [panel.url(), "The panel answered from %s. Use that address." % target])
                    self.assertIsNone(self.saved_config())
                self.end_run()

    def test_a_window_whose_panel_page_moves_to_another_origin_shows_the_error_page(self):
        for kind in ("same-origin", "http-to-https", "other-host"):
            with self.subTest(kind=kind):
                if kind == "same-origin":
                    panel = self.panel
                    panel.redirects = {"/remote": "/remote/"}
                else:
                    panel, target = self.moved_panel(kind)
                self.start_client(config=client_harness.config_record(panel.url()))
                if kind == "same-origin":
                    self.wait(panel.url() + "/remote/", "document.readyState === 'complete' &&"
                                                        " !!document.querySelector('.mv-desk-card-connect')",
                              "the dashboard after the redirect")
                    self.assertFalse(any(on_error_page(t.url) for t in self.inspector.targets()))
                    panel.redirects = {}
                else:
                    reason, detail, change = self.error_page_texts("reason", "detail", "change-btn")
                    self.assertEqual(reason, "The panel at %s/remote answered from %s, which is not the saved"
                                             " panel address." % (panel.url(), target))
                    self.assertEqual((detail, change), ("", "Change panel…"))
                    advice = self.do(on_error_page, "document.getElementById('advice').textContent")
                    self.assertIn("Change panel… to save %s" % target, advice)
                self.end_run()

    def test_change_panel_on_a_moved_panel_checks_and_saves_the_new_address_in_one_action(self):
        for kind in ("http-to-https", "other-host"):
            with self.subTest(kind=kind):
                panel, target = self.moved_panel(kind)
                target_panel = self.panel if kind == "other-host" else None
                self.start_client(config=client_harness.config_record(panel.url()))
                self.error_page_texts("reason")
                self.click(on_error_page, "change-btn")
                shown = self.wait(on_settings, "document.readyState === 'complete' &&"
                                            " document.getElementById('server-url').value &&"
                                            " [document.getElementById('server-url').value,"
                                            "  document.getElementById('server-meta').textContent]",
                                  "the settings page")
                self.assertEqual(shown, [target, ""])
                checks = target_panel.hits("/api/hv/server-info") if target_panel else None
                self.click(on_settings, "save-url-btn")
                self.wait(target + "/remote", "document.readyState === 'complete'", "the new panel's dashboard")
                self.assertEqual(self.saved_config()["server_url"], target)
                if target_panel is not None:
                    self.assertEqual(target_panel.hits("/api/hv/server-info") - checks, 1)
                self.end_run()

    # -- an empty page -------------------------------------------------------
    def test_an_empty_page_gives_the_error_page(self):
        # (status, the error page's reason after the address, or None: the
        # page is shown as it is)
        cases = [
            (200, "answered with an empty page.", "Details: HTTP status 200 OK"),
            (200, None, None),
        ]
        for status, reason, detail in cases:
            with self.subTest(reason=reason):
                server = e2e_case.AnswerServer(status, b"" if reason else b"<p>A page</p>")
                self.addCleanup(server.stop)
                self.start_client(config=client_harness.config_record(server.url))
                entry = server.url + "/remote"
                if reason is None:
                    self.assertEqual(self.wait(entry, "document.readyState === 'complete' &&"
                                                      " document.body.textContent", "the page"), "A page")
                    self.assertFalse(any(on_error_page(t.url) for t in self.inspector.targets()))
                else:
                    self.assertEqual(self.error_page_texts("reason", "detail"),
                                     ["The server at %s %s" % (entry, reason), detail])
                self.end_run()

    # -- a start address that fails its check --------------------------------
    def test_a_start_address_that_fails_shows_in_the_setup_page(self):
        moved, target = self.moved_panel("other-host")
        refused = "http://127.0.0.1:%d" % free_port()
        # (HALVORSYNC_SERVER_URL, the start of the error line)
        cases = [
            (refused, "Nothing answers at %s. Check that the panel is running, that this computer can reach it and"
                      " that the port is right, then try again. Details: " % refused),
            (moved.url(), "The panel answered from %s. Use that address." % target),
        ]
        for address, error in cases:
            with self.subTest(address=address):
                self.start_client(env={"HALVORSYNC_SERVER_URL": address})
                value, shown = self.setup_state()
                self.assertEqual(value, address)
                self.assertTrue(shown.startswith(error), shown)
                self.assertIsNone(self.saved_config())
                self.end_run()

    # -- the check's result in words for people ------------------------------
    def test_check_results_are_sentences_about_the_panel_with_the_details_after(self):
        plain = self.panel.url()[len("http://"):]
        empty = e2e_case.AnswerServer(200, b"")
        missing = e2e_case.AnswerServer(404, b"")
        for server in (empty, missing):
            self.addCleanup(server.stop)
        secure = self.self_signed_panel()
        hint = "For a panel without HTTPS, type http://%s." % plain
        # (what, where it is checked, the address, Strict TLS, words the text
        # must hold)
        cases = [
            ("http panel without a scheme", "setup", plain, False, [hint]),
            ("empty answer", "setup", empty.url, False, ["not as a Halvorsync panel"]),
            ("404", "setup", missing.url, False, ["may not be a panel's", "HTTP 404 Not Found"]),
            ("self-signed under Strict TLS", "setup", secure.url(), True, ["Strict TLS was on when the client started."]),
            ("http panel given at start", "start", plain, False, [hint]),
            ("http panel saved in the settings", "settings", plain, False, [hint]),
        ]
        for what, where, address, strict, words in cases:
            with self.subTest(what=what):
                if where == "start":
                    self.start_client(env={"HALVORSYNC_SERVER_URL": address})
                    shown = self.setup_state()[1]
                elif where == "settings":
                    self.start_client(config=client_harness.config_record(self.panel.url()))
                    self.open_settings_from_dashboard()
                    self.type_into(SETTINGS, "server-url", address)
                    self.click(SETTINGS, "save-url-btn")
                    shown = self.wait(SETTINGS, "document.getElementById('url-status').className === 'status error'"
                                                " && document.getElementById('url-status').textContent",
                                      "the settings page's answer")
                else:
                    self.start_client(config=client_harness.config_record(None, tls_strict=strict))
                    self.connect_from_setup(address)
                    shown = self.setup_state()[1]
                first = shown.split(". ")[0]
                for word in LIBRARY_WORDS:
                    self.assertNotIn(word, first, shown)
                self.assertTrue(shown.endswith("."), shown)
                self.assertNotIn("  ", shown)
                for word in words:
                    self.assertIn(word, shown)
                self.end_run()

    def test_check_results_say_what_to_do(self):
        plain = self.panel.url()[len("http://"):]
        closed = "127.0.0.1:%d" % free_port()
        secure = self.self_signed_panel()
        login = e2e_case.AnswerServer(401, b"", {"WWW-Authenticate": 'Basic realm="panel"'})
        self.addCleanup(login.stop)
        hint = "For a panel without HTTPS, type http://"
        # (what, the address typed on the setup page, Strict TLS, words the
        # answer holds, words it must not hold)
        cases = [
            ("closed port without a scheme", closed, False, ["Nothing answers at %s." % closed], [hint]),
            ("unknown host without a scheme", "nowhere.invalid:8443", False, ["is not known"], [hint]),
            ("certificate refused under Strict TLS, without a scheme", secure.url()[len("https://"):], True,
             ["Strict TLS was on when the client started.", "Give the panel a certificate this computer trusts, "
              "or turn Strict TLS off (in the settings, and wherever the client's start turns it on) and start the client "
              "again."], [hint]),
            ("http panel without a scheme", plain, False, [hint + plain + "."], []),
            ("another scheme", "ftp://127.0.0.1", False,
             ["The address ftp://127.0.0.1 is not a web address. Type the panel's address with https:// in front"],
             ["URL must use"]),
            ("a port the web view refuses", "127.0.0.1:6000", False,
             ["Serve the panel on another port, such as 443 or 8443, and use that address."], []),
            ("HTTP authentication", login.url, False,
             ["asks for a login (HTTP authentication) before it answers, so the client cannot check it. A Halvorsync"
              " panel answers the check without a login: check that this is the panel's address."],
             ["which the check cannot give"]),
        ]
        for what, address, strict, words, absent in cases:
            with self.subTest(what=what):
                self.start_client(config=client_harness.config_record(None, tls_strict=strict))
                self.connect_from_setup(address)
                shown = self.setup_state()[1]
                for word in words:
                    self.assertIn(word, shown)
                for word in absent:
                    self.assertNotIn(word, shown)
                self.end_run()

    def test_the_setup_pages_failures_say_what_to_do_next(self):
        plain = self.panel.url()[len("http://"):]
        secure = self.self_signed_panel()
        secure_host = secure.url()[len("https://"):]
        closed = "http://127.0.0.1:%d" % free_port()
        running = "Check that the panel is running, that this computer can reach it and that the port is right," \
                  " then try again."
        # (what, the address typed, the words before "Details:", whether
        # the check's own words follow them)
        cases = [
            ("a refused connection", closed, "Nothing answers at %s. %s" % (closed, running), True),
            ("https:// typed for a panel without HTTPS", "https://" + plain,
             "The panel at https://%s did not complete a secure connection. For a panel without HTTPS, type"
             " http://%s." % (plain, plain), True),
            ("http:// typed for a panel with HTTPS", "http://" + secure_host,
             "The panel at http://%s closed the connection without answering. For a panel with HTTPS, type"
             " https://%s." % (secure_host, secure_host), True),
            ("one slash after the scheme", "http:/" + plain,
             'The address http:/%s is not written as a web address: "://" follows the scheme. Type http://%s.'
             % (plain, plain), True),
            ("no colon after the scheme", "http//" + plain,
             'The address http//%s is not written as a web address: "://" follows the scheme. Type http://%s.'
             % (plain, plain), True),
            ("an IPv6 address without brackets", "http://::1:%d" % self.panel.port,
             "The address http://::1:%d is not one the client can use: an IPv6 address goes in square brackets,"
             " with the port after them, such as http://[::1]:8080." % self.panel.port, False),
            ("an unknown host", "http://nowhere.invalid:8443",
             "The host name of http://nowhere.invalid:8443 is not known. Check the address for a typing mistake,"
             " or use the panel's IP address.", True),
        ]
        for what, address, words, details in cases:
            with self.subTest(what=what):
                self.start_client()
                self.connect_from_setup(address)
                value, shown = self.setup_state()
                self.assertEqual(value, address)
                self.assertEqual(shown.split(" Details: ")[0], words)
                self.assertEqual(" Details: " in shown, details, shown)
                for internal in ("HALVORSYNC_", "web view", "WEBVIEW2"):
                    self.assertNotIn(internal, shown)
                self.assertIsNone(self.saved_config())
                self.end_run()

    def test_the_error_page_gives_the_setup_pages_step_for_the_same_cause(self):
        secure = self.self_signed_panel()
        closed = "http://127.0.0.1:%d" % free_port()
        plain_to_secure = "http://" + secure.url()[len("https://"):]
        # (what, the saved address, the error page's reason after the
        # dashboard's address, its advice)
        cases = [
            ("a refused connection", closed, "Nothing answers at %s/remote." % closed,
             "Check that the panel is running, that this computer can reach it and that the port is right, then"
             " try again."),
            ("an unknown host", "http://nowhere.invalid:8443",
             "The panel at http://nowhere.invalid:8443/remote could not be found: its host name is not known.",
             "Check the address for a typing mistake, or change the panel to its IP address."),
            ("http:// for a panel with HTTPS", plain_to_secure,
             "The panel at %s/remote closed the connection without answering." % plain_to_secure,
             "Check that the address has the right scheme (https:// for a panel with HTTPS, http:// for one"
             " without) and port. Change the panel if it is wrong."),
        ]
        for what, saved, reason, advice in cases:
            with self.subTest(what=what):
                self.start_client(config=client_harness.config_record(saved))
                self.assertEqual(self.error_page_texts("reason", "advice"), [reason, advice])
                self.end_run()

    def start_on(self, display, config):
        """The client on an X server of its own ("x11") or in a Wayland
        compositor ("weston", "mutter"), its pages read through the
        inspector: (press(*keys), click()) acting on its main window as a
        person would; click() lands inside its page."""
        if display == "x11":
            self.start_client(config=config)
            found = []
            self.wait_until(lambda: found.extend(w for w, t in self.visible_windows().items() if t == e2e_case.PRODUCT)
                            or found, "the main window")
            window = found[0]

            def click():
                subprocess.run(["xdotool", "mousemove", "--sync", "--window", window, "640", "400", "click", "1"],
                               env=self.display_env(), check=True, timeout=60)
            return (lambda *keys: self.press(window, *keys)), click
        session = wayland_session.WaylandSession(display)
        self.addCleanup(session.stop)
        try:
            session.start()
        except RuntimeError as problem:
            self.fail(str(problem))
        port = free_port()
        self.run_ = wayland_session.WaylandClientRun(session, self.client, config=config,
                                                     env={"WEBKIT_INSPECTOR_HTTP_SERVER": "127.0.0.1:%d" % port})
        self.run_.start()
        self.inspector = Inspector(port)
        return (lambda *keys: session.xdotool("key", "--delay", "50", *keys)), session.click_client

    def fresh_error_page(self):
        """True once an error page has loaded that no test script has
        touched."""
        try:
            return self.inspector.run(on_error_page, "document.readyState === 'complete' &&"
                                                     " typeof window.reached === 'undefined'", timeout=5) is True
        except InspectorError:
            return False

    def test_a_login_declined_with_escape_leaves_the_error_page_taking_input(self):
        server = e2e_case.AnswerServer(401, b"", {"WWW-Authenticate": 'Basic realm="panel"'})
        self.addCleanup(server.stop)
        entry = server.url + "/remote"
        for display in ("x11", "weston", "mutter"):
            with self.subTest(display=display):
                press, click = self.start_on(display, client_harness.config_record(server.url))
                # Under X11 the panel is asked again from the error page, and
                # the dialog it brings back is declined in the same way.
                for round_ in range(2 if display == "x11" else 1):
                    if round_ > 0:
                        self.do(on_error_page, "(setTimeout(function () { location.replace(%s); }, 0), true)"
                                % js(entry))
                    # Escape declines the login once the engine's dialog is
                    # up; an error page that counts nothing yet is the new one.
                    self.wait_until(lambda: (press("Escape"), self.fresh_error_page())[1],
                                    "the error page after Escape in the login dialog", while_running=True)
                    reason, advice = self.error_page_texts("reason", "advice")
                    self.assertEqual(reason, "The panel at %s asks for a login (HTTP authentication), and none"
                                             " was given." % entry)
                    self.assertEqual(advice, "Try again to be asked for the login once more, or change the panel.")
                    # The page counts what reaches it; the click is kept from
                    # its buttons, which would ask for the login again.
                    self.do(on_error_page, "(function () { window.reached = {clicks: 0, keys: 0};"
                                           " addEventListener('mousedown', function () { reached.clicks++; }, true);"
                                           " addEventListener('keydown', function () { reached.keys++; }, true);"
                                           " addEventListener('click', function (e) { e.stopPropagation();"
                                           " e.preventDefault(); }, true); return true; })()")
                    # The key first: the keyboard is back without a click.
                    press("a")
                    click()
                    self.assertEqual(self.wait(on_error_page, "reached.clicks > 0 && reached.keys > 0 &&"
                                                              " [reached.clicks, reached.keys]",
                                               "a key and a click on the error page"), [1, 1])
                self.end_run()

    def test_a_settings_save_names_the_panel_saved(self):
        secure = self.self_signed_panel()
        typed = secure.url()[len("https://"):]
        self.start_client(config=client_harness.config_record(self.panel.url()))
        dashboard = self.panel.url() + "/remote"
        self.wait(dashboard, "document.readyState === 'complete' &&"
                             " !document.getElementById('open-desktop-settings').disabled", "the dashboard")
        self.click(dashboard, "open-desktop-settings")
        self.assertEqual(self.wait(SETTINGS, "document.getElementById('server-meta').textContent",
                                   "the saved panel's name"), "Fake panel · v1.0.0")
        self.type_into(SETTINGS, "server-url", typed)
        self.click(SETTINGS, "save-url-btn")
        self.wait(secure.url() + "/remote", "document.readyState === 'complete'", "the new panel's dashboard")
        shown = self.wait(SETTINGS, "!document.getElementById('save-url-btn').disabled &&"
                                    " document.getElementById('url-status').className === 'status ok' &&"
                                    " [document.getElementById('url-status').textContent,"
                                    "  document.getElementById('server-meta').textContent]", "the end of the save")
        # The address saved, not the text typed; the earlier panel's name is gone.
        self.assertEqual(shown, ["Saved. The main window shows the panel at %s." % secure.url(), ""])

    def test_the_setup_page_at_its_smallest_takes_the_address_and_shows_the_result(self):
        closed = "http://127.0.0.1:%d" % free_port()
        # A few panels on the network make the card taller than the window.
        announcer = Announcer([{"type": "halvorsync-announce",
                                "server": {"name": "Panel %d" % n, "panelUrl": "http://127.0.0.%d:8080" % n}}
                               for n in range(10, 15)])
        self.addCleanup(announcer.stop)
        self.start_client()
        self.wait(on_setup, "document.readyState === 'complete' && !!window.__MIROVANE__", "the setup page")
        # The address field has the keyboard at a first run.
        self.assertEqual(self.do(on_setup, "document.activeElement && document.activeElement.id"), "server-url")
        found = []
        self.wait_until(lambda: found.extend(w for w, t in self.visible_windows().items() if t == e2e_case.PRODUCT)
                        or found, "the main window")
        subprocess.run(["xdotool", "windowsize", "--sync", found[0], "900", "600"], env=self.display_env(),
                       check=True, timeout=60)
        self.wait(on_setup, "window.innerHeight <= 600 &&"
                            " document.querySelectorAll('#discovered-list .discovered-url').length === 5",
                  "the window at its smallest, with the panels listed")
        self.connect_from_setup(closed)
        self.setup_state()
        # The check's result is in view, not below the fold.
        self.assertTrue(self.do(on_setup, "(function () { var r = document.getElementById('error')"
                                          ".getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight;"
                                          " })()"))

    # -- one check per action ------------------------------------------------
    def test_continue_on_the_setup_page_checks_the_panel_once(self):
        gate = threading.Event()
        self.addCleanup(gate.set)
        self.panel.server_info_gate = gate
        self.start_client()
        self.connect_from_setup(self.panel.url())
        self.check(self.panel.wait_hits("/api/hv/server-info", 1, timeout=e2e_case.WAIT), "no check of the panel")
        gate.set()
        self.wait(self.panel.url() + "/remote", "document.readyState === 'complete'", "the dashboard")
        self.assertEqual(self.panel.hits("/api/hv/server-info"), 1)

    # -- a panel announced on IPv6 -------------------------------------------
    def test_a_panel_announced_on_ipv6_can_be_chosen(self):
        panel = fake_panel.FakePanel(port=0, hosts=("::1",)).start()
        self.addCleanup(panel.stop)
        announcer = Announcer([{"type": "halvorsync-announce",
                                "server": {"name": "IPv6 panel", "addresses": ["::1"], "port": panel.port,
                                           "protocol": "http"}}])
        self.addCleanup(announcer.stop)
        self.start_client()
        self.wait(on_setup, "document.querySelectorAll('#discovered-list .discovered-url').length === 1",
                  "the announced panel")
        self.click(on_setup, selector="#discovered-list button")
        dashboard = panel.url() + "/remote"
        self.assertEqual(panel.url(), "http://[::1]:%d" % panel.port)
        self.wait(dashboard, "document.readyState === 'complete'", "the dashboard of the IPv6 panel")
        self.assertEqual(self.saved_config()["server_url"], panel.url())

    # -- HTTP authentication -------------------------------------------------
    def test_the_setup_check_of_a_panel_behind_http_authentication_says_so(self):
        server = e2e_case.AnswerServer(401, b"", {"WWW-Authenticate": 'Basic realm="panel"'})
        self.addCleanup(server.stop)
        self.start_client()
        self.connect_from_setup(server.url)
        self.assertEqual(self.setup_state(),
                         [server.url, "The server at %s asks for a login (HTTP authentication) before it answers,"
                                      " so the client cannot check it. A Halvorsync panel answers the check without"
                                      " a login: check that this is the panel's address. Details: HTTP 401"
                                      " Unauthorized." % server.url])

    # WebKitGTK 4.1 keeps a page's HTTP authentication in its network process
    # and offers no way to clear it: clearing all website data leaves it.
    # Sign-out cannot forget it until the engine can.
    @unittest.expectedFailure
    def test_sign_out_forgets_the_http_authentication(self):
        self.panel.basic_auth_prefix = "/remote/private"
        with_login = self.panel.url().replace("http://", "http://operator:secret@") + "/remote/private"
        self.start_client(config=client_harness.config_record(self.panel.url()))
        dashboard = self.panel.url() + "/remote"
        self.wait(dashboard, "document.readyState === 'complete'", "the dashboard")
        self.do(dashboard, "(setTimeout(function(){location.href=%s;}, 0), true)" % js(with_login))
        # The window's address keeps the login it was given.
        on_private = lambda url: url.endswith("/remote/private")
        self.wait(on_private, "document.readyState === 'complete' && document.title === 'Session'",
                  "the page behind the login")
        # Before the sign-out the login is given again unasked.
        self.do(on_private, "(setTimeout(function(){location.href=%s;}, 0), true)"
                % js(self.panel.url() + "/remote/login"))
        self.assertEqual(self.result("login-authorization"), "Basic b3BlcmF0b3I6c2VjcmV0")
        self.do(lambda url: url.endswith("/remote/login"),
                "(setTimeout(function(){window.__MIROVANE__.invoke('sign_out');}, 0), true)")
        self.assertEqual(self.result("login-authorization", count=2), "")

    # -- the setup page's feedback -------------------------------------------
    def test_the_setup_page_says_checking_while_a_check_runs(self):
        gate = threading.Event()
        self.addCleanup(gate.set)
        self.panel.server_info_gate = gate
        self.start_client()
        self.connect_from_setup(self.panel.url())
        self.assertEqual(self.wait(on_setup, "document.getElementById('submit-btn').disabled &&"
                                             " document.getElementById('submit-btn').textContent",
                                   "Checking… on the button"), "Checking…")
        gate.set()
        self.wait(self.panel.url() + "/remote", "document.readyState === 'complete'", "the dashboard")

    def test_the_setup_page_takes_an_address_as_typed(self):
        secure = self.self_signed_panel()
        host_port = secure.url()[len("https://"):]
        plain = self.panel.url()[len("http://"):]
        unicode_address = "http://bücher.test:%d" % free_port()
        # (typed, the saved address, or the words the error line holds)
        cases = [
            (host_port, secure.url(), None),
            (plain, None, "For a panel without HTTPS, type http://%s." % plain),
            (unicode_address, None, "bücher.test"),
        ]
        for typed, saved, words in cases:
            with self.subTest(typed=typed):
                self.start_client()
                self.connect_from_setup(typed)
                if saved is not None:
                    self.wait(saved + "/remote", "document.readyState === 'complete'", "the dashboard")
                    self.assertEqual(self.saved_config()["server_url"], saved)
                else:
                    value, shown = self.setup_state()
                    self.assertEqual(value, typed)
                    self.assertIn(words, shown)
                    self.assertNotIn("xn--", shown)
                self.end_run()


if __name__ == "__main__":
    sys.exit(e2e_case.main())
