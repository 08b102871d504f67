#!/usr/bin/env python3
"""End-to-end test: a file system that is slow or never answers, a call
of 63 MiB or a large event holds up only the window that uses it. Each file
case mounts a small user-space file system (slow_fs.py, on /dev/fuse) and has
the dashboard use a file on it, the large cases have the dashboard make the
call or emit the event to windows listening for it, while a session window
calls get_client_info every 10 ms (5 ms in the large cases) and times each
answer: the longest wait must stay under LONGEST_WAIT, where a UI thread
that waits on the file system makes it seconds. In the download case the
session window also writes its own download on the local disk, piece by
piece, and each piece is bounded the same way.

The bound is the only timing checked, and it is generous: an answer takes
milliseconds when nothing waits. Everything else waits for events.

    tests/e2e/test_slow_file_systems.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed, with /dev/fuse
and Debian's python3-fusepy).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS  # noqa: E402

SLOW_FS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "slow_fs.py")
# Debian's interpreter, which has python3-fusepy (another on the PATH may not).
FS_PYTHON = "/usr/bin/python3"

LONGEST_WAIT = 0.5  # seconds: the most any one answer of the second window may take
STATFS_DELAY = 3  # seconds: a network file system's statfs on a bad day
CALLS = 150  # the second window's timed calls in each case, 10 ms apart
# A UI thread held by a mount that never answers is held until the mount is
# gone: a case not measured by then ends the mount, and fails.
STUCK_FOR = 30.0

MIB = 1 << 20
# Array lengths whose JSON text ("0," each) is about 63 and 16 MiB.
ZEROS_63_MIB = 63 * MIB // 2 - 64
ZEROS_16_MIB = 16 * MIB // 2

DASHBOARD = r"""
var PIECE = btoa('x'.repeat(65536));
function chunk(handle, offset) {
  return api.invoke('desktop_read_file_chunk', { handle: handle, offset: offset, length: 65536 });
}
// Each case makes ready what it needs, then gives the call (or calls) that
// would hold the UI thread if it waited on the file system.
var CASES = {
  statfs: async function (p) {
    var file = await api.invoke('desktop_open_file', { path: p.file });
    await chunk(file.handle, 0);  // a worker opens the file and keeps it
    return async function () { for (var i = 0; i < 16; i++) await chunk(file.handle, 65536 * i); };
  },
  download: async function (p) {
    var download = await api.invoke('desktop_download_begin', { absolutePath: p.slow_target });
    return function () { return api.invoke('desktop_download_write', { handle: download.handle, dataBase64: PIECE }); };
  },
  link: async function (p) {
    var file = await api.invoke('desktop_open_file', { path: p.file });
    await chunk(file.handle, 0);  // a worker opens the file and keeps it
    await chunk(file.handle, 0);  // read where the call arrives
    return function () { return chunk(file.handle, 0); };  // after the path became a link
  },
  big_call: async function (p) {
    var padding = 'x'.repeat(p.size);
    return function () { return api.invoke('get_client_info', { padding: padding }); };
  },
  zeros_call: async function (p) {
    var zeros = new Array(p.count).fill(0);
    return function () { return api.invoke('get_client_info', zeros); };
  },
  // The windows listening besides this one say when they listen and when
  // the event has come; the dashboard listens too, the session window not.
  bulk_emit: async function (p) {
    var ready = 0, got = 0, allReady, allGot;
    var readied = new Promise(function (done) { allReady = done; });
    var gotten = new Promise(function (done) { allGot = done; });
    var arrived = function () { if (++got === p.windows.length + 1) allGot(); };
    await api.event.listen('mv-test-listener', function (event) {
      if (event.payload === 'ready' && ++ready === p.windows.length) allReady();
      if (event.payload === 'got') arrived();
    });
    await api.event.listen('mv-test-bulk', function (event) { if (event.payload.length === p.count) arrived(); });
    for (var label of p.windows) {
      await api.invoke('plugin:window|create', { label: label, url: location.origin + '/test/listener?count=' + p.count });
    }
    await readied;
    var zeros = new Array(p.count).fill(0);
    return async function () {
      await api.event.emit('mv-test-bulk', zeros);
      await gotten;
      for (var label of p.windows) await api.invoke('plugin:window|close', { label: label });
    };
  },
};
async function waitFor(path) {
  for (;;) {
    var response = await fetch(path);
    if (response.ok) return JSON.parse(await response.text());
    await sleep(50);
  }
}
(async function () {
  var measuring = null;
  await api.event.listen('mv-test-measuring', function () { if (measuring) measuring(); });
  var listening = new Promise(function (done) {
    api.event.listen('mv-test-pong', function (event) { if (event.payload.call === 'listening') done(); });
  });
  await api.invoke('open_session', { deviceId: 'dev-alpha', deviceName: 'Alpha' });
  await listening;
  for (let name of ORDER) {
    let settles = SETTLES.indexOf(name) >= 0;
    let p = await waitFor('/go/' + name);
    let slow;
    try {
      slow = await CASES[name](p);
    } catch (e) {
      await report('prepared-' + name, { error: String(e) });
      continue;
    }
    await report('prepared-' + name, { error: null });
    await waitFor('/start/' + name);
    let started = new Promise(function (done) { measuring = done; });
    api.event.emit('mv-test-measure', { name: name, calls: CALLS, settles: settles, localTarget: p.local_target || null,
                                        interval: p.interval || null });
    await started;
    let settled = outcome(slow()).then(function (o) {
      api.event.emit('mv-test-settled', name);
      return report('slow-' + name, o);
    });
    // The next case's calls would queue behind this one's.
    if (settles) await settled;
  }
})();
"""

SESSION = r"""
var PIECE = btoa('y'.repeat(65536));
async function timed(call, errors) {
  var start = performance.now();
  var got = await outcome(call());
  if (!got.ok) errors.push(got.error);
  return (performance.now() - start) / 1000;
}
(async function () {
  var settled = {};
  await api.event.listen('mv-test-settled', function (event) { settled[event.payload] = true; });
  await api.event.listen('mv-test-measure', async function (event) {
    var c = event.payload;
    var out = { worst: 0, worst_piece: null, pieces: 0, errors: [] };
    var download = null;
    if (c.localTarget) {
      var begun = await outcome(api.invoke('desktop_download_begin', { absolutePath: c.localTarget }));
      if (begun.ok) download = begun.value.handle; else out.errors.push('begin: ' + begun.error);
    }
    await api.event.emit('mv-test-measuring', c.name);
    // At least c.calls, and on until the dashboard's calls have settled
    // where they do.
    for (var i = 0; i < c.calls || (c.settles && !settled[c.name]); i++) {
      out.worst = Math.max(out.worst, await timed(function () { return api.invoke('get_client_info'); }, out.errors));
      if (download) {
        var piece = await timed(function () {
          return api.invoke('desktop_download_write', { handle: download, dataBase64: PIECE });
        }, out.errors);
        out.worst_piece = Math.max(out.worst_piece || 0, piece);
        out.pieces++;
      }
      await sleep(c.interval || 10);
    }
    if (download) {
      var finished = await outcome(api.invoke('desktop_download_finish', { handle: download }));
      if (!finished.ok) out.errors.push('finish: ' + finished.error);
    }
    await report('measured-' + c.name, out);
  });
  await api.event.emit('mv-test-pong', { call: 'listening' });
})();
"""


# A window that listens for the dashboard's large event and says when it
# listens and when the event has come.
LISTENER = r"""
var count = Number(new URLSearchParams(location.search).get('count'));
(async function () {
  await api.event.listen('mv-test-bulk', function (event) {
    if (event.payload.length === count) api.event.emit('mv-test-listener', 'got');
  });
  await api.event.emit('mv-test-listener', 'ready');
})();
"""


class SlowMount:
    """slow_fs.py serving a backing folder of its own at a mount point of its
    own, both in folder; release() ends it (a waiting request then fails)."""

    def __init__(self, folder, options):
        self.backing = os.path.join(folder, "backing")
        self.mountpoint = os.path.join(folder, "mount")
        os.mkdir(self.backing)
        os.mkdir(self.mountpoint)
        self.log = open(os.path.join(folder, "slow_fs.log"), "w+")
        self.process = subprocess.Popen([FS_PYTHON, SLOW_FS, self.backing, self.mountpoint] + options,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + e2e_case.WAIT
        while not os.path.ismount(self.mountpoint):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.log.seek(0)
                raise RuntimeError("the test file system did not mount: " + self.log.read())
            time.sleep(0.05)

    def path(self, name):
        return os.path.join(self.mountpoint, name)

    def release(self):
        if self.process is None:
            return
        self.process.kill()
        self.process.wait()
        self.process = None
        subprocess.run(["umount", "-l", self.mountpoint], stderr=subprocess.DEVNULL, check=False)
        self.log.close()


class NoMount:
    """The file system of a case that needs none."""

    def release(self):
        pass


def write_data(path, size=MIB):
    with open(path, "wb") as out:
        out.write(os.urandom(size))


def swap_for_link(path, target):
    """Puts a link to target in path's place in one step."""
    temporary = path + ".link"
    os.symlink(target, temporary)
    os.rename(temporary, path)


