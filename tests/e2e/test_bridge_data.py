#!/usr/bin/env python3
"""End-to-end tests of the bytes of a page's writes and reads crossing the
bridge: Base64 text that is not valid reaches the command as the page wrote
it and is refused in the command's own words, never changed into other data;
reads give the bytes' Base64 text; many pieces in flight at once cross
right, the shared memory a large write took is given back after it, and
what a document held is given back when it goes; pieces in flight past the
blocks either side keeps wait for one rather than making blocks of their
own.
Most run twice: with the engine's own
Base64 methods, and with the client told to do without them
(MIROVANE_TEST_BRIDGE_OLD_ENGINE=1), as on an engine that lacks them.

    tests/e2e/test_bridge_data.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed).
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS, error, ok  # noqa: E402


# dataBase64 texts (JavaScript source) of one write each, the answer and
# what the file then holds. A lone surrogate is read as U+FFFD, which no
# Base64 decoder takes.
WRITES = [
    ("'QUJD'", ok(None), b"ABC"),
    ("'QUJD\\ud800'", error("base64 decode: Invalid symbol 239, offset 4."), b""),
    ("'\\udc00QUJD'", error("base64 decode: Invalid symbol 239, offset 0."), b""),
    ("'QU\\udbffJD'", error("base64 decode: Invalid symbol 239, offset 2."), b""),
    ("'QUJD\\ud83d\\ude00'", error("base64 decode: Invalid symbol 240, offset 4."), b""),
]


# dataBase64 texts (JavaScript source) of one write each, and the answer;
# the file then holds the decoded bytes, or nothing.
DECODES = [
    ("''", ok(None), b""),
    ("btoa('h')", ok(None), b"h"),
    ("btoa('hi')", ok(None), b"hi"),
    ("btoa('hi!')", ok(None), b"hi!"),
    ("' ' + btoa('world') + '\\n'", ok(None), b"world"),
    ("'\\u00a0aGk=\\u3000'", ok(None), b"hi"),
    ("'aGk'", error("base64 decode: Invalid padding"), b""),
    ("'aGk=='", error("base64 decode: Invalid symbol 61, offset 3."), b""),
    ("'aGl='", error("base64 decode: Invalid last symbol 108, offset 2."), b""),
    ("'aGk!'", error("base64 decode: Invalid symbol 33, offset 3."), b""),
    ("'aGVsb'", error("base64 decode: Invalid input length: 5"), b""),
    ("'aGVsbG8'", error("base64 decode: Invalid padding"), b""),
    ("'aG k='", error("base64 decode: Invalid symbol 32, offset 2."), b""),
    ("'aGk=aGk='", error("base64 decode: Invalid symbol 61, offset 3."), b""),
    ("'aGVs bG8='", error("base64 decode: Invalid symbol 32, offset 4."), b""),
    ("'aGVsbG8-'", error("base64 decode: Invalid symbol 45, offset 7."), b""),
    ("'aGVs\\tbG8='", error("base64 decode: Invalid symbol 9, offset 4."), b""),
]

OLD_ENGINE = {"MIROVANE_TEST_BRIDGE_OLD_ENGINE": "1"}

# writeEach(texts, prefix): writes each dataBase64 text to its own file
# DIR/<prefix><index>; the answers to the writes.
WRITE_EACH = r"""
async function writeEach(texts, prefix) {
  var answers = [];
  for (var i = 0; i < texts.length; i++) {
    var begun = await api.invoke('desktop_download_begin', { absolutePath: DIR + '/' + prefix + i });
    answers.push(await outcome(api.invoke('desktop_download_write', { handle: begun.handle, dataBase64: texts[i] })));
    await api.invoke('desktop_download_finish', { handle: begun.handle });
  }
  return answers;
}
"""


def shared_block_kib(pid):
    """The size (KiB) of the bridge's shared-memory blocks pid maps (none
    once it has ended)."""
    total = 0
    mapped = False
    try:
        smaps = open("/proc/%d/smaps" % pid)
    except FileNotFoundError:
        return 0
    with smaps:
        for line in smaps:
            fields = line.split()
            if re.match(r"[0-9a-f]+-[0-9a-f]+ ", line):
                mapped = len(fields) >= 6 and fields[5].startswith("/memfd:mirovane-")
            elif mapped and fields[0] == "Size:":
                total += int(fields[1])
    return total


def bridge_blocks(pid):
    """The bridge's bytes blocks pid maps now, by their inode."""
    blocks = set()
    try:
        with open("/proc/%d/maps" % pid) as maps:
            for line in maps:
                fields = line.split()
                if len(fields) >= 6 and fields[5].startswith("/memfd:mirovane-bytes"):
                    blocks.add(fields[4])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return blocks


