#!/usr/bin/python3
"""Generates the embedded data of the old-painting effects (palette knife,
impressionist, watercolour 3, brushstrokes 3).

Writes, under resources/oldpaintings/:
  MARQUEVELLIN_OLDBRUSHES.bin   five brushes: int32 W, int32 H (little-endian), then
                                W x H x 4 bytes (blue, green, red, alpha); 634,564 bytes
  MARQUEVELLIN_WATERCOLOR1.bin  a 250 x 250 grey blob, a 1024 x 768 grey paper plane,
                                then the paper's mean byte; 848,933 bytes
  MARQUEVELLIN_PAINTING7.zz     zlib stream of 38 grey stroke pictures of 250 x 250
                                (0 = paint, 255 = none); inflates to 2,375,000 bytes
Everything is drawn procedurally from fixed seeds with the standard library only.
"""
import math
import os
import random
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "oldpaintings")


def clamp(v, lo=0, hi=255):
    return lo if v < lo else hi if v > hi else v


def smoothstep(t):
    return t * t * (3 - 2 * t)


class Noise1:
    """Smooth 1-D value noise in [0, 1) with lattice step `period`."""

    def __init__(self, rng, length, period):
        self.p = float(period)
        self.v = [rng.random() for _ in range(int(length / period) + 3)]

    def __call__(self, x):
        f = x / self.p
        i = int(math.floor(f))
        t = smoothstep(f - i)
        return self.v[i] * (1 - t) + self.v[i + 1] * t


class Noise2:
    """Smooth 2-D value noise in [0, 1) on a lattice of `cell` pixels."""

    def __init__(self, rng, w, h, cell):
        self.c = float(cell)
        self.nx = int(w / cell) + 3
        self.ny = int(h / cell) + 3
        self.v = [rng.random() for _ in range(self.nx * self.ny)]

    def __call__(self, x, y):
        fx, fy = x / self.c, y / self.c
        ix, iy = int(fx), int(fy)
        tx, ty = smoothstep(fx - ix), smoothstep(fy - iy)
        v, n = self.v, self.nx
        x0, x1 = ix % n, (ix + 1) % n
        y0, y1 = (iy % self.ny) * n, ((iy + 1) % self.ny) * n
        a = v[y0 + x0] * (1 - tx) + v[y0 + x1] * tx
        b = v[y1 + x0] * (1 - tx) + v[y1 + x1] * tx
        return a * (1 - ty) + b * ty


def knife_brush(rng, w, h):
    """A palette-knife mark: a flat slab of paint with ragged long edges, streaks
    dragged along its length and a thinning trailing end (alpha is the mask)."""
    top = Noise1(rng, w, 9)
    bot = Noise1(rng, w, 11)
    streak = Noise1(rng, h, 3)
    streak2 = Noise1(rng, h, 1.5)
    grain = Noise2(rng, w, h, 4)
    out = bytearray(w * h * 4)
    for y in range(h):
        fy = (y + 0.5) / h
        s = 0.72 + 0.2 * streak(y) + 0.08 * streak2(y)
        for x in range(w):
            fx = (x + 0.5) / w
            t0 = 0.04 + 0.1 * top(x)
            t1 = 0.96 - 0.1 * bot(x)
            edge = min(fy - t0, t1 - fy) * h
            a = clamp(edge / 2.5, 0.0, 1.0)
            # The knife lifts off at the left end: paint thins to dry gaps.
            lift = clamp((fx - 0.02) / 0.25, 0.0, 1.0)
            dry = 1.0 if grain(x, y) < 0.25 + 0.75 * lift else 0.35
            tip = clamp((0.985 - fx) * w / 3.0, 0.0, 1.0)
            v = int(255 * a * tip * dry * (0.55 + 0.45 * s * (0.4 + 0.6 * lift)) + 0.5)
            i = (y * w + x) * 4
            c = int(3 * grain(x + 17, y + 5))
            out[i] = out[i + 1] = out[i + 2] = c if v else 0
            out[i + 3] = clamp(v)
    return out


def round_brush(rng, w, h):
    """A round bristle dab: full in the middle, bristle streaks, soft rim."""
    n = Noise2(rng, w, h, 6)
    bristle = Noise1(rng, w, 2)
    out = bytearray(w * h * 4)
    cx, cy = w / 2.0, h / 2.0
    r = min(w, h) / 2.0
    for y in range(h):
        for x in range(w):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy) / r
            d += 0.12 * (n(x, y) - 0.5)
            a = clamp((1.0 - d) / 0.25, 0.0, 1.0)
            v = int(255 * a * (0.8 + 0.2 * bristle(x)) + 0.5)
            i = (y * w + x) * 4
            out[i] = out[i + 1] = 0
            out[i + 2] = int(40 * (1 - bristle(x)) * a) if v else 0
            out[i + 3] = clamp(v)
    return out


