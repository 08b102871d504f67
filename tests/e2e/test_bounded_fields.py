#!/usr/bin/env python3
"""End-to-end test: every field the client routes a page's call by (the
command name, the calling document's address, event names, window labels)
is bounded before the client's UI thread copies, converts, logs or answers
with it, whether it comes through the real bridge script from a page or
from a compromised web process (the real extension built with a test hook,
tests/e2e/hooked_extension, whose page script sends raw call messages).

Each row makes one call with a field of 1, 16 or 64 MiB (and, for names, of
4 KiB: past the name bound, within the arguments' bound) from the panel's
dashboard, while a session window calls get_client_info every 5 ms and
times each answer. A row holds when the call is refused in the expected
fixed words, and the longest wait of the session window during the row is
under the bound: 0.5 s, or three times the longest wait of the same pinging
with nothing sent (measured first, in the same run), whichever is larger.
The client's standard error stays under 64 KiB for the whole table.

A compromised web process's rows have a yardstick of their own: before and
after the rows of each size the hook sends a message as large that the
client answers without reading anything of it. WebKit copies every user message it
receives into fresh memory on the UI thread before the client's handler
sees it, which no code of the client's can bound (a compromised web process
sends what it likes); for 64 MiB that copy alone can hold the UI thread
longer than the usual bound on a loaded machine. So those rows are bounded
by the usual bound or twice the longer yardstick's wait, whichever is
larger: the client's own work must stay within what the engine's delivery
costs. (A client that copied or logged such a field on its UI thread made
the other window wait 9-26 s at 64 MiB, against about 1 s unread.)

Large events go to four listening windows at 16 and 63 MiB, each row
bounded the same way: the UI thread's work does not grow with the size.

The bound is the only timing checked; everything else waits for events.

    tests/e2e/test_bounded_fields.py --client build/release/mirovane-desktop \\
        --hooked-extension build/release/tests/e2e/hooked/web-extensions

Runs itself inside a private network namespace (root needed).
"""
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_harness  # noqa: E402
import e2e_case  # noqa: E402
from e2e_case import PAGE_HELPERS, js  # noqa: E402

KIB = 1 << 10
MIB = 1 << 20
# The largest row stays just under the arguments' own bound (64 MiB), which
# the bridge has refused before, so that only the field's bound can refuse.
SIZES = (1 * MIB, 16 * MIB, 64 * MIB - 64)
LONGEST_WAIT_FLOOR = 0.5  # seconds
BASELINE_FACTOR = 3
# A compromised web process's row against the engine's delivery of a message
# as large (see the module's note).
YARDSTICK_FACTOR = 2
STDERR_LIMIT = 64 * KIB
LISTENERS = 4

NAME_TOO_LONG = "invalid command: its name is longer than 1 KiB"
DOCUMENT_TOO_LONG = "invalid call: the calling document's address is longer than 64 KiB"
SHELL_ARGUMENTS = "invalid args: the arguments of a window, event or link command are larger than 64 KiB"


def name_arg(key):
    return "invalid args `%s`: the name is longer than 1 KiB" % key


# Fields a page reaches through the bridge script: the call that sends N
# bytes of it, and the refusal by size.
PAGE_FIELDS = {
    "command": ("api.invoke('c'.repeat(N))", lambda n: NAME_TOO_LONG),
    "listen_event": ("api.event.listen('e'.repeat(N), function () {})",
                     lambda n: name_arg("event") if n < 64 * KIB else SHELL_ARGUMENTS),
    "unlisten_event": ("api.event.unlisten('e'.repeat(N), 1)",
                       lambda n: name_arg("event") if n < 64 * KIB else SHELL_ARGUMENTS),
    # An emit's arguments carry a page's payload: its name is bounded apart.
    "emit_event": ("api.event.emit('e'.repeat(N), null)", lambda n: name_arg("event")),
    "focus_label": ("api.invoke('plugin:window|set_focus', { label: 'l'.repeat(N) })",
                    lambda n: name_arg("label") if n < 64 * KIB else SHELL_ARGUMENTS),
    "close_label": ("api.invoke('plugin:window|close', { label: 'l'.repeat(N) })",
                    lambda n: name_arg("label") if n < 64 * KIB else SHELL_ARGUMENTS),
    "create_label": ("api.invoke('plugin:window|create', { label: 'l'.repeat(N), url: '/test/listener' })",
                     lambda n: name_arg("label") if n < 64 * KIB else SHELL_ARGUMENTS),
}

# Fields a compromised web process sends as it likes (the hook's names).
PROCESS_FIELDS = {
    "command": lambda n: NAME_TOO_LONG,
    "document": lambda n: DOCUMENT_TOO_LONG,
    # A listen whose arguments cross in the message itself, past the size
    # the real extension sends apart.
    "shell_args": lambda n: SHELL_ARGUMENTS,
}