class BlocksSeen:
    """Every bridge block each of processes maps while it runs, sampled as
    often as the machine lets it, from start() to stop()."""

    def __init__(self, processes):
        self.seen = {pid: set() for pid in processes}
        self.ended = threading.Event()
        self.thread = threading.Thread(target=self.sample, daemon=True)

    def sample(self):
        while not self.ended.is_set():
            for pid, blocks in self.seen.items():
                blocks |= bridge_blocks(pid)
            time.sleep(0.002)

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.ended.set()
        self.thread.join()
        return {pid: len(blocks) for pid, blocks in self.seen.items()}


# waitFor(path): waits until the test has asked the fake panel for path.
# inFlight(count, call): the outcomes of call(0) .. call(count - 1), with up
# to DEPTH of them on their way at once. copyInFlight(size): DIR/source.bin
# read in CHUNK pieces and written to DIR/copy.bin so, with whether each
# read and the finish went well and the writes' outcomes.
IN_FLIGHT = r"""
async function waitFor(path) {
  for (;;) {
    var hits = await (await fetch('/test/hits?path=' + encodeURIComponent(path))).json();
    if (hits.hits >= 1) return;
    await sleep(50);
  }
}
async function inFlight(count, call) {
  var answers = new Array(count), running = [];
  for (var i = 0; i < count; i++) {
    if (running.length >= DEPTH) await running.shift();
    running.push((function (n) { return outcome(call(n)).then(function (a) { answers[n] = a; }); })(i));
  }
  await Promise.all(running);
  return answers;
}
async function copyInFlight(size) {
  var file = await api.invoke('desktop_open_file', { path: DIR + '/source.bin' });
  var pieces = Math.ceil(size / CHUNK);
  var reads = await inFlight(pieces, function (n) {
    return api.invoke('desktop_read_file_chunk', { handle: file.handle, offset: n * CHUNK, length: CHUNK });
  });
  var copy = await api.invoke('desktop_download_begin', { absolutePath: DIR + '/copy.bin' });
  var writes = await inFlight(pieces, function (n) {
    return api.invoke('desktop_download_write', { handle: copy.handle, dataBase64: reads[n].value });
  });
  var finish = await outcome(api.invoke('desktop_download_finish', { handle: copy.handle }));
  return { reads: reads.map(function (r) { return r.ok; }), writes: writes, finish: finish.ok };
}
"""

# The blocks of bytes either process keeps for one document: as many for
# answers as for writes (kBridgeSlots each).
KEPT_BLOCKS = 2 * 32


def texts(cases):
    """The dataBase64 texts of cases as a JavaScript list."""
    return "[%s]" % ", ".join(text for text, _, _ in cases)


