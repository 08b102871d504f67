#!/usr/bin/env python3
"""The files that make the client a desktop program, as the build made them:
the bundle and theme icons read back (sizes, formats, the window icon's
picture centred on a transparent square), the desktop entry and the AppStream
metadata checked by the desktop's own validators and against the identity in
permissions/app.json.

    test_desktop_integration.py --made build/release/packaging --source .
"""
import argparse
import configparser
import json
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from image_files import read_icns, read_ico, read_png, sizes_pillow_reads  # noqa: E402

MADE = None    # the build's packaging folder
SOURCE = None  # the repository


def identity():
    with open(os.path.join(SOURCE, "permissions", "app.json"), encoding="utf-8") as data:
        return json.load(data)


def picture():
    sys.path.insert(0, os.path.join(SOURCE, "src", "permissions"))
    import window_icon_picture
    return (window_icon_picture.ICON_WIDTH, window_icon_picture.ICON_HEIGHT,
            window_icon_picture.draw_icon())


def expected_square(size):
    """The picture fitted into size x size by whole-pixel averaging (or pixel
    repetition when enlarging), centred on transparency: (rows, top, height),
    rows being the fitted picture's RGBA rows."""
    width, height, rgba = picture()
    if size >= width:
        repeat = size // width
        rows = [bytes(b for x in range(width * repeat)
                      for b in rgba[(y * width + x // repeat) * 4:(y * width + x // repeat) * 4 + 4])
                for y in range(height) for _ in range(repeat)]
    else:
        step = width // size
        rows = []
        for by in range(height // step):
            row = bytearray()
            for bx in range(size):
                sums = [0.0] * 4
                for y in range(by * step, (by + 1) * step):
                    for x in range(bx * step, (bx + 1) * step):
                        r, g, b, a = rgba[(y * width + x) * 4:(y * width + x) * 4 + 4]
                        sums = [sums[0] + r * a, sums[1] + g * a, sums[2] + b * a, sums[3] + a]
                alpha = sums[3] / (step * step)
                if round(alpha) == 0:
                    row += b"\0\0\0\0"
                else:
                    row += bytes(round(c / sums[3]) for c in sums[:3]) + bytes((round(alpha),))
            rows.append(bytes(row))
    return rows, (size - len(rows)) // 2, len(rows)


def premultiplied(rgba):
    """RGBA bytes as colour weighted by alpha, alpha kept: the values one sees."""
    values = []
    for at in range(0, len(rgba), 4):
        alpha = rgba[at + 3]
        values += [rgba[at] * alpha / 255, rgba[at + 1] * alpha / 255, rgba[at + 2] * alpha / 255, alpha]
    return values


def file_says(path):
    return subprocess.run(["file", "-b", path], check=True, capture_output=True, text=True).stdout


class IconsTest(unittest.TestCase):
    PNGS = [  # (file, edge)
        ("icons/32x32.png", 32),
        ("icons/128x128.png", 128),
        ("icons/128x128@2x.png", 256),
        ("hicolor/32x32/apps/{id}.png", 32),
        ("hicolor/128x128/apps/{id}.png", 128),
        ("hicolor/256x256/apps/{id}.png", 256),
        ("hicolor/256x256@2/apps/{id}.png", 512),
    ]

    def path(self, name):
        return os.path.join(MADE, name.format(id=identity()["identifier"]))

    def read(self, name):
        with open(self.path(name), "rb") as data:
            return data.read()

    def check_square_picture(self, what, png_bytes, edge):
        width, height, rgba = read_png(png_bytes)
        self.assertEqual((width, height), (edge, edge), what)
        rows, top, band = expected_square(edge)
        stride = edge * 4
        for y in range(edge):
            line = rgba[y * stride:(y + 1) * stride]
            if top <= y < top + band:
                # Compared as seen over any background: colour weighted by
                # alpha. Scaling in 8-bit premultiplied form leaves a
                # translucent edge pixel's own colour up to 255 / alpha off,
                # its contribution within one step.
                seen, expected = premultiplied(line), premultiplied(rows[y - top])
                worst = max(abs(a - b) for a, b in zip(seen, expected))
                self.assertLessEqual(worst, 1, "%s: row %d is not the picture's" % (what, y))
            else:
                self.assertEqual(line, bytes(stride), "%s: row %d is not transparent" % (what, y))

    def test_pngs_are_the_picture_centred_on_a_transparent_square(self):
        for name, edge in self.PNGS:
            with self.subTest(name=name):
                self.assertIn("PNG image data, %d x %d, 8-bit/color RGBA" % (edge, edge),
                              file_says(self.path(name)))
                self.check_square_picture(name, self.read(name), edge)

    def test_bundle_and_theme_icons_of_one_size_are_the_same_file(self):
        for bundle, theme in (("icons/32x32.png", "hicolor/32x32/apps/{id}.png"),
                              ("icons/128x128.png", "hicolor/128x128/apps/{id}.png"),
                              ("icons/128x128@2x.png", "hicolor/256x256/apps/{id}.png")):
            self.assertEqual(self.read(bundle), self.read(theme), bundle)

    def test_ico_holds_png_entries_of_its_stated_sizes(self):
        self.assertIn("MS Windows icon resource", file_says(self.path("icons/icon.ico")))
        entries = read_ico(self.read("icons/icon.ico"))
        self.assertEqual([e[:2] for e in entries], [(16, 16), (32, 32), (48, 48), (256, 256)])
        self.assertEqual(sizes_pillow_reads(self.path("icons/icon.ico")), {e[:2] for e in entries})
        for width, height, bits, image in entries:
            with self.subTest(size=width):
                self.assertEqual(bits, 32)
                self.assertEqual(read_png(image)[:2], (width, height))
        self.assertEqual(entries[1][3], self.read("icons/32x32.png"))
        self.check_square_picture("icon.ico 256", entries[3][3], 256)

    def test_icns_holds_png_entries_of_the_sizes_their_types_name(self):
        self.assertIn("Mac OS X icon", file_says(self.path("icons/icon.icns")))
        sizes = {b"ic11": 32, b"ic12": 64, b"ic07": 128, b"ic13": 256, b"ic08": 256, b"ic14": 512,
                 b"ic09": 512, b"ic10": 1024}
        entries = read_icns(self.read("icons/icon.icns"))
        self.assertEqual(sorted(kind for kind, _ in entries), sorted(sizes))
        self.assertLessEqual({(16, 16), (32, 32), (128, 128), (256, 256), (512, 512)},
                             sizes_pillow_reads(self.path("icons/icon.icns")))
        for kind, image in entries:
            with self.subTest(kind=kind):
                self.assertEqual(read_png(image)[:2], (sizes[kind], sizes[kind]))
        by_kind = dict(entries)
        self.assertEqual(by_kind[b"ic07"], self.read("icons/128x128.png"))
        self.assertEqual(by_kind[b"ic14"], self.read("hicolor/256x256@2/apps/{id}.png"))


class DesktopFilesTest(unittest.TestCase):
    def desktop_entry(self):
        return os.path.join(MADE, identity()["identifier"] + ".desktop")

    def metainfo(self):
        return os.path.join(MADE, identity()["identifier"] + ".metainfo.xml")

    def validate(self, path):
        if path.endswith(".desktop"):
            command = ["desktop-file-validate", path]
        else:
            command = ["appstreamcli", "validate", "--no-net", path]
        return subprocess.run(command, capture_output=True, text=True)

    def test_validators_accept_the_files_and_refuse_broken_copies(self):
        cases = [  # (file, text replaced, replacement, accepted)
            (self.desktop_entry(), None, None, True),
            (self.metainfo(), None, None, True),
            (self.desktop_entry(), "Type=Application\n", "", False),
            (self.metainfo(), "<metadata_license>CC0-1.0</metadata_license>", "", False),
        ]
        for path, old, new, accepted in cases:
            with self.subTest(file=os.path.basename(path), broken=old):
                target = path
                if old is not None:
                    with open(path, encoding="utf-8") as data:
                        text = data.read()
                    self.assertIn(old, text)
                    folder = tempfile.mkdtemp(prefix="mv-desktop-files-")
                    self.addCleanup(lambda f=folder: subprocess.run(["rm", "-rf", f]))
                    target = os.path.join(folder, os.path.basename(path))
                    with open(target, "w", encoding="utf-8") as out:
                        out.write(text.replace(old, new))
                result = self.validate(target)
                self.assertEqual(result.returncode == 0, accepted, result.stdout + result.stderr)
                if accepted and target.endswith(".desktop"):
                    self.assertEqual(result.stdout + result.stderr, "")

    def test_desktop_entry_names_the_program_its_icon_and_window_class(self):
        app = identity()
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.desktop_entry(), encoding="utf-8")
        self.assertEqual(dict(entry["Desktop Entry"]), {
            "Type": "Application",
            "Name": app["product_name"],
            "Comment": app["package"]["description"],
            "Exec": "mirovane-desktop",
            "Icon": app["identifier"],
            "Terminal": "false",
            "Categories": "Network;RemoteAccess;",
            "Keywords": "remote desktop;management;panel;",
            "StartupWMClass": app["identifier"],
        })

    def test_metainfo_describes_the_application(self):
        app = identity()
        root = ElementTree.parse(self.metainfo()).getroot()
        self.assertEqual(root.get("type"), "desktop-application")
        self.assertEqual(root.findtext("id"), app["identifier"])
        self.assertEqual(root.findtext("name"), app["product_name"])
        self.assertTrue(root.findtext("summary"))
        self.assertIn(app["package"]["description"], " ".join(root.find("description").itertext()))
        self.assertEqual(root.findtext("developer_name"), app["package"]["authors"])
        self.assertEqual(root.findtext("metadata_license"), "CC0-1.0")
        self.assertIsNone(root.find("project_license"))
        self.assertEqual([r.get("version") for r in root.iter("release")], [app["version"]])
        self.assertIsNotNone(root.find("content_rating"))
        self.assertEqual(root.findtext("launchable"), app["identifier"] + ".desktop")


def main():
    global MADE, SOURCE
    parser = argparse.ArgumentParser()
    parser.add_argument("--made", required=True, help="the build's packaging folder")
    parser.add_argument("--source", required=True, help="the repository")
    options, rest = parser.parse_known_args()
    MADE, SOURCE = os.path.abspath(options.made), os.path.abspath(options.source)
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
