#!/usr/bin/env python3
"""End-to-end tests of the desktop file commands: the fake panel's dashboard
calls them through the real bridge of the real client, on files in a
temporary folder, and posts what it saw back to the fake panel.

    tests/e2e/test_desktop_files.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed). The native
dialogs are shown and closed with the keyboard as the operator would; what
they answer when a file is chosen is tested in process under Xvfb.
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS, PRODUCT, error, ok  # noqa: E402


class DesktopFilesTest(e2e_case.ClientCase):
    def setUp(self):
        super().setUp()
        self.folder = os.path.realpath(tempfile.mkdtemp(prefix="mv-e2e-files-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def at(self, *parts):
        return os.path.join(self.folder, *parts)

    def start_client(self, script):
        # The page gets the test folder as the constant DIR.
        prologue = "var DIR = %s;\n" % json.dumps(self.folder)
        self.panel.set_dashboard_script(PAGE_HELPERS + prologue + script)
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url()).start()

    def test_open_read_and_release(self):
        with open(self.at("ten.bin"), "wb") as out:
            out.write(b"0123456789")
        os.mkfifo(self.at("pipe"))
        self.start_client("""
        (async function () {
          var r = {};
          var opened = await outcome(api.invoke('desktop_open_file', { path: '  ' + DIR + '/ten.bin\\n' }));
          r.opened = opened;
          var handle = opened.ok ? opened.value.handle : '';
          r.keys = opened.ok ? Object.keys(opened.value) : null;
          r.whole = await outcome(api.invoke('desktop_read_file_chunk', { handle: handle, offset: 0, length: 100 }));
          r.tail = await outcome(api.invoke('desktop_read_file_chunk', { handle: handle, offset: 8, length: 100 }));
          r.past = await outcome(api.invoke('desktop_read_file_chunk', { handle: handle, offset: 99, length: 5 }));
          r.huge_offset = await outcome(api.invoke('desktop_read_file_chunk',
              { handle: handle, offset: 9223372036854775808, length: 1 }));
          r.no_length = await outcome(api.invoke('desktop_read_file_chunk', { handle: handle, offset: 0 }));
          r.fifo = await outcome(api.invoke('desktop_open_file', { path: DIR + '/pipe' }));
          r.paths = await outcome(api.invoke('desktop_open_paths', { paths: ['', DIR + '/missing', DIR + '/ten.bin'] }));
          r.release = await outcome(api.invoke('desktop_release_file_handles', { handles: [handle] }));
          r.released = await outcome(api.invoke('desktop_read_file_chunk', { handle: handle, offset: 0, length: 1 }));
          await report('files', r);
        })();
        """)
        r = self.result("files")
        self.assertTrue(r["opened"]["ok"], r["opened"])
        entry = r["opened"]["value"]
        self.assertRegex(entry["handle"], r"^df[0-9]+$")
        self.assertEqual(r["keys"], ["handle", "name", "size", "modifiedTime", "path"])
        self.assertEqual((entry["name"], entry["size"], entry["path"]), ("ten.bin", 10, self.at("ten.bin")))
        self.assertEqual(r["whole"], ok(base64.b64encode(b"0123456789").decode()))
        self.assertEqual(r["tail"], ok("ODk="))
        self.assertEqual(r["past"], ok(""))
        self.assertEqual(r["huge_offset"], error("Invalid argument (os error 22)"))
        self.assertEqual(r["no_length"], error(
            "invalid args `length` for command `desktop_read_file_chunk`: "
            "command desktop_read_file_chunk missing required key length"))
        self.assertEqual(r["fifo"], error("Not a file"))
        self.assertTrue(r["paths"]["ok"], r["paths"])
        self.assertEqual([e["name"] for e in r["paths"]["value"]], ["ten.bin"])
        self.assertEqual(r["release"], ok(None))
        self.assertEqual(r["released"], error("Unknown file handle"))
        self.assertIn("[desktop_files] open path skip: No such file or directory (os error 2)\n",
                      self.run_.stderr_text())

    def x_property(self, window, name):
        """The text after the name in xprop's line for one property."""
        line = subprocess.run(["xprop", "-id", window, name], env=self.display_env(), capture_output=True, text=True,
                              timeout=60).stdout.strip()
        # "NAME(TYPE) = value" or "NAME(TYPE): value"; "NAME:  not found." when unset.
        found = re.match(re.escape(name) + r"\([^)]*\)\s*[:=]\s*(.*)$", line)
        return found.group(1) if found else ""

    def client_windows(self):
        """Window id -> (title, window type, transient-for id or None) of the
        client's visible windows, untitled ones included."""
        windows = {}
        for window, title in self.visible_windows(untitled=True).items():
            kind = self.x_property(window, "_NET_WM_WINDOW_TYPE")
            parent = self.x_property(window, "WM_TRANSIENT_FOR")  # "window id # 0x..."
            windows[window] = (title, kind, str(int(parent.split("#")[1], 16)) if "#" in parent else None)
        return windows

    def wait_windows(self, condition, what):
        """The client's windows once condition(windows) holds."""
        deadline = time.monotonic() + e2e_case.WAIT
        windows = {}
        while time.monotonic() < deadline:
            windows = self.client_windows()
            if condition(windows):
                return windows
            time.sleep(0.2)
        self.fail_explained("timed out waiting for %s; windows: %r" % (what, windows))

    @staticmethod
    def dialogs(windows):
        return {w: info for w, info in windows.items() if info[1].endswith("_NET_WM_WINDOW_TYPE_DIALOG")}

    def test_dialogs_carry_the_product_name_and_stay_above_the_window_that_asked(self):
        # The main window's page asks twice, then opens a session window
        # whose page asks twice; each answer is reported once its dialog has
        # been closed.
        self.panel.set_session_script(PAGE_HELPERS + """
        (async function () {
          await report('asked-3', await outcome(api.invoke('desktop_pick_files', {})));
          await report('asked-4', await outcome(api.invoke('desktop_pick_folder', {})));
        })();
        """)
        self.start_client("""
        (async function () {
          await report('asked-1',
                       await outcome(api.invoke('desktop_save_download', { fileName: 'a.txt', data: [1] })));
          await report('asked-2', await outcome(api.invoke('desktop_download_begin', { suggestedName: 'b.txt' })));
          await api.invoke('open_session', { deviceId: 'dev-dialogs', deviceName: 'Dialogs' });
        })();
        """)
        # (the title of the window that asks, what the cancelled dialog answers)
        cases = [
            (PRODUCT, ok({"saved": False, "path": None})),
            (PRODUCT, ok({"started": False, "handle": None, "path": None})),
            ("Remote \u2013 Dialogs", ok([])),
            ("Remote \u2013 Dialogs", ok(None)),
        ]
        for number, (asker, answer) in enumerate(cases, 1):
            what = "dialog %d of %d" % (number, len(cases))
            windows = self.wait_windows(lambda found: len(self.dialogs(found)) == 1, what)
            (dialog, (title, _, parent)), = self.dialogs(windows).items()
            owners = [w for w, info in windows.items() if info[0] == asker and w not in self.dialogs(windows)]
            self.check(len(owners) == 1, "%s: one window titled %r among %r" % (what, asker, windows))
            self.check(title == PRODUCT, "%s: titled %r" % (what, title))
            self.check(parent == owners[0],
                       "%s: transient for %r, not %r; windows %r" % (what, parent, owners[0], windows))
            self.check("_NET_WM_STATE_MODAL" not in self.x_property(dialog, "_NET_WM_STATE"), what + ": modal")
            self.press(dialog, "Escape")
            self.assertEqual(self.result("asked-%d" % number), answer, what)
            # The page may already have asked for the next dialog.
            self.wait_windows(lambda found: dialog not in found, what + " to close")

    def test_listing_walk_and_mkdir(self):
        os.makedirs(self.at("tree", "beta"))
        os.makedirs(self.at("tree", "Alpha"))
        for name in ("zeta.txt", "Beta.txt", ".env", os.path.join("beta", "inner.txt")):
            with open(self.at("tree", name), "w", encoding="utf-8") as out:
                out.write("x")
        self.start_client("""
        (async function () {
          var r = {};
          r.list = await outcome(api.invoke('desktop_list_directory', { path: DIR + '/tree' }));
          r.walk = await outcome(api.invoke('desktop_walk_paths', { path: DIR + '/tree' }));
          r.mkdir = await outcome(api.invoke('desktop_mkdir_p', { path: DIR + '/made/a/b' }));
          r.mkdir_dotdot = await outcome(api.invoke('desktop_mkdir_p', { path: DIR + '/made/../x' }));
          r.not_dir = await outcome(api.invoke('desktop_list_directory', { path: DIR + '/tree/zeta.txt' }));
          await report('folders', r);
        })();
        """)
        r = self.result("folders")
        self.assertTrue(r["list"]["ok"], r["list"])
        self.assertEqual([e["name"] for e in r["list"]["value"]], ["Alpha", "beta", "Beta.txt", "zeta.txt"])
        self.assertEqual(list(r["list"]["value"][0].keys()), ["name", "path", "isDir", "size", "modifiedTime"])
        self.assertTrue(r["walk"]["ok"], r["walk"])
        self.assertEqual([e["relativePath"] for e in r["walk"]["value"]],
                         ["", "Alpha", "Beta.txt", "beta", "beta/inner.txt", "zeta.txt"])
        self.assertEqual(list(r["walk"]["value"][0].keys()),
                         ["path", "relativePath", "name", "isDir", "size", "modifiedTime"])
        self.assertEqual(r["mkdir"], ok(None))
        self.assertTrue(os.path.isdir(self.at("made", "a", "b")))
        self.assertEqual(r["mkdir_dotdot"], error("Invalid path"))
        self.assertEqual(r["not_dir"], error("Not a directory"))

    def test_large_walk_reaches_the_page_whole(self):
        # Large enough to cross as bytes, with names that need escapes or are
        # beyond ASCII; a name that is not UTF-8 is left out.
        root = self.at("big")
        names = ["plain", "caf\u00e9", "quote \"q\"", "back\\slash", "tab\there", "\U0001F600", "\u4e2d\u6587"]
        expected = [""]
        for f in range(30):
            folder = "folder %02d %s" % (f, names[f % len(names)])
            os.makedirs(os.path.join(root, folder))
            entries = []
            for n in range(30):
                name = "%s %02d" % (names[n % len(names)], n)
                with open(os.path.join(root, folder, name), "w", encoding="utf-8") as out:
                    out.write("x" * n)
                entries.append(name)
            with open(os.path.join(root.encode(), folder.encode(), b"bad \xff"), "w") as out:
                out.write("skipped")
            expected.append(folder)
            expected += [folder + "/" + name for name in sorted(entries, key=lambda t: t.encode())]
        self.start_client("""
        (async function () {
          var walk = await outcome(api.invoke('desktop_walk_paths', { path: DIR + '/big' }));
          await report('big-walk', walk);
        })();
        """)
        walk = self.result("big-walk")
        self.assertTrue(walk["ok"], walk)
        self.assertEqual([e["relativePath"] for e in walk["value"]], expected)
        for entry in walk["value"][1:]:
            path = os.path.join(root, entry["relativePath"])
            self.assertEqual(entry["path"], path)
            self.assertEqual(entry["name"], os.path.basename(path))
            self.assertEqual(entry["isDir"], os.path.isdir(path))
            self.assertEqual(entry["size"], 0 if entry["isDir"] else os.path.getsize(path))
            self.assertEqual(entry["modifiedTime"], int(os.stat(path).st_mtime))
        self.assertGreater(len(json.dumps(walk["value"], ensure_ascii=False).encode()), 64 * 1024)

    def test_walk_lists_a_tree_past_the_path_limit(self):
        # 24 folders of 200-byte names below each other: their paths pass
        # the system's limit of 4,096 bytes, yet the tree can be listed.
        name = "d" * 200
        levels = 24
        folder = os.open(self.folder, os.O_RDONLY | os.O_DIRECTORY)
        os.mkdir("deep", dir_fd=folder)
        for level in range(levels + 1):
            inner = os.open("deep" if level == 0 else name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder)
            os.close(folder)
            folder = inner
            if level < levels:
                os.mkdir(name, dir_fd=folder)
        last = os.open("bottom.txt", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=folder)
        os.write(last, b"bottom")
        os.close(last)
        os.close(folder)
        self.start_client("""
        (async function () {
          var walk = await outcome(api.invoke('desktop_walk_paths', { path: DIR + '/deep' }));
          await report('deep-walk', walk);
        })();
        """)
        walk = self.result("deep-walk")
        self.assertTrue(walk["ok"], walk)
        expected = [""] + ["/".join([name] * n) for n in range(1, levels + 1)]
        expected.append(expected[-1] + "/bottom.txt")
        self.assertEqual([e["relativePath"] for e in walk["value"]], expected)
        bottom = walk["value"][-1]
        self.assertEqual(bottom["path"], self.at("deep") + "/" + expected[-1])
        self.assertGreater(len(bottom["path"]), 4096)
        self.assertEqual((bottom["name"], bottom["isDir"], bottom["size"]), ("bottom.txt", False, 6))

    def test_piecewise_download(self):
        with open(self.at("resume.bin"), "wb") as out:
            out.write(b"0123456789")
        self.start_client("""
        (async function () {
          var r = {};
          var begun = await outcome(api.invoke('desktop_download_begin',
              { absolutePath: DIR + '/out/file.bin', suggestedName: 'ignored.txt' }));
          r.begun = begun;
          r.keys = begun.ok ? Object.keys(begun.value) : null;
          var handle = begun.ok ? begun.value.handle : '';
          r.w1 = await outcome(api.invoke('desktop_download_write', { handle: handle, dataBase64: btoa('hello ') }));
          r.w2 = await outcome(api.invoke('desktop_download_write', { handle: handle, dataBase64: ' ' + btoa('world') + '\\n' }));
          r.bad = await outcome(api.invoke('desktop_download_write', { handle: handle, dataBase64: 'aGk' }));
          r.finish = await outcome(api.invoke('desktop_download_finish', { handle: handle }));
          r.again = await outcome(api.invoke('desktop_download_finish', { handle: handle }));
          var resumed = await outcome(api.invoke('desktop_download_begin',
              { absolutePath: DIR + '/resume.bin', appendOffset: 4 }));
          r.resumed = resumed.ok;
          await api.invoke('desktop_download_write', { handle: resumed.value.handle, dataBase64: btoa('XY') });
          await api.invoke('desktop_download_finish', { handle: resumed.value.handle });
          var aborted = await outcome(api.invoke('desktop_download_begin', { defaultDir: DIR + '/dl', suggestedName: '../x/a.txt' }));
          r.aborted_path = aborted.ok ? aborted.value.path : aborted;
          r.abort = await outcome(api.invoke('desktop_download_abort', { handle: aborted.value.handle }));
          r.dir_is_file = await outcome(api.invoke('desktop_download_begin', { defaultDir: DIR + '/resume.bin' }));
          await report('downloads', r);
        })();
        """)
        r = self.result("downloads")
        target = self.at("out", "file.bin")
        self.assertTrue(r["begun"]["ok"], r["begun"])
        self.assertEqual(r["keys"], ["started", "handle", "path"])
        self.assertEqual(r["begun"]["value"]["path"], target)
        self.assertEqual((r["w1"], r["w2"]), (ok(None), ok(None)))
        self.assertEqual(r["bad"], error("base64 decode: Invalid padding"))
        self.assertEqual(r["finish"], ok({"saved": True, "path": target}))
        self.assertEqual(r["again"], error("Unknown download handle"))
        with open(target, "rb") as data:
            self.assertEqual(data.read(), b"hello world")
        self.assertTrue(r["resumed"])
        with open(self.at("resume.bin"), "rb") as data:
            self.assertEqual(data.read(), b"0123XY")
        self.assertEqual(r["aborted_path"], self.at("dl", "a.txt"))
        self.assertEqual(r["abort"], ok(None))
        self.assertFalse(os.path.exists(self.at("dl", "a.txt")))
        self.assertEqual(r["dir_is_file"], error("default_dir is not a directory"))

    def test_bulk_bytes_reach_the_page_and_the_disk_unchanged(self):
        # Whole chunks read at once, more of them than the client keeps
        # memfds for, then written back in order, as pages move files.
        data = bytes((i * 7 + i // 4099) % 256 for i in range(3 * 1048576 + 5))
        with open(self.at("big.bin"), "wb") as out:
            out.write(data)
        self.start_client("""
        (async function () {
          var r = {};
          var MIB = 1048576;
          var file = await api.invoke('desktop_open_file', { path: DIR + '/big.bin' });
          var reads = [];
          for (var round = 0; round < 2; round++) {
            for (var off = 0; off < file.size; off += MIB) {
              reads.push(outcome(api.invoke('desktop_read_file_chunk', { handle: file.handle, offset: off, length: MIB })));
            }
          }
          r.chunks = await Promise.all(reads);
          var begun = await api.invoke('desktop_download_begin', { absolutePath: DIR + '/copy.bin' });
          r.writes = [];
          for (var i = 0; i < 4; i++) {
            r.writes.push(await outcome(api.invoke('desktop_download_write',
                { handle: begun.handle, dataBase64: r.chunks[i].value })));
          }
          r.finish = await outcome(api.invoke('desktop_download_finish', { handle: begun.handle }));
          r.no_handle = await outcome(api.invoke('desktop_download_write', { dataBase64: 'aGk=' }));
          r.number = await outcome(api.invoke('desktop_download_write', { handle: begun.handle, dataBase64: 5 }));
          await report('bulk', r);
        })();
        """)
        r = self.result("bulk")
        chunks = [base64.b64encode(data[off:off + 1048576]).decode() for off in range(0, len(data), 1048576)]
        self.assertEqual(len(r["chunks"]), 8)
        for i, answer in enumerate(r["chunks"]):
            self.assertEqual(answer, ok(chunks[i % 4]), "chunk %d" % i)
        self.assertEqual(r["writes"], [ok(None)] * 4)
        self.assertTrue(r["finish"]["ok"], r["finish"])
        with open(self.at("copy.bin"), "rb") as copy:
            self.check(copy.read() == data, "the written copy differs from the file")
        self.assertEqual(r["no_handle"], error("invalid args `handle` for command `desktop_download_write`: "
                                               "command desktop_download_write missing required key handle"))
        self.assertFalse(r["number"]["ok"])
        self.assertIn("dataBase64", r["number"]["error"])

    def test_write_data_over_the_limit_is_refused(self):
        # 64 MiB and one byte: refused with its reason, and nothing reaches
        # the file; the next write of a piece works.
        self.start_client("""
        (async function () {
          var r = {};
          var begun = await api.invoke('desktop_download_begin', { absolutePath: DIR + '/limited.bin' });
          var big = new Uint8Array(64 * 1048576 + 1);
          var text = big.toBase64 ? big.toBase64() : btoa(String.fromCharCode.apply(null, big.subarray(0, 3)));
          r.big = await outcome(api.invoke('desktop_download_write', { handle: begun.handle, dataBase64: text }));
          r.small = await outcome(api.invoke('desktop_download_write', { handle: begun.handle, dataBase64: 'aGk=' }));
          r.finish = await outcome(api.invoke('desktop_download_finish', { handle: begun.handle }));
          await report('limit', r);
        })();
        """)
        r = self.result("limit")
        self.assertEqual(r["big"], error("invalid args: the write's data is larger than the limit of 67108864 bytes"))
        self.assertEqual(r["small"], ok(None))
        self.assertTrue(r["finish"]["ok"], r["finish"])
        with open(self.at("limited.bin"), "rb") as written:
            self.assertEqual(written.read(), b"hi")

    def answer_blocks(self, pid):
        """The shared-memory blocks of bytes answers the client maps."""
        blocks = set()
        with open("/proc/%d/maps" % pid) as maps:
            for line in maps:
                if "memfd:mirovane-bytes" in line:
                    blocks.add(line.split()[4])
        return blocks

    def test_two_windows_with_reads_in_flight_and_the_close_frees_the_shared_memory(self):
        # Each window keeps eight reads in flight at once, twice; a window's
        # shared memory is gone once it has closed.
        data = bytes((i * 13 + i // 8191) % 256 for i in range(8 * 262144))
        with open(self.at("quarter.bin"), "wb") as out:
            out.write(data)
        reads = """
        async function eightInFlight(name) {
          var CHUNK = 262144;
          var file = await api.invoke('desktop_open_file', { path: DIR + '/quarter.bin' });
          var answers = [];
          for (var round = 0; round < 2; round++) {
            var reads = [];
            for (var i = 0; i < 8; i++) {
              reads.push(outcome(api.invoke('desktop_read_file_chunk',
                  { handle: file.handle, offset: i * CHUNK, length: CHUNK })));
            }
            answers = answers.concat(await Promise.all(reads));
          }
          await report(name, answers);
        }
        """
        self.panel.set_session_script(PAGE_HELPERS + "var DIR = %s;\n" % json.dumps(self.folder) + reads + """
        (async function () {
          await eightInFlight('session_reads');
          for (var i = 0; i < 600; i++) {
            var hits = await (await fetch('/test/hits?path=' + encodeURIComponent('/test/close-now'))).json();
            if (hits.hits >= 1) break;
            await sleep(100);
          }
          api.invoke('close_current_window');
        })();
        """)
        self.start_client(reads + """
        (async function () {
          await api.invoke('open_session', { deviceId: 'dev-reads' });
          await eightInFlight('main_reads');
        })();
        """)
        chunks = [base64.b64encode(data[off:off + 262144]).decode() for off in range(0, len(data), 262144)]
        for name in ("main_reads", "session_reads"):
            answers = self.result(name)
            self.assertEqual(len(answers), 16)
            for i, answer in enumerate(answers):
                self.assertEqual(answer, ok(chunks[i % 8]), "%s, read %d" % (name, i))
        pid = self.client_pid()
        both = self.answer_blocks(pid)
        self.check(len(both) >= 2, "the client maps %d answer blocks for two windows" % len(both))
        # The session page closes its window once this address was asked for.
        try:
            opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
            opener.open(self.panel.url() + "/test/close-now", timeout=e2e_case.WAIT).close()
        except urllib.error.HTTPError:
            pass
        deadline = time.monotonic() + e2e_case.WAIT
        left = both
        while time.monotonic() < deadline:
            left = self.answer_blocks(pid)
            if len(left) < len(both):
                break
            time.sleep(0.2)
        self.check(0 < len(left) < len(both),
                   "answer blocks after the session closed: %d of %d" % (len(left), len(both)))


if __name__ == "__main__":
    sys.exit(e2e_case.main())