class BridgeDataTest(e2e_case.ClientCase):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="mv-e2e-data-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def start_client(self, script, env=None):
        self.panel.set_dashboard_script(PAGE_HELPERS + "var DIR = %s;\n" % json.dumps(self.folder) + WRITE_EACH +
                                        IN_FLIGHT + script)
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url(), env=env).start()

    def check_writes(self, cases, prefix):
        """The answers to writeEach(texts(cases), prefix) and the files."""
        answers = self.result("writes")
        for i, (text, expected, written) in enumerate(cases):
            self.assertEqual(answers[i], expected, text)
            with open(os.path.join(self.folder, "%s%d" % (prefix, i)), "rb") as saved:
                self.assertEqual(saved.read(), written, text)

    def check_lone_surrogates(self, env=None):
        self.start_client("""
        (async function () {
          await report('writes', await writeEach(%s, 'write-'));
          await report('name', await outcome(api.invoke('get_config\\ud800')));
        })();
        """ % texts(WRITES), env)
        self.check_writes(WRITES, "write-")
        # A command name is no more changed than data.
        self.assertEqual(self.result("name"), error("Command get_config\ufffd not allowed by ACL"))

    def test_lone_surrogates_are_refused_and_write_nothing(self):
        self.check_lone_surrogates()

    def test_lone_surrogates_are_refused_and_write_nothing_on_an_old_engine(self):
        self.check_lone_surrogates(OLD_ENGINE)

    def check_writes_and_reads(self, env=None):
        data = bytes((i * 13 + i // 251) % 256 for i in range(2 * 1048576 + 3))
        with open(os.path.join(self.folder, "source.bin"), "wb") as out:
            out.write(data)
        # (offset, length) of the reads of source.bin.
        reads = [(0, 0), (0, 1), (1, 2), (5, 3), (7, 4), (100, 1000), (0, 1048576), (1048576, 1048576),
                 (2 * 1048576, 1048576), (len(data), 10)]
        self.start_client("""
        (async function () {
          await report('writes', await writeEach(%s, 'decode-'));
          var file = await api.invoke('desktop_open_file', { path: DIR + '/source.bin' });
          var reads = %s;
          var chunks = [];
          for (var r = 0; r < reads.length; r++) {
            chunks.push(await outcome(api.invoke('desktop_read_file_chunk',
                { handle: file.handle, offset: reads[r][0], length: reads[r][1] })));
          }
          await report('reads', chunks);
          // The chunks written back in order make the file again.
          var copy = await api.invoke('desktop_download_begin', { absolutePath: DIR + '/copy.bin' });
          var back = [];
          for (var c = 6; c < 9; c++) {
            back.push(await outcome(api.invoke('desktop_download_write', { handle: copy.handle, dataBase64: chunks[c].value })));
          }
          back.push(await outcome(api.invoke('desktop_download_finish', { handle: copy.handle })));
          await report('copy', back);
        })();
        """ % (texts(DECODES), json.dumps(reads)), env)
        self.check_writes(DECODES, "decode-")
        chunks = self.result("reads")
        for (offset, length), answer in zip(reads, chunks):
            expected = base64.b64encode(data[offset:offset + length]).decode()
            self.check(answer == ok(expected), "read of %d bytes at %d: %.200r" % (length, offset, answer))
        copy = self.result("copy")
        self.assertEqual(copy[:3], [ok(None)] * 3)
        self.assertTrue(copy[3]["ok"], copy[3])
        with open(os.path.join(self.folder, "copy.bin"), "rb") as saved:
            self.check(saved.read() == data, "the copy differs from the file")

    def test_writes_and_reads_cross_as_their_bytes(self):
        self.check_writes_and_reads()

    def test_writes_and_reads_cross_as_their_bytes_on_an_old_engine(self):
        self.check_writes_and_reads(OLD_ENGINE)

    def check_pieces_of_many_sizes(self, env=None):
        data = bytes((i * 7 + i // 253) % 256 for i in range(3 * 1048576 + 11))
        with open(os.path.join(self.folder, "source.bin"), "wb") as out:
            out.write(data)
        # More sizes than the shared blocks either side keeps, so that blocks
        # are replaced as well as reused.
        sizes = [1, 3, 4096, 65536, 65537, 100000, 7, 1048576, 12, 5000, 65535, 333] + [
            200 + 37 * k for k in range(24)]
        burst = [(k * 70001, 65536 + k) for k in range(40)]
        self.start_client("""
        (async function () {
          var sizes = %s, burst = %s, total = %d;
          var file = await api.invoke('desktop_open_file', { path: DIR + '/source.bin' });
          var read = function (offset, length) {
            return api.invoke('desktop_read_file_chunk', { handle: file.handle, offset: offset, length: length });
          };
          // One call at a time, each piece read and written on.
          var copy = await api.invoke('desktop_download_begin', { absolutePath: DIR + '/one-by-one.bin' });
          for (var offset = 0, i = 0; offset < total; i++) {
            var length = Math.min(sizes[i %% sizes.length], total - offset);
            await api.invoke('desktop_download_write', { handle: copy.handle, dataBase64: await read(offset, length) });
            offset += length;
          }
          await api.invoke('desktop_download_finish', { handle: copy.handle });
          // Many calls on their way at once: more than the blocks kept.
          var pieces = await Promise.all(burst.map(function (b) { return read(b[0], b[1]); }));
          var together = await api.invoke('desktop_download_begin', { absolutePath: DIR + '/together.bin' });
          var written = await Promise.all(pieces.map(function (piece) {
            return outcome(api.invoke('desktop_download_write', { handle: together.handle, dataBase64: piece }));
          }));
          await api.invoke('desktop_download_finish', { handle: together.handle });
          await report('together', written);
        })();
        """ % (json.dumps(sizes), json.dumps(burst), len(data)), env)
        self.assertEqual(self.result("together"), [ok(None)] * len(burst))
        with open(os.path.join(self.folder, "one-by-one.bin"), "rb") as saved:
            self.check(saved.read() == data, "the copy made one piece at a time differs from the file")
        with open(os.path.join(self.folder, "together.bin"), "rb") as saved:
            expected = b"".join(data[offset:offset + length] for offset, length in burst)
            self.check(saved.read() == expected, "the pieces written together are not the pieces read, in order")

    def test_pieces_of_many_sizes_and_calls_on_their_way_together(self):
        self.check_pieces_of_many_sizes()

    def test_pieces_of_many_sizes_and_calls_on_their_way_together_on_an_old_engine(self):
        self.check_pieces_of_many_sizes(OLD_ENGINE)

    def check_copied(self, pieces, data):
        """Every piece a page's copyInFlight read and wrote back answered
        well, and the copy holds the file's bytes."""
        count = len(pieces["reads"])
        self.assertEqual(pieces["reads"], [True] * count)
        self.assertEqual(pieces["writes"], [ok(None)] * count)
        self.assertTrue(pieces["finish"])
        with open(os.path.join(self.folder, "copy.bin"), "rb") as saved:
            self.check(saved.read() == data, "the pieces written back are not the file read")

    def client_processes(self):
        """The client's UI process and its web processes."""
        client = os.path.realpath(self.client)
        return [pid for pid in e2e_case.descendants(self.run_.process.pid)
                if e2e_case.program_name(pid).startswith("WebKitWebProces") or
                os.path.realpath("/proc/%d/exe" % pid) == client]

    def hit(self, path):
        """Asks the fake panel for path, which the page waits for."""
        try:
            opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
            opener.open(self.panel.url() + path, timeout=e2e_case.WAIT).close()
        except urllib.error.HTTPError:
            pass

    def shared_memory_settles(self, processes, bound):
        """The bridge's shared memory (KiB) of each process, once every one
        is within bound(pid) or the wait has run out."""
        deadline = time.monotonic() + e2e_case.WAIT
        while True:
            now = {pid: shared_block_kib(pid) for pid in processes}
            if all(now[pid] <= bound(pid) for pid in processes) or time.monotonic() > deadline:
                return now
            time.sleep(0.2)

    def test_many_pieces_in_flight_and_a_large_write_gives_its_memory_back(self):
        # Pieces of the usual size, 16 of them in flight, read then written
        # back; then, once the memory both processes map has been taken, one
        # write of 63 MiB (the largest a write may be is 64 MiB); then the
        # page is loaded again, and the new document holds none of it.
        data = bytes((i * 11 + i // 4093) % 256 for i in range(40 * 1048576 + 5))
        with open(os.path.join(self.folder, "source.bin"), "wb") as out:
            out.write(data)
        self.start_client("""
        var DEPTH = 16, CHUNK = 1048576;
        if (performance.getEntriesByType('navigation')[0].type === 'reload') {
          report('reloaded', true);
        } else (async function () {
          await report('ready', true);
          await waitFor('/test/writes-now');
          await report('pieces', await copyInFlight(%d));
          await waitFor('/test/large-now');
          // 21 blocks of 3 MiB: 3 MiB is a whole number of Base64 groups.
          var block = '';
          for (var b = 0; b < 3 * CHUNK; b++) block += String.fromCharCode((b * 5 + (b >> 12)) & 255);
          var text = btoa(block).repeat(21);
          var large = await api.invoke('desktop_download_begin', { absolutePath: DIR + '/large.bin' });
          var written = await outcome(api.invoke('desktop_download_write', { handle: large.handle, dataBase64: text }));
          var done = await outcome(api.invoke('desktop_download_finish', { handle: large.handle }));
          await report('large', { write: written, finish: done.ok });
          await waitFor('/test/reload-now');
          location.reload();
        })();
        """ % len(data))
        # What the client's processes map before any bytes have crossed.
        self.assertTrue(self.result("ready"))
        processes = self.client_processes()
        at_start = {pid: shared_block_kib(pid) for pid in processes}
        self.hit("/test/writes-now")
        pieces = self.result("pieces")
        self.check_copied(pieces, data)

        processes = self.client_processes()
        before = {pid: shared_block_kib(pid) for pid in processes}
        self.check(len([kib for kib in before.values() if kib > 0]) >= 2,
                   "the bridge's shared memory (KiB) of the client's processes: %r" % before)
        self.hit("/test/large-now")
        large = self.result("large")
        self.assertEqual(large, {"write": ok(None), "finish": True})
        block = bytes((b * 5 + (b >> 12)) & 255 for b in range(3 * 1048576))
        with open(os.path.join(self.folder, "large.bin"), "rb") as saved:
            self.check(saved.read() == block * 21, "the large write's file differs from its bytes")
        # What is mapped once the large write has ended: the blocks kept
        # before it, give or take a piece's block.
        after = self.shared_memory_settles(before, lambda pid: before[pid] + 2048)
        self.check(all(after[pid] <= before[pid] + 2048 for pid in before),
                   "the bridge's shared memory (KiB) before the large write %r and after it %r" % (before, after))
        # The page loaded again: what the earlier document held is given
        # back in both processes, down to what they mapped at the start.
        self.hit("/test/reload-now")
        self.assertTrue(self.result("reloaded"))
        reloaded = self.shared_memory_settles(at_start, lambda pid: at_start[pid])
        self.check(all(reloaded[pid] <= at_start[pid] for pid in at_start),
                   "the bridge's shared memory (KiB) at the start %r, with the pieces %r and after a reload %r"
                   % (at_start, before, reloaded))

    def test_sixty_four_pieces_in_flight_keep_memory_bounded_and_give_it_back(self):
        # A file read and written back with 64 pieces in flight, twice the
        # blocks either process keeps per direction: the pieces past them
        # wait for a kept block. Where no kept block has come free for a
        # while (work stuck on a file system, or a starved machine) a piece
        # takes a block of its own, so what a process maps is bounded by
        # the kept blocks and the pieces in flight; that the depth costs no
        # speed in normal flow is the bridge benchmark's to show. The copy
        # is the file's bytes, and a reload gives back what the document
        # held.
        chunk = 256 * 1024
        data = os.urandom(128 * chunk)
        with open(os.path.join(self.folder, "source.bin"), "wb") as out:
            out.write(data)
        self.start_client("""
        var DEPTH = 64, CHUNK = %d;
        if (performance.getEntriesByType('navigation')[0].type === 'reload') {
          report('reloaded', true);
        } else (async function () {
          await report('ready', true);
          await waitFor('/test/pieces-now');
          await report('pieces', await copyInFlight(%d));
          await waitFor('/test/reload-now');
          location.reload();
        })();
        """ % (chunk, len(data)))
        self.assertTrue(self.result("ready"))
        processes = self.client_processes()
        at_start = {pid: shared_block_kib(pid) for pid in processes}
        seen = BlocksSeen(processes).start()
        self.hit("/test/pieces-now")
        pieces = self.result("pieces")
        blocks = seen.stop()
        self.check_copied(pieces, data)
        bound = KEPT_BLOCKS + 64
        self.check(all(count <= bound for count in blocks.values()),
                   "bridge blocks mapped by each of the client's processes over the pieces: %r (at most %d kept "
                   "and 64 in flight)" % (blocks, KEPT_BLOCKS))
        self.hit("/test/reload-now")
        self.assertTrue(self.result("reloaded"))
        reloaded = self.shared_memory_settles(at_start, lambda pid: at_start[pid])
        self.check(all(reloaded[pid] <= at_start[pid] for pid in at_start),
                   "the bridge's shared memory (KiB) at the start %r and after a reload %r" % (at_start, reloaded))

    def full_disk(self):
        """A folder on a file system of 1 MiB (a tmpfs mounted here),
        unmounted after the test."""
        folder = os.path.join(self.folder, "full")
        os.mkdir(folder)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", folder], check=True)
        # Lazily: the client may still hold a file open there.
        self.addCleanup(subprocess.run, ["umount", "-l", folder], check=False)
        return folder

    def test_a_full_disk_is_reported_to_the_page_never_as_success(self):
        # Pieces of 4 KiB on a disk of 1 MiB: the 257th finds no room. The
        # page is told at a later piece or at the finish (a small piece is
        # answered as it joins its download's queue), never with a saved
        # file: from the failure on every write and the finish fail in the
        # system's words, nothing more reaches the file, and an abort still
        # deletes it. First with each piece awaited, then with all of them
        # on their way together.
        full = self.full_disk()
        pieces = 400
        self.start_client("""
        var FULL = %s, PIECES = %d;
        function piece(i) {
          var text = '';
          for (var j = 0; j < 4096; j++) text += String.fromCharCode((i * 31 + j * 7 + (j >> 8)) & 255);
          return btoa(text);
        }
        async function ending(handle) {
          var finish = await outcome(api.invoke('desktop_download_finish', { handle: handle }));
          var again = await outcome(api.invoke('desktop_download_finish', { handle: handle }));
          await report('before-abort', true);
          await waitFor('/test/abort-now');
          var abort = await outcome(api.invoke('desktop_download_abort', { handle: handle }));
          return { finish: finish, again: again, abort: abort };
        }
        (async function () {
          var one = await api.invoke('desktop_download_begin', { absolutePath: FULL + '/awaited.bin' });
          var awaited = [];
          for (var i = 0; i < PIECES; i++) {
            awaited.push(await outcome(api.invoke('desktop_download_write', { handle: one.handle, dataBase64: piece(i) })));
          }
          var end = await ending(one.handle);
          await report('awaited', { writes: awaited, finish: end.finish, again: end.again, abort: end.abort });
          await waitFor('/test/together-now');
          var all = await api.invoke('desktop_download_begin', { absolutePath: FULL + '/together.bin' });
          var texts = [];
          for (var k = 0; k < PIECES; k++) texts.push(piece(k));
          var together = await Promise.all(texts.map(function (text) {
            return outcome(api.invoke('desktop_download_write', { handle: all.handle, dataBase64: text }));
          }));
          end = await ending(all.handle);
          await report('together', { writes: together, finish: end.finish, again: end.again, abort: end.abort });
        })();
        """ % (json.dumps(full), pieces))
        data = b"".join(bytes((i * 31 + j * 7 + (j >> 8)) & 255 for j in range(4096)) for i in range(pieces))
        no_room = error("No space left on device (os error 28)")
        for name, count in (("awaited", 1), ("together", 2)):
            target = os.path.join(full, name + ".bin")
            self.assertTrue(self.result("before-abort", count))
            with open(target, "rb") as written:
                on_disk = written.read()
            self.check(len(on_disk) == 1048576 and on_disk == data[:len(on_disk)],
                       "%s: the file holds %d bytes, %s the first pieces" % (
                           name, len(on_disk), "which are" if on_disk == data[:len(on_disk)] else "which are not"))
            self.hit("/test/abort-now")
            got = self.result(name)
            writes = got["writes"]
            failed = [i for i, answer in enumerate(writes) if answer != ok(None)]
            self.check(all(writes[i] == no_room for i in failed),
                       "%s: the writes that did not answer null: %r" % (
                           name, [(i, writes[i]) for i in failed][:5]))
            if name == "awaited":
                # Once a piece has been refused, none after it is taken.
                self.check(failed == list(range(failed[0], pieces)),
                           "awaited: a piece answered null after a refused one: %r" % failed)
            self.check(got["finish"] == no_room and got["again"] == no_room,
                       "%s: the finish after a failed piece answered %r, then %r" % (name, got["finish"], got["again"]))
            self.check(got["abort"] == ok(None) and not os.path.exists(target),
                       "%s: the abort answered %r and the file is %s" % (
                           name, got["abort"], "still there" if os.path.exists(target) else "gone"))
            if name == "awaited":
                self.hit("/test/together-now")


if __name__ == "__main__":
    sys.exit(e2e_case.main())
