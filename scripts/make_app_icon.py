#!/usr/bin/env python3
"""Writes host/quelt_zalb.ico: the program's mark in the seven sizes of the
Windows icon group (16 to 256 pixels, 32 bits per pixel, PNG-compressed).

The mark is drawn here (a rounded square with a "Z" stroke) until the logo
picture joins assets/; then render the sizes from it instead.
Run: python3 scripts/make_app_icon.py
"""
import math
import os
import struct
import zlib

SIZES = [16, 24, 32, 48, 64, 128, 256]
BACKGROUND = (0x1E, 0x1B, 0x24)
STROKE = (0xFF, 0xFF, 0xFF)
ACCENT = (0xE1, 0x06, 0x00)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def inside_rounded_square(x, y, radius):
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return math.hypot(x - cx, y - cy) <= radius


def sample(x, y):
    """Colour (r, g, b, a) of the mark at (x, y) in the unit square."""
    if not inside_rounded_square(x, y, 0.22):
        return (0, 0, 0, 0)
    z = [(0.28, 0.28), (0.72, 0.28), (0.28, 0.72), (0.72, 0.72)]
    d = min(segment_distance(x, y, *z[i], *z[i + 1]) for i in range(3))
    if d <= 0.07:
        return (*STROKE, 255)
    if math.hypot(x - 0.78, y - 0.22) <= 0.08:
        return (*ACCENT, 255)
    return (*BACKGROUND, 255)


def render(size, grid=4):
    rows = []
    for j in range(size):
        row = bytearray([0])  # PNG filter: none
        for i in range(size):
            acc = [0, 0, 0, 0]
            for sj in range(grid):
                for si in range(grid):
                    r, g, b, a = sample((i + (si + 0.5) / grid) / size, (j + (sj + 0.5) / grid) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (grid * grid)
            if acc[3]:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    images = [render(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host", "quelt_zalb.ico")
    with open(target, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
