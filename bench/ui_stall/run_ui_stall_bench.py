#!/usr/bin/env python3
"""The UI-thread stall benchmark (see tools/bench-ui-stall).

The real client runs with MIROVANE_UI_STALL_WATCH=1: a 10 ms timer on its UI
thread writes a line to standard error whenever two of its runs are 20 ms or
more apart. The fake panel's dashboard calls discover_servers (nothing
answers; the collection lasts 2.5 s) and desktop_walk_paths of a tree of
100,000 entries in a temporary folder, noting when each call began and when
its answer arrived. For each call the longest gap that overlaps it is the
longest time that every window of the client was frozen during the call.
A quiet stretch without calls gives the floor.

Runs inside a private network namespace, under Xvfb, like the end-to-end tests.
"""
import os
import re
import statistics
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from e2e_case import bench_arguments, wide_tree_run  # noqa: E402

STALL_LINE = re.compile(r"^\[ui-stall\] end=(\d+) gap=([0-9.]+)$", re.M)

PAGE = r"""
(async function () {
  await ready();
  await api.invoke('get_client_info');
  await sleep(1500);
  var out = { idle: [], discover: [], walk: [] };
  async function timed(list, call) {
    var start = Date.now();
    var value = await call();
    list.push({ start: start, end: Date.now(), size: Array.isArray(value) ? value.length : null });
    await sleep(300);
  }
  for (var i = 0; i < REPEATS; i++) {
    await timed(out.idle, function () { return sleep(2000); });
    await timed(out.discover, function () { return api.invoke('discover_servers'); });
    await timed(out.walk, function () { return api.invoke('desktop_walk_paths', { path: TREE }); });
  }
  await report('ui-stall', out);
})();
"""


def longest_stall(stalls, start, end):
    """The longest gap (ms) that overlaps [start, end] (ms) and when it
    ended, as (gap, end); (0, None) when none did."""
    return max(((gap, stall_end) for stall_end, gap in stalls if stall_end > start and stall_end - gap < end),
               default=(0.0, None))


def describe(name, calls, stalls):
    durations = [c["end"] - c["start"] for c in calls]
    longest = [longest_stall(stalls, c["start"], c["end"]) for c in calls]
    gaps = [gap for gap, _ in longest]
    shown = lambda ms: ("%.0f ms" % ms) if ms else "< 20 ms"  # noqa: E731
    line = "%-26s %d calls, median %5.0f ms; longest UI stall: median %s, max %s" % (
        name, len(calls), statistics.median(durations), shown(statistics.median(gaps)), shown(max(gaps)))
    # Where the worst stall fell: a stall that ends as the answer arrives is
    # the delivery of the answer, not the command's own work.
    worst = max(range(len(calls)), key=lambda i: gaps[i])
    if longest[worst][1] is not None:
        line += " (ended %.0f ms before the answer reached the page)" % (calls[worst]["end"] - longest[worst][1])
    return line


def main():
    args = bench_arguments(lambda parser: parser.add_argument("--repeats", type=int, default=3))
    with wide_tree_run(args.client, PAGE, {"REPEATS": args.repeats}, "mv-bench-ui-stall-",
                       env={"MIROVANE_UI_STALL_WATCH": "1"}) as (panel, run, _):
        out = panel.wait_result("ui-stall", timeout=600)
        if out is None:
            raise SystemExit(run.explain("the benchmark page gave no figures"))
        stalls = [(int(end), float(gap)) for end, gap in STALL_LINE.findall(run.stderr_text())]
        if out["walk"][0]["size"] != 100001:
            raise SystemExit("the walk gave %r entries, not 100,001" % out["walk"][0]["size"])

    print("Longest stall of the UI thread's event loop (10 ms timer) during each call:")
    print(describe("no call (2 s)", out["idle"], stalls))
    print(describe("discover_servers", out["discover"], stalls))
    print(describe("walk of 100,000 entries", out["walk"], stalls))
    return 0


if __name__ == "__main__":
    sys.exit(main())
