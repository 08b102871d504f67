#!/usr/bin/env python3
"""The bridge benchmark and the start-up time, in one run (see tools/bench-bridge).

1. mv-bench-bridge shows two pages of the fake panel: one calls get_client_info
   through our bridge (extension, user messages, access check, dispatcher,
   envelope), then the other calls a bare WebKit script-message handler
   (WebKit's plain page-to-native carrier) that answers at once. Each times its loop;
   the ratio is the cost of our road of a command.
2. Bulk bytes, same run: each page reads a 256 MiB file in 1 MiB chunks as
   Base64 text (desktop_read_file_chunk through the bridge; the bare handler
   answering the same text), then writes the same bytes back (each chunk read
   again untimed, its write timed: desktop_download_write through the bridge,
   the bare handler decoding and writing). Against cat and dd of the file,
   and against the yardstick for reads: a minimal web extension that brings
   each chunk into the page as a Uint8Array whose toBase64() makes the text.
3. The real client is started several times with a saved panel; the time from
   the start of the program to the load event of the dashboard is measured.

Runs inside a private network namespace, under Xvfb, like the end-to-end tests.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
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

BULK = r"""
var MIB = 1048576;
// One timed pass of reads of the whole file as Base64 text: MB/s of file bytes.
async function timeReads(read, size) {
  var chars = 0;
  var t = performance.now();
  for (var off = 0; off < size; off += MIB) chars += (await read(off)).length;
  var seconds = (performance.now() - t) / 1000;
  if (chars !== Math.ceil(size / MIB) * Math.ceil(MIB / 3) * 4) throw 'read ' + chars + ' Base64 characters';
  return size / 1e6 / seconds;
}
// One pass of reads of the whole file (timed), then one of writes (each chunk
// read again untimed, its write timed). MB/s of file bytes.
async function timeBulk(read, begin, write, finish, size) {
  var readRate = await timeReads(read, size);
  await begin();
  var writeMs = 0;
  for (var off = 0; off < size; off += MIB) {
    var text = await read(off);
    var w = performance.now();
    await write(text);
    writeMs += performance.now() - w;
  }
  await finish();
  return { read: readRate, write: size / 1e6 / (writeMs / 1000) };
}
async function bulkRounds(read, begin, write, finish) {
  var rounds = [];
  for (var i = 0; i < ROUNDS; i++) rounds.push(await timeBulk(read, begin, write, finish, SIZE));
  return rounds;
}
"""

BRIDGE_PAGE = """<!doctype html><html><body><script>%s
(async function () {
  var api = window.__MIROVANE__;
  try {
    var first = await api.invoke('get_client_info');
    if (!first || first.client !== 'mirovane-desktop') throw 'wrong answer';
    var small = await timeLoop(function () { return api.invoke('get_client_info'); }, WARMUP, COUNT);
    var file = await api.invoke('desktop_open_file', { path: DATA });
    var download = null;
    var bulk = await bulkRounds(
      function (off) { return api.invoke('desktop_read_file_chunk', { handle: file.handle, offset: off, length: MIB }); },
      async function () { download = await api.invoke('desktop_download_begin', { absolutePath: OUT }); },
      function (text) { return api.invoke('desktop_download_write', { handle: download.handle, dataBase64: text }); },
      function () { return api.invoke('desktop_download_finish', { handle: download.handle }); });
    await report('bench-bridge', { small: small, bulk: bulk });
  } catch (error) {
    await report('bench-bridge', { error: String(error) });
  }
})();
</script></body></html>"""

BARE_PAGE = """<!doctype html><html><body><script>%s
(async function () {
  // Wait until the bridge loops are done, so the two never share the UI thread.
  while ((await (await fetch('/test/hits?path=' + encodeURIComponent('/results/bench-bridge'))).json()).hits < 1) {
    await sleep(100);
  }
  var channel = window.webkit.messageHandlers.bare;
  function send(text) {
    return channel.postMessage(text).then(function (reply) {
      var envelope = JSON.parse(reply);
      if (envelope.ok !== true) throw envelope.error;
      return envelope.value;
    });
  }
  try {
    var small = await timeLoop(function () { return send('info'); }, WARMUP, COUNT);
    var bulk = await bulkRounds(
      function (off) { return send('read ' + off + ' ' + MIB); },
      function () { return send('rewind'); },
      function (text) { return send('write ' + text); },
      function () { return Promise.resolve(); });
    // The yardstick: the least path from the file to Base64 text in this
    // page (an extension and the engine's toBase64).
    var yardstick = [];
    if (!window.__yardstick || !Uint8Array.prototype.toBase64) throw 'no yardstick in this engine';
    var yardRead = function (off) {
      return new Promise(function (done) {
        window.__yardstick.read(off, MIB, function (array) { done(array.toBase64()); });
      });
    };
    for (var i = 0; i < ROUNDS; i++) yardstick.push(await timeReads(yardRead, SIZE));
    await report('bench-bare', { small: small, bulk: bulk, yardstick: yardstick });
  } catch (error) {
    await report('bench-bare', { error: String(error) });
  }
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


def bridge_figures(build, count, warmup, folder, size, rounds):
    data = os.path.join(folder, "data.bin")
    out = os.path.join(folder, "written-by-bridge.bin")
    bare_out = os.path.join(folder, "written-by-bare.bin")
    panel = client_harness.start_fake_panel()
    def fill(page, script):
        return page.replace("%s", script, 1).replace("WARMUP", str(warmup)).replace("COUNT", str(count)).replace(
            "ROUNDS", str(rounds)).replace("SIZE", str(size))

    constants = "var DATA = %s, OUT = %s;\n" % (json.dumps(data), json.dumps(out))
    panel.add_page("/bench/bridge", fill(BRIDGE_PAGE, constants + LOOP + BULK))
    panel.add_page("/bench/bare", fill(BARE_PAGE, LOOP + BULK))
    run = client_harness.ClientRun(os.path.join(build, "mv-bench-bridge"))
    try:
        run.start([panel.url() + "/bench/bridge", panel.url() + "/bench/bare", data, bare_out])
        bridge = panel.wait_result("bench-bridge", timeout=1800)
        bare = panel.wait_result("bench-bare", timeout=1800)
        if bridge is None or bare is None or "error" in bridge or "error" in bare:
            raise SystemExit(run.explain("the benchmark pages gave no figures: %r %r" % (bridge, bare)))
        for written in (out, bare_out):
            if not same_file(data, written):
                raise SystemExit("%s does not hold the file's bytes" % written)
        return bridge, bare
    finally:
        run.stop()
        panel.stop()


def same_file(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def make_data_file(folder, size):
    path = os.path.join(folder, "data.bin")
    with open(path, "wb") as out:
        block = os.urandom(1 << 20)
        for i in range(size >> 20):
            out.write(block[i % 7:] + block[:i % 7])
    return path


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def tool_figures(folder, size, rounds):
    data = os.path.join(folder, "data.bin")
    timed(["cat", data])  # the page cache is warm for every reader
    cat = [size / 1e6 / timed(["cat", data]) for _ in range(rounds)]
    dd = [size / 1e6 / timed(["dd", "if=" + data, "of=" + os.path.join(folder, "dd.bin"), "bs=1M"])
          for _ in range(rounds)]
    return cat, dd


def spread(values):
    return "median %7.0f  (%.0f-%.0f)" % (statistics.median(values), min(values), max(values))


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
    parser.add_argument("--megabytes", type=int, default=256, help="size of the bulk file in MiB")
    parser.add_argument("--rounds", type=int, default=3, help="bulk rounds per carrier")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    client_harness.enter_private_network()

    folder = tempfile.mkdtemp(prefix="mv-bench-bridge-")
    try:
        size = args.megabytes << 20
        make_data_file(folder, size)
        cat, dd = tool_figures(folder, size, args.rounds)
        bridge, bare = bridge_figures(build, args.calls, args.warmup, folder, size, args.rounds)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    print("Round trip of get_client_info, page to native and back (same run; latency per call,")
    print("taken over groups of 20 calls as the page clock ticks in whole milliseconds):")
    print(describe("through the bridge", bridge["small"]))
    print(describe("bare WebKit message handler", bare["small"]))
    print("bridge / bare: calls/s %.2f, median latency %.2f, p99 latency %.2f" % (
        bridge["small"]["calls_per_second"] / bare["small"]["calls_per_second"],
        bridge["small"]["median_ms"] / bare["small"]["median_ms"] if bare["small"]["median_ms"] else float("nan"),
        bridge["small"]["p99_ms"] / bare["small"]["p99_ms"] if bare["small"]["p99_ms"] else float("nan")))
    print()
    print("A %d MiB file in 1 MiB chunks, page cache warm, MB/s of file bytes over %d rounds:" % (
        args.megabytes, args.rounds))
    print("%-44s %s" % ("reads into the page through the bridge", spread([r["read"] for r in bridge["bulk"]])))
    print("%-44s %s" % ("reads into the page, bare message handler", spread([r["read"] for r in bare["bulk"]])))
    print("%-44s %s" % ("reads into the page, yardstick", spread(bare["yardstick"])))
    print("%-44s %s" % ("cat of the file", spread(cat)))
    print("%-44s %s" % ("writes from the page through the bridge", spread([r["write"] for r in bridge["bulk"]])))
    print("%-44s %s" % ("writes from the page, bare message handler", spread([r["write"] for r in bare["bulk"]])))
    print("%-44s %s" % ("dd of the file (bs=1M)", spread(dd)))
    reads = statistics.median([r["read"] for r in bridge["bulk"]])
    writes = statistics.median([r["write"] for r in bridge["bulk"]])
    print("Targets (medians, same run): small calls bridge / bare %.2f (>= 1.0); reads %.0f MB/s (>= 600), "
          "bridge / yardstick %.2f (>= 0.8); writes bridge / dd %.2f (>= 0.5)" % (
              bridge["small"]["calls_per_second"] / bare["small"]["calls_per_second"], reads,
              reads / statistics.median(bare["yardstick"]), writes / statistics.median(dd)))
    print()

    times = first_load_times(build, args.starts)
    print("Start of the client to the dashboard's load event (%d starts): median %.0f ms, min %.0f ms, max %.0f ms"
          % (len(times), statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000))
    return 0


if __name__ == "__main__":
    sys.exit(main())
