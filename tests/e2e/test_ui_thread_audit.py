#!/usr/bin/env python3
"""End-to-end audit: no command makes a file-system call on the UI thread.

Every command a page may call, native and the shell's own, is taken from the
command tables themselves (mv-test-command-names prints them), so a command
added later is run here without editing this test. Each runs in a window of
its own, twice: with every path argument on a file system that never
answers (slow_fs.py --stuck) and on a local folder. Meanwhile strace
records the system calls of the client's UI thread alone (the process's
main thread), with their stacks. A file-system call whose innermost caller
outside the C and C++ runtimes is the client's own code fails the test; the
calls GTK, GLib and WebKit make there for themselves are listed with the
reason. A command during whose round the UI thread itself is found waiting
on the stuck mount fails the test; the threads that wait on the mount are
listed. The commands that open a file chooser run with local paths only
(see DIALOGS).

    tests/e2e/test_ui_thread_audit.py --client build/release/mirovane-desktop \
        --command-names build/release/tests/e2e/mv-test-command-names

Runs itself inside a private network namespace (root needed, with /dev/fuse,
strace and Debian's python3-fusepy).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS  # noqa: E402
from test_slow_file_systems import SlowMount  # noqa: E402

COMMAND_NAMES = None
# Commands that open a file chooser. A chooser, once open, looks at every
# mount from the UI thread for itself (its places), and so waits there on a
# mount that never answers, long after its command: GTK's own look-ups. They
# run with local paths only, after every command has run on the stuck mount.
DIALOGS = ["desktop_pick_files", "desktop_pick_folder", "desktop_save_download"]
# Commands that end the page or the client's state for the rest: run last,
# with local paths (they take none).
LAST = ["set_server_url", "sign_out", "reset_client"]
# How long a command's window waits for its answer before it reports the
# call as still waiting (a dialog, a drag, a stuck path).
ANSWER_WAIT_MS = 1500

# The system calls that touch a file or a file system.
FILE_SYSCALLS = ("open,openat,openat2,creat,stat,lstat,fstat,newfstatat,statx,access,faccessat,faccessat2,"
                 "readlink,readlinkat,getdents64,mkdir,mkdirat,unlink,unlinkat,rename,renameat,renameat2,"
                 "statfs,fstatfs,truncate,ftruncate,chdir,getcwd,symlink,symlinkat,link,linkat,"
                 "chmod,fchmodat,utimensat,inotify_add_watch,fsync,fdatasync")
# Frames of the runtimes between a caller and the kernel: skipped to find
# who made the call.
RUNTIMES = ("libc.so", "libstdc++.so", "ld-linux", "libm.so", "libgcc_s.so", "libpthread.so")
# The libraries whose own file-system calls on the UI thread are known, and
# why they make them there. They are listed, not failed: they are the
# toolkit's, not the client's.
THEIR_OWN = {
    "libgtk-3.so": "GTK's own: themes, icons, settings, recent files and the file chooser's folder look-ups",
    "libgdk-3.so": "GDK's own: the display's settings and cursors",
    "libgio-2.0.so": "GIO's own: desktop files, MIME data, settings and the file chooser's monitors",
    "libglib-2.0.so": "GLib's own: its key files and the main loop's wake-ups",
    "libgobject-2.0.so": "GObject's own type plugins",
    "libwebkit2gtk-4.1.so": "WebKit's own: its data folders, shared memory and the web processes it starts",
    "libjavascriptcoregtk-4.1.so": "JavaScriptCore's own memory mappings",
    "libfontconfig.so": "font look-ups",
    "libgdk_pixbuf-2.0.so": "image loaders for icons",
    "libatk-bridge-2.0.so": "the accessibility bridge",
    "libatspi.so": "the accessibility bridge",
    "libdconf.so": "the settings back end",
    "libdconfsettings.so": "the settings back end",
    "libmount.so": "GIO's mount monitor reading the mount table",
    "libgmodule-2.0.so": "GLib loading its modules",
    "libXcursor.so": "cursor themes",
    "libcairo.so": "font options",
    "libxkbcommon.so": "keyboard maps",
    "libX11.so": "the X display's own files",
    "libharfbuzz.so": "font files",
    "libfreetype.so": "font files",
    "libepoxy.so": "the GL loader",
    "libEGL": "the GL loader",
    "libGLX": "the GL loader",
    "libgbm.so": "the GL loader",
    "libmesa": "the GL driver",
    "libwayland": "the Wayland display's own files",
}

# The client's own calls on the UI thread that touch no file system, by the
# function that makes them, and why.
OURS_KNOWN = {
    "SharedBlock::map_received": "fstat of a memory block a web process sent, made only after its seals "
                                 "proved it is memory (a memfd), never a file on a file system",
}

DASHBOARD = r"""
(async function () {
  var ran = {};
  await api.event.listen('mv-test-audit', function (event) {
    if (ran[event.payload.label]) ran[event.payload.label](event.payload);
  });
  await report('ready', true);
  // A command that sends this page away (a sign-out) does not run again
  // when the page comes back.
  for (var round = Number(sessionStorage.getItem('audit-round') || 0); ; round++) {
    sessionStorage.setItem('audit-round', String(round + 1));
    var job;
    for (;;) {
      var response = await fetch('/go/' + round);
      if (response.ok) { job = JSON.parse(await response.text()); break; }
      await sleep(50);
    }
    var label = 'session-audit-' + round;
    var answered = new Promise(function (done) { ran[label] = done; });
    var url = location.origin + '/test/audit?job=' + encodeURIComponent(JSON.stringify(job)) +
              '&label=' + label;
    var made = await outcome(api.invoke('plugin:window|create', { label: label, url: url }));
    var got = made.ok ? await Promise.race([answered, sleep(6000).then(function () { return null; })])
                      : { error: made.error };
    await report('ran-' + round, got);
    if (job.command !== 'close_current_window') await outcome(api.invoke('plugin:window|close', { label: label }));
  }
})();
"""

# The window of one command: calls it with every path argument on the
# round's folder, and tells the dashboard what it answered, or that it
# still waits.
AUDIT_WINDOW = r"""
(async function () {
  var query = new URLSearchParams(location.search);
  var job = JSON.parse(query.get('job'));
  var label = query.get('label');
  var p = job.folder;
  var args = {
    path: p + '/file.bin', paths: [p + '/file.bin', p], handle: 'no-such-handle', handles: ['no-such-handle'],
    absolutePath: p + '/written.bin', defaultDir: p, suggestedName: 'written.bin', appendOffset: 0,
    offset: 0, length: 16, dataBase64: 'AAAA', deleteFile: true, fileName: 'saved.bin', data: [1, 2, 3],
    formatDataBase64: '', listIndex: 0, dwFlags: 1, nPositionLow: 0, nPositionHigh: 0, cbRequested: 16,
    lang: 'en', strict: false, url: job.panel, deviceId: 'dev-audit', deviceName: 'Audit',
    label: 'session-audit-other', event: 'mv-test-audit-other', payload: p, with: p,
  };
  var answered = outcome(api.invoke(job.command, args));
  var got = await Promise.race([answered, sleep(ANSWER_WAIT_MS).then(function () { return { waiting: true }; })]);
  await api.event.emit('mv-test-audit', { label: label, command: job.command, got: got });
})();
""".replace("ANSWER_WAIT_MS", str(ANSWER_WAIT_MS))


def command_names():
    names = subprocess.run([COMMAND_NAMES], capture_output=True, text=True, check=True).stdout.split()
    if not names:
        raise RuntimeError("mv-test-command-names printed no command")
    return names


def parse_strace(path):
    """The file-system calls of the log, each (call line, [frames])."""
    calls = []
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            if line.startswith(" > "):
                if calls:
                    calls[-1][1].append(line[3:].strip())
            elif line.strip():
                calls.append((line.strip(), []))
    return calls


def caller_of(frames):
    """The object of the innermost frame outside the runtimes."""
    for frame in frames:
        image = frame.split("(", 1)[0].split(" ", 1)[0]
        if not any(runtime in os.path.basename(image) for runtime in RUNTIMES):
            return image, frame
    return None, None


def threads_waiting_on_fuse(pid):
    """The client's threads that wait in the FUSE code of the kernel, each
    (thread id, name, where)."""
    waiting = []
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/wchan" % (pid, tid)) as wchan:
                where = wchan.read().strip()
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as comm:
                name = comm.read().strip()
        except OSError:
            continue
        if "fuse" in where or where == "request_wait_answer":
            waiting.append((int(tid), name, where))
    return waiting


def ui_thread_call(pid):
    """The system call the UI thread waits in, and its kernel stack, to name
    what waited."""
    found = []
    for part in ("syscall", "stack"):
        try:
            with open("/proc/%d/task/%d/%s" % (pid, pid, part)) as text:
                found.append(" | ".join(text.read().split("\n")[:8]))
        except OSError as error:
            found.append(str(error))
    return "; ".join(found)


class UiThreadAuditTest(e2e_case.ClientCase):
    def test_no_command_touches_a_file_system_on_the_ui_thread(self):
        names = command_names()
        ordinary = [n for n in names if n not in LAST and n not in DIALOGS]
        rounds_of = {"stuck": ordinary,
                     "local": ordinary + [n for n in DIALOGS + LAST if n in names]}
        self.panel.set_dashboard_script(PAGE_HELPERS + DASHBOARD)
        self.panel.add_page("/test/audit", e2e_case.page_with_script(PAGE_HELPERS + AUDIT_WINDOW))
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url()).start()
        self.assertTrue(self.result("ready"))
        pid = self.client_pid()

        work = tempfile.mkdtemp(prefix="mv-e2e-audit-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        local = os.path.join(work, "local")
        os.mkdir(local)
        with open(os.path.join(local, "file.bin"), "wb") as out:
            out.write(b"audit")
        log_path = os.path.join(work, "ui-thread.strace")
        # The main thread alone: strace -p without -f follows no other.
        tracer_errors = open(os.path.join(work, "strace.err"), "w+")
        self.addCleanup(tracer_errors.close)
        tracer = subprocess.Popen(["strace", "-qq", "-k", "-e", "trace=" + FILE_SYSCALLS, "-o", log_path,
                                   "-p", str(pid)], stdin=subprocess.DEVNULL, stderr=tracer_errors)
        self.addCleanup(lambda: (tracer.poll() is None and tracer.terminate(), tracer.wait()))
        time.sleep(0.5)  # strace attaches; what came before is not the commands'
        tracer_errors.seek(0)
        self.check(tracer.poll() is None, "strace did not attach: %s" % tracer_errors.read())

        rounds = []  # (command, where, answer)
        stuck_ui = []
        waiting_threads = {}
        round_number = 0
        for where in ("stuck", "local"):
            for command in rounds_of[where]:
                mount = None
                folder = local
                if where == "stuck":
                    mount = SlowMount(tempfile.mkdtemp(dir=work), ["--stuck"])
                    folder = mount.mountpoint
                try:
                    job = {"command": command, "folder": folder, "panel": self.panel.url()}
                    self.panel.add_page("/go/%d" % round_number, json.dumps(job))
                    got = self.panel.wait_result("ran-%d" % round_number, timeout=30)
                    if mount is not None:
                        waiting = threads_waiting_on_fuse(pid)
                        if waiting:
                            waiting_threads[command] = ["%s(%d) in %s" % (name, tid, at) for tid, name, at in waiting]
                        if any(tid == pid for tid, _, _ in waiting):
                            stuck_ui.append("%s (%s)" % (command, ui_thread_call(pid)))
                finally:
                    if mount is not None:
                        mount.release()
                if got is None and command not in LAST:
                    got = self.panel.wait_result("ran-%d" % round_number, timeout=e2e_case.WAIT)
                rounds.append((command, where, got))
                print("ran %s (%s): %s" % (command, where, json.dumps(got)[:200]), file=sys.stderr, flush=True)
                round_number += 1

        tracer.terminate()
        tracer.wait()
        ours = []
        theirs = {}
        for call, frames in parse_strace(log_path):
            image, frame = caller_of(frames)
            if image is None:
                continue
            if os.path.realpath(image) == os.path.realpath(self.client):
                known = next((name for name in OURS_KNOWN if name in frame), None)
                if known is not None:
                    theirs.setdefault("ours: " + known, 0)
                    theirs["ours: " + known] += 1
                else:
                    ours.append("%s\n      %s" % (call, "\n      ".join(frames[:12])))
            else:
                library = os.path.basename(image)
                theirs.setdefault(library, 0)
                theirs[library] += 1

        print("commands run: %d (%s)" % (len(names), ", ".join(names)), file=sys.stderr)
        for library, count in sorted(theirs.items()):
            reasons = dict(THEIR_OWN, **{"ours: " + name: why for name, why in OURS_KNOWN.items()})
            reason = next((why for prefix, why in reasons.items() if library.startswith(prefix)),
                          "no reason listed")
            print("their own: %s made %d file-system calls on the UI thread: %s" % (library, count, reason),
                  file=sys.stderr)
        for command, waiting in sorted(waiting_threads.items()):
            print("waited on the stuck mount during %s: %s" % (command, "; ".join(waiting)), file=sys.stderr)
        for command, where, got in rounds:
            print("%s (%s): %s" % (command, where, json.dumps(got)[:160]), file=sys.stderr)
        problems = []
        if stuck_ui:
            problems.append("the UI thread waited on the stuck mount during: %s" % ", ".join(stuck_ui))
        if ours:
            problems.append("the client's own code made %d file-system calls on the UI thread:\n  %s"
                            % (len(ours), "\n  ".join(ours[:20])))
        self.check(not problems, "\n".join(problems))


def add_options(parser):
    parser.add_argument("--command-names", required=True, help="path of the mv-test-command-names program")


def use_options(options):
    global COMMAND_NAMES
    COMMAND_NAMES = options.command_names


if __name__ == "__main__":
    sys.exit(e2e_case.main(add_options, programs=("client", "command_names"), use=use_options))
