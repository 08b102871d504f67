#!/usr/bin/env python3
"""Memory of the client's processes (see tools/bench-memory), in two scenes:

1. the setup page alone (a first start, no panel saved), after discovery and
   the page's first paint have settled;
2. the fake panel's dashboard plus three session windows.

For every process of the client (the UI process and WebKit's web and network
processes) it prints USS (memory only that process holds: private clean +
private dirty pages), PSS (its share of every page it maps) and the private
anonymous memory (heap, script heap, the compositor's buffers), read from
/proc/<pid>/smaps, and the sums.

Compare pages by the anonymous figure, or by USS with as many web processes on
both sides: code pages of WebKit's libraries that only one web process maps
count in its USS, so a lone web process looks some 50 MiB larger than each of
four that share those pages (and other WebKit programs running on the machine
lower everyone's USS). The dashboard alone is the fair counterpart of the
setup page alone.

Runs inside a private network namespace, under Xvfb, like the end-to-end tests.
"""
import argparse
import os
import socket
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import client_harness  # noqa: E402
from page_inspector import Inspector  # noqa: E402

SETUP = "mirovane://localhost/setup.html"
SETTLE_SECONDS = 6.0  # discovery takes 2.5 s; the rest lets caches and layers settle


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def children_of():
    """pid -> list of child pids, for every process visible now."""
    tree = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, encoding="utf-8") as data:
                fields = data.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        tree.setdefault(int(fields[1]), []).append(int(name))
    return tree


def descendants(pid):
    tree = children_of()
    found, pending = [], [pid]
    while pending:
        current = pending.pop()
        found.append(current)
        pending.extend(tree.get(current, []))
    return found


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid, encoding="utf-8") as data:
            return data.read().strip()
    except OSError:
        return "?"


def memory_of(pid):
    """(USS, PSS, private anonymous) in KiB."""
    uss = pss = anonymous = 0
    file_backed = False
    with open("/proc/%d/smaps" % pid, encoding="utf-8") as data:
        for line in data:
            parts = line.split()
            if not parts:
                continue
            if not parts[0].endswith(":"):  # a mapping's header: range, mode, offset, dev, inode, path
                file_backed = len(parts) > 5 and parts[5].startswith("/")
                continue
            if parts[0] in ("Private_Clean:", "Private_Dirty:"):
                uss += int(parts[1])
                if not file_backed:
                    anonymous += int(parts[1])
            elif parts[0] == "Pss:":
                pss += int(parts[1])
    return uss, pss, anonymous


CLIENT_PROCESSES = ("mirovane-deskto", "WebKitWebProces", "WebKitNetworkPr")


def client_processes(run):
    return [pid for pid in descendants(run.process.pid) if process_name(pid) in CLIENT_PROCESSES]


def report(title, run):
    print(title)
    totals = [0, 0, 0]
    rows = []
    for pid in client_processes(run):
        try:
            figures = memory_of(pid)
        except OSError:
            continue
        totals = [a + b for a, b in zip(totals, figures)]
        rows.append((process_name(pid), pid) + figures)
    line = "  %-18s %-11s USS %7.1f MiB  PSS %7.1f MiB  anonymous %7.1f MiB"
    for name, pid, uss, pss, anonymous in sorted(rows):
        print(line % (name, "pid %d" % pid, uss / 1024, pss / 1024, anonymous / 1024))
    print(line % ("all", "", totals[0] / 1024, totals[1] / 1024, totals[2] / 1024))
    return rows


def setup_scene(client):
    port = free_port()
    run = client_harness.ClientRun(client, env={"WEBKIT_INSPECTOR_HTTP_SERVER": "127.0.0.1:%d" % port}).start()
    inspector = Inspector(port)
    try:
        inspector.wait_for(lambda url: url == SETUP,
                           "document.readyState === 'complete' && !document.getElementById('refresh-btn').disabled",
                           timeout=120, describe="the setup page after discovery")
        time.sleep(SETTLE_SECONDS)
        report("Setup page only (first start, no panel saved):", run)
    finally:
        inspector.close()
        run.stop()


def panel_scene(client, sessions_wanted):
    panel = client_harness.start_fake_panel()
    port = free_port()
    run = client_harness.ClientRun(client, server_url=panel.url(),
                                   env={"WEBKIT_INSPECTOR_HTTP_SERVER": "127.0.0.1:%d" % port}).start()
    inspector = Inspector(port)
    dashboard = panel.url() + "/remote"
    try:
        inspector.wait_for(lambda url: url == dashboard, "document.readyState === 'complete'",
                           timeout=120, describe="the dashboard")
        sessions = []
        if sessions_wanted:
            inspector.run(lambda url: url == dashboard,
                          "(function(){var b=document.querySelectorAll('.mv-desk-card-connect');"
                          "for (var i=0;i<%d&&i<b.length;i++) b[i].click(); return b.length})()" % sessions_wanted)
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            sessions = [t for t in inspector.targets() if t.url.startswith(panel.url() + "/remote/")
                        and t.url != panel.url() + "/remote/login"]
            if len(sessions) >= sessions_wanted:
                break
            time.sleep(0.2)
        else:
            raise SystemExit(run.explain("the session windows did not open"))
        for target in sessions:
            inspector.wait_for(lambda url, u=target.url: url == u, "document.readyState === 'complete'",
                               timeout=120, describe=target.url)
        time.sleep(SETTLE_SECONDS)
        if sessions_wanted:
            report("Dashboard and %d session windows (fake panel):" % sessions_wanted, run)
        else:
            report("Dashboard only (fake panel):", run)
    finally:
        inspector.close()
        run.stop()
        panel.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="build folder holding mirovane-desktop")
    args = parser.parse_args()
    client = os.path.join(os.path.abspath(args.build), "mirovane-desktop")
    client_harness.enter_private_network()
    setup_scene(client)
    panel_scene(client, 0)
    panel_scene(client, 3)
    return 0


if __name__ == "__main__":
    sys.exit(main())
