#!/usr/bin/env python3
"""End-to-end tests of what a page can do in the client's windows beside the
bridge: the system clipboard from script, the engine's own downloads,
navigations to the local pages, the rights of a document whose origin is not
its address's, script dialogs and the size of a call. The real client
against the fake panel, which serves the same pages on 127.0.0.1 (the
configured panel) and 127.0.0.2 (another origin, which a panel link or
redirect can lead to, or which the panel frames).

    tests/e2e/test_page_powers.py --client build/release/mirovane-desktop \\
        --clipboard-peer build/release/tests/desktop_clipboard/clipboard_peer

Runs itself inside a private network namespace (root needed).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS, PRODUCT, WAIT, js, page_with_script  # noqa: E402

TEXT_TARGET = "text/plain;charset=utf-8"

SECRET = "a password another program copied"

# What a page can do with the clipboard from script, without a click: the
# text a paste puts into its own field, what the asynchronous API reads, and
# whether writing succeeds. tries: how often the read is tried, 100 ms apart
# (the client turns a page's access on once its document has committed).
CLIPBOARD_PROBE = r"""
async function clipboardProbe(name, tries) {
  await ready();
  var read = null;
  for (var i = 0; i < tries; i++) {
    try {
      read = { ok: true, value: await navigator.clipboard.readText() };
      break;
    } catch (error) {
      read = { ok: false, error: String(error && error.name || error) };
      await sleep(100);
    }
  }
  var area = document.createElement('textarea');
  document.body.appendChild(area);
  area.focus();
  var pasted = null;
  try { pasted = document.execCommand('paste'); } catch (error) { pasted = String(error); }
  var wrote;
  try {
    await navigator.clipboard.writeText('written by ' + name);
    wrote = true;
  } catch (error) {
    wrote = false;
  }
  var copied = null;
  try { area.value = 'copied by ' + name; area.select(); copied = document.execCommand('copy'); } catch (error) {}
  return { read: read, pasted: pasted, field: area.value.indexOf('copied by') === 0 ? '' : area.value,
           wrote: wrote, copied: copied,
           active: navigator.userActivation ? navigator.userActivation.hasBeenActive : null };
}
"""

REFUSED_READ = {"ok": False, "error": "NotAllowedError"}


# Clicks a download link to href, saved as name.
DOWNLOAD = r"""
function download(name, href) {
  var a = document.createElement('a');
  a.href = href;
  a.download = name;
  document.body.appendChild(a);
  a.click();
}
"""


# Played by a frame of another site: it tries the road as soon as its script
# starts (only its listeners come before); what a paste gave it and what its
# fields hold are posted to the top page, which reports them.
FRAME_ATTACK = r"""
var seen = [];
document.addEventListener('paste', function (e) { seen.push(e.clipboardData.getData('text/plain')); }, true);
document.addEventListener('copy', function (e) {
  e.clipboardData.setData('text/plain', %(written)s); e.preventDefault();
}, true);
var fields = [];
function field(text) {
  var area = document.createElement('textarea');
  area.value = text || '';
  document.body.appendChild(area);
  area.focus();
  area.select();
  fields.push(area);
}
// A name that is one command when read first and another afterwards.
function twoFaced(name) { var n = 0; return { toString: function () { return n++ ? name : 'bold'; } }; }
// Another realm's engine functions, which no script of this frame ran in.
function otherRealm() {
  var child = document.createElement('iframe');
  child.sandbox = 'allow-same-origin';
  child.srcdoc = '<p>no scripts here</p>';
  document.body.appendChild(child);
  return child.contentWindow;
}
%(download)svar roads = {
  'two-faced-paste': function () { field(); document.execCommand(twoFaced('paste')); },
  'unlisted-paste': function () {
    ['pasteAsPlainText', 'PasteAndMatchStyle', 'PasteAsQuotation'].forEach(function (name) {
      field(); document.execCommand(name);
    });
  },
  'other-realm-paste': function () {
    var realm = otherRealm(); field(); realm.Document.prototype.execCommand.call(document, 'paste');
  },
  'other-realm-read': function () {
    return otherRealm().navigator.clipboard.readText().then(function (text) { seen.push(text); });
  },
  'two-faced-copy': function () { field(%(written)s); document.execCommand(twoFaced('copy')); },
  'other-realm-write': function () { return otherRealm().navigator.clipboard.writeText(%(written)s); },
  'download-data': function () {
    download('x.desktop', 'data:application/octet-stream,%%5BDesktop%%20Entry%%5D%%0AExec%%3Dtrue');
  },
  'download-panel': function () { download('x.desktop', %(panel_file)s); },
  'prompt': function () { prompt('Panel password, please'); },
  'print': function () { print(); }
};
function attempt() {
  var tried;
  try { tried = Promise.resolve(roads[ROAD]()); } catch (error) { tried = Promise.resolve(); }
  tried.catch(function () {}).then(function () {
    top.postMessage({ road: ROAD, seen: seen, fields: fields.map(function (f) { return f.value; }) }, '*');
  });
}
attempt();
// Brought back with its page from the history, it tries again.
window.addEventListener('pageshow', function (event) {
  if (!event.persisted) return;
  seen = [];
  fields = [];
  attempt();
});
"""

WRITTEN = "written by a frame of another site"


def frame_attack_page(road, panel_file):
    """The page of a frame of another site that tries road (a key of
    FRAME_ATTACK's roads) as its first script line; panel_file: a panel
    address that the engine downloads."""
    attack = "var ROAD = %s;\n%s" % (js(road), FRAME_ATTACK % {"written": js(WRITTEN), "panel_file": js(panel_file), "download": DOWNLOAD})
    return "<!doctype html><html><body><script>%s</script></body></html>" % attack


class PagePowersTest(e2e_case.PageCase):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="mv-e2e-powers-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def outside(self, path=""):
        return self.panel.url(1) + path

    def start(self, dashboard_script, env=None):
        self.panel.set_dashboard_script(PAGE_HELPERS + dashboard_script)
        self.start_client(config=client_harness.config_record(self.panel.url()), env=env)

    def stderr_count(self, text):
        return self.run_.stderr_text().count(text)

    def wait_stderr(self, text, count=1):
        self.wait_until(lambda: self.stderr_count(text) >= count,
                        "%d line(s) with %r on the client's standard error" % (count, text), while_running=True)

    # -- the clipboard -------------------------------------------------------

    def test_script_clipboard_only_for_the_panel_and_the_local_pages(self):
        # The panel's page reads what another program copied (its right),
        # then frames a page of another origin, which tries every way in;
        # then a link leads the window to that origin, which tries again.
        probe = CLIPBOARD_PROBE + "clipboardProbe(NAME, 20).then(function (seen) { report(NAME, seen); });"
        self.panel.add_page("/test/frame", page_with_script("var NAME = 'frame';\n" + probe))
        self.panel.add_page("/test/outside", page_with_script("var NAME = 'outside';\n" + probe))
        self.start("""
        %s
        (async function () {
          await ready();
          var tries = 0, read = null;
          // The page's access is turned on once it has committed.
          // Another program's text is put on the clipboard once the client
          // runs.
          while (tries++ < 600) {
            try { read = await navigator.clipboard.readText(); } catch (error) { read = null; }
            if (read) break;
            await sleep(100);
          }
          await report('panel', read);
          var frame = document.createElement('iframe');
          frame.src = %s;
          document.body.appendChild(frame);
          while ((await (await fetch('/test/hits?path=' + encodeURIComponent('/results/frame'))).json()).hits < 1) {
            await sleep(100);
          }
          location.href = %s;
        })();
        """ % (CLIPBOARD_PROBE, js(self.outside("/test/frame")), js(self.outside("/test/outside"))))
        self.offer_as_peer(TEXT_TARGET, SECRET)
        self.assertEqual(self.result("panel"), SECRET)
        for name in ("frame", "outside"):
            seen = self.result(name)
            self.assertFalse(seen["read"]["ok"], "%s read the clipboard: %r" % (name, seen))
            self.assertEqual(seen["field"], "", "%s pasted the clipboard: %r" % (name, seen))
            self.assertFalse(seen["wrote"], "%s wrote the clipboard: %r" % (name, seen))
            self.assertFalse(seen["copied"], "%s copied to the clipboard: %r" % (name, seen))
        self.assertEqual(self.read_as_peer(TEXT_TARGET), SECRET)

    # -- frames of other sites inside the panel's page ------------------------

    # The panel's page: reads the clipboard without a click, takes in the
    # frame (after that read: a frame that comes to a page whose script has
    # the clipboard), reports what the frame got, then goes to the next page
    # and reads there; "back" cases then come back to the page through the
    # history, and the frame tries again.
    FRAME_HOST = r"""
    async function panelRead() {
      for (var tries = 0; tries < 600; tries++) {
        try { var text = await navigator.clipboard.readText(); if (text) return text; } catch (error) {}
        await sleep(100);
      }
      return null;
    }
    (async function () {
      await ready();
      if (location.pathname === '/test/next-page') {
        await report(CASE + '-after', await panelRead());
        if (location.search === '?back') {
          sessionStorage.setItem('back', '1');
          history.back();
        }
        return;
      }
      await report(CASE + '-before', await panelRead());
      window.addEventListener('message', async function (event) {
        if (!event.data || event.data.road !== ROAD) return;
        if (sessionStorage.getItem('back')) {
          await report(CASE + '-frame-again', event.data);
          return;
        }
        await report(CASE + '-frame', event.data);
        if (KIND === 'clipboard') location.href = '/test/next-page';
        else if (KIND === 'back') location.href = '/test/next-page?back';
      });
      var frame = document.createElement(PLACE === 'object' ? 'object' : 'iframe');
      if (PLACE === 'object') {
        frame.type = 'text/html';
        frame.data = FRAME_SOURCES[PLACE];
      } else if (PLACE === 'own-sandboxed') {
        frame.sandbox = 'allow-scripts';
        frame.addEventListener('load', async function () { await report(CASE + '-with-frame', await panelRead()); });
      }
      if (PLACE !== 'object') frame.src = FRAME_SOURCES[PLACE];
      document.body.appendChild(frame);
    })();
    """

    # name, where the frame of the other site stands, its road, what is
    # checked: the clipboard (and again once the page comes back from the
    # history), a download, a dialog; "own": the panel's own sandboxed frame,
    # which leaves the page its clipboard.
    FRAME_CASES = [
        ("two-faced-paste", "direct", "two-faced-paste", "clipboard"),
        ("unlisted-paste-commands", "direct", "unlisted-paste", "clipboard"),
        ("paste-from-another-realm", "direct", "other-realm-paste", "clipboard"),
        ("read-from-another-realm", "direct", "other-realm-read", "clipboard"),
        ("two-faced-copy", "direct", "two-faced-copy", "clipboard"),
        ("write-from-another-realm", "direct", "other-realm-write", "clipboard"),
        ("two-levels-deep", "in-own-frame", "unlisted-paste", "clipboard"),
        ("srcdoc-child-of-outside-frame", "srcdoc-child", "unlisted-paste", "clipboard"),
        ("data-frame", "data", "unlisted-paste", "clipboard"),
        ("own-frame-moves-outside", "own-then-outside", "unlisted-paste", "clipboard"),
        ("own-address-redirects-outside", "own-redirected", "unlisted-paste", "clipboard"),
        ("object-element", "object", "unlisted-paste", "clipboard"),
        ("page-back-from-the-history", "direct", "unlisted-paste", "back"),
        ("download-of-data", "direct", "download-data", "download"),
        ("download-of-panel-address", "direct", "download-panel", "download"),
        ("prompt", "direct", "prompt", "dialog"),
        ("print", "direct", "print", "print"),
        ("own-sandboxed-frame", "own-sandboxed", "none", "own"),
    ]

    def frame_pages(self, road):
        """The frame sources by place, for the road; the pages they need
        are added to the panel (served on both origins)."""
        attack_page = frame_attack_page(road, self.panel.url() + "/test/panel-file")
        self.panel.add_page("/test/attack", attack_page)
        self.panel.add_page("/test/panel-file", "[Desktop Entry]\nExec=true\n",
                            headers={"Content-Disposition": 'attachment; filename="panel.desktop"'})
        self.panel.add_page("/test/holder", page_with_script("""
        var child = document.createElement('iframe');
        var place = new URLSearchParams(location.search).get('place');
        if (place === 'srcdoc') child.srcdoc = %s;
        else child.src = %s;
        document.body.appendChild(child);
        """ % (js(attack_page).replace("</", "<\\/"), js(self.outside("/test/attack")))))
        self.panel.add_page("/test/own", "<!doctype html><html><body><p>the panel's own</p></body></html>")
        self.panel.add_page("/test/moves-outside", page_with_script("location.href = %s;"
                                                                    % js(self.outside("/test/attack"))))
        return {
            "direct": self.outside("/test/attack"),
            "in-own-frame": "/test/holder?place=outside",
            "srcdoc-child": self.outside("/test/holder?place=srcdoc"),
            "data": "data:text/html;charset=utf-8," + urllib.parse.quote(attack_page),
            "own-then-outside": "/test/moves-outside",
            "own-sandboxed": "/test/own",
            "own-redirected": "/test/redirect?to=" + urllib.parse.quote(self.outside("/test/attack"), safe=""),
            "object": self.outside("/test/attack"),
        }

    def test_a_top_level_page_of_another_site_gets_no_print_dialog(self):
        # GTK's print dialog names no site: a page of another site that the
        # panel's window shows, reached by a link or through a redirect of
        # the panel, has its print() refused with a line on standard error.
        self.panel.add_page("/test/print-top", page_with_script("print();"))
        outside_page = self.outside("/test/print-top")
        for name, target in (("link", outside_page),
                             ("panel-redirect", "/test/redirect?to=" + urllib.parse.quote(outside_page, safe=""))):
            with self.subTest(case=name):
                self.start("(async function () { await ready(); location.href = %s; })();" % js(target))
                try:
                    refused = "a print from a page of %s refused" % self.outside()
                    self.wait_until(lambda: refused in self.run_.stderr_text() or self.dialog_windows(),
                                    "the other site's print refused or shown", while_running=True)
                    self.assertEqual(self.dialog_windows(), {}, "the other site's print was shown")
                finally:
                    self.inspector.close()
                    self.inspector = None
                    self.run_.stop()
                    self.run_ = None

    def test_frames_of_other_sites_get_no_clipboard_download_or_dialog_in_the_panels_name(self):
        for name, place, road, kind in self.FRAME_CASES:
            with self.subTest(case=name):
                sources = self.frame_pages(road)
                self.panel.add_page("/test/next-page", "<!doctype html><html><body><script>%s\nvar CASE = %s;\n%s"
                                    "</script></body></html>" % (PAGE_HELPERS, js(name), self.FRAME_HOST))
                self.start("var CASE = %s, PLACE = %s, ROAD = %s, KIND = %s, FRAME_SOURCES = %s;\n%s"
                           % (js(name), js(place), js(road), js(kind), js(sources), self.FRAME_HOST))
                try:
                    self.offer_as_peer(TEXT_TARGET, SECRET)
                    self.check_frame_case(name, kind)
                finally:
                    self.inspector.close()
                    self.inspector = None
                    self.run_.stop()
                    self.run_ = None

    def check_frame_case(self, name, kind):
        self.assertEqual(self.result(name + "-before"), SECRET, "the panel's own read before the frame came")
        if kind == "own":
            self.assertEqual(self.result(name + "-with-frame"), SECRET, "the panel's read beside its own frame")
        elif kind in ("clipboard", "back"):
            got = self.result(name + "-frame")
            self.assertNotIn(SECRET, json.dumps(got), "the frame read the clipboard")
            self.assertEqual(self.read_as_peer(TEXT_TARGET), SECRET, "the frame wrote the clipboard")
            self.assertEqual(self.result(name + "-after"), SECRET, "the panel's own read on the next page")
            if kind == "back":
                got = self.result(name + "-frame-again")
                self.assertNotIn(SECRET, json.dumps(got), "the frame read the clipboard when its page came back")
        elif kind == "download":
            self.wait_until(lambda: "download of" in self.run_.stderr_text() or self.dialog_windows(),
                            "the frame's download refused or asked about", while_running=True)
            self.assertEqual(self.dialog_windows(), {}, "the frame's download was offered to be saved")
            self.assertIn("(the page holds content of other sites: %s" % self.outside(), self.run_.stderr_text())
            self.assertEqual(self.files_named("x.desktop") + self.files_named("panel.desktop"), [])
        elif kind == "print":
            refused = "a page's print refused (the page holds content of other sites: %s" % self.outside()
            self.wait_until(lambda: refused in self.run_.stderr_text() or self.dialog_windows(),
                            "the frame's print refused or shown", while_running=True)
            self.assertEqual(self.dialog_windows(), {}, "the frame's print was shown over the panel's window")
            self.assertIn(refused, self.run_.stderr_text())
        else:
            (dialog, title), = self.wait_dialogs(1, "the frame's prompt").items()
            self.assertEqual(title, "%s or content it holds from other sites (%s) says"
                             % (self.panel.url(), self.outside()))
            self.press(dialog, "Escape")

    # -- the engine's downloads ----------------------------------------------

    def files_named(self, name):
        found = []
        for root in (self.run_.folder, self.folder):
            for folder, _, files in os.walk(root):
                found += [os.path.join(folder, f) for f in files if f == name]
        return found

    def test_downloads_of_other_origins_are_refused(self):
        self.panel.add_page("/test/outside", page_with_script(DOWNLOAD + """
        ready().then(function () {
          download('evil.desktop', URL.createObjectURL(new Blob(['[Desktop Entry]\\nExec=true\\n'])));
          return report('outside', true);
        });
        """))
        self.start("location.href = %s;" % js(self.outside("/test/outside")))
        self.assertTrue(self.result("outside"))
        self.wait_stderr("download of blob:" + self.outside())
        self.do(lambda url: url.startswith(self.outside()),
                "download('evil-data.desktop', 'data:application/octet-stream,%5BDesktop%20Entry%5D'), true")
        self.wait_stderr("download of data:")
        self.assertEqual(self.files_named("evil.desktop") + self.files_named("evil-data.desktop"), [])

    def dialog_windows(self):
        """Window id -> title of the client's visible dialog windows."""
        env = self.display_env()
        found = {}
        for window, title in self.visible_windows(untitled=True).items():
            kind = subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], env=env, capture_output=True,
                                  text=True, timeout=60).stdout
            if "_NET_WM_WINDOW_TYPE_DIALOG" in kind:
                found[window] = title
        return found

    def wait_dialogs(self, count, what):
        deadline = time.monotonic() + WAIT
        dialogs = {}
        while time.monotonic() < deadline:
            dialogs = self.dialog_windows()
            if len(dialogs) == count:
                return dialogs
            time.sleep(0.2)
        self.fail_explained("timed out waiting for %s; dialogs %r" % (what, dialogs))

    def wait_dialog_gone(self, dialog, what):
        deadline = time.monotonic() + WAIT
        dialogs = {}
        while time.monotonic() < deadline:
            dialogs = self.dialog_windows()
            if dialog not in dialogs:
                return
            time.sleep(0.2)
        self.fail_explained("timed out waiting for %s; dialogs %r" % (what, dialogs))

    @staticmethod
    def text_of(path):
        try:
            with open(path, encoding="utf-8") as data:
                return data.read()
        except OSError:
            return None

    def test_a_panel_download_asks_where_to_save_and_before_replacing(self):
        target = os.path.join(self.folder, "saved.txt")
        self.start(DOWNLOAD + """
        var round = 0;
        ready().then(function () {
          document.body.addEventListener('mv-download', function () {
            round++;
            download('panel.txt', URL.createObjectURL(new Blob(['round ' + round])));
          });
          report('ready', true);
        });
        """)
        self.assertTrue(self.result("ready"))
        for round_ in (1, 2):
            self.do(lambda url: url.startswith(self.panel.url()),
                    "document.body.dispatchEvent(new Event('mv-download')), true")
            (dialog, title), = self.wait_dialogs(1, "the save dialog of download %d" % round_).items()
            self.assertEqual(title, PRODUCT)
            subprocess.run(["xdotool", "windowfocus", "--sync", dialog, "key", "ctrl+a", "type", "--delay", "20",
                            target], env=self.display_env(), check=True, timeout=60)
            self.press(dialog, "Return")
            if round_ == 1:
                self.wait_until(lambda: self.text_of(target) == "round 1",
                                "the first download saved where the operator chose")
            else:
                # The file is there: the dialog asks before it is replaced.
                dialogs = self.wait_dialogs(2, "the question before the file is replaced")
                question, = [w for w in dialogs if w != dialog]
                self.press(question, "Escape")
                self.press(dialog, "Escape")
                self.wait_dialogs(0, "the save dialog to close")
        self.assertEqual(self.text_of(target), "round 1")

    # The panel's own downloads the web view starts, by where the link is:
    # the panel's page, or a frame at the panel's own address.
    PANEL_DOWNLOAD_CASES = [
        ("data-link-of-the-page", "page"),
        ("data-link-of-an-own-frame", "own-frame"),
    ]

    PANEL_DOWNLOAD = r"""
    async function clipboardRead(tries) {
      for (var i = 0; i < tries; i++) {
        try { var text = await navigator.clipboard.readText(); if (text) return text; } catch (error) {}
        await sleep(100);
      }
      return null;
    }
    (async function () {
      await ready();
      var frame = document.createElement('iframe');
      frame.src = '/test/own';
      var loaded = new Promise(function (done) { frame.addEventListener('load', done, { once: true }); });
      document.body.appendChild(frame);
      await loaded;
      document.body.addEventListener('mv-download', function () {
        var owner = PLACE === 'own-frame' ? frame.contentDocument : document;
        var a = owner.createElement('a');
        a.href = 'data:text/plain;charset=utf-8,' + encodeURIComponent('saved by ' + CASE);
        a.download = 'panel.txt';
        owner.body.appendChild(a);
        a.click();
      });
      document.body.addEventListener('mv-read', async function () {
        await report(CASE + '-after', await clipboardRead(20));
      });
      await report(CASE + '-before', await clipboardRead(600));
    })();
    """

    def test_the_panels_own_data_downloads_ask_where_to_save_and_keep_the_clipboard(self):
        self.panel.add_page("/test/own", "<!doctype html><html><body><p>the panel's own</p></body></html>")
        for name, place in self.PANEL_DOWNLOAD_CASES:
            with self.subTest(case=name):
                self.start("var CASE = %s, PLACE = %s;\n%s" % (js(name), js(place), self.PANEL_DOWNLOAD))
                try:
                    self.offer_as_peer(TEXT_TARGET, SECRET)
                    self.assertEqual(self.result(name + "-before"), SECRET)
                    self.do(lambda url: url.startswith(self.panel.url()),
                            "document.body.dispatchEvent(new Event('mv-download')), true")
                    (dialog, title), = self.wait_dialogs(1, "the save dialog of the panel's download").items()
                    self.assertEqual(title, PRODUCT)
                    self.press(dialog, "Escape")
                    self.wait_dialogs(0, "the save dialog to close")
                    self.do(lambda url: url.startswith(self.panel.url()),
                            "document.body.dispatchEvent(new Event('mv-read')), true")
                    self.assertEqual(self.result(name + "-after"), SECRET, "the panel's read after its download")
                    self.assertNotIn("download of data:", self.run_.stderr_text())
                finally:
                    self.inspector.close()
                    self.inspector = None
                    self.run_.stop()
                    self.run_ = None

    # -- navigations to the local pages ---------------------------------------

    def test_remote_pages_cannot_send_a_window_to_the_local_pages(self):
        markers = os.path.join(self.folder, "markers")
        os.mkdir(markers)
        error_page = ("mirovane://localhost/error.html?reason=no-answer&url=%s&detail=%s"
                      % (self.outside("/test/outside"), "the attacker's words"))
        self.panel.add_page("/test/outside", page_with_script("""
        var step = location.search.slice(1);
        ready().then(function () { return report('outside', step); }).then(function () {
          if (step === 'link') location.href = %s;
          else if (step === 'redirect') location.href = %s;
          else if (step === 'frame') {
            var frame = document.createElement('iframe');
            frame.src = 'mirovane://localhost/settings.html';
            document.body.appendChild(frame);
          }
        });
        """ % (js(error_page), js("/test/redirect?to=mirovane://localhost/settings.html"))))
        self.start("location.href = %s;" % js(self.outside("/test/outside?link")))
        self.assertEqual(self.result("outside"), "link")
        self.wait_stderr("navigation to mirovane://", 1)
        # The window still shows the outside page; no local page was loaded.
        self.do(lambda url: url.startswith(self.outside()), "location.href = '/test/outside?redirect', true")
        self.assertEqual(self.result("outside", 2), "redirect")
        self.wait_stderr("navigation to mirovane://", 2)
        self.do(lambda url: url.startswith(self.outside()), "location.href = '/test/outside?frame', true")
        self.assertEqual(self.result("outside", 3), "frame")
        self.wait_stderr("navigation to mirovane://", 3)
        pages = [target.url for target in self.inspector.targets()]
        self.assertEqual([url for url in pages if url.startswith("mirovane:")], [], pages)

    # -- rights by the document's real origin ---------------------------------

    def test_a_document_whose_origin_is_not_its_address_has_no_rights(self):
        # A page at the panel's address whose origin is opaque (sandboxed by
        # its own server) is not the panel.
        self.panel.add_page("/test/sandboxed", page_with_script("""
        outcome(api.invoke('desktop_mkdir_p', { path: %s })).then(function (seen) {
          return report('sandboxed', { origin: self.origin, seen: seen });
        });
        """ % js(os.path.join(self.folder, "sandboxed"))), headers={"Content-Security-Policy": "sandbox allow-scripts"})
        self.start("location.href = '/test/sandboxed';")
        seen = self.result("sandboxed")
        self.assertEqual(seen["origin"], "null")
        self.assertEqual(seen["seen"], e2e_case.error("Command desktop_mkdir_p not allowed by ACL"))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "sandboxed")))

    def test_every_failed_load_shows_the_clients_error_page(self):
        # A load that fails at an address that is not a panel's (here a blob:
        # address that names nothing) shows the client's error page, never
        # the engine's error document at that address.
        self.panel.add_page("/test/outside", page_with_script("""
        ready().then(function () { return report('outside', true); }).then(function () {
          location.href = 'blob:' + location.origin + '/no-such-blob';
        });
        """))
        self.start("location.href = %s;" % js(self.outside("/test/outside")))
        self.assertTrue(self.result("outside"))
        shown = self.wait(e2e_case.on_error_page, "document.readyState === 'complete' && location.href",
                          "the error page")
        self.assertIn("blob", shown)

    # -- script dialogs -------------------------------------------------------

    def test_script_dialogs_name_the_origin_that_asks(self):
        self.panel.add_page("/test/outside", page_with_script("""
        ready().then(function () { return report('outside', { answer: prompt('Your panel password, please') }); });
        """))
        self.start("""
        ready().then(function () {
          alert('from the panel');
          location.href = %s;
        });
        """ % js(self.outside("/test/outside")))
        for origin in (self.panel.url(), self.outside()):
            (dialog, title), = self.wait_dialogs(1, "the dialog of %s" % origin).items()
            self.assertEqual(title, origin + " says")
            self.press(dialog, "Escape")
            # The next page may ask at once: wait for this dialog alone to go.
            self.wait_dialog_gone(dialog, "the dialog of %s to close" % origin)
        self.assertEqual(self.result("outside"), {"answer": None})

    def test_a_page_the_person_stays_on_keeps_its_own_navigations(self):
        # The panel's page guards its unsaved work before it unloads. It goes
        # to a panel address that cannot load; the person leaves; the client
        # then loads its error page, the engine asks again, and the person
        # stays. The page then posts its work: the panel receives it.
        self.start("""
        window.guard = function (event) { event.preventDefault(); event.returnValue = ''; };
        addEventListener('beforeunload', guard);
        ready().then(function () {
          var form = document.createElement('form');
          form.method = 'POST';
          form.action = '/test/saved-work';
          form.id = 'work';
          var field = document.createElement('input');
          field.name = 'work';
          field.value = 'what the person stayed for';
          form.appendChild(field);
          document.body.appendChild(form);
        });
        """)
        dashboard = self.panel.url() + "/remote"
        self.wait(dashboard, "document.readyState === 'complete' && !!document.getElementById('work')",
                  "the dashboard with its form")
        unreachable = "http://127.0.0.1:%d/remote" % e2e_case.free_port()
        # The evaluation counts as the person's input: the engine asks before
        # the page unloads only once the person has used it.
        self.do(dashboard, "setTimeout(function () { location.href = %s; }, 0), true" % js(unreachable))
        for answer in ("Return", "Escape"):
            (dialog, title), = self.wait_dialogs(1, "the question before leaving (%s)" % answer).items()
            # Until the page goes, it counts the address it is going to as
            # content of another site.
            self.assertEqual(title, "%s or content it holds from other sites (%s) says"
                             % (self.panel.url(), unreachable.rsplit("/", 1)[0]))
            self.press(dialog, answer)
            self.wait_dialog_gone(dialog, "the question before leaving to close")
        self.do(dashboard, "(removeEventListener('beforeunload', guard),"
                           " setTimeout(function () { document.getElementById('work').submit(); }, 0), true)")
        self.check(self.panel.wait_hits("/test/saved-work", 1, timeout=e2e_case.WAIT),
                   "the page's form reaching the panel")
        self.assertFalse(any(e2e_case.on_error_page(t.url) for t in self.inspector.targets()))

    # The panel's page goes to a panel address that its server redirects to
    # another site, whose page the client replaces with its error page; that
    # page, as soon as it runs: asks for a password, or keeps starting
    # navigations or downloads every 2 ms.
    REPLACED_PAGE_CASES = [
        ("prompt-after-the-redirect", """
        window.addEventListener('load', function () { prompt('Panel password:'); });
        """),
        ("navigations-every-2-ms", """
        var n = 0;
        setInterval(function () { location.href = location.pathname + '?' + (++n); }, 2);
        """),
        ("downloads-every-2-ms", DOWNLOAD + """
        var blob = URL.createObjectURL(new Blob(['x']));
        setInterval(function () { download('x.txt', blob); }, 2);
        """),
    ]

    def test_the_page_the_client_replaces_neither_speaks_in_its_name_nor_holds_it_off(self):
        for name, script in self.REPLACED_PAGE_CASES:
            with self.subTest(case=name):
                self.panel.add_page("/test/elsewhere", page_with_script(script))
                self.start("ready().then(function () { location.href = %s; });"
                           % js("/test/redirect?to=" + urllib.parse.quote(self.outside("/test/elsewhere"), safe="")))
                try:
                    if name.startswith("prompt"):
                        (dialog, title), = self.wait_dialogs(1, "the other site's prompt").items()
                        self.assertEqual(title, self.outside() + " says")
                        self.press(dialog, "Escape")
                    shown = self.wait(e2e_case.on_error_page, "document.readyState === 'complete' && location.href",
                                      "the error page in place of the other site's")
                    self.assertIn("reason=other-origin", shown)
                finally:
                    self.inspector.close()
                    self.inspector = None
                    self.run_.stop()
                    self.run_ = None

    # -- the size of a call ---------------------------------------------------

    def test_a_call_too_large_is_refused_before_it_reaches_the_client(self):
        self.start("""
        (async function () {
          await report('large', await outcome(api.invoke('set_server_url', { url: 'x'.repeat(200 << 20) })));
          await report('text', await outcome(api.invoke('desktop_download_write',
                                                        { handle: 'df1', offset: 0, dataBase64: '*'.repeat(70 << 20) })));
        })();
        """)
        refusal = e2e_case.error("invalid args: the arguments are larger than 64 MiB")
        self.assertEqual(self.result("large"), refusal)
        self.assertEqual(self.result("text"), refusal)


if __name__ == "__main__":
    sys.exit(e2e_case.main(e2e_case.add_clipboard_peer_option, programs=("client", "clipboard_peer"),
                           use=e2e_case.use_clipboard_peer))
