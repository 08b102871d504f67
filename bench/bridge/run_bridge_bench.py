#!/usr/bin/env python3
"""The bridge benchmark and the start-up time, in one run (see tools/bench-bridge).

1. mv-bench-bridge shows two pages of the fake panel: one calls get_client_info
   through our bridge (key check, access check, dispatcher, envelope), then the
   other calls a bare WebKit message handler that answers at once. Each times
   its loop; the ratio is the cost of our road of a command.
2. The real client is started several times with a saved panel; the time from
   the start of the program to the load event of the dashboard is measured.

Runs inside a private network namespace, under Xvfb, like the end-to-end tests.
"""
import argparse
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import client_harness  # noqa: E402

LOOP = r"""
function report(name, value) { return fetch('/results/' + name, { method: 'POST', body: JSON.stringify(value) }); }
function sleep(ms) { return new Promise(function (done) { setTimeout(done, ms); }); }
// The page clock ticks in whole milliseconds, longer than one round trip, so
// latency is taken per group of GROUP calls in a row (the group's time / GROUP).
var GROUP = 20;
async function timeLoop(call, warmup, count) {
  for (var i = 0; i < warmup; i++) await call();
  var groups = Math.floor(count / GROUP);
  var latencies = new Array(groups);
  var start = performance.now();
  for (var g = 0; g < groups; g++) {
    var t = performance.now();
    for (var j = 0; j < GROUP; j++) await call();
    latencies[g] = (performance.now() - t) / GROUP;
  }
  var total = performance.now() - start;
  latencies.sort(function (a, b) { return a - b; });
  return { count: groups * GROUP, seconds: total / 1000, calls_per_second: groups * GROUP / (total / 1000),
           median_ms: latencies[Math.floor(groups / 2)], p99_ms: latencies[Math.floor(groups * 0.99)] };
}
"""

BRIDGE_PAGE = """<!doctype html><html><body><script>%s
(async function () {
  var api = window.__MIROVANE__;
  var first = await api.invoke('get_client_info');
  if (!first || first.client !== 'mirovane-desktop') { await report('bench-bridge', { error: 'wrong answer' }); return; }
  await report('bench-bridge', await timeLoop(function () { return api.invoke('get_client_info'); }, WARMUP, COUNT));
})();
</script></body></html>"""

BARE_PAGE = """<!doctype html><html><body><script>%s
(async function () {
  // Wait until the bridge loop is done, so the two loops never share the UI thread.
  while ((await (await fetch('/test/hits?path=' + encodeURIComponent('/results/bench-bridge'))).json()).hits < 1) {
    await sleep(100);
  }
  var channel = window.webkit.messageHandlers.bare;
  await report('bench-bare', await timeLoop(function () {
    return channel.postMessage('{"cmd":"get_client_info"}').then(function (text) { return JSON.parse(text); });
  }, WARMUP, COUNT));
})();
</script></body></html>"""

FIRST_LOAD = """
window.addEventListener('load', function () {
  fetch('/results/first-load', { method: 'POST', body: JSON.stringify({ at: Date.now() }) });
});
"""


def describe(name, figures):
    return "%-28s %7d calls  %9.0f calls/s  median %7.3f ms  p99 %7.3f ms" % (
        name, figures["count"], figures["calls_per_second"], figures["median_ms"], figures["p99_ms"])


def bridge_figures(build, count, warmup):
    panel = client_harness.start_fake_panel()
    script = LOOP.replace("WARMUP", str(warmup)).replace("COUNT", str(count))
    panel.add_page("/bench/bridge", BRIDGE_PAGE.replace("%s", script, 1).replace("WARMUP", str(warmup))
                   .replace("COUNT", str(count)))
    panel.add_page("/bench/bare", BARE_PAGE.replace("%s", script, 1).replace("WARMUP", str(warmup))
                   .replace("COUNT", str(count)))
    run = client_harness.ClientRun(os.path.join(build, "mv-bench-bridge"))
    try:
        run.start([panel.url() + "/bench/bridge", panel.url() + "/bench/bare"])
        bridge = panel.wait_result("bench-bridge", timeout=600)
        bare = panel.wait_result("bench-bare", timeout=600)
        if bridge is None or bare is None or "error" in bridge:
            raise SystemExit(run.explain("the benchmark pages gave no figures: %r %r" % (bridge, bare)))
        return bridge, bare
    finally:
        run.stop()
        panel.stop()


def first_load_times(build, runs):
    panel = client_harness.start_fake_panel()
    panel.set_dashboard_script(FIRST_LOAD)
    times = []
    try:
        for i in range(runs):
            run = client_harness.ClientRun(os.path.join(build, "mirovane-desktop"), server_url=panel.url())
            try:
                run.start()
                loaded = panel.wait_result("first-load", timeout=120, count=i + 1)
                started = run.exec_time()
                if loaded is None or started is None:
                    raise SystemExit(run.explain("the dashboard did not load"))
                times.append(loaded["at"] / 1000.0 - started)
            finally:
                run.stop()
    finally:
        panel.stop()
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="build folder holding mv-bench-bridge and mirovane-desktop")
    parser.add_argument("--calls", type=int, default=5000)
    parser.add_argument("--warmup", type=int, default=300)
    parser.add_argument("--starts", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    client_harness.enter_private_network()

    bridge, bare = bridge_figures(build, args.calls, args.warmup)
    print("Round trip of get_client_info, page to native and back (same run; latency per call,")
    print("taken over groups of 20 calls as the page clock ticks in whole milliseconds):")
    print(describe("through the bridge", bridge))
    print(describe("bare WebKit message handler", bare))
    print("bridge / bare: calls/s %.2f, median latency %.2f, p99 latency %.2f" % (
        bridge["calls_per_second"] / bare["calls_per_second"],
        bridge["median_ms"] / bare["median_ms"] if bare["median_ms"] else float("nan"),
        bridge["p99_ms"] / bare["p99_ms"] if bare["p99_ms"] else float("nan")))

    times = first_load_times(build, args.starts)
    print("Start of the client to the dashboard's load event (%d starts): median %.0f ms, min %.0f ms, max %.0f ms"
          % (len(times), statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000))
    return 0


if __name__ == "__main__":
    sys.exit(main())