def blob_plane(rng, w, h):
    """A watercolour blot: dense pooled middle, irregular outline, white outside."""
    n = Noise2(rng, w, h, 40)
    f = Noise2(rng, w, h, 9)
    out = bytearray(w * h)
    cx, cy, r = w / 2.0, h / 2.0, w * 0.42
    for y in range(h):
        for x in range(w):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy) / r
            d += 0.35 * (n(x, y) - 0.5) + 0.08 * (f(x, y) - 0.5)
            if d >= 1.0:
                out[y * w + x] = 255
            else:
                # Darker rim, lighter middle: pigment gathers at the edge.
                rim = math.exp(-((1.0 - d) / 0.12) ** 2)
                out[y * w + x] = clamp(int(150 - 110 * rim + 40 * f(x, y)))
    return out


def paper_plane(rng, w, h):
    """Cold-press paper: blotchy grain and fine tooth around a mid grey."""
    coarse = Noise2(rng, w, h, 23)
    mid = Noise2(rng, w, h, 7)
    fine = Noise2(rng, w, h, 2)
    out = bytearray(w * h)
    for y in range(h):
        for x in range(w):
            v = 128 + 30 * (coarse(x, y) - 0.5) + 24 * (mid(x, y) - 0.5) + 16 * (fine(x, y) - 0.5)
            out[y * w + x] = clamp(int(v + 0.5))
    return out


def stroke_picture(rng, size, k):
    """One brush stroke on white: a bent band of bristle streaks with tapered,
    dry-brushed ends; kinds vary in length, width, bend and dryness."""
    length = 0.7 + 0.26 * rng.random()
    width = 0.22 + 0.42 * rng.random()
    bend = (rng.random() - 0.5) * 0.5
    dryness = 0.15 + 0.5 * rng.random() if k % 3 else 0.05
    bristle = Noise1(rng, size, 1.7 + 2 * rng.random())
    bristle2 = Noise1(rng, size, 5)
    edge = Noise1(rng, size, 13)
    grain = Noise2(rng, size, size, 5)
    out = bytearray(size * size)
    x0 = (1 - length) / 2
    for y in range(size):
        for x in range(size):
            u = (x + 0.5) / size
            t = (u - x0) / length
            if t <= 0 or t >= 1:
                out[y * size + x] = 255
                continue
            centre = 0.5 + bend * (4 * (t - 0.5) ** 2 - 1) * 0.5
            half = width / 2 * (0.85 + 0.3 * edge(x)) * min(1.0, math.sin(math.pi * t) * 2.2)
            v = (y + 0.5) / size - centre
            if abs(v) >= half:
                out[y * size + x] = 255
                continue
            across = (v / half + 1) / 2  # 0 .. 1 across the band
            b = bristle(across * size) * 0.7 + bristle2(across * size) * 0.3
            soft = clamp((half - abs(v)) * size / 3.0, 0.0, 1.0)
            # Paint runs out towards the end of the stroke.
            dry = grain(x, y) + (t - 0.4) * dryness * 2 > 0.9
            paint = soft * (0.45 + 0.55 * b) * (0.25 if dry else 1.0)
            out[y * size + x] = clamp(int(255 * (1 - paint) + 0.5))
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(1969)
    sizes = [(94, 95), (255, 180), (354, 114), (300, 126), (223, 115)]
    data = bytearray()
    for i, (w, h) in enumerate(sizes):
        px = round_brush(rng, w, h) if i == 0 else knife_brush(rng, w, h)
        data += struct.pack("<ii", w, h) + px
    assert len(data) == 634564
    with open(os.path.join(OUT, "MARQUEVELLIN_OLDBRUSHES.bin"), "wb") as f:
        f.write(data)

    rng = random.Random(311)
    blob = blob_plane(rng, 250, 250)
    paper = paper_plane(rng, 1024, 768)
    mean = (sum(paper) + len(paper) // 2) // len(paper)
    data = bytes(blob) + bytes(paper) + bytes([mean])
    assert len(data) == 848933
    with open(os.path.join(OUT, "MARQUEVELLIN_WATERCOLOR1.bin"), "wb") as f:
        f.write(data)

    rng = random.Random(312)
    pics = bytearray()
    for k in range(38):
        pics += stroke_picture(rng, 250, k)
    assert len(pics) == 2375000
    with open(os.path.join(OUT, "MARQUEVELLIN_PAINTING7.zz"), "wb") as f:
        f.write(zlib.compress(bytes(pics), 9))


if __name__ == "__main__":
    main()
