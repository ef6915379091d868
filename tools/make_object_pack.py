#!/usr/bin/python3
"""Draws the built-in object pack of "Haverlund 2".

Writes resources/objectpacks/MCHAVERLUND2.zip: a zip of stored entries, "pack.ini"
(five CR LF lines) and 300 WebP marks named like the pack builder names them:
swirl0000 ... swirl0074 (rings of curved strokes round a centre), band0075 ...
band0149 (four to seven strokes laid side by side along one curve) and stroke0150 ...
stroke0299 (single tapered strokes). Every mark is drawn procedurally from a fixed
seed: a stroke is a textured band of bristle streaks warped along a circular arc,
in colours of an oil palette. Needs numpy and PIL (tools/setup --tools).
"""
import io
import math
import os
import zipfile

import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "objectpacks", "MCHAVERLUND2.zip")
PACK_INI = "[Pack]\r\nTitle=Haverlund 3\r\nZoomMin=280\r\nZoomMax=450\r\nReflect=1\r\n"

# Oil colours, sRGB.
PALETTE = np.array([
    (38, 62, 140), (52, 98, 170), (92, 140, 200), (150, 186, 220),  # blues
    (232, 196, 64), (214, 160, 40), (240, 222, 140),  # yellows
    (196, 150, 84), (150, 100, 52),  # ochres
    (62, 120, 84), (110, 150, 80), (160, 186, 110),  # greens
    (210, 80, 52), (170, 60, 48),  # reds
    (236, 232, 214), (60, 52, 48),  # white, umber
], dtype=np.float64)


def smooth1d(r, n, sigma):
    x = r.standard_normal(n + 8 * int(sigma) + 8)
    k = np.exp(-0.5 * (np.arange(-3 * sigma, 3 * sigma + 1) / max(sigma, 0.5)) ** 2)
    y = np.convolve(x, k / k.sum(), mode="same")[4 * int(sigma) + 4:][:n]
    return (y - y.mean()) / (y.std() + 1e-9)


def arc_stroke(r, size, centre, radius, a0, span, width, colour):
    """RGBA float planes (h, w, 4) of one stroke along an arc; alpha 0..1."""
    h, w = size
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64)
    dx, dy = xx - centre[0], yy - centre[1]
    dist = np.hypot(dx, dy)
    theta = np.arctan2(dy, dx)
    rel = np.mod((theta - a0) * np.sign(span), 2 * np.pi)
    t = rel / abs(span)
    n = (dist - radius) / (width / 2)
    inside = (t <= 1) & (np.abs(n) <= 1.15)
    # Bristle streaks across the width, constant along the stroke.
    bins = 256
    streak = smooth1d(r, bins, 2.5)
    idx = np.clip(((n + 1.15) / 2.3 * (bins - 1)).astype(int), 0, bins - 1)
    s = streak[idx]
    # Ragged sides and a dry, tapered tail.
    ends = np.clip(t / 0.06, 0, 1) * np.clip((1 - t) / (0.18 + 0.2 * r.random()), 0, 1)
    side = 1 - np.clip((np.abs(n) - 0.82 - 0.08 * s) / 0.18, 0, 1)
    dry = np.clip(1.6 - (t ** 2) * (0.6 + 0.8 * r.random()) - 0.5 * np.maximum(0, -s) * t, 0, 1)
    alpha = np.where(inside, np.clip(ends ** 0.6, 0, 1) * side * dry, 0)
    along = smooth1d(r, bins, 12)[np.clip((t * (bins - 1)).astype(int), 0, bins - 1)]
    shade = 1 + 0.07 * s + 0.04 * along
    rgb = np.clip(colour[None, None, :] * shade[..., None], 0, 255)
    # A streak of a second colour picked up by some bristles.
    if r.random() < 0.35:
        second = PALETTE[r.integers(len(PALETTE))]
        mix = np.clip((s - 1.2) * 2, 0, 1)[..., None] * 0.4
        rgb = rgb * (1 - mix) + second[None, None, :] * mix
    return np.dstack([rgb, alpha])


def over(dst, src):
    a = src[..., 3:4]
    out = dst.copy()
    out[..., :3] = src[..., :3] * a + dst[..., :3] * (1 - a)
    out[..., 3:4] = a + dst[..., 3:4] * (1 - a)
    return out


def pick_colour(r, base=None):
    if base is None:
        return PALETTE[r.integers(len(PALETTE))]
    jitter = r.normal(0, 14, 3)
    return np.clip(base + jitter, 0, 255)