# The session window: times get_client_info every 5 ms; between a phase's
# start and end it keeps the longest wait, reported once the end has come
# and the call in flight has been answered.
SESSION = r"""
(async function () {
  if (location.pathname !== '/remote/dev-alpha') return;
  var phase = null;
  await api.event.listen('mv-test-phase', function (event) {
    var p = event.payload;
    if (p.start) phase = { name: p.name, worst: 0, ending: false };
    else if (phase && phase.name === p.name) phase.ending = true;
  });
  (async function () {
    for (;;) {
      var start = performance.now();
      await outcome(api.invoke('get_client_info'));
      var took = (performance.now() - start) / 1000;
      if (phase) {
        phase.worst = Math.max(phase.worst, took);
        if (phase.ending) { report('wait-' + phase.name, phase.worst); phase = null; }
      }
      await sleep(5);
    }
  })();
  await api.event.emit('mv-test-pinging', null);
})();
"""

# The windows that listen for the large events.
LISTENER = PAGE_HELPERS + r"""
(async function () {
  await api.event.listen('mv-test-bulk', function (event) {
    api.event.emit('mv-test-bulk-got', { label: api.currentWindow().label, length: event.payload.length });
  });
  await api.event.emit('mv-test-bulk-got', { label: api.currentWindow().label, length: -1 });
})();
"""

# The dashboard: opens the session window, waits until it pings, measures
# the pinging with nothing sent, then makes each row's call in its phase.
DASHBOARD = r"""
function pinging() {
  return new Promise(function (done) { api.event.listen('mv-test-pinging', function () { done(); }); });
}
var bulkGot = [];
var bulkWaiters = [];
function bulkArrivals(length, count) {
  return new Promise(function (done) {
    var check = function () {
      if (bulkGot.filter(function (g) { return g.length === length; }).length >= count) { done(); return true; }
      return false;
    };
    if (!check()) bulkWaiters.push(check);
  });
}
// Once the session window has reported the phase's longest wait: the next
// phase starts only then.
async function reported(name) {
  var path = encodeURIComponent('/results/wait-' + name);
  while ((await (await fetch('/test/hits?path=' + path)).json()).hits < 1) await sleep(20);
}
async function phase(name, run) {
  await api.event.emit('mv-test-phase', { name: name, start: true });
  await sleep(50);
  var got = await outcome(run());
  await sleep(50);
  await api.event.emit('mv-test-phase', { name: name, start: false });
  await reported(name);
  return got;
}
function brief(got) {
  var error = got.error;
  if (typeof error === 'string') return { ok: got.ok, error: error.slice(0, 300), length: error.length };
  return { ok: got.ok, error: error === undefined ? null : error, length: null };
}
(async function () {
  await api.event.listen('mv-test-bulk-got', function (event) {
    bulkGot.push(event.payload);
    bulkWaiters = bulkWaiters.filter(function (check) { return !check(); });
  });
  var ready = pinging();
  await api.invoke('open_session', { deviceId: 'dev-alpha', deviceName: 'Alpha' });
  await ready;
  await phase('nothing', function () { return sleep(3000); });
  for (var row of ROWS) {
    var got;
    if (row.kind === 'bulk') {
      if (bulkGot.filter(function (g) { return g.length === -1; }).length < LISTENERS) {
        for (var i = 1; i <= LISTENERS; i++) {
          await api.invoke('plugin:window|create', { label: 'session-listener-' + i,
                                                     url: location.origin + '/test/listener' });
        }
        await bulkArrivals(-1, LISTENERS);
      }
      var text = 'x'.repeat(row.size);
      var arrived = bulkArrivals(row.size, LISTENERS);
      got = await phase(row.name, async function () {
        await api.event.emit('mv-test-bulk', text);
        await arrived;
      });
    } else {
      var call = new Function("N", "return " + row.call);
      got = await phase(row.name, function () { return call(row.size); });
    }
    await report('row-' + row.name, brief(got));
  }
})();
"""

# The dashboard of the compromised web process: the same phases, each call
# sent raw through the hook, its answer envelope read here.
RAW_CALL = r"""
function rawCall(field, size) {
  return new Promise(function (resolve, reject) {
    __mirovaneRawCall(field, size, function (text) {
      var envelope;
      try { envelope = JSON.parse(text); } catch (error) { reject('not an envelope: ' + text.slice(0, 300)); return; }
      if (envelope.ok === true) resolve(envelope.value); else reject(envelope.error);
    });
  });
}
// The yardstick: a message of size bytes that the client answers with the
// window's label, reading nothing of it.
function rawUnread(size) {
  return new Promise(function (resolve, reject) {
    __mirovaneRawCall('unread', size, function (text) {
      if (text === api.currentWindow().label) resolve(text); else reject('not the label: ' + text.slice(0, 300));
    });
  });
}
"""


