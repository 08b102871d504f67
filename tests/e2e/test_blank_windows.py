#!/usr/bin/env python3
"""End-to-end tests: no window of the real client is ever left blank or stuck.

Each way a page cannot be shown (a web process that ends, a panel that never
answers, a server that answers with an empty HTTP error, a panel change while
windows of the earlier panel are open, history after a reset) must end in
words and a way out. The client runs under Xvfb inside a private network
namespace against the fake panel; the pages are read and operated through
WebKit's remote inspector, and the screen is read where a page cannot tell.

    tests/e2e/test_blank_windows.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed).
"""
import os
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import SETTINGS, SETUP, free_port, js, on_error_page  # noqa: E402


# The local pages' background, which a window shows until a panel page paints.
LOCAL_BACKGROUND = (13, 17, 23)
WHITE = (255, 255, 255)


class BlankWindowsTest(e2e_case.PageCase):

    # -- helpers -------------------------------------------------------------
    def error_page(self):
        """The error page's reason, detail and whether "Try again" works."""
        return self.wait(on_error_page,
                         "document.readyState === 'complete' && [document.getElementById('reason').textContent,"
                         " document.getElementById('detail').textContent,"
                         " !document.getElementById('retry-btn').disabled]",
                         "the error page")

    def page_urls(self):
        return sorted(t.url for t in self.inspector.targets())

    def visible_window(self):
        """The id of the client's one visible window, once it is there."""
        found = []
        def shown():
            found[:] = self.visible_windows()
            return len(found) == 1
        self.wait_until(shown, "one visible window")
        return found[0]

    def window_colour(self, window):
        """The window's average colour on the screen, as (r, g, b)."""
        shot = os.path.join(self.run_.folder, "window.png")
        subprocess.run(["import", "-window", window, shot], env=self.display_env(), check=True, timeout=60,
                       capture_output=True)
        text = subprocess.run(["convert", shot, "-resize", "1x1!", "-depth", "8", "-format",
                               "%[fx:int(255*r+.5)],%[fx:int(255*g+.5)],%[fx:int(255*b+.5)]", "info:"],
                              check=True, timeout=60, capture_output=True, text=True).stdout
        return tuple(int(v) for v in text.split(","))

    def settled_colour(self, window, colours):
        """The window's colour once it is one of colours (a window not yet
        painted shows something else)."""
        seen = []
        def settled():
            seen.append(self.window_colour(window))
            return any(all(abs(a - b) <= 3 for a, b in zip(seen[-1], c)) for c in colours)
        self.wait_until(settled, "the window to be painted (colours seen: %r)" % seen)
        return min(colours, key=lambda c: sum(abs(a - b) for a, b in zip(seen[-1], c)))

    def test_a_web_process_that_ends_gives_the_error_page_and_try_again_loads_anew(self):
        dashboard = self.panel.url() + "/remote"
        self.panel.set_dashboard_script(e2e_case.PAGE_HELPERS +
                                        "outcome(api.invoke('get_server_url')).then(function (r) {"
                                        " report('dashboard', r); });")
        self.start_client(config=client_harness.config_record(self.panel.url()))
        self.assertEqual(self.result("dashboard")["ok"], True)
        before = self.web_processes()
        self.check(before, "no web process found")
        for pid in before:
            os.kill(pid, signal.SIGKILL)

        reason, _, retry = self.error_page()
        self.assertEqual(reason, "The page at %s stopped unexpectedly." % dashboard)
        self.assertTrue(retry)
        self.click(on_error_page, "retry-btn")
        # The dashboard again, in a new web process, with its bridge.
        self.assertEqual(self.result("dashboard", count=2)["ok"], True)
        self.assertTrue(set(self.web_processes()).isdisjoint(before))

        # A local page that stops comes back as itself. Only the client's
        # own pages lead a window to one: the error page of a stopped page.
        for pid in self.web_processes():
            os.kill(pid, signal.SIGKILL)
        self.error_page()
        self.do(on_error_page, "(setTimeout(function(){location.href=%s;}, 0), true)" % js(SETTINGS))
        self.wait(SETTINGS, "document.readyState === 'complete'", "the settings page")
        for pid in self.web_processes():
            os.kill(pid, signal.SIGKILL)
        reason, _, retry = self.error_page()
        self.assertEqual((reason, retry), ("The page at %s stopped unexpectedly." % SETTINGS, True))
        self.click(on_error_page, "retry-btn")
        self.wait(SETTINGS, "document.readyState === 'complete' && !!window.__MIROVANE__", "the settings page again")

    # -- a panel that never answers ------------------------------------------
    def test_a_waiting_window_shows_the_local_background(self):
        server = e2e_case.SilentServer("accepts")
        self.addCleanup(server.stop)
        # A bound far beyond the test: the window is seen while it waits.
        self.start_client(config=client_harness.config_record(server.url),
                          env={"MIROVANE_PAGE_TIMEOUT_SECONDS": "3000"})
        window = self.visible_window()
        self.check(server.wait_accepted(1), "the client did not ask for the page")
        self.assertEqual(self.settled_colour(window, (LOCAL_BACKGROUND, WHITE)), LOCAL_BACKGROUND)
        self.assertFalse(any(on_error_page(url) for url in self.page_urls()))

    def test_a_panel_that_never_answers_gives_the_error_page_in_time(self):
        for mode in ("accepts", "drops"):
            with self.subTest(mode=mode):
                server = e2e_case.SilentServer(mode)
                self.addCleanup(server.stop)
                self.start_client(config=client_harness.config_record(server.url),
                                  env={"MIROVANE_PAGE_TIMEOUT_SECONDS": "4"})
                reason, detail, retry = self.error_page()
                self.assertEqual((reason, detail, retry),
                                 ("The panel at %s/remote did not answer in time." % server.url,
                                  "Details: no answer within 4 seconds", True))
                if mode == "accepts":
                    # "Try again" waits anew, and ends on a new error page.
                    asked = server.accepted
                    self.do(on_error_page, "(window.__first = true)")
                    self.click(on_error_page, "retry-btn")
                    self.check(server.wait_accepted(asked + 1), "Try again did not ask again")
                    self.wait(on_error_page, "document.readyState === 'complete' && !window.__first &&"
                                             " !document.getElementById('retry-btn').disabled",
                              "a new error page")
                self.inspector.close()
                self.run_.stop()
                self.run_ = None

    # -- an HTTP error with nothing to show ------------------------------------
    def test_an_empty_http_error_gives_the_error_page_and_content_is_shown_as_it_is(self):
        # (status, body, the error page's reason and detail, or None: the
        # server's own page is shown)
        cases = [
            (404, b"", "answered with an error and nothing to show.", "Details: HTTP status 404 Not Found"),
            (502, b"", "answered with an error and nothing to show.", "Details: HTTP status 502 Bad Gateway"),
            (404, b"<h1>No such page</h1>", None, None),
        ]
        for status, body, reason, detail in cases:
            with self.subTest(status=status, body=body):
                server = e2e_case.AnswerServer(status, body)
                self.addCleanup(server.stop)
                self.start_client(config=client_harness.config_record(server.url))
                entry = server.url + "/remote"
                if reason is None:
                    self.assertEqual(self.wait(entry, "document.readyState === 'complete' && document.body.textContent",
                                               "the server's page"), "No such page")
                    self.assertFalse(any(on_error_page(url) for url in self.page_urls()))
                else:
                    self.assertEqual(self.error_page(), ["The server at %s %s" % (entry, reason), detail, True])
                    advice = self.do(on_error_page, "document.getElementById('advice').textContent")
                    self.assertIn("may not be a panel", advice)
                self.inspector.close()
                self.run_.stop()
                self.run_ = None

    # -- a panel change ----------------------------------------------------------
    def test_a_panel_change_closes_the_earlier_panels_session_windows_whatever_they_show(self):
        dashboard = self.panel.url() + "/remote"
        session = self.panel.url() + "/remote/dev-alpha"
        self.start_client(config=client_harness.config_record(self.panel.url()))
        self.wait(dashboard, "document.readyState === 'complete' && !!document.querySelector("
                             "'.mv-desk-card-connect[data-id=\"dev-alpha\"]')", "the dashboard")
        self.do(dashboard, "(setTimeout(function(){document.querySelector("
                           "'.mv-desk-card-connect[data-id=\"dev-alpha\"]').click();}, 0), true)")
        self.wait(session, "document.readyState === 'complete'", "the session window")

        # The session's page cannot be reached (a panel that is down); the
        # session window shows the error page, and from there the settings
        # page, where another panel is saved.
        down = "http://127.0.0.1:%d/remote/dev-alpha" % free_port()
        self.do(session, "(setTimeout(function(){location.href=%s;}, 0), true)" % js(down))
        on_session_error = lambda url: on_error_page(url) and "dev-alpha" in url
        self.wait(on_session_error, "document.readyState === 'complete'", "the session's error page")
        self.click(on_session_error, "change-btn")
        self.wait(SETTINGS, "document.readyState === 'complete' && document.getElementById('server-url').value",
                  "the settings page in the session window")
        second = client_harness.start_fake_panel(name="Second panel")
        self.addCleanup(second.stop)
        self.do(SETTINGS, "(function(){var e=document.getElementById('server-url'); e.value=%s;"
                          " e.dispatchEvent(new Event('input',{bubbles:true})); return true})()" % js(second.url()))
        self.click(SETTINGS, "save-url-btn")

        # The main window moves to the new panel; no window of the earlier one
        # stays, whatever page it showed.
        self.wait(second.url() + "/remote", "document.readyState === 'complete'", "the new panel's dashboard")
        self.wait_until(lambda: self.page_urls() == [second.url() + "/remote"],
                        lambda: "only the new dashboard (pages: %r)" % self.page_urls())
        self.wait_for_titles({"Halvorsync Mirovane"}, "the windows after the panel change")

    # -- history after a reset or a panel change -------------------------------
    def test_history_cannot_bring_back_an_earlier_panel(self):
        second = client_harness.start_fake_panel(name="Second panel")
        self.addCleanup(second.stop)
        # (command from the settings page, the main window's page after it)
        cases = [
            ("reset_client", {}, SETUP),
            ("set_server_url", {"url": second.url()}, second.url() + "/remote"),
        ]
        for command, args, after in cases:
            with self.subTest(command=command):
                dashboard = self.panel.url() + "/remote"
                self.start_client(config=client_harness.config_record(self.panel.url()))
                # Two pages of the panel in the main window's history.
                self.wait(dashboard, "document.readyState === 'complete'", "the dashboard")
                self.do(dashboard, "(setTimeout(function(){location.href='/remote/login';}, 0), true)")
                login = self.panel.url() + "/remote/login"
                self.wait(login, "document.readyState === 'complete' && history.length === 2", "the login page")
                self.do(login, "(setTimeout(function(){window.__MIROVANE__.invoke('open_settings');}, 0), true)")
                self.wait(SETTINGS, "document.readyState === 'complete' && !!window.__MIROVANE__", "the settings")
                self.do(SETTINGS, "(window.__MIROVANE__.invoke(%s, %s), true)" % (js(command), js(args)))
                # The main window's history holds the new page alone: Back has
                # nowhere to go.
                self.assertEqual(self.wait(after, "document.readyState === 'complete' && [history.length]",
                                           "the main window after " + command), [1])
                self.do(after, "(setTimeout(function(){history.go(-1);}, 0), true)")
                self.wait(after, "document.readyState === 'complete'", "the same page after Back")
                self.assertNotIn(dashboard, self.page_urls())
                self.assertNotIn(login, self.page_urls())
                self.inspector.close()
                self.run_.stop()
                self.run_ = None


if __name__ == "__main__":
    sys.exit(e2e_case.main())
