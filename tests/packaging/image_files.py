"""Reads back the icon files that packaging makes: images through Pillow, and
the entry lists of the Windows ICO and Apple ICNS containers, which Pillow
reads but does not list (each entry's own bytes, to check that it is a PNG
and which one).
"""
import io
import struct

from PIL import Image

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class ImageError(Exception):
    pass


def read_png(data):
    """(width, height, RGBA bytes) of an 8-bit RGBA PNG."""
    if not data.startswith(PNG_SIGNATURE):
        raise ImageError("no PNG signature")
    with Image.open(io.BytesIO(data)) as image:
        image.load()
        if image.format != "PNG" or image.mode != "RGBA":
            raise ImageError("not an RGBA PNG: %s %s" % (image.format, image.mode))
        return image.width, image.height, image.tobytes()


def read_ico(data):
    """[(width, height, bits per pixel, image bytes)] of a Windows icon file;
    a width or height byte of 0 reads as 256."""
    if len(data) < 6:
        raise ImageError("truncated ICO header")
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    if reserved != 0 or kind != 1:
        raise ImageError("not an icon file")
    entries = []
    for index in range(count):
        start = 6 + 16 * index
        if start + 16 > len(data):
            raise ImageError("truncated ICO directory")
        width, height, _, _, _, bits, size, offset = struct.unpack("<BBBBHHII", data[start:start + 16])
        if offset + size > len(data):
            raise ImageError("ICO entry %d outside the file" % index)
        entries.append((width or 256, height or 256, bits, data[offset:offset + size]))
    return entries


def read_icns(data):
    """[(type, entry bytes)] of an Apple icon file, its table of contents
    ("TOC ") left out."""
    if data[:4] != b"icns" or struct.unpack(">I", data[4:8])[0] != len(data):
        raise ImageError("not an icns file of this length")
    entries, at = [], 8
    while at < len(data):
        kind, size = struct.unpack(">4sI", data[at:at + 8])
        if size < 8 or at + size > len(data):
            raise ImageError("icns entry %r outside the file" % kind)
        if kind != b"TOC ":
            entries.append((kind, data[at + 8:at + size]))
        at += size
    return entries


def sizes_pillow_reads(path):
    """The image sizes Pillow finds in an icon file, as (width, height)."""
    with Image.open(path) as image:
        return {tuple(size[:2]) for size in image.info["sizes"]}
