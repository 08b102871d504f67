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
transparent square canvas. Standard library only.
"""
import argparse
import pathlib
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

BUNDLE_PNGS = (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256))
HICOLOR = (("32x32", 32), ("128x128", 128), ("256x256", 256), ("256x256@2", 512))
ICO_SIZES = (16, 32, 48, 256)
# Apple's PNG-carrying icon types: 32, 128, 128@2x, 256, 256@2x, 512.
ICNS_TYPES = ((b"icp5", 32), (b"ic07", 128), (b"ic13", 256), (b"ic08", 256), (b"ic14", 512),
              (b"ic09", 512))


def _spans(source_size, target_size):
    """For each target pixel along one axis, the source pixels it covers and
    how much of each (area averaging; a pixel repeated when enlarging)."""
    scale = source_size / target_size
    spans = []
    for i in range(target_size):
        start, end = i * scale, (i + 1) * scale
        weights = []
        s = int(start)
        while s < end and s < source_size:
            cover = min(end, s + 1) - max(start, s)
            if cover > 1e-9:
                weights.append((s, cover))
            s += 1
        total = sum(w for _, w in weights)
        spans.append([(s, w / total) for s, w in weights])
    return spans


def resample(rgba, width, height, new_width, new_height):
    """RGBA bytes resized by area averaging with premultiplied alpha, so that
    transparent pixels lend no colour to their neighbours."""
    pre = []
    for i in range(0, len(rgba), 4):
        a = rgba[i + 3] / 255.0
        pre.append((rgba[i] * a, rgba[i + 1] * a, rgba[i + 2] * a, rgba[i + 3]))
    columns = _spans(width, new_width)
    rows = _spans(height, new_height)
    wide = []  # height x new_width
    for y in range(height):
        line = pre[y * width:(y + 1) * width]
        for span in columns:
            wide.append(tuple(sum(line[s][c] * w for s, w in span) for c in range(4)))
    out = bytearray()
    for span in rows:
        for x in range(new_width):
            r, g, b, a = (sum(wide[s * new_width + x][c] * w for s, w in span) for c in range(4))
            if a < 0.5:
                out += b"\0\0\0\0"
                continue
            unpremultiply = 255.0 / a
            out += bytes(min(255, round(v * unpremultiply)) for v in (r, g, b)) + bytes((round(a),))
    return bytes(out)


def square_canvas(rgba, width, height, size):
    """The picture scaled to fit size x size, centred, on transparency."""
    scale = size / max(width, height)
    fit_width, fit_height = round(width * scale), round(height * scale)
    if (fit_width, fit_height) == (width, height):
        fitted = rgba
    else:
        fitted = resample(rgba, width, height, fit_width, fit_height)
    left, top = (size - fit_width) // 2, (size - fit_height) // 2
    canvas = bytearray(size * size * 4)
    for y in range(fit_height):
        row = fitted[y * fit_width * 4:(y + 1) * fit_width * 4]
        at = ((top + y) * size + left) * 4
        canvas[at:at + len(row)] = row
    return bytes(canvas)


def png(rgba, width, height):
    """An 8-bit RGBA PNG, no filtering, no ancillary chunks (the same bytes at
    every build)."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    stride = width * 4
    raw = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (PNG_SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def ico(pngs):
    """A Windows icon file whose entries are PNG images: [(size, png bytes)]."""
    directory = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    body = b""
    for size, data in pngs:
        edge = 0 if size >= 256 else size  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return directory + body


def icns(entries):
    """An Apple icon file of PNG-carrying entries: [(type, png bytes)]."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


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

    picture = draw_icon()
    cache = {}

    def square_png(size):
        if size not in cache:
            cache[size] = png(square_canvas(picture, ICON_WIDTH, ICON_HEIGHT, size), size, size)
        return cache[size]

    icons = args.out / "icons"
    icons.mkdir(parents=True, exist_ok=True)
    for name, size in BUNDLE_PNGS:
        (icons / name).write_bytes(square_png(size))
    (icons / "icon.ico").write_bytes(ico([(size, square_png(size)) for size in ICO_SIZES]))
    (icons / "icon.icns").write_bytes(icns([(kind, square_png(size)) for kind, size in ICNS_TYPES]))
    for folder, size in HICOLOR:
        apps = args.out / "hicolor" / folder / "apps"
        apps.mkdir(parents=True, exist_ok=True)
        (apps / (args.identifier + ".png")).write_bytes(square_png(size))


if __name__ == "__main__":
    main()
