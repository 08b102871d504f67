#!/usr/bin/env python3
"""The bridge benchmark and the start-up time (see tools/bench-bridge).

mv-bench-bridge shows two pages of the fake panel: one calls commands
through our bridge (extension, user messages, access check, dispatcher,
envelope); the other calls the yardstick extension, the least a web
extension does over the same carrier to answer a page. Each page runs the
steps this driver gives it, one at a time. The bridge and its yardstick take
turns in alternating order (bridge, yardstick, yardstick, bridge, ...), so
that neither the load of the moment nor the warmth a pass leaves for the one
after it favours either side; the figures are medians of the rounds.

  small     get_client_info round trips; the yardstick: a user message echoed
            at once with the same envelope text, parsed the same way.
  read      a file read into the page as Base64 text in chunks; the
            yardstick: the chunk's bytes in a memfd, copied into one kept
            array, the page's toBase64(). The bridge keeps 1, 8, 16, 40,
            64 or 256 chunks in flight; the yardstick, whose one array holds one chunk,
            reads one at a time. Every chunk's text is checked against the
            file's.
  write     a whole download: begin, the file's bytes written from Base64
            text in pieces, finish, with 1, 4, 8, 12, 16, 40, 64 or 256
            pieces in flight (the depth: the page sends the next piece
            before the earlier ones are answered); each depth past 8 is
            also given against 8 in flight (a depth far below 1 is a
            cliff), and one awaited piece (1 in flight) in small-call round
            trips of the same run (against the median call and the mean
            call: a piece's time is a mean over its job); the yardstick:
            the same whole job in one process (mv-bench-plain-write: open
            with truncate, write the same blocks from memory, close). The
            written file is checked after each.
  awaited   one awaited piece (4 KiB, 64 KiB) against one small call in
            turns within one page step (--awaited-calls of one, then of
            the other, the side that goes first alternating), so that the
            machine's load, which drifts between measures, weighs on both
            alike: the median of the turns' ratios.
  phases    the same download of 1 MiB pieces (8 in flight unless
            --phase-depths says otherwise), its three phases timed apart
            on both sides: open (begin / open with truncate), the writes
            (from the first piece sent to the last answered / the write()
            calls), close (finish / close). The whole job's ratio is
            flattered by the truncate and the flush both sides pay; the
            writing phase is the bridge's own cost per piece. Beside it,
            the page's engine decoding the same texts with no call made,
            against the plain writes: the part no carrier can take away.

Then the real client is started several times with a saved panel; the time
from the start of the program to the load event of the dashboard.

Runs inside a private network namespace, under Xvfb, like the end-to-end tests.
"""
import argparse
import base64
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import client_harness  # noqa: E402

MIB = 1 << 20
ROTATIONS = 7  # the data file's MiB blocks are one random block turned by i % 7 bytes

