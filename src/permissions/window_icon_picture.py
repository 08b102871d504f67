"""The application's own icon picture: the default window icon of every
window, and the one source of the bundle and desktop icons that packaging
makes from it (packaging/make_bundle_icons.py). Standard library only.
"""

ICON_WIDTH, ICON_HEIGHT = 256, 152


def draw_icon():
    """A teal tile with a light window frame and a bar of "remote" dots."""
    pixels = bytearray()
    radius = 28
    for y in range(ICON_HEIGHT):
        for x in range(ICON_WIDTH):
            # Rounded corners: transparent outside the corner circles.
            cx = min(max(x, radius), ICON_WIDTH - 1 - radius)
            cy = min(max(y, radius), ICON_HEIGHT - 1 - radius)
            if (x - cx) ** 2 + (y - cy) ** 2 > radius ** 2:
                pixels += bytes((0, 0, 0, 0))
                continue
            t = (x + y) / (ICON_WIDTH + ICON_HEIGHT)
            r, g, b = int(16 + 20 * t), int(110 + 60 * t), int(130 + 50 * t)
            inside_frame = 40 <= x < 216 and 30 <= y < 122
            frame_edge = inside_frame and not (48 <= x < 208 and 50 <= y < 114)
            title_dot = 30 <= y < 50 and any((x - dx) ** 2 + (y - 40) ** 2 <= 16
                                               for dx in (58, 72, 86))
            if title_dot:
                r, g, b = 255, 196, 64
            elif frame_edge:
                r, g, b = 236, 244, 246
            elif inside_frame:
                r, g, b = 24, 48, 60
                if 70 <= y < 92 and 64 <= x < 192 and (x // 16) % 2 == 0:
                    r, g, b = 120, 220, 200
            pixels += bytes((r, g, b, 255))
    return bytes(pixels)
