#!/usr/bin/env python3
"""Checks the order in which a configuration save reaches the disk, from the
system calls of one save (strace): the temporary file is written and flushed
(fsync) before it is closed and renamed over config.json, and the folder is
flushed after the rename. So a power loss leaves the old file or the new one.

    check_save_order.py CONFIG_SAVE_ONCE

Exits 77 (skipped) when strace cannot trace here.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

CALL = re.compile(r"^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+)")


def main():
    program = sys.argv[1]
    if shutil.which("strace") is None:
        print("SKIP: strace is not installed", file=sys.stderr)
        return 77
    work = tempfile.mkdtemp(prefix="mv-save-order-")
    try:
        log = os.path.join(work, "calls.log")
        # LeakSanitizer cannot run under ptrace (sanitizer builds).
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "roaming"), ASAN_OPTIONS="detect_leaks=0")
        run = subprocess.run(["strace", "-f", "-qq", "-o", log,
                              "-e", "trace=openat,write,fsync,fdatasync,close,rename,renameat,renameat2",
                              program], env=env, capture_output=True, text=True, timeout=120)
        if run.returncode != 0 and not os.path.exists(log):
            print("SKIP: strace cannot trace here: " + run.stderr, file=sys.stderr)
            return 77
        if run.returncode != 0:
            print("the save failed:\n" + run.stderr, file=sys.stderr)
            return 1
        folder = os.path.join(work, "roaming", "com.halvorsync.mirovane")
        with open(log) as lines:
            calls = [m.groups() for m in map(CALL.match, lines) if m]
        return check(calls, folder)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check(calls, folder):
    temporary = re.escape(folder) + r"/\.config\.json\.[0-9a-f]{16}\.tmp"
    steps = []  # what the save did to the disk, in order
    temp_fd = folder_fd = None
    for name, args, result in calls:
        if name == "openat" and re.search('"' + temporary + '"', args) and "O_CREAT" in args:
            temp_fd = result
            steps.append("create temporary")
        elif name == "openat" and '"%s"' % folder in args and "O_DIRECTORY" in args and "rename" in steps:
            # (the folder is also listed before the save, for stale temporary files)
            folder_fd = result
            steps.append("open folder")
        elif temp_fd is not None and args.split(",")[0] == temp_fd and name in ("write", "fsync", "fdatasync", "close"):
            if not (steps and steps[-1] == "write temporary" and name == "write"):
                steps.append(name + " temporary")
            if name == "close":
                temp_fd = None
        elif name.startswith("rename") and re.search('"%s", .*"%s"' % (temporary, re.escape(folder + "/config.json")), args):
            steps.append("rename")
        elif folder_fd is not None and args == folder_fd and name in ("fsync", "fdatasync"):
            steps.append(name + " folder")
    expected = ["create temporary", "write temporary", "fsync temporary", "close temporary", "rename",
                "open folder", "fsync folder"]
    if steps != expected:
        print("a save made these steps:\n  %s\nexpected:\n  %s" % (steps, expected), file=sys.stderr)
        return 1
    print("save order: " + ", ".join(steps))
    return 0


if __name__ == "__main__":
    sys.exit(main())
