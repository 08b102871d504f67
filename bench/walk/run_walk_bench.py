#!/usr/bin/env python3
"""The walk benchmark (see tools/bench-walk).

Two trees in a temporary folder: a chain of 1,000 nested folders (each
holding the next) and a wide tree of 300,001 entries (300 folders of 999
empty files, and the root). For each tree, in turns, several rounds of
`find -printf '%s %T@'` of the tree and of walks of it by the fake panel's
dashboard through the real client: the time from the page's
desktop_walk_paths call to its answer as a JavaScript array. Prints the
medians and their ratio (targets: the chain within 2.0 times find, the wide
tree within 1.2 times).

Runs inside a private network namespace, under Xvfb, like the end-to-end tests.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import client_harness  # noqa: E402
from e2e_case import PAGE_HELPERS, bench_arguments, make_wide_tree  # noqa: E402

# Each walk waits for its step (/bench/step/N, the tree to walk), so that
# find and the walk never run at the same time.
PAGE = r"""
(async function () {
  await ready();
  await api.invoke('get_client_info');
  for (var n = 0; ; n++) {
    var step = null;
    while (step === null) {
      var got = await fetch('/bench/step/' + n);
      if (got.ok) step = await got.json(); else await sleep(20);
    }
    if (step.tree === null) return;
    try {
      var start = performance.now();
      var value = await api.invoke('desktop_walk_paths', { path: step.tree });
      var ms = performance.now() - start;
      await report('walk-' + n, { ms: ms, entries: value.length });
    } catch (error) {
      await report('walk-' + n, { error: String(error) });
    }
  }
})();
"""


def find_seconds(tree):
    start = time.perf_counter()
    subprocess.run(["find", tree, "-printf", "%s %T@\\n"], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def make_chain(root, depth):
    """Folders d0000/d0001/... below root; its paths pass the system's path
    limit, so it is made folder by folder."""
    folder = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for level in range(depth):
        os.mkdir("d%04d" % level, dir_fd=folder)
        inner = os.open("d%04d" % level, os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder)
        os.close(folder)
        folder = inner
    os.close(folder)


def main():
    args = bench_arguments(lambda parser: (parser.add_argument("--rounds", type=int, default=15),
                                           parser.add_argument("--depth", type=int, default=1000),
                                           parser.add_argument("--wide-folders", type=int, default=300)))
    folder = tempfile.mkdtemp(prefix="mv-bench-walk-")
    panel = client_harness.start_fake_panel()
    run = None
    trees = [("chain of %d nested folders" % args.depth, os.path.join(folder, "chain"), args.depth + 1),
             ("wide tree of %d entries" % (args.wide_folders * 1000 + 1), os.path.join(folder, "wide"),
              args.wide_folders * 1000 + 1)]
    figures = []
    try:
        os.mkdir(trees[0][1])
        make_chain(trees[0][1], args.depth)
        os.mkdir(trees[1][1])
        make_wide_tree(trees[1][1], folders=args.wide_folders)
        for _, tree, _ in trees:
            find_seconds(tree)  # the trees' metadata is cached for both
        panel.set_dashboard_script(PAGE_HELPERS + PAGE)
        run = client_harness.ClientRun(args.client, server_url=panel.url())
        run.start()
        step = 0
        for name, tree, entries in trees:
            load = os.getloadavg()[0]
            finds, walks = [], []
            for round_ in range(args.rounds):
                # The two sides take turns at going first (find, walk, walk,
                # find, ...), so that neither always runs just after the other.
                find_first = round_ % 2 == 0
                if find_first:
                    finds.append(find_seconds(tree))
                panel.add_page("/bench/step/%d" % step, json.dumps({"tree": tree}))
                walk = panel.wait_result("walk-%d" % step, timeout=600)
                step += 1
                if walk is None or "error" in walk:
                    raise SystemExit(run.explain("the page gave no figure: %r" % walk))
                if walk["entries"] != entries:
                    raise SystemExit("the walk gave %r entries, not %d" % (walk["entries"], entries))
                walks.append(walk["ms"] / 1000.0)
                if not find_first:
                    finds.append(find_seconds(tree))
            figures.append((name, finds, walks, load, os.getloadavg()[0]))
        panel.add_page("/bench/step/%d" % step, json.dumps({"tree": None}))
    finally:
        if run is not None:
            run.stop()
        panel.stop()
        subprocess.run(["rm", "-rf", folder])  # deeper than shutil.rmtree goes

    print("find and the walk in turns, %d rounds each (seconds, median (min-max)); load average (1 min)"
          % args.rounds)
    for name, finds, walks, load_start, load_end in figures:
        find, walk = statistics.median(finds), statistics.median(walks)
        print("%s  (load %.1f-%.1f)" % (name, load_start, load_end))
        print("    %-44s %.3f (%.3f-%.3f)" % ("find -printf '%s %T@'", find, min(finds), max(finds)))
        print("    %-44s %.3f (%.3f-%.3f)" % ("desktop_walk_paths, page call to its array", walk, min(walks),
                                              max(walks)))
        print("    walk / find: %.2f" % (walk / find))
    return 0


if __name__ == "__main__":
    sys.exit(main())