def page_rows():
    rows = []
    for field, (call, refusal) in PAGE_FIELDS.items():
        sizes = SIZES if field == "emit_event" else (4 * KIB,) + SIZES
        for size in sizes:
            rows.append({"name": "%s-%d" % (field, size), "kind": "call", "call": call, "size": size,
                         "expect": refusal(size)})
    for size in (16 * MIB, 63 * MIB):
        rows.append({"name": "emit-to-%d-windows-%d" % (LISTENERS, size), "kind": "bulk", "size": size,
                     "expect": None})
    return rows


def yardstick_name(size, turn):
    return "raw-unread-%d-%s" % (size, turn)


def yardstick_row(size, turn):
    # Measured, not bounded: it is the engine's own cost.
    return {"name": yardstick_name(size, turn), "kind": "call", "size": size,
            "call": "rawUnread(N)", "expect": None, "unbounded": True}


# Size by size: a yardstick before and after each field at that size; the
# longer of the two bounds them, so one quick yardstick on a busy machine
# does not make the bound too tight.
def process_rows():
    rows = []
    for size in (1 * MIB, 16 * MIB, 64 * MIB):
        yardsticks = [yardstick_name(size, turn) for turn in ("before", "after")]
        rows.append(yardstick_row(size, "before"))
        rows.extend({"name": "raw-%s-%d" % (field, size), "kind": "call", "size": size,
                     "call": "rawCall(%s, N)" % js(field), "expect": refusal(size),
                     "yardsticks": yardsticks}
                    for field, refusal in PROCESS_FIELDS.items())
        rows.append(yardstick_row(size, "after"))
    return rows


class BoundedFieldsTest(e2e_case.ClientCase):
    hooked_extension = None  # the hooked extension's folder, set by main()

    def run_table(self, client, rows, prelude=""):
        self.panel.add_page("/test/listener", e2e_case.page_with_script(LISTENER))
        self.panel.set_session_script(PAGE_HELPERS + SESSION)
        self.panel.set_dashboard_script(PAGE_HELPERS + prelude + "var LISTENERS = %d;\nvar ROWS = %s;\n%s"
                                        % (LISTENERS, js(rows), DASHBOARD))
        self.run_ = client_harness.ClientRun(client, server_url=self.panel.url()).start()
        baseline = self.result("wait-nothing")
        bound = max(LONGEST_WAIT_FLOOR, BASELINE_FACTOR * baseline)
        failures = []
        print("nothing sent: longest wait %.3f s; bound %.3f s" % (baseline, bound))
        for row in rows:
            got = self.result("row-" + row["name"])
            waited = self.result("wait-" + row["name"])
            row_bound, against = bound, "nothing sent: %.3f s" % baseline
            if "yardsticks" in row:
                yardstick = max(self.result("wait-" + name) for name in row["yardsticks"])
                row_bound = max(bound, YARDSTICK_FACTOR * yardstick)
                against += ", as large a message unread: %.3f s" % yardstick
            if row["expect"] is None:
                if not got["ok"]:
                    failures.append("%s: failed with %r" % (row["name"], got["error"]))
            elif got["ok"] or got["error"] != row["expect"]:
                failures.append("%s: expected the refusal %r, got %r" % (row["name"], row["expect"], got))
            print("%-32s longest wait %.3f s (%s)  %s"
                  % (row["name"], waited, "the yardstick" if row.get("unbounded") else "bound %.3f s" % row_bound,
                     "ok" if got["ok"] else str(got["error"])[:60]))
            if waited >= row_bound and not row.get("unbounded"):
                failures.append("%s: the session window waited %.3f s (bound %.3f s; %s)"
                                % (row["name"], waited, row_bound, against))
        stderr_size = len(self.run_.stderr_text().encode("utf-8", "replace"))
        if stderr_size >= STDERR_LIMIT:
            failures.append("the client wrote %d bytes to standard error (limit %d)" % (stderr_size, STDERR_LIMIT))
        if failures:
            # Only the start of a long standard error: it is the fault itself.
            text = self.run_.stderr_text()
            self.fail("\n".join(failures) + "\n--- client stderr (first 8 KiB) ---\n" + text[:8192])

    def test_a_pages_fields_are_bounded_before_the_ui_thread_reads_them(self):
        self.run_table(self.client, page_rows())

    def test_a_compromised_web_process_fields_are_bounded_before_the_ui_thread_reads_them(self):
        # The client as built, beside the hooked extension in place of its own.
        folder = tempfile.mkdtemp(prefix="mv-e2e-hooked-")
        self.addCleanup(shutil.rmtree, folder, True)
        client = os.path.join(folder, os.path.basename(self.client))
        shutil.copy2(self.client, client)
        os.symlink(self.hooked_extension, os.path.join(folder, "web-extensions"))
        self.run_table(client, process_rows(), prelude=RAW_CALL)


def add_options(parser):
    parser.add_argument("--hooked-extension", required=True,
                        help="folder of the web extension built with the raw-call test hook")


def use(options):
    BoundedFieldsTest.hooked_extension = os.path.abspath(options.hooked_extension)


if __name__ == "__main__":
    sys.exit(e2e_case.main(add_options=add_options, use=use))
