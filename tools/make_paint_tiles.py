#!/usr/bin/env python3
"""Writes resources/CPPaint.bin, the classic painters' paint tiles.

Format (little-endian): the magic "CPPT", then the tile count (16), width (512) and
height (128) as signed 32-bit integers, then count x 512 x 128 signed bytes, tile after
tile, row-major, 512 samples a row. Each tile is a zero-mean relief of bristle marks:
grooves that run along the 512 samples, vary slowly along their length and change quickly
across, with a few clumps of thicker paint. Pure Python with a fixed seed, so the bytes
repeat on every run.
"""
import os
import random
import struct
import sys

W, H, COUNT, SEED = 512, 128, 16, 1607


def box_row(v, r):
    """Edge-replicating box mean of radius r along one list."""
    n = len(v)
    out = [0.0] * n
    s = sum(v[min(max(k, 0), n - 1)] for k in range(-r - 1, r))
    inv = 1.0 / (2 * r + 1)
    for x in range(n):
        s += v[min(x + r, n - 1)] - v[max(x - r - 1, 0)]
        out[x] = s * inv
    return out


def smooth(v, r, passes=3):
    for _ in range(passes):
        v = box_row(v, r)
    return v


def tile(rng, k):
    # Across: one value per groove row, blurred a little so grooves have width.
    grooves = smooth([rng.gauss(0, 1) for _ in range(H)], 1 + k % 2, 2)
    # Along: every row drifts slowly (paint running out, pressure changing).
    streak = 18 + 3 * (k % 5)
    rows = []
    for y in range(H):
        drift = smooth([rng.gauss(0, 1) for _ in range(W)], streak)
        fine = smooth([rng.gauss(0, 1) for _ in range(W)], 3, 2)
        rows.append([grooves[y] * (1.0 + 2.5 * d) + 0.35 * f for d, f in zip(drift, fine)])
    # Clumps of thicker paint: soft elliptic bumps, long along the stroke.
    for _ in range(6 + k % 4):
        cx, cy = rng.uniform(0, W), rng.uniform(0, H)
        rx, ry, a = rng.uniform(20, 60), rng.uniform(4, 12), rng.uniform(0.8, 1.8)
        for y in range(max(0, int(cy - 2 * ry)), min(H, int(cy + 2 * ry) + 1)):
            row = rows[y]
            for x in range(max(0, int(cx - 2 * rx)), min(W, int(cx + 2 * rx) + 1)):
                d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
                if d < 4:
                    row[x] += a * (1 - d / 4) ** 2
    flat = [v for row in rows for v in row]
    mean = sum(flat) / len(flat)
    dev = (sum((v - mean) ** 2 for v in flat) / len(flat)) ** 0.5
    # Ridges stand out further than grooves sink: a mild positive skew, then the range
    # -85..121 and an integer mean of 0.
    vals = []
    for v in flat:
        z = (v - mean) / dev
        z = z + 0.12 * z * z
        vals.append(z)
    m2 = sum(vals) / len(vals)
    vals = [max(-85, min(121, round((z - m2) * 32))) for z in vals]
    shift = round(sum(vals) / len(vals))
    return bytes(((max(-85, min(121, v - shift))) & 0xFF) for v in vals)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "CPPaint.bin")
    rng = random.Random(SEED)
    data = bytearray(b"CPPT" + struct.pack("<iii", COUNT, W, H))
    for k in range(COUNT):
        data += tile(rng, k)
    with open(out, "wb") as f:
        f.write(data)
    print(f"{out}: {len(data)} bytes")


if __name__ == "__main__":
    main()