def draw_stroke(r):
    length = r.uniform(120, 360)
    width = r.uniform(22, 60)
    bend = r.uniform(-1.2, 1.2) / length  # curvature
    radius = 1 / bend if abs(bend) > 1e-4 else 1e5
    span = length / abs(radius)
    pad = int(width) + 6
    w = int(length + 2 * pad)
    sag = abs(radius) * (1 - math.cos(span / 2)) if abs(radius) < 1e5 else 0
    h = int(width + sag + 2 * pad)
    sign = 1 if radius > 0 else -1
    centre = (w / 2, pad + width / 2 + (abs(radius) if sign > 0 else sag - abs(radius)))
    a0 = (-math.pi / 2 if sign > 0 else math.pi / 2) - sign * span / 2
    layer = arc_stroke(r, (h, w), centre, abs(radius), a0, sign * span, width, pick_colour(r))
    return layer


def draw_band(r):
    length = r.uniform(250, 550)
    count = int(r.integers(4, 8))
    width = r.uniform(24, 40)
    total = count * width * 0.8
    bend = r.uniform(-0.9, 0.9) / length
    radius = 1 / bend if abs(bend) > 1e-4 else 1e5
    span = length / abs(radius)
    pad = int(width) + 8
    sag = abs(radius) * (1 - math.cos(span / 2)) if abs(radius) < 1e5 else 0
    w = int(length + 2 * pad)
    h = int(total + sag + 2 * pad)
    sign = 1 if radius > 0 else -1
    base = pick_colour(r)
    img = np.zeros((h, w, 4))
    for k in range(count):
        off = (k + 0.5) * width * 0.8 - total / 2
        rr = abs(radius) + off
        cy = pad + total / 2 + (abs(radius) if sign > 0 else sag - abs(radius))
        shrink = r.uniform(0.8, 1.0)
        sp = span * shrink * abs(radius) / max(rr, 1)
        a0 = (-math.pi / 2 if sign > 0 else math.pi / 2) - sign * sp / 2 + sign * r.uniform(-0.03, 0.03) * span
        colour = pick_colour(r, base) if r.random() < 0.9 else pick_colour(r)
        img = over(img, arc_stroke(r, (h, w), (w / 2, cy), rr, a0, sign * sp, width, colour))
    return img


def draw_swirl(r):
    outer = r.uniform(125, 260)
    rings = int(r.integers(4, 9))
    width = outer / rings * r.uniform(0.9, 1.3)
    size = int(2 * outer + 2 * width + 12)
    img = np.zeros((size, size, 4))
    base = pick_colour(r)
    turn = 1 if r.random() < 0.5 else -1
    for k in range(rings):
        rad = outer * (k + 1) / rings
        span = r.uniform(1.2, 2.4) * math.pi * (0.6 + 0.4 * (k + 1) / rings)
        a0 = r.uniform(0, 2 * math.pi)
        colour = pick_colour(r, base) if r.random() < 0.85 else pick_colour(r)
        img = over(img, arc_stroke(r, (size, size), (size / 2, size / 2), rad, a0, turn * span,
                                   width, colour))
    return img


def crop_encode(img):
    a = img[..., 3]
    ys, xs = np.nonzero(a > 1 / 255)
    y0, y1 = max(0, ys.min() - 2), min(img.shape[0], ys.max() + 3)
    x0, x1 = max(0, xs.min() - 2), min(img.shape[1], xs.max() + 3)
    img = img[y0:y1, x0:x1]
    rgba = np.dstack([img[..., :3], img[..., 3:4] * 255]).round().clip(0, 255).astype(np.uint8)
    buf = io.BytesIO()
    Image.fromarray(rgba, "RGBA").save(buf, "WEBP", quality=75, method=5)
    return buf.getvalue()


def main():
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    entries = [("pack.ini", PACK_INI.encode("utf-8"))]
    for k in range(300):
        r = np.random.default_rng(5150 + k)
        if k < 75:
            name, img = "swirl", draw_swirl(r)
        elif k < 150:
            name, img = "band", draw_band(r)
        else:
            name, img = "stroke", draw_stroke(r)
        entries.append(("%s%04d.webp" % (name, k), crop_encode(img)))
    with zipfile.ZipFile(OUT, "w", zipfile.ZIP_STORED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED
            z.writestr(info, data)
    print(OUT, os.path.getsize(OUT))


if __name__ == "__main__":
    main()
