#!/usr/bin/env python3
"""End-to-end test: a file system that is slow or never answers, a call
of 63 MiB or a large event holds up only the window that uses it. Each file
case mounts a small user-space file system (slow_fs.py, on /dev/fuse) and has
the dashboard use a file on it, the large cases have the dashboard make the
call or emit the event to windows listening for it, while a session window
calls get_client_info every 5 ms and times each answer: the longest wait
must stay under the bound, where a UI thread that waits on the file system
makes it seconds. In the download cases the
session window also writes its own download on the local disk, piece by
piece, and each piece is bounded the same way. Other mounts stand in for
other faults: an overlay whose lower layer is slow_fs.py (a netbooted root
over a network file system) and a loop-mounted ext4 frozen with fsfreeze
(a disk that stalls). With opens stuck on a mount, the session window also
opens and reads a local file, makes a 100 KiB call and opens a session and
the settings, each bounded the same way; with one slow download, and with
forty pieces of one download stuck on a dead mount (more than the slots a
window's writes keep), the dashboard's other download is. Further rows: a drag of paths on a slow
and on a dead mount, made with the button up (answered at once); a
clipboard list stuck on a dead mount, given by the page or by another
program's text/uri-list, while the session window uses the clipboard and
the settings; 600 opens stuck while the session window opens,
lists and downloads on the local disk; a listing stuck while the same
window works on a local folder; paths whose file system fails every
request with EIO or ENOTCONN, which must be answered with words naming the
path and the failure.

The bound is the only timing checked: 0.5 s, or 3 times the longest wait of
the same pinging measured first in the same test with nothing stuck (the
baseline case), whichever is larger; each of the other window's calls (an
open of a window waits on the display server too) likewise against the
same call in the baseline. So a loaded machine passes and a freeze of
seconds fails. Everything else waits for events.

    tests/e2e/test_slow_file_systems.py --client PATH --clipboard-peer PATH [--case NAME ...]

runs only the named cases (after the baseline).

A second test closes windows mid-download and counts the client's
descriptors of their files, which must all be closed.

    tests/e2e/test_slow_file_systems.py --client build/release/mirovane-desktop

Runs itself inside a private network namespace (root needed, with /dev/fuse,
loop devices, overlay and Debian's python3-fusepy, e2fsprogs and util-linux).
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

# seconds: the least bound on any one answer that does not touch the file
# system the case waits on; e2e_case.wait_bound raises it on a loaded machine.
LONGEST_WAIT = e2e_case.LEAST_WAIT_BOUND
STATFS_DELAY = 3  # seconds: a network file system's statfs on a bad day
GETATTR_DELAY = 3  # seconds: its getattr, or a write, on such a day
CALLS = 150  # the second window's timed calls in each case, 10 ms apart
LOCAL_PIECES = 20  # 64 KiB pieces a local download writes beside stuck ones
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
  overlay: async function (p) {
    var file = await api.invoke('desktop_open_file', { path: p.file });
    await chunk(file.handle, 0);  // opened and kept
    await chunk(file.handle, 0);
    // After the lower layer turned slow, once what the kernel keeps of its
    // answers has expired (a second).
    return async function () {
      await sleep(1500);
      for (var i = 0; i < 2; i++) await chunk(file.handle, 65536 * i);
    };
  },
  frozen: async function (p) {
    var download = await api.invoke('desktop_download_begin', { absolutePath: p.slow_target });
    await api.invoke('desktop_download_write', { handle: download.handle, dataBase64: PIECE });
    // After the disk froze.
    return function () { return api.invoke('desktop_download_write', { handle: download.handle, dataBase64: PIECE }); };
  },
  many_opens: async function (p) {
    return function () {
      var opens = [];
      for (var i = 0; i < p.opens; i++) opens.push(api.invoke('desktop_open_file', { path: p.stuck_file + i }));
      return Promise.all(opens);
    };
  },
  two_downloads: async function (p) {
    var slow = await api.invoke('desktop_download_begin', { absolutePath: p.slow_target });
    var local = await api.invoke('desktop_download_begin', { absolutePath: p.local_own });
    return async function () {
      var slowPieces = [];
      // Small enough to reach the file system as one write.
      for (var i = 0; i < 2; i++) {
        slowPieces.push(api.invoke('desktop_download_write', { handle: slow.handle, dataBase64: btoa('s'.repeat(1024)) }));
      }
      // The local download's pieces, each timed, while the slow ones wait.
      var worst = 0;
      for (var j = 0; j < 20; j++) {
        var start = performance.now();
        await api.invoke('desktop_download_write', { handle: local.handle, dataBase64: PIECE });
        worst = Math.max(worst, (performance.now() - start) / 1000);
      }
      await api.invoke('desktop_download_finish', { handle: local.handle });
      await Promise.all(slowPieces);
      await api.invoke('desktop_download_finish', { handle: slow.handle });
      return { worst_local_piece: worst };
    };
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
// Timed calls of the dashboard's own, each named: how long each took and
// what it answered.
async function ownCalls(calls) {
  var own = { took: {}, answers: {} };
  for (var name in calls) {
    var start = performance.now();
    own.answers[name] = await outcome(calls[name]());
    own.took[name] = (performance.now() - start) / 1000;
  }
  return own;
}
// Nothing waits: the pinging of the session window measured as it is.
CASES.baseline = async function (p) { return async function () { return null; }; };
// A drag of paths on a slow or stuck mount, made with the button up, as a
// page may without any click.
CASES.drag_slow = async function (p) {
  return function () { return outcome(api.invoke('desktop_clipboard_start_drag', { paths: p.paths })); };
};
CASES.drag_dead = CASES.drag_slow;
// A clipboard list of a path that never answers; the session window's
// clipboard and settings calls are timed meanwhile (ends with the mount).
CASES.clipboard_stuck = async function (p) {
  return function () { return api.invoke('desktop_clipboard_sync_paths', { paths: [p.stuck_file] }); };
};
// Six hundred opens into a mount that never answers, while the session
// window opens, lists and downloads on the local disk.
CASES.six_hundred_opens = CASES.many_opens;
// A listing that never answers, then the same window's folder work on a
// local folder.
CASES.stuck_listing = async function (p) {
  return async function () {
    api.invoke('desktop_list_directory', { path: p.stuck_dir });
    return ownCalls({
      list: function () { return api.invoke('desktop_list_directory', { path: p.local_dir }); },
      walk: function () { return api.invoke('desktop_walk_paths', { path: p.local_dir }); },
      mkdir: function () { return api.invoke('desktop_mkdir_p', { path: p.local_dir + '/made/below' }); },
      list_again: function () { return api.invoke('desktop_list_directory', { path: p.local_dir }); },
    });
  };
};
// Paths whose file system fails every request.
CASES.unreadable = async function (p) {
  return async function () {
    return ownCalls({
      open_paths: function () { return api.invoke('desktop_open_paths', { paths: [p.file] }); },
      sync_paths: function () { return api.invoke('desktop_clipboard_sync_paths', { paths: [p.file] }); },
    });
  };
};
CASES.not_connected = CASES.unreadable;
// Another program's file list into a mount that never answers.
CASES.clipboard_uri_list = async function (p) {
  return function () { return api.invoke('desktop_clipboard_sync'); };
};
CASES.overlay_stuck = CASES.overlay;
// Forty pieces of one download in flight, more than the slots a window's
// writes keep, each stuck on a mount whose writes never end; meanwhile the
// same window's download on the local disk writes its pieces, each timed.
// The stuck pieces end with the mount.
CASES.stuck_pieces = async function (p) {
  var stuck = await api.invoke('desktop_download_begin', { absolutePath: p.slow_target });
  var local = await api.invoke('desktop_download_begin', { absolutePath: p.local_own });
  return async function () {
    for (var i = 0; i < p.stuck_pieces; i++) {
      outcome(api.invoke('desktop_download_write', { handle: stuck.handle, dataBase64: PIECE }));
    }
    var worst = 0;
    for (var j = 0; j < p.local_pieces; j++) {
      var start = performance.now();
      await api.invoke('desktop_download_write', { handle: local.handle, dataBase64: PIECE });
      worst = Math.max(worst, (performance.now() - start) / 1000);
    }
    await api.invoke('desktop_download_finish', { handle: local.handle });
    return { worst_local_piece: worst };
  };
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
                                        interval: p.interval || null, local: p.local || null });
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
// What another window does while the dashboard's files wait: each timed.
async function sideCalls(local, out) {
  var timedCall = async function (name, call) {
    var start = performance.now();
    var got = await outcome(call());
    out.side[name] = (performance.now() - start) / 1000;
    if (!got.ok) out.errors.push(name + ': ' + got.error);
    return got;
  };
  if (local.clipboard) {
    await timedCall('clip_sync_paths', function () { return api.invoke('desktop_clipboard_sync_paths', { paths: [local.file] }); });
    await timedCall('clip_format_data', function () { return api.invoke('desktop_clipboard_format_data'); });
    await timedCall('clip_clear', function () { return api.invoke('desktop_clipboard_clear'); });
    await timedCall('get_config', function () { return api.invoke('get_config'); });
    await timedCall('set_ui_lang', function () { return api.invoke('set_ui_lang', { lang: 'en' }); });
    await timedCall('get_server_url', function () { return api.invoke('get_server_url'); });
  }
  if (local.list) {
    await timedCall('list', function () { return api.invoke('desktop_list_directory', { path: local.list }); });
  }
  if (local.download) {
    var begun = await timedCall('download_begin', function () {
      return api.invoke('desktop_download_begin', { absolutePath: local.download });
    });
    if (begun.ok) {
      await timedCall('download_write', function () {
        return api.invoke('desktop_download_write', { handle: begun.value.handle, dataBase64: PIECE });
      });
      await timedCall('download_finish', function () {
        return api.invoke('desktop_download_finish', { handle: begun.value.handle });
      });
    }
  }
  var opened = await timedCall('open', function () { return api.invoke('desktop_open_file', { path: local.file }); });
  if (opened.ok) {
    await timedCall('read', function () {
      return api.invoke('desktop_read_file_chunk', { handle: opened.value.handle, offset: 0, length: 65536 });
    });
  }
  var padding = 'x'.repeat(100 * 1024);
  await timedCall('call_100k', function () { return api.invoke('get_client_info', { padding: padding }); });
  await timedCall('open_session', function () {
    return api.invoke('open_session', { deviceId: 'dev-beta', deviceName: 'Beta' });
  });
  await timedCall('open_settings', function () { return api.invoke('open_settings'); });
}
// A window that opens a download and a file, then closes mid-download.
async function closingWindow() {
  var p;
  for (;;) {
    var response = await fetch('/go/closing');
    if (response.ok) { p = JSON.parse(await response.text()); break; }
    await sleep(50);
  }
  var name = location.pathname.slice('/remote/'.length);
  var begun = await outcome(api.invoke('desktop_download_begin', { absolutePath: p.folder + '/' + name + '.bin' }));
  var wrote = begun.ok ? await outcome(api.invoke('desktop_download_write', { handle: begun.value.handle, dataBase64: PIECE })) : begun;
  var opened = await outcome(api.invoke('desktop_open_file', { path: p.file }));
  var read = opened.ok ? await outcome(api.invoke('desktop_read_file_chunk', { handle: opened.value.handle, offset: 0, length: 16 })) : opened;
  await report('closing-' + name, { begun: begun, wrote: wrote, opened: opened.ok, read: read.ok });
  await api.invoke('close_current_window');
}
(async function () {
  if (location.pathname.indexOf('/remote/dev-closing') === 0) return closingWindow();
  // Only the first session window measures (a case may open others).
  if (location.pathname !== '/remote/dev-alpha') return;
  var settled = {};
  await api.event.listen('mv-test-settled', function (event) { settled[event.payload] = true; });
  await api.event.listen('mv-test-measure', async function (event) {
    var c = event.payload;
    var out = { worst: 0, worst_piece: null, pieces: 0, errors: [], side: {} };
    var download = null;
    if (c.localTarget) {
      var begun = await outcome(api.invoke('desktop_download_begin', { absolutePath: c.localTarget }));
      if (begun.ok) download = begun.value.handle; else out.errors.push('begin: ' + begun.error);
    }
    await api.event.emit('mv-test-measuring', c.name);
    var side = c.local ? sideCalls(c.local, out) : null;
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
      await sleep(c.interval || 5);
    }
    if (side) await side;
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


# The dashboard of the descriptor count: in each round it opens the session
# windows asked for, which each begin a download, write a piece, read a
# file and close mid-download. Only descriptors of those files are counted:
# the engine opens files of its own as windows come and go.
CLOSING_DASHBOARD = r"""
(async function () {
  for (var round = 0; ; round++) {
    var windows;
    for (;;) {
      var response = await fetch('/go/round-' + round);
      if (response.ok) { windows = JSON.parse(await response.text()); break; }
      await sleep(50);
    }
    for (var i = 0; i < windows; i++) {
      var id = 'dev-closing-' + round + '-' + i;
      var opened = await outcome(api.invoke('open_session', { deviceId: id, deviceName: id }));
      if (!opened.ok) await report('closing-' + id, { begun: opened, wrote: opened, opened: false, read: false });
    }
  }
})();
"""
CLOSING_WINDOWS = 10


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


class OverlayMount:
    """An overlay whose lower layer is slow_fs.py (a netbooted root over a
    network file system): files are put in the lower layer's backing folder,
    reached through the overlay, and the lower layer's getattr turns slow
    (options) once slow() is called."""

    def __init__(self, folder, options):
        self.armed = os.path.join(folder, "armed")
        self.lower = SlowMount(folder, options + ["--slow-after", self.armed])
        self.upper_fs = os.path.join(folder, "upper-fs")
        self.merged = os.path.join(folder, "merged")
        os.mkdir(self.upper_fs)
        os.mkdir(self.merged)
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", self.upper_fs], check=True)
        for sub in ("upper", "work"):
            os.mkdir(os.path.join(self.upper_fs, sub))
        subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                        "lowerdir=%s,upperdir=%s/upper,workdir=%s/work" % (self.lower.mountpoint, self.upper_fs,
                                                                           self.upper_fs),
                        self.merged], check=True)

    def lower_path(self, name):
        return os.path.join(self.lower.backing, name)

    def path(self, name):
        return os.path.join(self.merged, name)

    def slow(self):
        open(self.armed, "w").close()

    def release(self):
        if self.lower is None:
            return
        self.lower.release()
        self.lower = None
        subprocess.run(["umount", "-l", self.merged], stderr=subprocess.DEVNULL, check=False)
        subprocess.run(["umount", "-l", self.upper_fs], stderr=subprocess.DEVNULL, check=False)


class FrozenDisk:
    """A small ext4 image, loop-mounted, that freeze() stops (fsfreeze) until
    release() thaws and unmounts it."""

    def __init__(self, folder, options):
        self.image = os.path.join(folder, "disk.img")
        self.mountpoint = os.path.join(folder, "disk")
        os.mkdir(self.mountpoint)
        with open(self.image, "wb") as image:
            image.truncate(32 * MIB)
        subprocess.run(["mkfs.ext4", "-q", "-F", self.image], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["mount", "-o", "loop", self.image, self.mountpoint], check=True)
        self.mounted = True

    def path(self, name):
        return os.path.join(self.mountpoint, name)

    def freeze(self):
        subprocess.run(["fsfreeze", "-f", self.mountpoint], check=True)

    def release(self):
        if not self.mounted:
            return
        self.mounted = False
        subprocess.run(["fsfreeze", "-u", self.mountpoint], stderr=subprocess.DEVNULL, check=False)
        subprocess.run(["umount", "-l", self.mountpoint], stderr=subprocess.DEVNULL, check=False)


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


def local_side(folder):
    """The local file another window opens and reads while a case waits."""
    path = os.path.join(folder, "side.bin")
    write_data(path, 65536)
    return {"file": path}


def drag_files(mount, count):
    """count files on the mount, as a page would drag them."""
    names = ["drag-%d.bin" % n for n in range(count)]
    for name in names:
        write_data(os.path.join(mount.backing, name), 16)
    return [mount.path(name) for name in names]


def local_folder(folder):
    """A local folder holding a file, for folder work."""
    path = os.path.join(folder, "local-dir")
    os.mkdir(path)
    write_data(os.path.join(path, "inside.bin"), 16)
    return path


def stuck_opens():
    """Enough opens to take every worker the client would have."""
    return max(8, os.cpu_count() or 1)


# name, the test file system's options (None: no file system; a class:
# that kind of mount, made with the folder and options), what the case
# makes ready (given its folder and mount: the parameters the dashboard
# gets), what changes once the dashboard is ready, and whether the
# dashboard's calls end (the second window is timed until they have) or
# wait until the file system is gone.
CASES = [
    # Nothing waits: how long the pinging and each of the other window's
    # calls take on this machine now.
    ("baseline", None,
     lambda folder, mount: {"local": dict(local_side(folder), clipboard=True, list=local_folder(folder),
                                          download=os.path.join(folder, "download.bin")),
                            "local_target": os.path.join(folder, "local.bin")},
     None, True),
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
     lambda test, folder, mount: swap_for_link(os.path.join(folder, "plain.bin"), mount.path("never.bin")), False),
    ("overlay", (OverlayMount, ["--getattr-delay", str(GETATTR_DELAY)]),
     lambda folder, mount: (write_data(mount.lower_path("data.bin")), {"file": mount.path("data.bin")})[1],
     lambda test, folder, mount: mount.slow(), True),
    ("overlay_stuck", (OverlayMount, ["--getattr-delay", "inf"]),
     lambda folder, mount: (write_data(mount.lower_path("data.bin")), {"file": mount.path("data.bin")})[1],
     lambda test, folder, mount: mount.slow(), False),
    ("frozen", (FrozenDisk, []),
     lambda folder, mount: {"slow_target": mount.path("frozen.bin"),
                            "local_target": os.path.join(folder, "local.bin")},
     lambda test, folder, mount: mount.freeze(), False),
    ("many_opens", ["--stuck"],
     lambda folder, mount: {"stuck_file": mount.path("never-"), "opens": stuck_opens(),
                            "local": local_side(folder)},
     None, False),
    ("two_downloads", ["--write-delay", str(GETATTR_DELAY)],
     lambda folder, mount: {"slow_target": mount.path("slow.bin"), "local_own": os.path.join(folder, "own.bin")},
     None, True),
    # Forty pieces of a download stuck on a dead mount, the window's local
    # download's pieces timed meanwhile.
    ("stuck_pieces", ["--hang-writes"],
     lambda folder, mount: {"slow_target": mount.path("stuck.bin"), "local_own": os.path.join(folder, "own.bin"),
                            "stuck_pieces": 40, "local_pieces": LOCAL_PIECES},
     None, True),
    # A call of 63 MiB of [0,0,0,...]: millions of values to build and free.
    ("zeros_call", None, lambda folder, mount: {"count": ZEROS_63_MIB}, None, True),
    # An event of 16 MiB of zeros to four listening windows.
    ("bulk_emit", None,
     lambda folder, mount: {"count": ZEROS_16_MIB,
                            "windows": ["session-listener-%d" % n for n in range(1, 4)]}, None, True),
    # A drag of four paths whose getattr takes 3 s each, and of one path
    # that never answers.
    ("drag_slow", ["--getattr-delay", str(GETATTR_DELAY)],
     lambda folder, mount: {"paths": drag_files(mount, 4)}, None, True),
    ("drag_dead", ["--stuck"], lambda folder, mount: {"paths": [mount.path("never.bin")]}, None, True),
    ("clipboard_stuck", ["--stuck"],
     lambda folder, mount: {"stuck_file": mount.path("never.bin"), "local": dict(local_side(folder), clipboard=True)},
     None, False),
    ("six_hundred_opens", ["--stuck"],
     lambda folder, mount: {"stuck_file": mount.path("never-"), "opens": 600,
                            "local": dict(local_side(folder), list=local_folder(folder),
                                          download=os.path.join(folder, "download.bin"))},
     None, False),
    ("stuck_listing", ["--stuck"],
     lambda folder, mount: {"stuck_dir": mount.path("never"), "local_dir": local_folder(folder)}, None, True),
    # Another program offers a text/uri-list into a mount that never
    # answers, and the dashboard reads the clipboard's files.
    ("clipboard_uri_list", ["--stuck"],
     lambda folder, mount: {"local": dict(local_side(folder), clipboard=True)},
     lambda test, folder, mount: test.offer_as_peer("text/uri-list", "file://%s\r\n" % mount.path("never.bin")),
     False),
    ("unreadable", ["--fail-with", "EIO"], lambda folder, mount: {"file": mount.path("data.bin")}, None, True),
    ("not_connected", ["--fail-with", "ENOTCONN"], lambda folder, mount: {"file": mount.path("data.bin")},
     None, True),
]


def button_up_answer(value, folder):
    """A drag made with the button up is answered so, whatever its paths."""
    expected = {"ok": False, "error": "left mouse button is not down", "type": "string"}
    return [] if value == expected else ["the drag answered %r, not %r" % (value, expected)]


def words_for(code):
    """The answers of a case whose paths fail with os error code: each call
    fails, naming the path and the failure."""
    def check(value, folder):
        problems = []
        for name, answer in sorted(value["answers"].items()):
            error = answer.get("error") or ""
            if answer["ok"] or "data.bin" not in error or "(os error %d)" % code not in error:
                problems.append("%s answered %r, not words naming the path and os error %d" % (name, answer, code))
        return problems
    return check


def local_work_answered(value, folder):
    return ["%s failed: %r" % (name, answer) for name, answer in sorted(value["answers"].items())
            if not answer["ok"]]


# What the dashboard's own calls must answer, by case.
ANSWERS = {
    "drag_slow": button_up_answer,
    "drag_dead": button_up_answer,
    "stuck_listing": local_work_answered,
    "unreadable": words_for(5),
    "not_connected": words_for(107),
}


def make_mount(folder, options):
    if options is None:
        return NoMount()
    if isinstance(options, tuple):
        kind, kind_options = options
        return kind(folder, kind_options)
    return SlowMount(folder, options)


class SlowFileSystemsTest(e2e_case.ClientCase):
    def test_a_waiting_file_system_holds_up_no_other_window(self):
        cases = [case for case in CASES if case[0] == "baseline" or not ONLY or case[0] in ONLY]
        order = [name for name, *_ in cases]
        settles = [name for name, *_, ends in cases if ends]
        page = (DASHBOARD.replace("ORDER", json.dumps(order)).replace("SETTLES", json.dumps(settles))
                .replace("CALLS", str(CALLS)))
        self.panel.set_dashboard_script(PAGE_HELPERS + page)
        self.panel.set_session_script(PAGE_HELPERS + SESSION)
        self.panel.add_page("/test/listener", e2e_case.page_with_script(LISTENER))
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url()).start()
        bound = LONGEST_WAIT
        unloaded_side = {}  # each of the other window's calls with nothing stuck
        unloaded_piece = 0.0  # the longest piece of its local download with nothing stuck
        for name, options, prepare, change, ends in cases:
            with self.subTest(case=name):
                folder = tempfile.mkdtemp(prefix="mv-e2e-slow-fs-")
                mount = make_mount(folder, options)
                try:
                    self.panel.add_page("/go/" + name, json.dumps(prepare(folder, mount)))
                    prepared = self.result("prepared-" + name)
                    self.check(prepared["error"] is None, "%s: the dashboard's setup failed: %r" % (name, prepared))
                    if change is not None:
                        change(self, folder, mount)
                    self.panel.add_page("/start/" + name, "1")
                    measured = self.panel.wait_result("measured-" + name, timeout=STUCK_FOR)
                    if measured is None:
                        mount.release()
                        measured = self.result("measured-" + name)
                finally:
                    mount.release()
                    shutil.rmtree(folder, ignore_errors=True)
                if name == "baseline":
                    bound = e2e_case.wait_bound(measured["worst"])
                    unloaded_side = measured.get("side", {})
                    unloaded_piece = measured["worst_piece"] or 0.0
                    print("baseline: longest get_client_info %.3f s; bound %.2f s; longest local piece %.3f s; "
                          "other calls %s" % (measured["worst"], bound, unloaded_piece, json.dumps(unloaded_side)),
                          file=sys.stderr)
                self.check(measured["errors"] == [], "%s: the session window's calls failed: %r" % (name, measured))
                self.check(measured["worst"] < bound,
                           "%s: a get_client_info of the session window waited %.2f s (bound %.2f s)"
                           % (name, measured["worst"], bound))
                if measured["worst_piece"] is not None:
                    # A piece waits on the local disk too: it is bounded by
                    # the same pieces with nothing stuck.
                    piece_bound = max(bound, e2e_case.wait_bound(unloaded_piece))
                    self.check(measured["pieces"] >= CALLS and measured["worst_piece"] < piece_bound,
                               "%s: a piece of the local download waited %.2f s (bound %.2f s; %d pieces)"
                               % (name, measured["worst_piece"], piece_bound, measured["pieces"]))
                for side, took in sorted(measured.get("side", {}).items()):
                    # A call that opens a window waits on the display server
                    # too: it is bounded by the same call with nothing stuck.
                    side_bound = max(bound, e2e_case.wait_bound(unloaded_side.get(side, 0.0)))
                    self.check(took < side_bound, "%s: the session window's %s took %.2f s (bound %.2f s)"
                               % (name, side, took, side_bound))
                if ends:
                    slow = self.result("slow-" + name)
                    self.check(slow["ok"], "%s: the dashboard's calls failed: %r" % (name, slow))
                    value = slow.get("value") or {}
                    worst_local = value.get("worst_local_piece") if slow["ok"] else None
                    if worst_local is not None:
                        self.check(worst_local < bound,
                                   "%s: a piece of the dashboard's local download waited %.2f s (bound %.2f s)"
                                   % (name, worst_local, bound))
                    for own, took in sorted(value.get("took", {}).items()):
                        self.check(took < bound, "%s: the dashboard's own %s took %.2f s (bound %.2f s)"
                                   % (name, own, took, bound))
                    if name in ANSWERS:
                        problems = ANSWERS[name](value, folder)
                        self.check(problems == [], "%s: %s" % (name, "; ".join(problems)))

    def test_what_closed_windows_held_is_closed(self):
        folder = tempfile.mkdtemp(prefix="mv-e2e-closing-")
        try:
            read_file = os.path.join(folder, "read.bin")
            write_data(read_file, 4096)
            self.panel.set_dashboard_script(PAGE_HELPERS + CLOSING_DASHBOARD)
            self.panel.set_session_script(PAGE_HELPERS + SESSION)
            self.panel.add_page("/go/closing", json.dumps({"folder": folder, "file": read_file}))
            self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url()).start()
            before = []  # the folder is new: nothing of it was open before
            self.panel.add_page("/go/round-0", json.dumps(CLOSING_WINDOWS))
            for i in range(CLOSING_WINDOWS):
                name = "dev-closing-0-%d" % i
                got = self.result("closing-" + name)
                self.check(got["wrote"]["ok"] and got["read"], "%s: the window's files failed: %r" % (name, got))
            # Closes run off the UI thread: the count comes back soon after.
            pid = self.client_pid()
            deadline = time.monotonic() + 20
            after = self.descriptors_into(pid, folder)
            while len(after) > len(before) and time.monotonic() < deadline:
                time.sleep(0.1)
                after = self.descriptors_into(pid, folder)
            self.check(len(after) <= len(before),
                       "the client holds %d descriptors of the windows' files after %d windows closed "
                       "mid-download, %d before: %r" % (len(after), CLOSING_WINDOWS, len(before), sorted(after)))
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    @staticmethod
    def descriptors_into(pid, folder):
        """What the client's open descriptors that lead into folder lead to."""
        found = []
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target == folder or target.startswith(folder + "/"):
                found.append(target)
        return found

ONLY = []  # --case NAME (repeatable): only those cases, after the baseline


def add_options(parser):
    e2e_case.add_clipboard_peer_option(parser)
    parser.add_argument("--case", action="append", default=[], help="run only this case (repeatable)")


def use_options(options):
    e2e_case.use_clipboard_peer(options)
    ONLY.extend(options.case)


if __name__ == "__main__":
    sys.exit(e2e_case.main(add_options, programs=("client", "clipboard_peer"), use=use_options))
