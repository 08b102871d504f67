#!/usr/bin/env python3
"""End-to-end tests of the clipboard file transfer commands: the fake panel's
dashboard calls them through the real bridge of the real client and posts
what it saw back to the fake panel; clipboard_peer, another GTK program on
the client's display, reads and offers the system clipboard as any other
application would.

    tests/e2e/test_clipboard_bridge.py --client build/release/mirovane-desktop \
        --clipboard-peer build/release/tests/desktop_clipboard/clipboard_peer

Runs itself inside a private network namespace (root needed).
"""
import base64
import json
import os
import re
import shutil
import struct
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS, error, ok  # noqa: E402

DESCRIPTOR_SIZE = 592
FD_ATTRIBUTES = 0x4
FD_FILESIZE = 0x40
FILE_ATTRIBUTE_DIRECTORY = 0x10
FILE_ATTRIBUTE_NORMAL = 0x80


def descriptor(name, size=0, is_dir=False):
    """One file descriptor of a remote file list, as a remote side sends it."""
    record = bytearray(DESCRIPTOR_SIZE)
    attributes = FILE_ATTRIBUTE_DIRECTORY if is_dir else FILE_ATTRIBUTE_NORMAL
    struct.pack_into("<I", record, 0, FD_ATTRIBUTES | FD_FILESIZE)
    struct.pack_into("<I", record, 36, attributes)
    struct.pack_into("<II", record, 64, size >> 32, size & 0xFFFFFFFF)
    encoded = name.encode("utf-16-le")
    record[72:72 + len(encoded)] = encoded
    return bytes(record)


def file_list_base64(records):
    return base64.b64encode(struct.pack("<I", len(records)) + b"".join(records)).decode()


def file_uri(path):
    return "file://" + urllib.parse.quote(path)