# name, the test file system's options (None: no file system), what the case
# makes ready (given its folder and mount: the parameters the dashboard
# gets), what changes once the dashboard is ready, and whether the
# dashboard's calls end (the second window is timed until they have) or
# wait until the file system is gone.
CASES = [
    ("statfs", ["--statfs-delay", str(STATFS_DELAY)],
     lambda folder, mount: (write_data(mount.path("data.bin")), {"file": mount.path("data.bin")})[1],
     None, True),
    ("download", ["--statfs-delay", str(STATFS_DELAY), "--hang-writes"],
     lambda folder, mount: {"slow_target": mount.path("slow.bin"),
                            "local_target": os.path.join(folder, "local.bin")},
     None, False),
    ("big_call", None, lambda folder, mount: {"size": 63 * MIB}, None, True),
    ("link", ["--stuck"],
     lambda folder, mount: (write_data(os.path.join(folder, "plain.bin")),
                            {"file": os.path.join(folder, "plain.bin")})[1],
     lambda folder, mount: swap_for_link(os.path.join(folder, "plain.bin"), mount.path("never.bin")), False),
    # A call of 63 MiB of [0,0,0,...]: millions of values to build and free.
    ("zeros_call", None, lambda folder, mount: {"count": ZEROS_63_MIB, "interval": 5}, None, True),
    # An event of 16 MiB of zeros to four listening windows.
    ("bulk_emit", None,
     lambda folder, mount: {"count": ZEROS_16_MIB, "interval": 5,
                            "windows": ["session-listener-%d" % n for n in range(1, 4)]}, None, True),
]


