#!/usr/bin/env python3
"""Makes the bundle and desktop icons from the application's own icon picture
(src/permissions/window_icon_picture.py), the one the program shows as every
window's icon: nothing here draws.

    make_bundle_icons.py --picture-dir src/permissions --identifier ID --out DIR

writes into DIR:
    icons/32x32.png, icons/128x128.png, icons/128x128@2x.png (256 x 256),
    icons/icon.ico (PNG-compressed entries), icons/icon.icns,
    hicolor/{32x32,128x128,256x256,256x256@2}/apps/ID.png

Every size is square: the picture keeps its proportions and is centred on a
transparent square canvas. Pillow scales and encodes.
"""
import argparse
import pathlib
import sys

from PIL import Image

BUNDLE_PNGS = (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256))
HICOLOR = (("32x32", 32), ("128x128", 128), ("256x256", 256), ("256x256@2", 512))
ICO_SIZES = (16, 32, 48, 256)
# The edges of the PNG entries Pillow writes into an Apple icon file.
ICNS_SIZES = (32, 64, 128, 256, 512, 1024)


def square_canvas(picture, size):
    """The picture scaled to fit size x size, centred, on transparency. Box
    averaging (pixel repetition when enlarging); Pillow scales RGBA with
    premultiplied alpha, so transparent pixels lend no colour to their
    neighbours."""
    width, height = picture.size
    scale = size / max(width, height)
    fit = (round(width * scale), round(height * scale))
    fitted = picture if fit == picture.size else picture.resize(fit, Image.Resampling.BOX)
    canvas = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    canvas.paste(fitted, ((size - fit[0]) // 2, (size - fit[1]) // 2))
    return canvas


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--picture-dir", required=True, type=pathlib.Path,
                        help="the folder of window_icon_picture.py")
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()

    sys.path.insert(0, str(args.picture_dir))
    from window_icon_picture import ICON_HEIGHT, ICON_WIDTH, draw_icon  # noqa: E402

    picture = Image.frombytes("RGBA", (ICON_WIDTH, ICON_HEIGHT), draw_icon())
    cache = {}

    def square(size):
        if size not in cache:
            cache[size] = square_canvas(picture, size)
        return cache[size]

    icons = args.out / "icons"
    icons.mkdir(parents=True, exist_ok=True)
    for name, size in BUNDLE_PNGS:
        square(size).save(icons / name, "PNG")
    largest_ico = square(max(ICO_SIZES))
    largest_ico.save(icons / "icon.ico", "ICO", sizes=[(s, s) for s in ICO_SIZES],
                     append_images=[square(s) for s in ICO_SIZES])
    largest_icns = square(max(ICNS_SIZES))
    largest_icns.save(icons / "icon.icns", "ICNS", append_images=[square(s) for s in ICNS_SIZES])
    for folder, size in HICOLOR:
        apps = args.out / "hicolor" / folder / "apps"
        apps.mkdir(parents=True, exist_ok=True)
        square(size).save(apps / (args.identifier + ".png"), "PNG")


if __name__ == "__main__":
    main()
