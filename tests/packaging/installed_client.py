"""What the install tests share: the files an installation holds, and a run
of an installed client that proves it works from its own location alone.

The client runs as the end-to-end tests run it (tools in tests/e2e: Xvfb, a
private network namespace, a fresh home), with one more wall: its own mount
namespace in which the repository, the source and the build trees with it,
is covered by an empty file system. A client that reached for a file there at
run time (a page, a script, its web-process extension) would fail here.

Python standard library only; needs root.
"""
import configparser
import os
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPOSITORY, "tests", "e2e"))
import client_harness  # noqa: E402
from e2e_case import WAIT  # noqa: E402
from page_inspector import Inspector, InspectorError  # noqa: E402

IDENTIFIER = client_harness.APP_IDENTIFIER
PACKAGE = "mirovane-desktop"
SETUP = "mirovane://localhost/setup.html"


def web_extension_files(build_dir):
    """The web-process extension modules the build made beside the client
    (none in a build without the bridge's extension)."""
    folder = os.path.join(build_dir, "web-extensions")
    if not os.path.isdir(folder):
        return []
    return sorted(name for name in os.listdir(folder) if name.endswith(".so"))


def expected_files(build_dir, with_documents):
    """The files of an installation, relative to its prefix."""
    files = {
        "bin/mirovane-desktop",
        "share/applications/%s.desktop" % IDENTIFIER,
        "share/metainfo/%s.metainfo.xml" % IDENTIFIER,
    }
    for size in ("32x32", "128x128", "256x256", "256x256@2"):
        files.add("share/icons/hicolor/%s/apps/%s.png" % (size, IDENTIFIER))
    for name in web_extension_files(build_dir):
        files.add("lib/%s/web-extensions/%s" % (PACKAGE, name))
    if with_documents:
        files |= {"share/doc/%s/copyright" % PACKAGE, "share/doc/%s/changelog.gz" % PACKAGE,
                  "share/man/man1/%s.1.gz" % PACKAGE, "share/lintian/overrides/%s" % PACKAGE}
    return files


def files_under(prefix):
    found = set()
    for folder, _, names in os.walk(prefix):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), prefix))
    return found


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _window_classes(display_env):
    """WM_CLASS of each visible window on the display, as xprop prints it."""
    env = dict(os.environ, **display_env)
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=env,
                             capture_output=True, text=True).stdout.split()
    classes = []
    for window in windows:
        line = subprocess.run(["xprop", "-id", window, "WM_CLASS"], env=env,
                              capture_output=True, text=True).stdout.strip()
        classes.append(line.partition("=")[2].strip())
    return classes


def check_installed_client(case, prefix):
    """Starts prefix/bin/mirovane-desktop with the repository hidden, waits
    for the setup page, has it call a command through the bridge, and checks
    that its window's WM_CLASS is the desktop entry's StartupWMClass; the run
    has ended when this returns. case is the unittest.TestCase that reports
    failures. Call from a process inside client_harness.enter_private_network()."""
    client = os.path.join(prefix, "bin", "mirovane-desktop")
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(os.path.join(prefix, "share", "applications", IDENTIFIER + ".desktop"), encoding="utf-8")
    window_class = entry["Desktop Entry"]["StartupWMClass"]

    folder = tempfile.mkdtemp(prefix="mv-installed-")
    wrapper = os.path.join(folder, "hidden-repository-client")
    with open(wrapper, "w", encoding="utf-8") as out:
        out.write("#!/bin/sh\n# The client with the repository covered by an empty, read-only file system.\n"
                  "exec unshare --mount -- sh -c 'mount -t tmpfs -o ro,size=4k mv-hidden \"$0\" && test ! -e \"$0/README.md\" && exec \"$1\"' %s %s\n"
                  % (shlex.quote(REPOSITORY), shlex.quote(client)))
    os.chmod(wrapper, 0o755)

    port = _free_port()
    run = client_harness.ClientRun(wrapper, env={"WEBKIT_INSPECTOR_HTTP_SERVER": "127.0.0.1:%d" % port})
    inspector = Inspector(port)
    on_setup = lambda url: url == SETUP  # noqa: E731
    try:
        run.start()
        try:
            inspector.wait_for(on_setup, "document.readyState === 'complete' && !!window.__MIROVANE__",
                               timeout=WAIT, describe="the setup page with the bridge")
            inspector.run(on_setup, "(window.__answer = null, window.__MIROVANE__.invoke('get_client_info').then("
                          "function (v) { window.__answer = { ok: true, value: v }; },"
                          "function (e) { window.__answer = { ok: false, error: String(e) }; }), true)",
                          timeout=WAIT)
            answer = inspector.wait_for(on_setup, "window.__answer", timeout=WAIT,
                                        describe="the command's answer")
        except InspectorError as error:
            case.fail(run.explain("installed client under %s: %s" % (prefix, error)))
        case.assertEqual(answer, {"ok": True, "value": {"build": "0.1.0-production", "client": "mirovane-desktop"}},
                         run.explain("the setup page's command"))
        expected = '"%s", "%s"' % (window_class, window_class)
        case.assertEqual(_window_classes(run.display_environment()), [expected], run.explain("WM_CLASS"))
    finally:
        inspector.close()
        run.stop()
        shutil.rmtree(folder, ignore_errors=True)
