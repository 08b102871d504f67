"""Reads back the icon files that packaging makes, independently of the code
that wrote them: PNG (8-bit RGBA, every filter type), Windows ICO and Apple
ICNS containers. Standard library only.
"""
import struct
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class ImageError(Exception):
    pass


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(data):
    """(width, height, RGBA bytes) of an 8-bit RGBA, non-interlaced PNG."""
    if not data.startswith(PNG_SIGNATURE):
        raise ImageError("no PNG signature")
    at, chunks = len(PNG_SIGNATURE), []
    while at < len(data):
        if at + 8 > len(data):
            raise ImageError("truncated chunk header")
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        crc = data[at + 8 + size:at + 12 + size]
        if len(body) != size or len(crc) != 4:
            raise ImageError("truncated chunk %r" % kind)
        if struct.unpack(">I", crc)[0] != zlib.crc32(kind + body) & 0xFFFFFFFF:
            raise ImageError("bad CRC in chunk %r" % kind)
        chunks.append((kind, body))
        at += 12 + size
    if not chunks or chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        raise ImageError("IHDR first and IEND last expected")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (depth, colour, interlace) != (8, 6, 0):
        raise ImageError("not 8-bit RGBA non-interlaced: depth %d colour %d interlace %d"
                         % (depth, colour, interlace))
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = width * 4
    if len(raw) != height * (stride + 1):
        raise ImageError("pixel data of the wrong size")
    pixels, previous = bytearray(), bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            upper_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + _paeth(left, up, upper_left)) & 0xFF
            elif kind != 0:
                raise ImageError("unknown filter %d" % kind)
        pixels += line
        previous = line
    return width, height, bytes(pixels)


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
        width, height, _, _, planes, bits, size, offset = struct.unpack("<BBBBHHII", data[start:start + 16])
        if offset + size > len(data):
            raise ImageError("ICO entry %d outside the file" % index)
        entries.append((width or 256, height or 256, bits, data[offset:offset + size]))
    return entries


def read_icns(data):
    """[(type, entry bytes)] of an Apple icon file."""
    if data[:4] != b"icns" or struct.unpack(">I", data[4:8])[0] != len(data):
        raise ImageError("not an icns file of this length")
    entries, at = [], 8
    while at < len(data):
        kind, size = struct.unpack(">4sI", data[at:at + 8])
        if size < 8 or at + size > len(data):
            raise ImageError("icns entry %r outside the file" % kind)
        entries.append((kind, data[at + 8:at + size]))
        at += size
    return entries
