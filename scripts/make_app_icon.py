#!/usr/bin/env python3
"""Writes host/quelt_zalb.ico, the icon group of the Windows executable: the
logo in the seven sizes 16 to 256 pixels, 32 bits per pixel, each stored as
the PNG rendered from assets/src/logo.svg into packaging/icons/hicolor
(assets/src/render_logo.sh). Run again after the logo changes:
    python3 scripts/make_app_icon.py
"""
import os
import struct

SIZES = [16, 24, 32, 48, 64, 128, 256]
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def rgba_png(path, size):
    data = open(path, "rb").read()
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if data[:8] != b"\x89PNG\r\n\x1a\n" or (width, height, depth, colour) != (size, size, 8, 6):
        raise SystemExit(f"{path}: not a {size}x{size} 8-bit RGBA PNG")
    return data


def main():
    images = [rgba_png(os.path.join(ROOT, "packaging", "icons", "hicolor", f"{s}x{s}", "apps", "fr.quelt.zalb.png"), s)
              for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        # width and height 0 mean 256; one plane, 32 bits per pixel
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(os.path.join(ROOT, "host", "quelt_zalb.ico"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
