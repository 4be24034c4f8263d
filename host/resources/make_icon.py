#!/usr/bin/env python3
"""Draws the program's icon, a solar camera: a teal rounded tile with a lens and a small sun.

Writes app_icon.ico (16, 24, 32, 48 and 256 pixels) next to this script. Run it again after a
change of the picture and commit the result.
"""
import pathlib
import struct
import zlib

TEAL = (0x02, 0x80, 0x90)
DARK = (0x01, 0x3B, 0x45)
WHITE = (0xFF, 0xFF, 0xFF)
SUN = (0xFF, 0xC1, 0x07)


def coverage(inside, x, y, samples=4):
    """Fraction of the pixel (x, y) that the shape covers, by supersampling."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def draw(size):
    s = size

    def tile(x, y):
        r = 0.2 * s
        cx = min(max(x, r), s - r)
        cy = min(max(y, r), s - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    def circle(cx, cy, r):
        return lambda x, y: (x - cx * s) ** 2 + (y - cy * s) ** 2 <= (r * s) ** 2

    layers = [
        (tile, TEAL),
        (circle(0.5, 0.56, 0.30), WHITE),
        (circle(0.5, 0.56, 0.21), DARK),
        (circle(0.5, 0.56, 0.09), TEAL),
        (circle(0.80, 0.20, 0.10), SUN),
    ]
    pixels = []
    for y in range(s):
        row = []
        for x in range(s):
            r = g = b = a = 0.0
            for inside, colour in layers:
                c = coverage(inside, x, y)
                if c:
                    r = r * (1 - c) + colour[0] * c
                    g = g * (1 - c) + colour[1] * c
                    b = b * (1 - c) + colour[2] * c
                    a = a * (1 - c) + 255 * c
            row.append((round(r), round(g), round(b), round(a)))
        pixels.append(row)
    return pixels


def bmp_entry(pixels):
    """An icon image in the BMP form: header, BGRA rows bottom-up, then the AND mask."""
    s = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, s, 2 * s, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    mask_row = ((s + 31) // 32) * 4
    mask = bytes(mask_row * s)
    return header + colour + mask


def png_entry(pixels):
    s = len(pixels)
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", s, s, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    sizes = [16, 24, 32, 48, 256]
    images = [(s, png_entry(draw(s)) if s == 256 else bmp_entry(draw(s))) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in images:
        dim = 0 if s == 256 else s
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    target = pathlib.Path(__file__).with_name("app_icon.ico")
    target.write_bytes(out)


if __name__ == "__main__":
    main()
