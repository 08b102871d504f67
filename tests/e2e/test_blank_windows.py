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
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import WAIT  # noqa: E402
from page_inspector import Inspector, InspectorError  # noqa: E402

SETTINGS = "mirovane://localhost/settings.html"
ERROR = "mirovane://localhost/error.html"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def js(value):
    """A Python value as a JavaScript literal."""
    return json.dumps(value)


def descendants(pid):
    found = []
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as data:
            children = [int(p) for p in data.read().split()]
    except OSError:
        return found
    for child in children:
        found.append(child)
        found.extend(descendants(child))
    return found


def program_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as data:
            return data.read().strip()
    except OSError:
        return ""


def on_error_page(page_url):
    return page_url.startswith(ERROR + "?")


class BlankWindowsTest(e2e_case.ClientCase):

    def setUp(self):
        super().setUp()
        self.inspector = None

    def tearDown(self):
        if self.inspector is not None:
            self.inspector.close()
        super().tearDown()

    # -- helpers -------------------------------------------------------------
    def start_client(self, config=None, env=None):
        port = free_port()
        env = dict(env or {}, WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:%d" % port)
        self.run_ = client_harness.ClientRun(self.client, config=config, env=env).start()
        self.inspector = Inspector(port)

    def wait_until(self, condition, what):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.1)
        self.fail_explained("timed out waiting for " + what)

    def on(self, url):
        """A page by its address, or by a test of its address."""
        return url if callable(url) else lambda page_url: page_url == url

    def wait(self, url, expression, what=None):
        try:
            return self.inspector.wait_for(self.on(url), expression, timeout=WAIT, describe=what)
        except InspectorError as error:
            self.fail_explained(str(error))

    def do(self, url, expression):
        try:
            return self.inspector.run(self.on(url), expression, timeout=WAIT)
        except InspectorError as error:
            self.fail_explained(str(error))

    def click(self, url, element_id):
        """Clicks once the evaluation has answered: the click may take the
        page away."""
        self.do(url, "(function(){var e=document.getElementById(%s); if (!e) throw new Error('no such element');"
                     " setTimeout(function(){e.click();}, 0); return true})()" % js(element_id))

    def error_page(self):
        """The error page's reason, detail and whether "Try again" works."""
        return self.wait(on_error_page,
                         "document.readyState === 'complete' && [document.getElementById('reason').textContent,"
                         " document.getElementById('detail').textContent,"
                         " !document.getElementById('retry-btn').disabled]",
                         "the error page")

    def page_urls(self):
        return sorted(t.url for t in self.inspector.targets())

    def web_processes(self):
        return [pid for pid in descendants(self.run_.process.pid) if program_name(pid).startswith("WebKitWebProces")]

    # -- a web process that ends -----------------------------------------------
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

        # A local page that stops comes back as itself.
        self.do(dashboard, "(setTimeout(function(){location.href=%s;}, 0), true)" % js(SETTINGS))
        self.wait(SETTINGS, "document.readyState === 'complete'", "the settings page")
        for pid in self.web_processes():
            os.kill(pid, signal.SIGKILL)
        reason, _, retry = self.error_page()
        self.assertEqual((reason, retry), ("The page at %s stopped unexpectedly." % SETTINGS, True))
        self.click(on_error_page, "retry-btn")
        self.wait(SETTINGS, "document.readyState === 'complete' && !!window.__MIROVANE__", "the settings page again")


if __name__ == "__main__":
    sys.exit(e2e_case.main())
