#!/usr/bin/python3
"""Draws the program icon: resources/ValdaneIcon.ico for the window, and PNG files in the
hicolor theme layout (resources/icons/hicolor/NxN/apps/valdane-cli.png) for the desktop menu.

The icon: a dark blue rounded square with two laser beams that meet in a "V", and a bright
spot where they meet. Each size is drawn on its own (with 4x4 supersampling), so small sizes
stay sharp. The ICO entries are 32-bit BMP images with an alpha channel, which every ICO
reader understands. Run: /usr/bin/python3 src/gui/icon/draw_icon.py
"""
import math
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64)
# The sizes that desktop menus, launchers and window switchers ask the hicolor theme for.
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
THEME_NAME = 'valdane-cli'
SUPERSAMPLE = 4


def blend(under, over):
    """'over' composited onto 'under'; colours are (r, g, b, a) with components in 0..1."""
    r1, g1, b1, a1 = under
    r2, g2, b2, a2 = over
    a = a2 + a1 * (1 - a2)
    if a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda c1, c2: (c2 * a2 + c1 * a1 * (1 - a2)) / a
    return (mix(r1, r2), mix(g1, g2), mix(b1, b2), a)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def sample(x, y):
    """Colour of the icon at (x, y) in the unit square."""
    # Rounded square background with a slight vertical gradient.
    inset, radius = 0.04, 0.2
    qx = max(abs(x - 0.5) - (0.5 - inset - radius), 0.0)
    qy = max(abs(y - 0.5) - (0.5 - inset - radius), 0.0)
    if math.hypot(qx, qy) > radius:
        return (0.0, 0.0, 0.0, 0.0)
    shade = 0.10 + 0.12 * (1 - y)
    colour = (shade * 0.5, shade * 0.8, shade * 2.2, 1.0)
    # Two beams meeting at the bottom, with a soft glow around a bright core.
    vertex = (0.5, 0.78)
    beams = ((0.17, 0.2), (0.83, 0.2))
    d = min(segment_distance(x, y, bx, by, *vertex) for bx, by in beams)
    glow = max(0.0, 1 - d / 0.11) ** 2
    if glow > 0:
        colour = blend(colour, (1.0, 0.25, 0.1, 0.75 * glow))
    if d < 0.035:
        colour = blend(colour, (1.0, 0.85, 0.55, 1.0))
    # The spot where the beams meet.
    spot = math.hypot(x - vertex[0], y - vertex[1])
    if spot < 0.09:
        colour = blend(colour, (1.0, 1.0, 1.0, max(0.0, 1 - spot / 0.09)))
    return colour


def render(size):
    """Rows of (r, g, b, a) bytes, top row first."""
    rows = []
    n = SUPERSAMPLE
    for j in range(size):
        row = []
        for i in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sj in range(n):
                for si in range(n):
                    r, g, b, a = sample((i + (si + 0.5) / n) / size, (j + (sj + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / (n * n)
            if a > 0:
                rgb = [min(1.0, c / acc[3]) for c in acc[:3]]
            else:
                rgb = [0.0, 0.0, 0.0]
            row.append(tuple(int(round(c * 255)) for c in rgb) + (int(round(a * 255)),))
        rows.append(row)
    return rows


def bmp_entry(size, rows):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row_bytes = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes)
        for i, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    return header + pixels + bytes(mask)


def write_ico(path):
    images = [(size, bmp_entry(size, render(size))) for size in SIZES]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(data for _, data in images)
    with open(path, 'wb') as f:
        f.write(out)


def png_bytes(size, rows):
    """An 8-bit RGBA PNG: signature, IHDR, one IDAT, IEND."""
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data
                + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    raw = b''.join(b'\x00' + b''.join(bytes(pixel) for pixel in row) for row in rows)
    return (b'\x89PNG\r\n\x1a\n'
            + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9))
            + chunk(b'IEND', b''))


def write_theme_pngs(theme_root):
    for size in THEME_SIZES:
        folder = os.path.join(theme_root, '%dx%d' % (size, size), 'apps')
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, THEME_NAME + '.png')
        with open(path, 'wb') as f:
            f.write(png_bytes(size, render(size)))
        print(path)


if __name__ == '__main__':
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    resources = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'resources')
    target = os.path.join(resources, 'ValdaneIcon.ico')
    write_ico(target)
    print(target)
    write_theme_pngs(os.path.join(resources, 'icons', 'hicolor'))
