#!/usr/bin/env python3
"""End-to-end tests of the desktop script in the panel's pages: the marker and
styling, the connect, quick-connect and back controls, the language passed to
the panel, and the relay of native file drops with its de-duplication.

    tests/e2e/test_desktop_script.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed).
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS, WAIT  # noqa: E402

DESKTOP_SCRIPT = os.path.join(client_harness.ROOT, "scripts", "desktop.js")

# A same-origin frame on /test/blank (no bridge and no injected scripts
# there), once it has loaded.
BLANK_FRAME = r"""
async function blankFrame() {
  var frame = document.createElement('iframe');
  frame.src = '/test/blank';
  var loaded = new Promise(function (done) { frame.onload = done; });
  document.body.appendChild(frame);
  await loaded;
  return frame;
}
"""

# Clicks on the dashboard's controls. Each case says whether the desktop
# script took the click (the page's own bubbling listener never saw it) or
# left it to the page.
CONTROLS_SCRIPT = r"""
(async function () {
  await ready();
  var r = {};
  var root = document.documentElement;
  r.marker = window.__HALVORSYNC_MIROVANE_DESKTOP__ === true;
  r.classes = [root.classList.contains('mv-desk-desktop'), document.body.classList.contains('mv-desk-desktop'),
               document.getElementById('mv-desk-app').classList.contains('mv-desk-desktop')];
  r.vh = root.style.getPropertyValue('--mv-desk-vh') === window.innerHeight + 'px';
  r.globals = [typeof __mvDesktopInvoke, typeof __mvIsSessionViewer, typeof __mvCloseWindow];

  var here = location.pathname;
  r.viewer = {};
  ['/remote', '/remote/', '/remote/abc', '/remote/login', '/x/remote/abc', '/remote/abc/more',
   '/remote?x=1'].forEach(function (path) {
    history.replaceState(null, '', path);
    r.viewer[path] = __mvIsSessionViewer();
  });
  history.replaceState(null, '', here);

  var alerts = [];
  window.alert = function (text) { alerts.push(String(text)); };
  var dispatched = false;
  var seen = false;
  window.addEventListener('click', function () { dispatched = true; }, true);
  document.addEventListener('click', function () { seen = true; });
  var app = document.getElementById('mv-desk-app');
  function add(html) {
    var holder = document.createElement('div');
    holder.innerHTML = html;
    app.appendChild(holder);
    return holder.firstChild;
  }
  function click(element) {
    dispatched = false;
    seen = false;
    element.click();
    return !dispatched ? 'not dispatched' : seen ? 'left' : 'taken';
  }
  var input = document.getElementById('mv-desk-quick-id');
  var quick = document.getElementById('mv-desk-quick-btn');
  function quickConnect(text) { input.value = text; return click(quick); }

  r.clicks = {};
  r.clicks.quick_spaced = quickConnect('  a b\t1 2 ');
  r.clicks.quick_two = quickConnect('ab');
  r.clicks.quick_dot = quickConnect('ab.c');
  r.clicks.quick_65 = quickConnect(new Array(66).join('q'));
  r.clicks.quick_empty = quickConnect('');
  r.clicks.card_without_id = click(add('<button class="mv-desk-connect">x</button>'));
  r.clicks.card_without_name = click(add('<button class="mv-desk-card-connect" data-id="card-1">x</button>'));
  r.clicks.card_disabled = click(add('<button class="mv-desk-card-connect" data-id="dis-1" disabled>' +
                                     '<span>x</span></button>').firstChild);
  r.clicks.card_nested = click(add('<div class="mv-desk-connect" data-id="nest-1" data-name="Nested">' +
                                   '<span>x</span></div>').firstChild);
  quick.classList.add('mv-desk-card-connect');
  quick.setAttribute('data-id', 'zzz-card');
  r.clicks.quick_and_card = quickConnect('qqq1');
  r.clicks.card_invalid = click(add('<button class="mv-desk-connect" data-id="x!">x</button>'));
  r.clicks.back_on_dashboard = click(add('<button class="tab-bar-back">back</button>'));
  for (var i = 0; i < 600 && alerts.indexOf('Invalid device ID') === -1; i++) await sleep(50);
  r.alerts = alerts;
  await report('controls', r);
})();
"""

# Every session page reports its label; the card-1 session then goes back.
SESSION_SCRIPT = r"""
(async function () {
  var label = api.currentWindow().label;
  await report('session', label);
  if (label === 'session-card-1') document.getElementById('btn-back-devices').click();
})();
"""

# Runs the desktop script in a same-origin frame (no bridge and no injected
# scripts there) with a stand-in bridge and a stand-in clock, and feeds its
# drop listener one case at a time.
DROPS_SCRIPT = BLANK_FRAME + r"""
(async function () {
  await ready();
  var cases = %s;
  var results = {};
  for (var c of cases) {
    var frame = await blankFrame();
    var w = frame.contentWindow;
    var listens = [];
    var handler = null;
    w.__MIROVANE__ = { event: { listen: function (name, callback) {
      listens.push(name);
      if (c.fail_first_listen && listens.length === 1) return Promise.reject('not now');
      handler = callback;
      return Promise.resolve(function () {});
    } } };
    var now = 0;
    w.Date.now = function () { return now; };
    var relayed = [];
    w.addEventListener('mv-desk-native-drop', function (event) {
      relayed.push({ at: now, detail: event.detail, bubbles: event.bubbles, cancelable: event.cancelable });
    });
    var script = w.document.createElement('script');
    script.src = '/test/desktop.js';
    var ran = new Promise(function (done) { script.onload = done; });
    w.document.head.appendChild(script);
    await ran;
    for (var i = 0; i < 100 && (handler === null || listens.length < (c.fail_first_listen ? 2 : 1)); i++) {
      await sleep(10);
    }
    for (var step of c.steps) {
      now = step.at;
      if (handler) handler(step.event);
    }
    results[c.name] = { listens: listens, relayed: relayed };
    frame.remove();
  }
  await report('drops', results);
})();
"""


# The desktop script in a frame with a stand-in bridge (frames get no real
# one): the frame's document declares a base address on another origin, and
# the language POST must still go to the frame's own origin.
LANGUAGE_POST_SCRIPT = BLANK_FRAME + r"""
(async function () {
  await ready();
  var w = (await blankFrame()).contentWindow;
  var base = w.document.createElement('base');
  base.href = 'http://127.0.0.9:9/elsewhere/';
  w.document.head.appendChild(base);
  var answers = { get_config: { ui_lang: null }, get_system_locale: 'pt-BR' };
  w.__MIROVANE__ = { invoke: function (command) { return Promise.resolve(answers[command]); } };
  var posted = null;
  w.fetch = function (url, init) {
    posted = { url: new w.Request(url).url, method: init.method, credentials: init.credentials,
               headers: init.headers, body: init.body === undefined ? null : init.body };
    return Promise.resolve();
  };
  var script = w.document.createElement('script');
  script.src = location.origin + '/test/desktop.js';
  w.document.head.appendChild(script);
  for (var i = 0; i < 200 && posted === null; i++) await sleep(10);
  await report('language_post', { posted: posted, origin: location.origin });
})();
"""

# With a saved language that is no language tag the real desktop script
# writes no cookie and posts the system language instead. Then the script
# runs in a frame with a stand-in bridge once per saved language of the
# table, the cookie cleared before each.
SAVED_LANGUAGE_SCRIPT = BLANK_FRAME + r"""
(async function () {
  await ready();
  for (var i = 0; i < 600; i++) {
    var hits = await (await fetch('/test/hits?path=' + encodeURIComponent('/api/i18n/set/pt'))).json();
    if (hits.hits >= 1) break;
    await sleep(100);
  }
  var r = { real: { cookie: document.cookie, posted: hits.hits } };
  r.table = [];
  for (var saved of %s) {
    document.cookie = 'halvorsync_lang=;path=/;max-age=0';
    var w = (await blankFrame()).contentWindow;
    var answers = { get_config: { ui_lang: saved }, get_system_locale: 'pt-BR' };
    w.__MIROVANE__ = { invoke: function (command) { return Promise.resolve(answers[command]); } };
    var posted = null;
    w.fetch = function (url) { posted = new w.Request(url).url.replace(location.origin, ''); return Promise.resolve(); };
    var script = w.document.createElement('script');
    script.src = '/test/desktop.js';
    w.document.head.appendChild(script);
    for (var j = 0; j < 600 && posted === null && document.cookie.indexOf('halvorsync_lang=') < 0; j++) await sleep(10);
    r.table.push({ cookie: document.cookie, posted: posted });
  }
  await report('saved_language', r);
})();
"""

# saved ui_lang -> the cookie the script writes (None: it posts the system
# language instead)
SAVED_LANGUAGES = [
    ("pt-BR", "halvorsync_lang=pt-BR"),
    (" de\t", "halvorsync_lang=de"),
    ("\u3000zh-TW\u2029", "halvorsync_lang=zh-TW"),
    ("a" * 35, "halvorsync_lang=" + "a" * 35),
    ("a" * 36, None),
    ("x" * 200000, None),
    ("de;path=/x", None),
    ("pt_BR", None),
    ("d e", None),
    ("\u00e9", None),
    ("   ", None),
    (5, None),
]


def drop(paths, position=None):
    payload = {"paths": paths}
    if position is not None:
        payload["position"] = position
    return {"event": "mirovane://file-drop", "payload": payload}


A = ["/home/op/a.txt"]
B = ["/home/op/b.txt", "/home/op/c.txt"]
HERE = {"x": 5, "y": 7}

# name -> (steps as (time in ms, event), times of the relayed drops)
DROP_CASES = [
    ("same list 300 ms apart", [(1000, drop(A, HERE)), (1300, drop(A, HERE))], [1000]),
    ("same list 400 ms apart", [(1000, drop(A, HERE)), (1400, drop(A, HERE))], [1000, 1400]),
    ("other list within 400 ms", [(1000, drop(A, HERE)), (1100, drop(B, HERE))], [1000, 1100]),
    ("empty list", [(1000, drop([], HERE))], []),
    ("no payload", [(1000, {"event": "mirovane://file-drop"}), (1100, None)], []),
    ("repeats every 300 ms",
     [(1000 + 300 * n, drop(A, HERE)) for n in range(5)], [1000, 1600, 2200]),
    ("first drop at time 0", [(0, drop(A, HERE)), (100, drop(A, HERE))], [0, 100]),
]


class DesktopScriptTest(e2e_case.ClientCase):
    def start(self, dashboard_script, session_script=None, config=None, env=None):
        self.panel.set_dashboard_script(PAGE_HELPERS + dashboard_script)
        if session_script is not None:
            self.panel.set_session_script(PAGE_HELPERS + session_script)
        config = config or client_harness.config_record(self.panel.url())
        self.run_ = client_harness.ClientRun(self.client, config=config, env=env).start()

    def test_controls_open_and_close_sessions(self):
        self.start(CONTROLS_SCRIPT, SESSION_SCRIPT)
        r = self.result("controls")
        self.assertTrue(r["marker"])
        self.assertEqual(r["classes"], [True, True, True])
        self.assertTrue(r["vh"])
        self.assertEqual(r["globals"], ["function", "function", "function"])
        self.assertEqual(r["viewer"], {"/remote": False, "/remote/": False, "/remote/abc": True,
                                       "/remote/login": True, "/x/remote/abc": True,
                                       "/remote/abc/more": True, "/remote?x=1": False})
        self.assertEqual(r["clicks"], {
            "quick_spaced": "taken", "quick_two": "left", "quick_dot": "left", "quick_65": "left",
            "quick_empty": "left", "card_without_id": "left", "card_without_name": "taken",
            "card_disabled": "left", "card_nested": "taken", "quick_and_card": "taken",
            "card_invalid": "taken", "back_on_dashboard": "left",
        })
        # A quick-connect id that is refused is left to the page, with words
        # on why; the command's own refusal comes last, from its answer.
        invalid = ("Invalid device ID: a device ID has 3 to 64 characters, each a letter A to Z, a digit, "
                   "\"-\" or \"_\".")
        self.assertEqual(r["alerts"], [invalid, invalid, invalid, "Type a device ID to connect.",
                                       "Invalid device ID"])
        labels = {self.result("session", n) for n in range(1, 5)}
        self.assertEqual(labels, {"session-ab12", "session-card-1", "session-nest-1", "session-qqq1"})
        # The titles carry the names; card-1 went back, which closed its window.
        self.wait_for_titles({"Halvorsync Mirovane", "Remote \u2013 ab12", "Remote \u2013 Nested",
                              "Remote \u2013 qqq1"}, "after the back control")
        self.check(self.run_.running(), "the client ended although the main window is open")

    def test_saved_language_becomes_the_cookie(self):
        config = client_harness.config_record(self.panel.url(), ui_lang="pt-BR")
        self.start("""
        (async function () {
          for (var i = 0; i < 600 && document.cookie.indexOf('halvorsync_lang=') < 0; i++) await sleep(50);
          await report('cookie', document.cookie);
        })();
        """, config=config, env={"LANGUAGE": "de_DE", "LC_ALL": "", "LC_MESSAGES": "", "LANG": "C.UTF-8"})
        self.assertEqual(self.result("cookie"), "halvorsync_lang=pt-BR")
        self.assertEqual(self.panel.hits("/api/i18n/set/de"), 0)

    def test_system_language_is_posted_to_the_panel(self):
        self.start("report('loaded', document.cookie);",
                   env={"LANGUAGE": "pt_BR", "LC_ALL": "", "LC_MESSAGES": "", "LANG": "C.UTF-8"})
        self.assertEqual(self.result("loaded"), "")
        self.check(self.panel.wait_hits("/api/i18n/set/pt", 1, timeout=WAIT), "no POST of the language")

    def test_language_post_goes_to_the_page_origin_whatever_its_base(self):
        with open(DESKTOP_SCRIPT, encoding="utf-8") as source:
            self.panel.add_script("/test/desktop.js", source.read())
        self.panel.add_page("/test/blank", "<!doctype html><html><head></head><body></body></html>")
        self.start(LANGUAGE_POST_SCRIPT)
        r = self.result("language_post")
        self.assertEqual(r["posted"], {"url": r["origin"] + "/api/i18n/set/pt", "method": "POST",
                                       "credentials": "include", "body": None,
                                       "headers": {"X-Requested-With": "XMLHttpRequest"}})

    def test_saved_language_that_is_no_language_tag_writes_no_cookie(self):
        with open(DESKTOP_SCRIPT, encoding="utf-8") as source:
            self.panel.add_script("/test/desktop.js", source.read())
        self.panel.add_page("/test/blank", "<!doctype html><html><head></head><body></body></html>")
        # A hand-edited configuration: set_ui_lang would refuse this text.
        config = client_harness.config_record(self.panel.url(), ui_lang="x" * 200000)
        self.start(SAVED_LANGUAGE_SCRIPT % json.dumps([saved for saved, _ in SAVED_LANGUAGES]), config=config,
                   env={"LANGUAGE": "pt_BR", "LC_ALL": "", "LC_MESSAGES": "", "LANG": "C.UTF-8"})
        r = self.result("saved_language")
        self.assertEqual(r["real"], {"cookie": "", "posted": 1})
        for (saved, cookie), got in zip(SAVED_LANGUAGES, r["table"]):
            with self.subTest(saved=str(saved)[:40]):
                if cookie is None:
                    self.assertEqual(got, {"cookie": "", "posted": "/api/i18n/set/pt"})
                else:
                    self.assertEqual(got, {"cookie": cookie, "posted": None})
        self.assertEqual(len(r["table"]), len(SAVED_LANGUAGES))

    def test_drop_relay_and_its_de_duplication(self):
        with open(DESKTOP_SCRIPT, encoding="utf-8") as source:
            self.panel.add_script("/test/desktop.js", source.read())
        self.panel.add_page("/test/blank", "<!doctype html><html><head></head><body></body></html>")
        cases = [{"name": name, "steps": [{"at": at, "event": event} for at, event in steps]}
                 for name, steps, _ in DROP_CASES]
        cases.append({"name": "listen fails once", "fail_first_listen": True,
                      "steps": [{"at": 1000, "event": drop(A)}]})
        self.start(DROPS_SCRIPT % json.dumps(cases))
        results = self.result("drops")
        for name, steps, relayed_at in DROP_CASES:
            with self.subTest(case=name):
                got = results[name]
                self.assertEqual(got["listens"], ["mirovane://file-drop"])
                self.assertEqual([e["at"] for e in got["relayed"]], relayed_at)
                sent = {at: event["payload"] for at, event in steps if event and "payload" in event}
                for event in got["relayed"]:
                    self.assertEqual(event["detail"], {"paths": sent[event["at"]]["paths"], "position": HERE})
                    self.assertEqual((event["bubbles"], event["cancelable"]), (False, False))
        retried = results["listen fails once"]
        self.assertEqual(retried["listens"], ["mirovane://file-drop", "mirovane://file-drop"])
        self.assertEqual(retried["relayed"], [{"at": 1000, "detail": {"paths": A, "position": None},
                                               "bubbles": False, "cancelable": False}])


if __name__ == "__main__":
    sys.exit(e2e_case.main())