COMMON = r"""
function report(name, value) { return fetch('/results/' + name, { method: 'POST', body: JSON.stringify(value) }); }
function sleep(ms) { return new Promise(function (done) { setTimeout(done, ms); }); }
var MIB = 1048576;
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
  return { calls_per_second: groups * GROUP / (total / 1000), median_ms: latencies[Math.floor(groups / 2)],
           p99_ms: latencies[Math.floor(groups * 0.99)] };
}
function checkInfo(value) {
  if (!value || value.client !== 'mirovane-desktop') throw 'wrong answer: ' + JSON.stringify(value);
}
// The Base64 text of every piece of the file, by chunk size: [rotation][piece].
var expectedTexts = {};
async function expected(chunk) {
  if (!expectedTexts[chunk]) expectedTexts[chunk] = await (await fetch('/bench/expected/' + chunk)).json();
  return expectedTexts[chunk];
}
function textAt(texts, off, chunk) {
  return texts[Math.floor(off / MIB) % 7][(off % MIB) / chunk];
}
// Sends a download's pieces in order, with up to step.depth of them in
// flight, and waits for the last answer.
async function writePieces(download, texts, step) {
  var inFlight = [];
  for (var off = 0; off < step.size; off += step.chunk) {
    if (inFlight.length >= step.depth) await inFlight.shift();
    inFlight.push(api.invoke('desktop_download_write',
                             { handle: download.handle, dataBase64: textAt(texts, off, step.chunk) }));
  }
  await Promise.all(inFlight);
}

// One timed pass of reads of size bytes in chunks, up to depth of them in
// flight (the next asked for before the earlier ones are answered), every
// text checked: MB/s.
async function timeReads(read, size, chunk, depth) {
  var texts = await expected(chunk);
  await read(0);
  var inFlight = [];
  async function check(next) {
    if ((await next.text) !== textAt(texts, next.off, chunk)) throw 'wrong bytes at ' + next.off;
  }
  var t = performance.now();
  for (var off = 0; off < size; off += chunk) {
    if (inFlight.length >= (depth || 1)) await check(inFlight.shift());
    inFlight.push({ off: off, text: read(off) });
  }
  while (inFlight.length > 0) await check(inFlight.shift());
  return size / 1e6 / ((performance.now() - t) / 1000);
}
// Runs the steps the driver posts at /bench/step/WHO/n, each as it comes.
async function serve(who, handlers) {
  for (var n = 0; ; n++) {
    var step = null;
    while (step === null) {
      var got = await fetch('/bench/step/' + who + '/' + n);
      if (got.ok) step = await got.json(); else await sleep(50);
    }
    if (step.kind === 'end') return;
    var result;
    try {
      result = { value: await handlers[step.kind](step) };
    } catch (error) {
      result = { error: String(error) };
    }
    await report(who + '-' + n, result);
  }
}
"""

BRIDGE_PAGE = """<!doctype html><html><body><script>%s
var api = window.__MIROVANE__;
var file = null;
serve('bridge', {
  small: function (step) {
    return timeLoop(function () { return api.invoke('get_client_info').then(checkInfo); }, step.warmup, step.count);
  },
  read: async function (step) {
    if (file === null) file = await api.invoke('desktop_open_file', { path: step.data });
    return timeReads(function (off) {
      return api.invoke('desktop_read_file_chunk', { handle: file.handle, offset: off, length: step.chunk });
    }, step.size, step.chunk, step.depth);
  },
  // The whole job, timed: begin, every piece with up to step.depth of them
  // in flight, finish.
  write: async function (step) {
    var texts = await expected(step.chunk);
    var t = performance.now();
    var download = await api.invoke('desktop_download_begin', { absolutePath: step.out });
    await writePieces(download, texts, step);
    await api.invoke('desktop_download_finish', { handle: download.handle });
    return step.size / 1e6 / ((performance.now() - t) / 1000);
  },
  // Awaited pieces of one download against small calls, in turns within
  // the step: step.count of one, then step.count of the other, the side
  // that goes first alternating; ms per call of each turn, and the bytes
  // written (the file's first bytes, from the start).
  awaited: async function (step) {
    var texts = await expected(step.chunk);
    var download = await api.invoke('desktop_download_begin', { absolutePath: step.out });
    var off = 0;
    var small = function () { return api.invoke('get_client_info').then(checkInfo); };
    var piece = function () {
      var text = textAt(texts, off, step.chunk);
      off += step.chunk;
      return api.invoke('desktop_download_write', { handle: download.handle, dataBase64: text });
    };
    for (var w = 0; w < step.warmup; w++) { await small(); await piece(); }
    var times = { small: [], piece: [] };
    for (var r = 0; r < step.turns; r++) {
      var order = r %% 2 === 0 ? ['small', 'piece'] : ['piece', 'small'];
      for (var k = 0; k < 2; k++) {
        var call = order[k] === 'small' ? small : piece;
        var t = performance.now();
        for (var i = 0; i < step.count; i++) await call();
        times[order[k]].push((performance.now() - t) / step.count);
      }
    }
    await api.invoke('desktop_download_finish', { handle: download.handle });
    return { small: times.small, piece: times.piece, written: off };
  },
  // The same job, its phases timed apart (seconds): begin, the pieces (the
  // first sent to the last answered), finish.
  phases: async function (step) {
    var texts = await expected(step.chunk);
    var t0 = performance.now();
    var download = await api.invoke('desktop_download_begin', { absolutePath: step.out });
    var t1 = performance.now();
    await writePieces(download, texts, step);
    var t2 = performance.now();
    await api.invoke('desktop_download_finish', { handle: download.handle });
    var t3 = performance.now();
    // What the page's engine alone spends decoding the same texts, as the
    // bridge script does (into one kept array), with no call made.
    var room = new Uint8Array(step.chunk);
    var t4 = performance.now();
    for (var at = 0; at < step.size; at += step.chunk) room.setFromBase64(textAt(texts, at, step.chunk));
    var t5 = performance.now();
    return { open: (t1 - t0) / 1000, writes: (t2 - t1) / 1000, close: (t3 - t2) / 1000, decode: (t5 - t4) / 1000 };
  },
});
</script></body></html>"""

