#!/usr/bin/python3
"""Generates stand-in paintings for the PaintLike painter (effect 701): pictures made of
thousands of short oriented brush strokes with bristle ridges, in three palettes
(warm impasto, blue-green dabs, ochre and umber), so that the painter has painted
texture to copy. Deterministic; pure Python (no imaging modules needed).

Usage: tools/make_paintlike_paintings.py [folder] [width] [height]
Writes <folder>/paintlike_warm.png, paintlike_sea.png and paintlike_ochre.png
(default folder resources/paintings, 480 x 360).
"""
import math
import os
import random
import struct
import sys
import zlib

PALETTES = {
    "warm": [(196, 84, 40), (236, 170, 60), (120, 40, 36), (250, 226, 170), (70, 60, 90)],
    "sea": [(30, 70, 120), (60, 140, 150), (200, 220, 210), (20, 40, 60), (120, 170, 90)],
    "ochre": [(180, 140, 60), (110, 80, 40), (230, 210, 160), (60, 50, 40), (160, 100, 70)],
}


def write_png(path, w, h, rgb):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        raw.extend(rgb[y * w * 3:(y + 1) * w * 3])

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def base_colour(pal, x, y, w, h, phase):
    # Soft colour fields: a mix of the palette by smooth waves over the picture.
    u, v = x / w, y / h
    t = [0.5 + 0.5 * math.sin(6.1 * u + 2.3 * v + phase),
         0.5 + 0.5 * math.sin(3.7 * v - 4.1 * u + 1.7 * phase),
         0.5 + 0.5 * math.cos(5.3 * (u + v) + phase),
         max(0.0, 1.0 - 2.5 * abs(v - 0.45 - 0.1 * math.sin(7 * u + phase))),
         0.3 * (1 - v)]
    s = sum(t) + 1e-6
    return [sum(pal[k][c] * t[k] for k in range(5)) / s for c in range(3)]


def painting(name, w, h, seed):
    rnd = random.Random(seed)
    pal = PALETTES[name]
    phase = rnd.uniform(0, 6.28)
    img = [0.0] * (w * h * 3)
    for y in range(h):
        for x in range(w):
            c = base_colour(pal, x, y, w, h, phase)
            i = 3 * (y * w + x)
            img[i:i + 3] = c
    strokes = int(w * h / 22)
    for _ in range(strokes):
        cx, cy = rnd.uniform(0, w), rnd.uniform(0, h)
        ang = math.sin(cx / w * 5 + phase) * 1.2 + math.cos(cy / h * 4) * 0.8 + rnd.gauss(0, 0.25)
        ln, wd = rnd.uniform(7, 22), rnd.uniform(2.5, 6.5)
        base = base_colour(pal, cx, cy, w, h, phase)
        jit = [rnd.gauss(0, 22) for _ in range(3)]
        col = [min(255.0, max(0.0, base[k] + jit[k])) for k in range(3)]
        ca, sa = math.cos(ang), math.sin(ang)
        freq, ph = rnd.uniform(1.6, 2.6), rnd.uniform(0, 6.28)
        r = int(ln / 2 + wd) + 1
        for y in range(max(0, int(cy) - r), min(h, int(cy) + r + 1)):
            for x in range(max(0, int(cx) - r), min(w, int(cx) + r + 1)):
                dx, dy = x - cx, y - cy
                u = dx * ca + dy * sa
                v = -dx * sa + dy * ca
                if abs(u) > ln / 2 or abs(v) > wd / 2:
                    continue
                edge = 1 - (2 * abs(v) / wd) ** 4
                ridge = 1 + 0.16 * math.sin(v * freq * 3.1 + ph) - 0.1 * (2 * abs(u) / ln) ** 6
                a = 0.85 * edge
                i = 3 * (y * w + x)
                for k in range(3):
                    img[i + k] += a * (col[k] * ridge - img[i + k])
    return bytes(min(255, max(0, int(round(v)))) for v in img)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "resources/paintings"
    w = int(sys.argv[2]) if len(sys.argv) > 2 else 480
    h = int(sys.argv[3]) if len(sys.argv) > 3 else 360
    os.makedirs(folder, exist_ok=True)
    for seed, name in enumerate(["warm", "sea", "ochre"], start=701):
        write_png(os.path.join(folder, "paintlike_%s.png" % name), w, h, painting(name, w, h, seed))


if __name__ == "__main__":
    main()
