#!/usr/bin/env python3
"""The walk benchmark (see tools/bench-walk).

A tree of 100,001 entries (100 folders of 999 empty files, and the root) in a
temporary folder; in one run, alternating, several rounds of
`find -printf '%s %T@'` of the tree and several walks of it by the fake
panel's dashboard through the real client: the time from the page's
desktop_walk_paths call to its answer as a JavaScript array. Prints the
medians and their ratio (the target is a walk within 1.5 times find).

Runs inside a private network namespace, under Xvfb, like the end-to-end tests.
"""
import os
import statistics
import subprocess
import sys
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from e2e_case import bench_arguments, wide_tree_run  # noqa: E402

# Each round waits for the bench's go (a hit on /bench/go/N), so that find
# and the walk never run at the same time.
PAGE = r"""
(async function () {
  await ready();
  await api.invoke('get_client_info');
  var walks = [];
  try {
    for (var i = 0; i < ROUNDS; i++) {
      while ((await (await fetch('/test/hits?path=' + encodeURIComponent('/bench/go/' + i))).json()).hits < 1) {
        await sleep(20);
      }
      var start = performance.now();
      var value = await api.invoke('desktop_walk_paths', { path: TREE });
      var ms = performance.now() - start;
      walks.push({ ms: ms, entries: value.length });
      await report('walk-' + i, walks[i]);
    }
  } catch (error) {
    await report('walk-error', String(error));
  }
})();
"""


def find_seconds(tree):
    start = time.perf_counter()
    subprocess.run(["find", tree, "-printf", "%s %T@\\n"], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    args = bench_arguments(lambda parser: parser.add_argument("--rounds", type=int, default=7))
    finds, walks = [], []
    direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))  # loopback, no proxy
    # find_seconds first: the tree's metadata is cached for both.
    with wide_tree_run(args.client, PAGE, {"ROUNDS": args.rounds}, "mv-bench-walk-", prepare=find_seconds) \
            as (panel, run, tree):
        for i in range(args.rounds):
            finds.append(find_seconds(tree))
            panel.add_page("/bench/go/%d" % i, "go")
            direct.open(panel.url() + "/bench/go/%d" % i, timeout=60).read()
            walk = panel.wait_result("walk-%d" % i, timeout=600)
            if walk is None:
                raise SystemExit(run.explain("the page gave no figure: %r" % panel.wait_result("walk-error", timeout=1)))
            if walk["entries"] != 100001:
                raise SystemExit("the walk gave %r entries, not 100,001" % walk["entries"])
            walks.append(walk["ms"] / 1000.0)

    find, walk = statistics.median(finds), statistics.median(walks)
    print("Tree of 100,001 entries, %d rounds each, alternating (seconds, median (min-max)):" % args.rounds)
    print("%-52s %.3f (%.3f-%.3f)" % ("find -printf '%s %T@'", find, min(finds), max(finds)))
    print("%-52s %.3f (%.3f-%.3f)" % ("desktop_walk_paths, page call to its array", walk, min(walks), max(walks)))
    print("walk / find: %.2f" % (walk / find))
    return 0


if __name__ == "__main__":
    sys.exit(main())