YARDSTICK_PAGE = """<!doctype html><html><body><script>%s
var yardstick = window.__yardstick;
serve('yardstick', {
  small: function (step) {
    if (!yardstick) throw 'no yardstick extension';
    return timeLoop(function () {
      return new Promise(function (done) { yardstick.echo('get_client_info', '{}', done); }).then(function (text) {
        var envelope = JSON.parse(text);
        if (envelope.ok !== true) throw envelope.error;
        checkInfo(envelope.value);
      });
    }, step.warmup, step.count);
  },
  read: function (step) {
    if (!yardstick || !Uint8Array.prototype.toBase64) throw 'no yardstick in this engine';
    return timeReads(function (off) {
      return new Promise(function (done) {
        yardstick.read(off, step.chunk, function (view) { done(view.toBase64()); });
      });
    }, step.size, step.chunk, 1);
  },
});
</script></body></html>"""

FIRST_LOAD = """
window.addEventListener('load', function () {
  fetch('/results/first-load', { method: 'POST', body: JSON.stringify({ at: Date.now() }) });
});
"""


def make_data_file(path, size):
    block = os.urandom(MIB)
    with open(path, "wb") as out:
        for i in range(size // MIB):
            out.write(block[i % ROTATIONS:] + block[:i % ROTATIONS])
    return block


def expected_texts(block, chunk):
    texts = []
    for r in range(ROTATIONS):
        turned = block[r:] + block[:r]
        texts.append([base64.b64encode(turned[s:s + chunk]).decode() for s in range(0, MIB, chunk)])
    return json.dumps(texts)


def same_bytes(data, written, size):
    return os.path.getsize(written) == size and subprocess.run(
        ["cmp", "-s", "-n", str(size), data, written]).returncode == 0


def plain_write(build, data, out, size, chunk, phases=False):
    """MB/s of the whole job done plainly in one process: the first size
    bytes of data written to out from memory in chunk-sized blocks; with
    phases, the seconds of its open, writes and close instead."""
    done = subprocess.run([os.path.join(build, "mv-bench-plain-write"), data, out, str(size), str(chunk)],
                          check=True, capture_output=True, text=True)
    whole, opened, writes, closed = (float(f) for f in done.stdout.split())
    return {"open": opened, "writes": writes, "close": closed} if phases else whole


class Pages:
    """The two pages of a mv-bench-bridge run, given steps one at a time."""

    def __init__(self, panel, run):
        self.panel, self.run, self.steps = panel, run, {"bridge": 0, "yardstick": 0}

    def step(self, who, kind, **fields):
        n = self.steps[who]
        self.steps[who] += 1
        self.panel.add_page("/bench/step/%s/%d" % (who, n), json.dumps(dict(fields, kind=kind)))
        if kind == "end":
            return None
        result = self.panel.wait_result("%s-%d" % (who, n), timeout=1800)
        if result is None or "error" in result:
            raise SystemExit(self.run.explain("the %s page's %s step failed: %r" % (who, kind, result)))
        return result["value"]


def measure(build, args, folder):
    data = os.path.join(folder, "data.bin")
    # The awaited pieces' download holds the data file's first bytes too.
    awaited_bytes = (64 << 10) * (args.awaited_calls * 2 * args.rounds + args.warmup) if "awaited" in args.parts else 0
    size = max(args.read_megabytes * MIB, args.write_megabytes * MIB, (awaited_bytes + MIB - 1) // MIB * MIB)
    block = make_data_file(data, size)
    subprocess.run(["cat", data], check=True, stdout=subprocess.DEVNULL)  # the page cache is warm for every reader
    panel = client_harness.start_fake_panel()
    for chunk in (MIB, 64 << 10, 4 << 10):
        panel.add_page("/bench/expected/%d" % chunk, expected_texts(block, chunk))
    panel.add_page("/bench/bridge", BRIDGE_PAGE % COMMON)
    panel.add_page("/bench/yardstick", YARDSTICK_PAGE % COMMON)
    run = client_harness.ClientRun(os.path.join(build, "mv-bench-bridge"))
    lines = []
    pieces = {}
    # Awaited pieces against small calls in turns: size -> (figures, load
    # at the start, load at the end).
    awaited = {}
    # The bridge's figures of each measure at each depth: (kind, chunk) ->
    # {depth: [figure per round]}, for the depths against 8 in flight.
    by_depth = {}
    try:
        run.start([panel.url() + "/bench/bridge", panel.url() + "/bench/yardstick", data])
        pages = Pages(panel, run)
        out = os.path.join(folder, "written-by-bridge.bin")
        plain_out = os.path.join(folder, "written-plainly.bin")

        # ABBA: the side that goes first alternates from round to round.
        def take_turns(bridge, yardstick):
            figures = {"bridge": [], "yardstick": []}
            for i in range(args.rounds):
                order = (("bridge", bridge), ("yardstick", yardstick))
                for who, measure_once in (order if i % 2 == 0 else order[::-1]):
                    figures[who].append(measure_once())
            return figures

        def rounds(name, bridge, yardstick, unit):
            load = os.getloadavg()[0]
            figures = take_turns(bridge, yardstick)
            lines.append((name, unit, figures, load, os.getloadavg()[0]))
            return figures

        # The phases of one job, each a line of its own: open and close in
        # ms, the writes in MB/s.
        def phase_rounds(name, bytes_, bridge, yardstick):
            load = os.getloadavg()[0]
            figures = take_turns(bridge, yardstick)
            end = os.getloadavg()[0]
            for phase, unit, of in (("open", "ms", lambda s: 1000 * s), ("writes", "MB/s", lambda s: bytes_ / 1e6 / s),
                                    ("close", "ms", lambda s: 1000 * s)):
                lines.append(("%s, phase: %s" % (name, phase), unit,
                              {who: [of(f[phase]) for f in figures[who]] for who in figures}, load, end))
            # The page's decoding alone, against the plain job's writes: the
            # part of the writing phase no carrier can take away.
            lines.append(("%s: the page's decoding of the texts alone (no call) against the plain writes" % name,
                          "MB/s", {"bridge": [bytes_ / 1e6 / f["decode"] for f in figures["bridge"]],
                                   "yardstick": [bytes_ / 1e6 / f["writes"] for f in figures["yardstick"]]},
                          load, end))

        small = dict(count=args.calls, warmup=args.warmup)
        results_small = {"bridge": [], "yardstick": []}

        def small_step(who):
            figures = pages.step(who, "small", **small)
            results_small[who].append(figures)
            return figures["calls_per_second"]

        if "small" in args.parts:
            rounds("get_client_info round trips", lambda: small_step("bridge"), lambda: small_step("yardstick"),
                   "calls/s")
        for megabytes, chunk in ((args.read_megabytes, MIB), (args.small_read_megabytes, 64 << 10)):
            for depth in args.read_depths if "read" in args.parts and megabytes > 0 else ():
                step = dict(data=data, size=megabytes * MIB, chunk=chunk, depth=depth)
                figures = rounds("reads of %d MiB in %s chunks, %d in flight" % (megabytes, sized(chunk), depth),
                                 lambda step=step: pages.step("bridge", "read", **step),
                                 lambda step=step: pages.step("yardstick", "read", **step), "MB/s")
                by_depth.setdefault(("reads of %d MiB in %s chunks" % (megabytes, sized(chunk))), {})[depth] = \
                    figures["bridge"]
        for megabytes, chunk in ((args.write_megabytes, MIB), (args.write_megabytes // 4, 64 << 10),
                                 (args.small_write_megabytes, 4 << 10)):
            bytes_ = megabytes * MIB
            for depth in args.depths if "write" in args.parts and megabytes > 0 else ():
                def bridge_write(bytes_=bytes_, chunk=chunk, depth=depth):
                    figure = pages.step("bridge", "write", size=bytes_, chunk=chunk, depth=depth, out=out)
                    if not same_bytes(data, out, bytes_):
                        raise SystemExit("the bridge's download does not hold the file's bytes")
                    return figure

                def plain(bytes_=bytes_, chunk=chunk):
                    figure = plain_write(build, data, plain_out, bytes_, chunk)
                    if not same_bytes(data, plain_out, bytes_):
                        raise SystemExit("the plain job's file does not hold the file's bytes")
                    return figure

                figures = rounds("writes of %d MiB in %s pieces, %d in flight, whole job"
                                 % (megabytes, sized(chunk), depth), bridge_write, plain, "MB/s")
                by_depth.setdefault(("writes of %d MiB in %s pieces" % (megabytes, sized(chunk))), {})[depth] = \
                    figures["bridge"]
                if depth == 1:
                    # One piece at a time: what one awaited piece costs.
                    pieces[sized(chunk)] = 1000 * (bytes_ / 1e6) / statistics.median(figures["bridge"]) / (
                        bytes_ // chunk)
        for chunk in (4 << 10, 64 << 10) if "awaited" in args.parts else ():
            load = os.getloadavg()[0]
            figures = pages.step("bridge", "awaited", chunk=chunk, count=args.awaited_calls, warmup=args.warmup,
                                 turns=2 * args.rounds, out=out)
            if not same_bytes(data, out, figures["written"]):
                raise SystemExit("the bridge's download does not hold the file's bytes")
            awaited[sized(chunk)] = (figures, load, os.getloadavg()[0])
        bytes_ = args.write_megabytes * MIB
        for depth in args.phase_depths if "phases" in args.parts else ():
            def bridge_phases(depth=depth):
                figures = pages.step("bridge", "phases", size=bytes_, chunk=MIB, depth=depth, out=out)
                if not same_bytes(data, out, bytes_):
                    raise SystemExit("the bridge's download does not hold the file's bytes")
                return figures

            def plain_phases():
                figures = plain_write(build, data, plain_out, bytes_, MIB, phases=True)
                if not same_bytes(data, plain_out, bytes_):
                    raise SystemExit("the plain job's file does not hold the file's bytes")
                return figures

            phase_rounds("writes of %d MiB in 1 MiB pieces, %d in flight" % (args.write_megabytes, depth), bytes_,
                         bridge_phases, plain_phases)
        pages.step("bridge", "end")
        pages.step("yardstick", "end")
    finally:
        run.stop()
        panel.stop()
    return lines, results_small, pieces, by_depth, awaited


def sized(chunk):
    return "%d MiB" % (chunk // MIB) if chunk >= MIB else "%d KiB" % (chunk >> 10)


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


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
    parser.add_argument("--rounds", type=int, default=5, help="turns of each side per measure (at least 5)")
    parser.add_argument("--read-megabytes", type=int, default=1024, help="reads in 1 MiB chunks")
    parser.add_argument("--small-read-megabytes", type=int, default=64, help="reads in 64 KiB chunks")
    parser.add_argument("--write-megabytes", type=int, default=256,
                        help="writes in 1 MiB pieces (a quarter of it in 64 KiB pieces)")
    parser.add_argument("--small-write-megabytes", type=int, default=8, help="writes in 4 KiB pieces")
    parser.add_argument("--depths", type=int, nargs="+", default=[1, 4, 8, 12, 16, 40, 64, 256],
                        help="pieces of one download in flight at once, one measure each")
    parser.add_argument("--read-depths", type=int, nargs="+", default=[1, 8, 16, 40, 64, 256],
                        help="chunk reads in flight at once, one measure each")
    parser.add_argument("--phase-depths", type=int, nargs="+", default=[8],
                        help="pieces in flight of the phase-timed writes, one measure each")
    parser.add_argument("--parts", nargs="+", default=["small", "read", "write", "awaited", "phases", "starts"],
                        choices=["small", "read", "write", "awaited", "phases", "starts"],
                        help="the measures to take")
    parser.add_argument("--awaited-calls", type=int, default=200,
                        help="calls of each turn of awaited pieces against small calls")
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--folder", help="where the data and written files go (default: the system's temporary "
                        "folder; a tmpfs such as /dev/shm takes the disk's writeback out of the write figures)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    client_harness.enter_private_network()

    print("Machine: %d cores; %s" % (os.cpu_count(), uptime()))
    sys.stdout.flush()
    folder = tempfile.mkdtemp(prefix="mv-bench-bridge-", dir=args.folder)
    print("Files in: %s" % folder)
    try:
        lines, small, pieces, by_depth, awaited = measure(build, args, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    print("The bridge and its yardstick in turns, alternating which goes first (ABBA), %d rounds each;"
          % args.rounds)
    print("medians (min-max); load average (1 min) at the start and end of each measure. Yardsticks: the")
    print("same-carrier echo and the kept-array reader for calls and reads; for writes the same whole job")
    print("in one process (open with truncate, the same blocks written from memory, close).")
    for name, unit, figures, load_start, load_end in lines:
        b, y = figures["bridge"], figures["yardstick"]
        print("%s, %s  (load %.1f-%.1f)" % (name, unit, load_start, load_end))
        print("    bridge     %9.1f  (%.1f-%.1f)" % (statistics.median(b), min(b), max(b)))
        print("    yardstick  %9.1f  (%.1f-%.1f)" % (statistics.median(y), min(y), max(y)))
        print("    ratio      %9.2f  (per round: %s)" % (statistics.median(b) / statistics.median(y),
                                                         " ".join("%.2f" % (x / z) for x, z in zip(b, y))))
    for who in ("bridge", "yardstick") if "small" in args.parts else ():
        print("latency per small call, %s: median %.3f ms, p99 %.3f ms (medians of the rounds)" % (
            who, statistics.median(r["median_ms"] for r in small[who]),
            statistics.median(r["p99_ms"] for r in small[who])))
    small_ms = statistics.median(r["median_ms"] for r in small["bridge"]) if small["bridge"] else None
    # A piece's time is a mean over its job: set against the mean small call
    # of a round too (its calls over its time, which the page clock's whole
    # milliseconds do not round as they round the median's groups).
    small_mean_ms = statistics.median(1000 / r["calls_per_second"] for r in small["bridge"]) if small["bridge"] \
        else None
    for size, ms in pieces.items():
        ratio = " = %.2f small-call round trips of the same run" % (ms / small_ms) if small_ms else ""
        if small_mean_ms:
            ratio += " (median), %.2f (mean, %.3f ms)" % (ms / small_mean_ms, small_mean_ms)
        print("one awaited piece of %s (one in flight): %.3f ms%s" % (size, ms, ratio))
    for size, (figures, load_start, load_end) in awaited.items():
        turns = [p / c for p, c in zip(figures["piece"], figures["small"])]
        print("one awaited piece of %s against one small call, in %d turns of %d calls each (load %.1f-%.1f): "
              "%.2f (%.2f-%.2f; per turn: %s); piece %.3f ms, small call %.3f ms (medians)" % (
                  size, len(turns), args.awaited_calls, load_start, load_end, statistics.median(turns), min(turns),
                  max(turns), " ".join("%.2f" % t for t in turns), statistics.median(figures["piece"]),
                  statistics.median(figures["small"])))
    # A depth is a cliff where it runs far slower than 8 in flight: each
    # depth's median against 8's, and round by round.
    for name, depths in by_depth.items():
        if 8 not in depths:
            continue
        base = depths[8]
        for depth in sorted(d for d in depths if d > 8):
            figures = depths[depth]
            print("%s, %d in flight against 8 in flight: %.2f  (per round: %s)" % (
                name, depth, statistics.median(figures) / statistics.median(base),
                " ".join("%.2f" % (x / z) for x, z in zip(figures, base))))
    print("Machine at the end: %s" % uptime())
    sys.stdout.flush()

    if "starts" not in args.parts:
        return 0
    times = first_load_times(build, args.starts)
    print("Start of the client to the dashboard's load event (%d starts): median %.0f ms, min %.0f ms, max %.0f ms"
          % (len(times), statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000))
    return 0


if __name__ == "__main__":
    sys.exit(main())
