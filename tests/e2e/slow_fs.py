#!/usr/bin/env python3
"""A small user-space file system for the end-to-end tests: the files of a
backing folder, served through /dev/fuse the way a slow or stuck network
mount would serve them.

    slow_fs.py BACKING MOUNTPOINT --statfs-delay SECONDS [--hang-writes] [--stuck]
               [--write-delay SECONDS] [--getattr-delay SECONDS] [--slow-after FILE]
               [--fail-with EIO|ENOTCONN]

--statfs-delay   every statfs answers after that many seconds
--hang-writes    every write waits for ever
--stuck          nothing below the root answers, ever (the root itself
                 answers, so that the mount can be seen)
--write-delay    every write answers after that many seconds
--getattr-delay  every getattr below the root answers after that many
                 seconds ("inf": never)
--slow-after     the getattr delay starts once FILE exists, so that files
                 can be opened quickly before
--fail-with      every request below the root fails at once with that error
                 (a failing disk, a mount whose server is gone)

A waiting request ends when this process is killed (the kernel then fails
it). Runs in the foreground until then. Needs root and python3-fusepy.
"""
import argparse
import errno
import math
import os
import threading
import time

from fusepy import FUSE, FuseOSError, Operations

NEVER = threading.Event()  # never set: what a stuck request waits on


def wait_for(seconds):
    if math.isinf(seconds):
        NEVER.wait()
    elif seconds > 0:
        time.sleep(seconds)


class SlowFs(Operations):
    def __init__(self, backing, statfs_delay, hang_writes, stuck, write_delay=0.0, getattr_delay=0.0,
                 slow_after=None, fail_with=None):
        self.backing = backing
        self.statfs_delay = statfs_delay
        self.hang_writes = hang_writes
        self.stuck = stuck
        self.write_delay = write_delay
        self.getattr_delay = getattr_delay
        self.slow_after = slow_after
        self.fail_with = fail_with

    def _path(self, path):
        if self.stuck and path != "/":
            NEVER.wait()
        return os.path.join(self.backing, path.lstrip("/"))

    def __call__(self, op, path, *args):
        if self.fail_with is not None and path != "/":
            raise FuseOSError(self.fail_with)
        try:
            return super().__call__(op, path, *args)
        except OSError as failure:
            raise FuseOSError(failure.errno or errno.EIO)

    def getattr(self, path, fh=None):
        if path != "/" and (self.slow_after is None or os.path.exists(self.slow_after)):
            wait_for(self.getattr_delay)
        info = os.lstat(self._path(path))
        return {key: getattr(info, key) for key in ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size",
                                                      "st_atime", "st_mtime", "st_ctime")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def statfs(self, path):
        time.sleep(self.statfs_delay)
        info = os.statvfs(self.backing)
        return {key: getattr(info, key) for key in ("f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail",
                                                      "f_files", "f_ffree", "f_favail", "f_flag", "f_namemax")}

    def access(self, path, mode):
        os.access(self._path(path), mode)

    def open(self, path, flags):
        return os.open(self._path(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self._path(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        if self.hang_writes:
            NEVER.wait()
        wait_for(self.write_delay)
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        os.truncate(self._path(path), length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        return 0

    def release(self, path, fh):
        os.close(fh)

    def mkdir(self, path, mode):
        os.mkdir(self._path(path), mode)

    def unlink(self, path):
        os.unlink(self._path(path))

    def utimens(self, path, times=None):
        os.utime(self._path(path), times)

    def chmod(self, path, mode):
        os.chmod(self._path(path), mode)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("backing")
    parser.add_argument("mountpoint")
    parser.add_argument("--statfs-delay", type=float, default=0.0)
    parser.add_argument("--hang-writes", action="store_true")
    parser.add_argument("--stuck", action="store_true")
    parser.add_argument("--write-delay", type=float, default=0.0)
    parser.add_argument("--getattr-delay", type=float, default=0.0)
    parser.add_argument("--slow-after")
    parser.add_argument("--fail-with", choices=["EIO", "ENOTCONN"])
    args = parser.parse_args()
    FUSE(SlowFs(args.backing, args.statfs_delay, args.hang_writes, args.stuck, args.write_delay,
                args.getattr_delay, args.slow_after, getattr(errno, args.fail_with) if args.fail_with else None),
         args.mountpoint, foreground=True, nothreads=False)


if __name__ == "__main__":
    main()