class SlowFileSystemsTest(e2e_case.ClientCase):
    def test_a_waiting_file_system_holds_up_no_other_window(self):
        order = [name for name, *_ in CASES]
        settles = [name for name, *_, ends in CASES if ends]
        page = (DASHBOARD.replace("ORDER", json.dumps(order)).replace("SETTLES", json.dumps(settles))
                .replace("CALLS", str(CALLS)))
        self.panel.set_dashboard_script(PAGE_HELPERS + page)
        self.panel.set_session_script(PAGE_HELPERS + SESSION)
        self.panel.add_page("/test/listener", e2e_case.page_with_script(LISTENER))
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url()).start()
        for name, options, prepare, change, ends in CASES:
            with self.subTest(case=name):
                folder = tempfile.mkdtemp(prefix="mv-e2e-slow-fs-")
                mount = SlowMount(folder, options) if options is not None else NoMount()
                try:
                    self.panel.add_page("/go/" + name, json.dumps(prepare(folder, mount)))
                    prepared = self.result("prepared-" + name)
                    self.check(prepared["error"] is None, "%s: the dashboard's setup failed: %r" % (name, prepared))
                    if change is not None:
                        change(folder, mount)
                    self.panel.add_page("/start/" + name, "1")
                    measured = self.panel.wait_result("measured-" + name, timeout=STUCK_FOR)
                    if measured is None:
                        mount.release()
                        measured = self.result("measured-" + name)
                finally:
                    mount.release()
                    shutil.rmtree(folder, ignore_errors=True)
                self.check(measured["errors"] == [], "%s: the session window's calls failed: %r" % (name, measured))
                self.check(measured["worst"] < LONGEST_WAIT,
                           "%s: a get_client_info of the session window waited %.2f s (bound %.1f s)"
                           % (name, measured["worst"], LONGEST_WAIT))
                if measured["worst_piece"] is not None:
                    self.check(measured["pieces"] >= CALLS and measured["worst_piece"] < LONGEST_WAIT,
                               "%s: a piece of the local download waited %.2f s (bound %.1f s; %d pieces)"
                               % (name, measured["worst_piece"], LONGEST_WAIT, measured["pieces"]))
                if ends:
                    slow = self.result("slow-" + name)
                    self.check(slow["ok"], "%s: the dashboard's calls failed: %r" % (name, slow))


if __name__ == "__main__":
    sys.exit(e2e_case.main())
