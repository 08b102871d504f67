#!/usr/bin/env python3
"""End-to-end tests of the clipboard, paste, drops and focus in a Wayland
session: the real client on weston and on GNOME's mutter (GDK on Wayland, no
X display), driven by the fake panel's dashboard through the real bridge;
wl-copy and wl-paste play the other program, another window takes the
keyboard focus, small GTK programs are the drag source and the drop
receiver (see wayland_session.py).

    tests/e2e/test_wayland_clipboard.py --client build/release/mirovane-desktop \
        --drag-source build/release/mv-test-drag-source \
        --focus-copier build/release/tests/e2e/mv-test-focus-copier \
        --drop-receiver build/release/tests/e2e/mv-test-drop-receiver

Every case runs once per compositor, as the table CASES says.

The dashboard runs the steps the test hands it one by one (a script body
served as /test/step/<n>, its value posted as step-<n>), and reports its
window's focus and blur events.

Runs itself inside a private network namespace (root needed).
"""
import json
import os
import shutil
import signal
import struct
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_case  # noqa: E402
import wayland_session  # noqa: E402
from e2e_case import PAGE_HELPERS  # noqa: E402
from test_clipboard_bridge import descriptor, file_list_base64, file_uri  # noqa: E402
from test_page_powers import frame_attack_page  # noqa: E402

DASHBOARD = r"""
var call = function (name, args) { return outcome(api.invoke(name, args || {})); };
var focusCount = 0, blurCount = 0, syncOnFocus = false;
window.addEventListener('focus', function () {
  report('focus', ++focusCount);
  if (!syncOnFocus) return;
  syncOnFocus = false;
  call('desktop_clipboard_sync').then(function (status) { report('focus-sync', status); });
});
window.addEventListener('blur', function () { report('blur', ++blurCount); });
var pressCount = 0;
window.addEventListener('mousedown', function () { report('press', ++pressCount); }, true);

// A received file list of one-byte files, committed: {begin, commit}. The
// report commit-start comes just before the commit.
async function receiveList(list, count) {
  var r = { begin: await call('desktop_clipboard_receive_begin', { formatDataBase64: list }) };
  for (var i = 0; i < count; ++i)
    await call('desktop_clipboard_receive_write', { listIndex: i, offset: 0, dataBase64: btoa('x') });
  await report('commit-start', true);
  r.commit = await call('desktop_clipboard_receive_commit');
  return r;
}

// The first sync answer that is not busy (the last one after many tries).
async function settledSync() {
  var status = null;
  for (var i = 0; i < 300; ++i) {
    status = await call('desktop_clipboard_sync');
    if (!status.ok || !status.value.busy) break;
    await sleep(100);
  }
  return status;
}

// The first sync that reports a list starting with these roots (the last
// one after many tries): read by the client alone, without another program
// taking the focus.
async function syncUntilList(prefix) {
  var status = null;
  for (var i = 0; i < 600; ++i) {
    status = await call('desktop_clipboard_sync');
    if (status.ok && status.value.signature.startsWith(prefix)) break;
    await sleep(100);
  }
  return status;
}

(async function () {
  var AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  await report('ready', document.hasFocus());
  for (var n = 1; ; ++n) {
    var response;
    while (!(response = await fetch('/test/step/' + n)).ok) await sleep(50);
    var body = await response.text();
    var value;
    try { value = await (new AsyncFunction(body))(); } catch (e) { value = { thrown: String(e) }; }
    await report('step-' + n, value);
  }
})();
"""


def one_byte_files(names):
    """A remote file list of one-byte files with these names."""
    return file_list_base64([descriptor(name, size=1) for name in names])


def uri_list(paths):
    return "".join(file_uri(path) + "\r\n" for path in paths)


