#!/usr/bin/env python3
"""The Debian package that tools/package makes: its fields and files, what
lintian says of it, and an install into a scratch root with dpkg --root from
which the client starts and works, then a removal that leaves nothing.

    test_deb_package.py --deb build/package/mirovane-desktop_0.1.0_amd64.deb \
                        --build build/release

Runs itself inside a private network namespace (root needed).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import installed_client  # noqa: E402
from installed_client import REPOSITORY, client_harness  # noqa: E402

DEB = None
BUILD = None


def run(*command):
    result = subprocess.run(list(command), capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(command), result.returncode,
                                                       result.stdout, result.stderr))
    return result.stdout


def lintian_tags_named_in_readme():
    """The lintian tags the README's install section names as left, with a
    reason, in lines of the form "- `tag`: reason"."""
    with open(os.path.join(REPOSITORY, "README.md"), encoding="utf-8") as data:
        text = data.read()
    return set(re.findall(r"^- `([a-z0-9-]+)`: \S", text, re.M))


class DebPackageTest(unittest.TestCase):
    def field(self, name):
        return run("dpkg-deb", "--field", DEB, name).strip()

    def test_fields_name_the_package_and_computed_dependencies(self):
        self.assertEqual(os.path.basename(DEB), "mirovane-desktop_0.1.0_amd64.deb")
        for name, value in (("Package", "mirovane-desktop"), ("Version", "0.1.0"),
                            ("Architecture", "amd64"), ("Maintainer", "Zenthario"), ("Section", "net")):
            with self.subTest(field=name):
                self.assertEqual(self.field(name), value)
        self.assertTrue(self.field("Description").startswith("Halvorsync Mirovane operator desktop client"))
        # dpkg-shlibdeps names the library packages with their least versions.
        depends = [d.strip() for d in self.field("Depends").split(",")]
        for library in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4", "libc6"):
            with self.subTest(dependency=library):
                self.assertTrue(any(re.fullmatch(re.escape(library) + r" \(>= [^)]+\)", d) for d in depends),
                                depends)

    def test_package_lists_the_installed_files_owned_by_root(self):
        listing = run("dpkg-deb", "--contents", DEB).splitlines()
        files, owners = set(), set()
        for line in listing:
            mode, owner, _, _, _, path = line.split(None, 5)
            owners.add(owner)
            if not mode.startswith("d"):
                files.add(path)
                # Programs are executable; shared objects, as Debian's policy
                # has it, are not (the loader does not need it).
                expected_mode = "-rwxr-xr-x" if "/bin/" in path else "-rw-r--r--"
                self.assertEqual(mode, expected_mode, path)
        expected = {"./usr/" + f for f in installed_client.expected_files(BUILD, with_documents=True)}
        self.assertEqual(files, expected)
        self.assertEqual(owners, {"root/root"})

    def test_lintian_pedantic_finds_nothing_but_what_the_readme_names(self):
        result = subprocess.run(["lintian", "--display-info", "--pedantic", "--tag-display-limit", "0", DEB],
                                capture_output=True, text=True)
        said = result.stdout + result.stderr
        # The spelling override covers whatever the machine code happens to
        # spell; a build whose code spells nothing leaves it unused.
        shown = re.sub(r"^I: \S+: unused-override spelling-error-in-binary .*\n?", "", result.stdout, flags=re.M)
        tags = re.findall(r"^([EWIPXOMNC]): \S+: (\S+)", shown, re.M)
        # Built as Debian builds: fortified, stack-protected, full RELRO and
        # bind-now, PIE (lintian tells these at the info level).
        self.assertEqual({tag for _, tag in tags if tag.startswith("hardening-")}, set(), said)
        # One tag is left, at any level, and the README names it with its
        # reason: the maintainer the identity names has no address.
        self.assertEqual({tag for _, tag in tags}, {"malformed-contact"}, said)
        self.assertEqual(lintian_tags_named_in_readme(), {"malformed-contact"})

    def test_the_spelling_hints_lintian_is_told_to_skip_are_in_no_text(self):
        # The override hides what lintian finds in the program's machine
        # code; a word it finds in the program's texts would be a real one.
        result = subprocess.run(["lintian", "--display-info", "--pedantic", "--show-overrides",
                                 "--tag-display-limit", "0", DEB], capture_output=True, text=True)
        hidden = re.findall(r"^O: \S+: spelling-error-in-binary (\S+) \S+ \[usr/bin/mirovane-desktop\]",
                            result.stdout, re.M)
        folder = tempfile.mkdtemp(prefix="mv-deb-texts-")
        self.addCleanup(shutil.rmtree, folder, True)
        run("dpkg-deb", "--extract", DEB, folder)
        texts = os.path.join(folder, "texts.bin")
        run("objcopy", "--output-target=binary", "--only-section=.rodata",
            os.path.join(folder, "usr", "bin", "mirovane-desktop"), texts)
        with open(texts, "rb") as data:
            rodata = data.read()
        self.assertGreater(len(rodata), 0)
        for word in hidden:
            with self.subTest(word=word):
                pattern = rb"(?<![A-Za-z])" + re.escape(word.encode()) + rb"(?![A-Za-z])"
                self.assertIsNone(re.search(pattern, rodata, re.I), "a misspelling in the program's texts")

    def test_installs_into_a_scratch_root_runs_there_and_removes_cleanly(self):
        root = tempfile.mkdtemp(prefix="mv-deb-root-")
        self.addCleanup(shutil.rmtree, root, True)
        admin = os.path.join(root, "var", "lib", "dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder))
        for name in ("status", "available"):
            open(os.path.join(admin, name), "w").close()
        # The scratch root has no libraries of its own: the dependencies are
        # the host's, so dpkg is told not to look for them there.
        dpkg = ["dpkg", "--root=" + root, "--log=" + os.path.join(root, "dpkg.log"), "--force-depends",
                "--force-script-chrootless"]
        run(*dpkg, "--install", DEB)
        self.assertIn("install ok installed",
                      run("dpkg-query", "--root=" + root, "-W", "-f=${Status}", "mirovane-desktop"))
        prefix = os.path.join(root, "usr")
        self.assertEqual(installed_client.files_under(prefix),
                         installed_client.expected_files(BUILD, with_documents=True))
        installed_client.check_installed_client(self, prefix)

        run(*dpkg, "--purge", "mirovane-desktop")
        self.assertEqual(installed_client.files_under(prefix), set())

    def test_no_installed_file_names_the_repository_or_the_build(self):
        folder = tempfile.mkdtemp(prefix="mv-deb-files-")
        self.addCleanup(shutil.rmtree, folder, True)
        run("dpkg-deb", "--extract", DEB, folder)
        for path in sorted(installed_client.files_under(folder)):
            with self.subTest(path=path):
                with open(os.path.join(folder, path), "rb") as data:
                    content = data.read()
                for tree in {REPOSITORY, BUILD}:
                    self.assertNotIn(tree.encode(), content)


def main():
    global DEB, BUILD
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True, help="the package file")
    parser.add_argument("--build", required=True, help="the build folder it was made from")
    options, rest = parser.parse_known_args()
    DEB, BUILD = os.path.abspath(options.deb), os.path.abspath(options.build)
    client_harness.enter_private_network()
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
