#!/usr/bin/env python3
"""End-to-end tests of the bytes of a page's writes and reads crossing the
bridge: Base64 text that is not valid reaches the command as the page wrote
it and is refused in the command's own words, never changed into other data.

    tests/e2e/test_bridge_data.py --client build/release/mirovane-desktop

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
from e2e_case import PAGE_HELPERS  # noqa: E402


def ok(value):
    return {"ok": True, "value": value}


def error(text):
    return {"ok": False, "error": text, "type": "string"}


# dataBase64 texts (JavaScript source) and the write's answer. A lone
# surrogate is read as U+FFFD, which no Base64 decoder takes.
WRITES = [
    ("'QUJD'", ok(None)),
    ("'QUJD\\ud800'", error("base64 decode: Invalid symbol 239, offset 4.")),
    ("'\\udc00QUJD'", error("base64 decode: Invalid symbol 239, offset 0.")),
    ("'QU\\udbffJD'", error("base64 decode: Invalid symbol 239, offset 2.")),
    ("'QUJD\\ud83d\\ude00'", error("base64 decode: Invalid symbol 240, offset 4.")),
]


class BridgeDataTest(e2e_case.ClientCase):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="mv-e2e-data-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def start_client(self, script, env=None):
        self.panel.set_dashboard_script(PAGE_HELPERS + "var DIR = %s;\n" % json.dumps(self.folder) + script)
        self.run_ = client_harness.ClientRun(self.client, server_url=self.panel.url(), env=env).start()

    def test_writes_of_text_that_is_no_base64_are_refused_and_write_nothing(self):
        self.start_client("""
        (async function () {
          var texts = [%s];
          var answers = [];
          for (var i = 0; i < texts.length; i++) {
            var begun = await api.invoke('desktop_download_begin', { absolutePath: DIR + '/write-' + i });
            answers.push(await outcome(api.invoke('desktop_download_write', { handle: begun.handle, dataBase64: texts[i] })));
            await api.invoke('desktop_download_finish', { handle: begun.handle });
          }
          await report('writes', answers);
          await report('name', await outcome(api.invoke('get_config\\ud800')));
        })();
        """ % ", ".join(text for text, _ in WRITES))
        answers = self.result("writes")
        for i, (text, expected) in enumerate(WRITES):
            self.assertEqual(answers[i], expected, text)
            with open(os.path.join(self.folder, "write-%d" % i), "rb") as data:
                self.assertEqual(data.read(), b"ABC" if expected["ok"] else b"", text)
        # A command name is no more changed than data.
        self.assertEqual(self.result("name"), error("Command get_config\ufffd not allowed by ACL"))


if __name__ == "__main__":
    sys.exit(e2e_case.main())
