#!/usr/bin/env python3
"""Writes the six sample-set pictures 1.png .. 6.png (100 x 100 RGBA).

Each picture is a shaded disc on a transparent square with a band of piano keys across its lower
part, which leaves the middle plain and dark enough for the set's name drawn over it in a light colour.
Only the standard library is used and nothing random: the same run gives the same bytes.
Usage: make_pictures.py [output folder]   (default: the folder of this script)
"""

import math
import os
import struct
import sys
import zlib

SIZE = 100
SUPERSAMPLE = 4
CENTRE = 50.0
RADIUS = 47.5

# (disc colour at the centre, disc colour at the rim, band angle in degrees, band half-height, key count)
DESIGNS = [
    ((0x7a, 0x4e, 0x33), (0x3e, 0x24, 0x16), 0.0, 9.0, 7),     # walnut
    ((0x3a, 0x3a, 0x3a), (0x0c, 0x0c, 0x0c), -6.0, 8.0, 8),    # ebony
    ((0x9a, 0x74, 0x46), (0x5c, 0x40, 0x22), 5.0, 10.0, 6),    # maple
    ((0x5b, 0x74, 0x51), (0x27, 0x38, 0x24), 0.0, 8.0, 9),     # felt green
    ((0x8c, 0x33, 0x2b), (0x45, 0x12, 0x0e), -4.0, 9.0, 7),    # cherry
    ((0x4b, 0x5e, 0x7c), (0x1d, 0x26, 0x36), 8.0, 8.0, 8),     # night blue
]

BAND_OFFSET = 27.0  # the key band's centre below the disc's centre

IVORY = (0xf4, 0xef, 0xe4)
KEY_GAP = (0x9a, 0x94, 0x88)
BLACK_KEY = (0x1a, 0x1a, 0x1a)
BLACK_KEY_PATTERN = [True, True, False, True, True, True, False]  # after each white key of an octave


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def sample(design, x, y):
    """Colour and coverage (0 or 1) of one point of the picture."""
    inner, outer, angle, half, keys = design
    dx, dy = x - CENTRE, y - CENTRE
    r = math.hypot(dx, dy)
    if r > RADIUS:
        return (0.0, 0.0, 0.0), 0.0

    # Shaded disc: radial gradient with a soft light from the top left.
    t = (r / RADIUS) ** 1.5
    colour = mix(inner, outer, t)
    light = max(0.0, 1.0 - math.hypot(dx + 18.0, dy + 18.0) / 60.0) * 0.18
    colour = mix(colour, (255, 255, 255), light)

    # Key band in the disc's rotated frame.
    a = math.radians(angle)
    u = dx * math.cos(a) + dy * math.sin(a)
    v = -dx * math.sin(a) + dy * math.cos(a) - BAND_OFFSET
    if abs(v) <= half:
        width = 2.0 * RADIUS / keys
        pos = (u + RADIUS) / width
        index = int(math.floor(pos))
        frac = pos - index
        key = IVORY if 0.06 < frac < 0.94 else KEY_GAP
        # Black keys sit on the boundary between two white keys, over the upper 60 % of the band.
        if v < half * 0.2:
            for boundary in (index, index + 1):
                if BLACK_KEY_PATTERN[(boundary - 1) % 7] and 0 < boundary < keys:
                    if abs(pos - boundary) < 0.3:
                        key = BLACK_KEY
        shade = 1.0 - 0.12 * (v + half) / (2.0 * half)
        colour = tuple(c * shade for c in key)

    # Thin darker rim.
    if r > RADIUS - 1.5:
        colour = mix(colour, (0, 0, 0), 0.35)
    return colour, 1.0


def render(design):
    rows = []
    n = SUPERSAMPLE
    for py in range(SIZE):
        row = bytearray([0])  # filter type None
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0]
            cover = 0.0
            for sy in range(n):
                for sx in range(n):
                    c, a = sample(design, px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    cover += a
                    for i in range(3):
                        acc[i] += c[i] * a
            alpha = cover / (n * n)
            if cover > 0:
                rgb = [int(round(acc[i] / cover)) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row += bytes([max(0, min(255, v)) for v in rgb] + [int(round(alpha * 255))])
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for number, design in enumerate(DESIGNS, start=1):
        with open(os.path.join(folder, "%d.png" % number), "wb") as f:
            f.write(png(render(design)))


if __name__ == "__main__":
    main()
