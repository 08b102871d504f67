#!/usr/bin/env python3
"""`cmake --install` of a build into a fresh prefix: exactly the program's
files land there, and the client started from there works with the
repository out of its reach.

    test_installed_client.py --build build/release

Runs itself inside a private network namespace (root needed).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import installed_client  # noqa: E402
from installed_client import client_harness  # noqa: E402

BUILD = None


class CmakeInstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="mv-prefix-")
        result = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def test_prefix_holds_the_program_its_desktop_files_and_nothing_else(self):
        self.assertEqual(installed_client.files_under(self.prefix),
                         installed_client.expected_files(BUILD, with_documents=True))
        self.assertTrue(os.access(os.path.join(self.prefix, "bin", "mirovane-desktop"), os.X_OK))

    def test_installed_client_starts_and_its_setup_page_answers_a_command(self):
        installed_client.check_installed_client(self, self.prefix)


def main():
    global BUILD
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the build folder to install")
    options, rest = parser.parse_known_args()
    BUILD = os.path.abspath(options.build)
    client_harness.enter_private_network()
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