class ClipboardBridgeTest(e2e_case.ClientCase):
    def setUp(self):
        super().setUp()
        self.folder = os.path.realpath(tempfile.mkdtemp(prefix="mv-e2e-clipboard-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        # The client's temporary folder, where receive folders are made.
        self.client_tmp = self.at("tmp")
        os.makedirs(self.client_tmp)

    def at(self, *parts):
        return os.path.join(self.folder, *parts)

    def write(self, relative, data):
        path = self.at(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def start_client(self, script, constants):
        prologue = "".join("var %s = %s;\n" % (name, json.dumps(value)) for name, value in constants.items())
        self.panel.set_dashboard_script(PAGE_HELPERS + prologue + script)
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url(),
                                             env={"TMPDIR": self.client_tmp}).start()

    def test_local_files_are_offered_to_the_remote_side(self):
        self.write("solo.txt", b"seven b")
        self.write(os.path.join("tree", "one.txt"), b"12345")
        self.write(os.path.join("tree", "two.bin"), b"\x00\x01\x02")
        self.start_client("""
        (async function () {
          var r = {};
          var call = function (name, args) { return outcome(api.invoke(name, args || {})); };
          r.names = await call('desktop_clipboard_format_names');
          r.no_files = await call('desktop_clipboard_format_data');
          r.status = await call('desktop_clipboard_sync_paths', { paths: [' ' + DIR + '/solo.txt', DIR + '/tree', ''] });
          r.status_keys = r.status.ok ? Object.keys(r.status.value) : null;
          r.list = await call('desktop_clipboard_format_data');
          var contents = function (index, flags, low, count) {
            return call('desktop_clipboard_file_contents',
                        { listIndex: index, dwFlags: flags, nPositionLow: low, nPositionHigh: 0, cbRequested: count });
          };
          r.size = await contents(0, 1, 0, 0);
          r.range = await contents(0, 2, 2, 100);
          r.folder = await contents(1, 1, 0, 0);
          r.bad_index = await contents(9, 2, 0, 1);
          r.after_build = await call('desktop_clipboard_sync_paths', { paths: [DIR + '/solo.txt', DIR + '/tree'] });
          r.clear = await call('desktop_clipboard_clear');
          r.cleared = await call('desktop_clipboard_format_data');
          await report('offered', r);
        })();
        """, {"DIR": self.folder})
        r = self.result("offered")
        self.assertEqual(r["names"], ok({"fileDescriptorFormatId": 49334,
                                         "fileDescriptorFormatName": "FileGroupDescriptorW",
                                         "fileContentsFormatId": 49267, "fileContentsFormatName": "FileContents"}))
        self.assertEqual(list(r["names"]["value"].keys()), ["fileDescriptorFormatId", "fileDescriptorFormatName",
                                                            "fileContentsFormatId", "fileContentsFormatName"])
        self.assertEqual(r["no_files"], error("no clipboard files cached"))

        self.assertTrue(r["status"]["ok"], r["status"])
        status = r["status"]["value"]
        self.assertEqual(r["status_keys"], ["hasFiles", "signature", "busy", "tooLarge", "entryCount", "totalBytes"])
        self.assertEqual((status["hasFiles"], status["busy"], status["tooLarge"]), (True, False, False))
        self.assertEqual((status["entryCount"], status["totalBytes"]), (4, 7 + 5 + 3))
        self.assertRegex(status["signature"], "^" + re.escape(self.at("solo.txt") + "|" + self.at("tree") + "|7:")
                         + r"[0-9]+:false\|[0-9]+:[0-9]+:true$")

        self.assertTrue(r["list"]["ok"], r["list"])
        data = base64.b64decode(r["list"]["value"])
        self.assertEqual(struct.unpack_from("<I", data, 0)[0], 4)
        self.assertEqual(len(data), 4 + 4 * DESCRIPTOR_SIZE)
        names = [data[4 + i * DESCRIPTOR_SIZE + 72:4 + (i + 1) * DESCRIPTOR_SIZE].decode("utf-16-le").rstrip("\0")
                 for i in range(4)]
        self.assertEqual(names[:2], ["solo.txt", "tree"])
        self.assertEqual(sorted(names[2:]), ["tree\\one.txt", "tree\\two.bin"])

        self.assertEqual(r["size"], ok(base64.b64encode(struct.pack("<Q", 7)).decode()))
        self.assertEqual(r["range"], ok(base64.b64encode(b"ven b").decode()))
        self.assertEqual(r["folder"], error("cannot read directory contents"))
        self.assertEqual(r["bad_index"], error("invalid file index 9"))
        # The build's counts are what later status answers of the same list report.
        self.assertEqual(r["after_build"], r["status"])
        self.assertEqual(r["clear"], ok(None))
        self.assertEqual(r["cleared"], error("no clipboard files cached"))

    def test_received_files_reach_the_system_clipboard(self):
        offered = [self.write(os.path.join("tree", "one.txt"), b"12345"), self.write("with space.txt", b"abcd")]
        records = [descriptor("docs", is_dir=True), descriptor("docs\\a.txt", size=11),
                   descriptor("/top file.bin", size=3)]
        self.start_client("""
        (async function () {
          var r = {};
          var call = function (name, args) { return outcome(api.invoke(name, args || {})); };
          r.no_session = await call('desktop_clipboard_receive_commit');
          r.begin = await call('desktop_clipboard_receive_begin', { formatDataBase64: LIST });
          r.w1 = await call('desktop_clipboard_receive_write', { listIndex: 1, offset: 6, dataBase64: btoa('world') });
          r.w2 = await call('desktop_clipboard_receive_write', { listIndex: 1, offset: 0, dataBase64: btoa('hello ') });
          r.w3 = await call('desktop_clipboard_receive_write', { listIndex: 2, offset: 0, dataBase64: btoa('xyz') });
          r.past_end = await call('desktop_clipboard_receive_write', { listIndex: 2, offset: 1, dataBase64: btoa('xyz') });
          r.to_folder = await call('desktop_clipboard_receive_write', { listIndex: 0, offset: 0, dataBase64: '' });
          r.commit = await call('desktop_clipboard_receive_commit');
          r.unsafe = await call('desktop_clipboard_receive_begin', { formatDataBase64: UNSAFE_LIST });
          r.after_unsafe = await call('desktop_clipboard_receive_write', { listIndex: 0, offset: 0, dataBase64: '' });
          r.repeated = await call('desktop_clipboard_receive_begin', { formatDataBase64: REPEATED_LIST });
          await report('received', r);

          // Once the test's peer offers its own file list, sync picks it up.
          while (!(await fetch('/test/offered')).ok) await sleep(100);
          var status = null;
          for (var i = 0; i < 600; ++i) {
            status = await call('desktop_clipboard_sync');
            if (status.ok && !status.value.busy && status.value.signature.indexOf(OFFERED_PREFIX) === 0) break;
            await sleep(100);
          }
          await report('synced', status);
        })();
        """, {"LIST": file_list_base64(records),
              "UNSAFE_LIST": file_list_base64([descriptor("..\\x", size=1)]),
              "REPEATED_LIST": file_list_base64([descriptor("x.txt", size=1), descriptor("/x.txt", size=2)]),
              "OFFERED_PREFIX": "|".join(offered) + "|"})
        r = self.result("received")
        self.assertEqual(r["no_session"], error("no active clipboard receive session"))
        self.assertEqual(r["begin"], ok({"files": [
            {"index": 0, "relativePath": "docs", "size": 0, "isDir": True},
            {"index": 1, "relativePath": "docs\\a.txt", "size": 11, "isDir": False},
            {"index": 2, "relativePath": "top file.bin", "size": 3, "isDir": False},
        ]}))
        self.assertEqual((r["w1"], r["w2"], r["w3"]), (ok(None), ok(None), ok(None)))
        self.assertEqual(r["to_folder"], error("cannot write directory contents"))
        self.assertEqual(r["past_end"], error("write past declared size: offset 1 length 3 size 3"))

        self.assertTrue(r["commit"]["ok"], r["commit"])
        commit = r["commit"]["value"]
        # The failed begins left no folder behind (the X server's run keeps its own files there too).
        received = [name for name in os.listdir(self.client_tmp) if name.startswith("halvorsync-cliprdr-")]
        self.assertEqual(len(received), 1, received)
        self.assertRegex(received[0], r"^halvorsync-cliprdr-[0-9]+$")
        folder = os.path.join(self.client_tmp, received[0])
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        roots = [os.path.join(folder, "docs"), os.path.join(folder, "top file.bin")]
        self.assertEqual(list(commit.keys()),
                         ["hasFiles", "signature", "busy", "paths", "tooLarge", "entryCount", "totalBytes"])
        self.assertEqual(commit["paths"], roots)
        self.assertTrue(commit["signature"].startswith("|".join(roots) + "|"), commit["signature"])
        self.assertEqual((commit["hasFiles"], commit["busy"], commit["tooLarge"], commit["entryCount"],
                          commit["totalBytes"]), (True, False, False, 0, 0))
        self.assertEqual(r["unsafe"], error("unsafe relative path: ..\\x"))
        self.assertEqual(r["after_unsafe"], error("no active clipboard receive session"))
        self.assertEqual(r["repeated"], error("duplicate relative path: \\x.txt"))

        # Another program pastes what the commit placed on the clipboard.
        self.assertEqual(self.read_as_peer("text/uri-list"), "".join(file_uri(p) + "\r\n" for p in roots))
        self.assertEqual(self.read_as_peer("x-special/gnome-copied-files"),
                         "copy\n" + "\n".join(file_uri(p) for p in roots))
        with open(os.path.join(roots[0], "a.txt"), "rb") as data:
            self.assertEqual(data.read(), b"hello world")
        with open(roots[1], "rb") as data:
            self.assertEqual(data.read(), b"xyz")

        self.offer_as_peer("x-special/gnome-copied-files", "copy\n" + "\n".join(file_uri(p) for p in offered))
        self.panel.add_page("/test/offered", "offered")
        synced = self.result("synced")
        self.check(synced["ok"] and synced["value"]["signature"].startswith("|".join(offered) + "|"),
                   "desktop_clipboard_sync did not pick up the peer's files: %r" % synced)
        self.assertEqual(synced, ok({"hasFiles": True, "signature": synced["value"]["signature"], "busy": False,
                                     "tooLarge": False, "entryCount": 2, "totalBytes": 5 + 4}))


if __name__ == "__main__":
    sys.exit(e2e_case.main(e2e_case.add_clipboard_peer_option, programs=("client", "clipboard_peer"),
                           use=e2e_case.use_clipboard_peer))