def one_pixel_png(rgb):
    """A PNG picture of one pixel of this colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\x00" + bytes(rgb))) + chunk(b"IEND", b""))


# How long the compositor stops answering in the stall case: longer than all
# of the client's waits for its UI thread in one commit together (five tries).
STALL_SECONDS = 12


class WaylandClipboardTest(e2e_case.ClientCase):
    def setUp(self):
        super().setUp()
        self.folder = os.path.realpath(tempfile.mkdtemp(prefix="mv-e2e-wayland-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.client_tmp = os.path.join(self.folder, "tmp")
        os.makedirs(self.client_tmp)
        self.steps = 0
        self.session = None

    compositor = None  # set by the generated test methods

    def start(self, headless=False, beneath=None):
        """The compositor of this case, and the client on it showing the
        dashboard, its window mapped and given the focus where the session
        has a seat that gives input. beneath(): runs before the client
        starts (a window the client's then covers)."""
        self.session = wayland_session.WaylandSession(self.compositor, headless)
        self.addCleanup(self.session.stop)  # after tearDown has stopped the client
        try:
            self.session.start()
        except RuntimeError as problem:
            self.fail(str(problem))
        if beneath is not None:
            beneath()
        self.panel.set_dashboard_script(PAGE_HELPERS + DASHBOARD)
        self.run_ = wayland_session.WaylandClientRun(self.session, self.client, server_url=self.panel.url(),
                                                     env={"TMPDIR": self.client_tmp}).start()
        focused = self.result("ready")
        if not headless:
            self.wait_until(lambda: focused or self.events("focus") > 0,
                            "the compositor to map the client's window and give it the focus", while_running=True)

    def step(self, body):
        """Runs body (a script function's body) in the dashboard: its value."""
        return self.step_value(self.start_step(body), body)

    def start_step(self, body):
        """Hands body to the dashboard without waiting: the step's name."""
        self.steps += 1
        name = "step-%d" % self.steps
        self.panel.add_page("/test/" + name.replace("-", "/"), body)
        return name

    def step_value(self, name, body):
        self.wait_until(lambda: self.events(name) > 0, "the dashboard's answer to " + body[:60], while_running=True)
        return self.panel.wait_result(name)

    def events(self, name):
        return self.panel.result_count(name)

    def focus_away(self):
        blurs = self.events("blur")
        self.session.focus_away()
        self.result("blur", count=blurs + 1)

    def focus_client(self):
        focuses = self.events("focus")
        self.session.focus_client()
        self.result("focus", count=focuses + 1)

    def click_client(self):
        """A click into the client's page, once the page has seen it: the
        compositor reads the click from X later, and could otherwise take it
        after a window opened since, raising the client over that window."""
        presses = self.events("press")
        self.session.click_client()
        self.result("press", count=presses + 1)

    def receive(self, names, stall=0):
        """Receives one-byte files with these names and commits them: the
        commit's answer and the received roots. stall: the compositor is
        stopped from before the receive until this many seconds after the
        commit was asked for."""
        before = set(os.listdir(self.client_tmp))
        body = "return await receiveList(%s, %d);" % (json.dumps(one_byte_files(names)), len(names))
        commits = self.events("commit-start")
        if stall:
            self.session.pause()
        try:
            name = self.start_step(body)
            if stall:
                self.result("commit-start", count=commits + 1)
                time.sleep(stall)  # the stall itself, not a wait for the client
        finally:
            self.session.resume()
        r = self.step_value(name, body)
        self.check(r["begin"]["ok"], "receive_begin failed: %r" % r)
        made = [name for name in set(os.listdir(self.client_tmp)) - before if name.startswith("halvorsync-cliprdr-")]
        self.check(len(made) == 1, "no single receive folder: %r" % made)
        return r["commit"], [os.path.join(self.client_tmp, made[0], name) for name in names]

    def check_refused(self, commit, what):
        self.check(not commit["ok"] and commit.get("type") == "string" and commit["error"],
                   "%s: the commit answered %r, expected an error" % (what, commit))

    def check_no_list_of_ours(self, commit, what):
        types = self.session.list_types()
        self.check(not any(t.startswith("application/x-mirovane-clipboard-") for t in types),
                   "%s: the commit answered %r, yet the clipboard holds a list of the client's: %r"
                   % (what, commit, types))

    def check_not_the_list(self, status, roots, what):
        self.check(status["ok"], "%s: sync failed: %r" % (what, status))
        self.check(not status["value"]["signature"].startswith("|".join(roots) + "|"),
                   "%s: sync reports the received list, which the system clipboard does not hold: %r"
                   % (what, status))

    def check_the_list(self, status, roots, what):
        self.check(status["ok"] and status["value"]["hasFiles"]
                   and status["value"]["signature"].startswith("|".join(roots) + "|"),
                   "%s: sync does not report the received list %r: %r" % (what, roots, status))

    def wait_pasted(self, roots, what):
        """Waits until another program pastes the roots as a URI list."""
        seen = []

        def pasted():
            seen[:] = [self.session.list_types(), self.session.paste("text/uri-list")]
            return "text/uri-list" in seen[0] and seen[1][0] == 0 and seen[1][1] == uri_list(roots)
        self.wait_until(pasted, lambda: "%s: wl-paste to give %r, saw types and paste %r" % (what, roots, seen),
                        while_running=True)

    # -- the cases (each runs under the compositors that CASES names) ------
    def a_list_received_while_unfocused_is_placed_once_focused(self):
        self.start()
        self.click_client()
        self.assertEqual(self.session.copy("text/plain", "before"), (0, ""))
        self.click_client()
        self.focus_away()
        commit, roots = self.receive(["one.txt", "two.txt"])
        self.check_refused(commit, "commit while unfocused")
        self.check("no client window has focus" in str(commit.get("error")),
                   "the refusal does not say the window is not focused: %r" % commit)
        types = self.session.list_types()
        self.check("text/uri-list" not in types, "the unfocused commit reached the clipboard: %r" % types)
        self.check_not_the_list(self.step("return await settledSync();"), roots, "before focus returns")
        self.focus_client()
        # First as the client sees it: each read by another program takes
        # the focus, and the client compares the clipboard only while it
        # keeps the focus.
        self.check_the_list(self.step("return await syncUntilList(%s);" % json.dumps("|".join(roots) + "|")),
                            roots, "once focused")
        self.wait_pasted(roots, "once focused")
        types = self.session.list_types()
        self.check("SAVE_TARGETS" not in types, "the list offers other programs a type SAVE_TARGETS: %r" % types)
        self.check_the_list(self.step("return await settledSync();"), roots, "once focused")

    def a_second_commit_without_input_keeps_the_first_list_and_is_placed_at_the_next_click(self):
        self.start()
        self.click_client()
        first, first_roots = self.receive(["first.txt"])
        self.check(first["ok"], "the first commit after a click failed: %r" % first)
        second, roots = self.receive(["second-a.txt", "second-b.txt"])
        self.check_refused(second, "second commit without input between")
        self.check("although a client window has focus" in str(second.get("error")),
                   "the refusal does not say what happened (the window had focus): %r" % second)
        self.check_not_the_list(self.step("return await settledSync();"), roots, "before the next click")
        # One read only: wl-paste takes the focus, and its return is input
        # that places the waiting list.
        pasted = self.session.paste("text/uri-list")
        self.check(pasted[:2] == (0, uri_list(first_roots)),
                   "the refused second commit took the first list away: wl-paste gave %r" % (pasted,))
        self.click_client()
        self.wait_pasted(roots, "after the next click")
        self.check_the_list(self.step("return await settledSync();"), roots, "after the next click")

    def a_newer_copy_after_a_waiting_list_stays_on_the_clipboard(self):
        self.newer_copy_stays(None, ("text/plain", "newer"))

    def a_newer_picture_of_the_same_type_after_a_waiting_list_stays_on_the_clipboard(self):
        self.newer_copy_stays(("image/png", one_pixel_png((255, 0, 0))), ("image/png", one_pixel_png((0, 0, 255))))

    def newer_copy_stays(self, earlier, newer):
        """earlier (a type and its data, or None): what another program
        copies before the list begins to wait; newer: what it copies while
        the list waits, which must outlast the list."""
        self.start()
        self.click_client()
        if earlier:
            self.assertEqual(self.session.copy(*earlier), (0, ""))
            self.click_client()
        self.focus_away()
        commit, roots = self.receive(["waiting.txt"])
        self.check_refused(commit, "commit while unfocused")
        self.assertEqual(self.session.copy(*newer), (0, ""))
        self.focus_client()
        self.check_not_the_list(self.step("return await settledSync();"), roots, "after focus returned")
        data = newer[1] if isinstance(newer[1], bytes) else newer[1].encode("utf-8")
        pasted = self.session.paste(newer[0], raw=True)
        self.check(pasted[:2] == (0, data), "the newer copy is gone after focus returned: %r" % (pasted,))
        self.click_client()
        self.check_not_the_list(self.step("return await settledSync();"), roots, "after another click")
        pasted = self.session.paste(newer[0], raw=True)
        self.check(pasted[:2] == (0, data), "the newer copy is gone after another click: %r" % (pasted,))

    # -- a waiting list over what the client's own page copied --------------
    def copy_in_the_page(self, how, text):
        """The page copies text: with Ctrl+C on a field's selected text
        ("ctrl_c"), or with navigator.clipboard.writeText ("write_text").
        Returns once another program pastes it."""
        if how == "ctrl_c":
            # The engine hands the copy to the client before a later call
            # of the page: once that call has answered, the client has set
            # the clipboard, while it still has the focus (a paste by
            # another program takes the focus).
            self.assertEqual(self.step("var t = document.createElement('textarea'); t.value = %s;"
                                       " document.body.appendChild(t); t.focus(); t.select(); window.copied = false;"
                                       " document.addEventListener('copy', function () { setTimeout(function () {"
                                       " call('desktop_clipboard_format_names').then(function () {"
                                       " window.copied = true; }); }, 0); }, { once: true });"
                                       " return document.activeElement === t;" % json.dumps(text)), True)
            self.session.xdotool("key", "ctrl+c")
            self.assertEqual(self.step("for (var i = 0; i < 600 && !window.copied; ++i) await sleep(50);"
                                       " return window.copied;"), True)
        else:
            answer = self.step("try { await navigator.clipboard.writeText(%s); return true; }"
                               " catch (e) { return String(e); }" % json.dumps(text))
            self.assertEqual(answer, True)
        seen = []

        def pasted():
            seen[:] = [self.session.paste("text/plain")]
            return seen[0][:2] == (0, text)
        self.wait_until(pasted, lambda: "the page's copy (%s) to reach the clipboard: %r" % (how, seen),
                        while_running=True)

    def page_copy_then_list_while_unfocused(self, how):
        self.start()
        self.click_client()
        self.copy_in_the_page(how, "copied in the page")
        self.click_client()
        self.focus_away()
        commit, roots = self.receive(["over-page-text.txt"])
        self.check_refused(commit, "commit while unfocused")
        # Back at once, as a person comes back.
        self.focus_client()
        self.check_the_list(self.step("return await syncUntilList(%s);" % json.dumps("|".join(roots) + "|")),
                            roots, "once focused after the page's copy (%s)" % how)
        self.wait_pasted(roots, "once focused after the page's copy (%s)" % how)

    def a_list_waiting_over_text_the_page_copied_with_ctrl_c_is_placed_once_focused(self):
        self.page_copy_then_list_while_unfocused("ctrl_c")

    def a_list_waiting_over_text_the_page_wrote_is_placed_once_focused(self):
        self.page_copy_then_list_while_unfocused("write_text")

    def a_list_after_a_page_write_over_the_first_list_is_placed_at_the_next_click(self):
        self.start()
        self.click_client()
        first, first_roots = self.receive(["first-of-two.txt"])
        self.check(first["ok"], "the first commit after a click failed: %r" % first)
        written = self.step("try { await navigator.clipboard.writeText('written by the page'); return true; }"
                            " catch (e) { return String(e); }")
        second, roots = self.receive(["second-of-two.txt"])
        if not second["ok"]:
            self.click_client()
        self.wait_pasted(roots, "the second list (the page's write answered %r) after the next click" % (written,))

    def a_text_selection_made_with_a_key_after_a_placed_list_keeps_the_list(self):
        self.text_selection_after_a_placed_list("key")

    def a_text_selection_made_by_the_page_after_a_placed_list_keeps_the_list(self):
        self.text_selection_after_a_placed_list("script")

    def text_selection_after_a_placed_list(self, how):
        """A list placed after a click, then a text selection in the page
        (which sets the primary selection): with a key press ("key", input
        newer than the list's) or by the page's script ("script", none)."""
        self.start()
        self.click_client()
        text = "words to select in the page"
        self.assertEqual(self.step("var t = document.createElement('textarea'); t.id = 'words'; t.value = %s;"
                                   " document.body.appendChild(t); t.focus(); return document.activeElement === t;"
                                   % json.dumps(text)), True)
        commit, roots = self.receive(["under-a-selection.txt"])
        self.check(commit["ok"], "the commit after a click failed: %r" % commit)
        if how == "key":
            self.session.xdotool("key", "ctrl+a")
        else:
            self.step("document.getElementById('words').select(); return true;")
        self.assertEqual(self.step("var t = document.getElementById('words');"
                                   " for (var i = 0; i < 600 && t.selectionEnd === t.selectionStart; ++i)"
                                   " await sleep(50); return t.selectionEnd - t.selectionStart;"), len(text))
        self.wait_pasted(roots, "after a text selection in the page (%s)" % how)

    # -- a quick return ------------------------------------------------------
    def a_list_waiting_over_a_large_picture_is_placed_after_a_quick_return(self):
        self.start()
        self.click_client()
        picture = one_pixel_png((0, 255, 0)) + os.urandom(48 << 20)
        self.assertEqual(self.session.copy("image/png", picture), (0, ""))
        self.click_client()
        self.focus_away()
        commit, roots = self.receive(["after-a-picture.txt"])
        self.check_refused(commit, "commit while unfocused")
        self.focus_client()
        self.check_the_list(self.step("return await syncUntilList(%s);" % json.dumps("|".join(roots) + "|")),
                            roots, "after a quick return over a picture")
        self.wait_pasted(roots, "after a quick return over a picture")

    def focus_rounds_over_a_large_picture_have_it_sent_at_most_once(self):
        """The client reads the clipboard at every focus; a picture too large
        to compare is read once, not at every focus (each read has its owner
        send all of it, however quickly the focus leaves again)."""
        self.start()
        self.click_client()
        picture = one_pixel_png((255, 255, 0)) + os.urandom(48 << 20)
        self.assertEqual(self.session.copy("image/png", picture), (0, ""))
        owners = self.session.copy_owners()
        self.check(len(owners) == 1, "no single wl-copy holds the picture: %r" % owners)
        self.click_client()
        for _ in range(20):
            self.focus_away()
            self.focus_client()
        # Reads of the clipboard take turns: once a sync has its answer,
        # those the focus rounds began have ended.
        self.assertEqual(self.step("return await settledSync();")["ok"], True)
        sent = self.session.bytes_written(owners[0])
        self.check(sent <= len(picture), "the owner sent the %d-byte picture %.1f times over 20 focus rounds"
                   % (len(picture), sent / len(picture)))

    # -- a copy made as another program takes the focus ----------------------
    def copy_as_the_focus_comes(self, text, blur=True):
        """Starts the focus copier with text: once it has copied (and, with
        blur, the client's page has seen the focus go), the copier."""
        blurs = self.events("blur")
        copier = e2e_case.HelperProgram([FOCUS_COPIER, text], self.session.wayland_environment())
        self.addCleanup(copier.stop)
        self.check(copier.wait_line("copied") == "copied", "the focus copier did not copy: %r" % copier.seen)
        if blur:
            self.result("blur", count=blurs + 1)
        return copier

    def a_copy_made_as_another_program_takes_the_focus_outlives_a_waiting_list(self):
        if not FOCUS_COPIER:
            self.skipTest("no focus copier program given")
        self.start()
        self.click_client()
        # The same program copied before, so that only the content differs;
        # it keeps that clipboard as it gives the focus back.
        focuses = self.events("focus")
        self.copy_as_the_focus_comes("copied before").command("hide")
        self.result("focus", count=focuses + 1)
        self.click_client()
        # The client has read that clipboard while it had the focus (a read
        # of the clipboard takes its turn after the one the focus began).
        synced = self.step("return await settledSync();")
        self.check(synced["ok"] and not synced["value"]["busy"], "the sync before the focus left: %r" % synced)
        blurs = self.events("blur")
        # A loaded machine: the client handles the focus loss only after the
        # copier, given the focus, has copied.
        os.kill(self.run_.process.pid, signal.SIGSTOP)
        try:
            copier = self.copy_as_the_focus_comes("copied as the focus left", blur=False)
        finally:
            os.kill(self.run_.process.pid, signal.SIGCONT)
        self.result("blur", count=blurs + 1)
        commit, roots = self.receive(["under-a-focus-copy.txt"])
        self.check_refused(commit, "commit while the copier has the focus")
        # Back at once, the copier keeping its clipboard.
        copier.command("hide")
        self.click_client()
        self.check_not_the_list(self.step("return await settledSync();"), roots, "after focus returned")
        pasted = self.session.paste("text/plain;charset=utf-8")
        self.check(pasted[:2] == (0, "copied as the focus left"),
                   "the copy made as the focus left is gone after focus returned: %r" % (pasted,))

    # -- a page's write the desktop would refuse -----------------------------
    def a_page_write_right_after_a_placed_list_is_answered_as_it_ends(self):
        self.start()
        self.click_client()
        commit, roots = self.receive(["placed-before-a-write.txt"])
        self.check(commit["ok"], "the commit after a click failed: %r" % commit)
        written = self.step("try { await navigator.clipboard.writeText('written without input'); return true; }"
                            " catch (e) { return String(e); }")
        types = self.session.list_types()
        if written is True:
            pasted = self.session.paste("text/plain")
            self.check(pasted[:2] == (0, "written without input"),
                       "the page's write answered ok, yet the clipboard does not hold it: types %r, paste %r"
                       % (types, pasted))
        else:
            pasted = self.session.paste("text/uri-list")
            self.check(pasted[:2] == (0, uri_list(roots)),
                       "the page's refused write (%r) took the list away: types %r, paste %r"
                       % (written, types, pasted))

    def a_commit_while_the_compositor_stalls_answers_what_the_clipboard_holds(self):
        self.start()
        self.click_client()
        commit, roots = self.receive(["stalled.txt"], stall=STALL_SECONDS)
        if commit["ok"]:
            self.wait_pasted(roots, "after the commit answered ok")
            return
        self.check_refused(commit, "commit during the stall")
        # The answer reached the page through the client's UI thread, after
        # the writes it had queued: none of them may set the list, then or
        # later.
        self.check_no_list_of_ours(commit, "when the commit answered")
        self.check_not_the_list(self.step("return await settledSync();"), roots, "after the commit answered")
        self.check_no_list_of_ours(commit, "after a sync")

    def the_first_sync_after_focus_returns_sees_the_other_programs_files(self):
        self.start()
        self.click_client()
        for round_ in range(3):
            offered = []
            for n in (1, 2):
                path = os.path.join(self.folder, "offered-%d-%d.txt" % (round_, n))
                with open(path, "w", encoding="utf-8") as out:
                    out.write("x")
                offered.append(path)
            self.focus_away()
            self.assertEqual(self.session.copy("text/uri-list", uri_list(offered)), (0, ""))
            # The other window still has the focus: its return is what the
            # page's next focus event reports.
            self.assertEqual(self.step("syncOnFocus = true; return document.hasFocus();"), False)
            presses = self.events("press")
            self.session.focus_client()
            status = self.result("focus-sync", count=round_ + 1)
            self.result("press", count=presses + 1)
            self.check(status["ok"] and status["value"]["hasFiles"]
                       and all(path in status["value"]["signature"] for path in offered),
                       "round %d: the first sync after focus returned does not hold the offered files %r: %r"
                       % (round_, offered, status))

    def ctrl_v_pastes_another_programs_text_into_a_page(self):
        self.start()
        self.click_client()
        text = "pasted from another program"
        self.assertEqual(self.session.copy("text/plain;charset=utf-8", text), (0, ""))
        self.click_client()
        self.assertEqual(self.step("var t = document.createElement('textarea'); t.id = 'field';"
                                   " document.body.appendChild(t); t.focus();"
                                   " return document.activeElement === t;"), True)
        self.session.xdotool("key", "ctrl+v")
        value = self.step("var t = document.getElementById('field');"
                          " for (var i = 0; i < 600 && !t.value; ++i) await sleep(100); return t.value;")
        self.check(value == text, "Ctrl+V put %r into the page's field, expected %r" % (value, text))

    def a_frame_of_another_site_gets_no_clipboard_beside_the_panels_own(self):
        self.start()
        text = "a secret another program copied"
        self.assertEqual(self.session.copy("text/plain;charset=utf-8", text), (0, ""))
        # The panel's own read without a click, before the frame comes.
        self.assertEqual(self.step("for (var i = 0; i < 600; ++i) {"
                                   " try { var t = await navigator.clipboard.readText(); if (t) return t; }"
                                   " catch (e) {} await sleep(100); } return null;"), text)
        for road in ("unlisted-paste", "two-faced-copy"):
            self.panel.add_page("/test/attack-" + road, frame_attack_page(road, self.panel.url()))
            got = self.step("var frame = document.createElement('iframe');"
                            " var seen = new Promise(function (done) { window.addEventListener('message',"
                            " function (e) { done(e.data); }, { once: true }); });"
                            " frame.src = %s; document.body.appendChild(frame); return await seen;"
                            % json.dumps(self.panel.url(1) + "/test/attack-" + road))
            self.check(got.get("road") == road and text not in json.dumps(got),
                       "the frame's %s got the clipboard: %r" % (road, got))
        self.assertEqual(self.session.paste("text/plain;charset=utf-8")[:2], (0, text))

    def a_file_dropped_on_a_window_arrives(self):
        if not DRAG_SOURCE:
            self.skipTest("no drag source program given")
        self.start()
        self.assertEqual(self.step("await api.event.listen('mirovane://file-drop', function (event) {"
                                   " report('drop-event', event.payload); }); return true;"), True)
        files = []
        for name in ("dropped.txt", "two words.txt"):
            files.append(os.path.join(self.folder, name))
            with open(files[-1], "w", encoding="utf-8") as out:
                out.write("dropped\n")
        # The source covers the output and takes the pointer only in its top
        # left corner; elsewhere the pointer reaches the client below it.
        cover = "%dx%d" % (self.session.width, self.session.height)
        source = e2e_case.DragSource(self, [DRAG_SOURCE, "--cover", cover] + files, self.session.wayland_environment())
        source.expect("ready", "the drag source's start")
        source.drag(self.session.xdotool, (60, 70), self.session.page_point(), window=self.session.output_window())
        event = self.result("drop-event")
        self.assertEqual(event["paths"], files)
        self.check(self.run_.running(), "the client ended after the drop")

    def a_drag_out_reaches_a_program_beneath_the_window(self):
        if not DROP_RECEIVER:
            self.skipTest("no drop receiver program given")
        files = []
        for name in ("dragged.txt", "two words.txt"):
            files.append(os.path.join(self.folder, name))
            with open(files[-1], "w", encoding="utf-8") as out:
                out.write("dragged\n")
        receiver = []

        def receiver_beneath():
            # As large as the output: the compositor puts it in the top left
            # corner, and the client's window comes over it.
            receiver.append(e2e_case.HelperProgram(
                [DROP_RECEIVER, "0", "0", str(self.session.width), str(self.session.height)],
                self.session.wayland_environment()))
            self.addCleanup(receiver[0].stop)
            self.check(receiver[0].wait_line("mapped") is not None, "the drop receiver did not start")
        self.start(beneath=receiver_beneath)
        receiver = receiver[0]
        self.assertEqual(self.step("document.addEventListener('mousedown', function (event) {"
                                   " if (event.button !== 0) return; event.preventDefault(); (async function () {"
                                   " var d = { button: await call('desktop_clipboard_lbutton_down'),"
                                   " prepare: await call('desktop_clipboard_prepare_ole_drag'),"
                                   " drag: await call('desktop_clipboard_start_drag', { paths: %s }) };"
                                   " report('drag', d); })(); }, { once: true });"
                                   " await api.event.listen('mirovane://file-drop', function (event) {"
                                   " report('own-window-drop', event.payload); }); return true;"
                                   % json.dumps(files)), True)
        x, y = self.session.page_point()
        window = self.session.output_window()
        self.session.xdotool("mousemove", "--window", window, x, y, "mousedown", "1")
        deadline = time.monotonic() + e2e_case.WAIT
        step = 0
        while receiver.wait_line("over", timeout=0.2) is None:
            if time.monotonic() > deadline:
                self.session.xdotool("mouseup", "1")
                self.check(False, "no drag reached the receiver beneath the window; it printed %r" % receiver.seen)
            step += 1
            self.session.xdotool("mousemove", "--window", window, x + 40 + step % 7, y + 30 + step % 5)
        self.session.xdotool("mouseup", "1")
        self.check(receiver.wait_line("dropped") is not None,
                   "the receiver beneath the window got no drop; it printed %r" % receiver.seen)
        self.assertEqual([line[4:] for line in receiver.seen if line.startswith("uri ")],
                         [file_uri(path) for path in files])
        self.assertEqual(self.result("drag")["drag"], {"ok": True, "value": "drop"})
        self.assertIsNone(self.panel.wait_result("own-window-drop", timeout=0))

    def set_focus_answers_ok_only_when_the_window_has_the_focus(self):
        self.start()
        self.click_client()
        self.focus_away()
        focuses = self.events("focus")
        answer = self.step("return await call('plugin:window|set_focus', {});")
        if answer["ok"]:
            self.wait_until(lambda: self.events("focus") > focuses,
                            "the focus that set_focus answered as given (%r)" % answer, while_running=True)
        else:
            self.check("did not give the window the focus" in str(answer.get("error")),
                       "set_focus failed without saying the desktop kept the focus: %r" % answer)
            self.assertEqual(self.step("return document.hasFocus();"), False)

    def a_commit_without_a_seat_that_gives_input_answers_no_seat(self):
        self.start(headless=True)
        commit, _ = self.receive(["solo.txt"])
        self.check_refused(commit, "commit without a seat")
        self.check("no input seat" in str(commit.get("error")),
                   "the refusal does not say the desktop has no seat: %r" % commit)
        self.check(self.run_.running(), "the client ended after the commit")
        self.assertEqual(self.step("return await call('desktop_clipboard_format_names');")["ok"], True)


RUN = None
# Each case under each compositor: RUN, or why it does not apply there.
#   case                                                              weston  mutter
CASES = [
    ("a_list_received_while_unfocused_is_placed_once_focused",         RUN,    RUN),
    ("a_second_commit_without_input_keeps_the_first_list_and_is_placed_at_the_next_click", RUN, RUN),
    ("a_newer_copy_after_a_waiting_list_stays_on_the_clipboard",       RUN,    RUN),
    ("a_newer_picture_of_the_same_type_after_a_waiting_list_stays_on_the_clipboard", RUN, RUN),
    ("a_list_waiting_over_text_the_page_copied_with_ctrl_c_is_placed_once_focused", RUN, RUN),
    ("a_list_waiting_over_text_the_page_wrote_is_placed_once_focused", RUN, RUN),
    ("a_list_after_a_page_write_over_the_first_list_is_placed_at_the_next_click", RUN, RUN),
    ("a_text_selection_made_with_a_key_after_a_placed_list_keeps_the_list", RUN, RUN),
    ("a_text_selection_made_by_the_page_after_a_placed_list_keeps_the_list", RUN, RUN),
    ("a_list_waiting_over_a_large_picture_is_placed_after_a_quick_return", RUN, RUN),
    ("focus_rounds_over_a_large_picture_have_it_sent_at_most_once",   RUN,    RUN),
    ("a_copy_made_as_another_program_takes_the_focus_outlives_a_waiting_list", RUN, RUN),
    ("a_page_write_right_after_a_placed_list_is_answered_as_it_ends", RUN, RUN),
    ("a_commit_while_the_compositor_stalls_answers_what_the_clipboard_holds", RUN, RUN),
    ("the_first_sync_after_focus_returns_sees_the_other_programs_files", RUN,  RUN),
    ("ctrl_v_pastes_another_programs_text_into_a_page",                RUN,    RUN),
    ("a_frame_of_another_site_gets_no_clipboard_beside_the_panels_own", RUN,   RUN),
    ("a_file_dropped_on_a_window_arrives",                             RUN,    RUN),
    ("a_drag_out_reaches_a_program_beneath_the_window",                RUN,    RUN),
    ("set_focus_answers_ok_only_when_the_window_has_the_focus",        RUN,    RUN),
    ("a_commit_without_a_seat_that_gives_input_answers_no_seat",       RUN,    RUN),
]
COMPOSITORS = ("weston", "mutter")
DRAG_SOURCE = None
FOCUS_COPIER = None
DROP_RECEIVER = None


def _add_cases():
    for case, *cells in CASES:
        for compositor, cell in zip(COMPOSITORS, cells):
            def test(self, case=case, compositor=compositor, cell=cell):
                if cell is not RUN:
                    self.skipTest(cell)
                self.compositor = compositor
                getattr(self, case)()
            test.__name__ = "test_%s_under_%s" % (case, compositor)
            setattr(WaylandClipboardTest, test.__name__, test)


_add_cases()


def add_options(parser):
    parser.add_argument("--drag-source", help="path of the mv-test-drag-source program (file-drop case)")
    parser.add_argument("--focus-copier", help="path of the mv-test-focus-copier program")
    parser.add_argument("--drop-receiver", help="path of the mv-test-drop-receiver program (drag-out case)")


def use_options(options):
    global DRAG_SOURCE, FOCUS_COPIER, DROP_RECEIVER
    DRAG_SOURCE = os.path.abspath(options.drag_source) if options.drag_source else None
    FOCUS_COPIER = os.path.abspath(options.focus_copier) if options.focus_copier else None
    DROP_RECEIVER = os.path.abspath(options.drop_receiver) if options.drop_receiver else None


if __name__ == "__main__":
    sys.exit(e2e_case.main(add_options, use=use_options))
