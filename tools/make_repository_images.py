#!/usr/bin/python3
"""Generates the built-in pictures of the resource repository.

Writes resources/images/MARQUEVELLIN_IMAGES.zip (31 entries, stored without
compression) and the three brush tips resources/brushes/PaintBrushSim*.png.
Everything is drawn procedurally from fixed seeds; DefaultImage.jpg and
PencilTexture.jpg take the bytes of resources/default.jpg and
resources/PencilTexture.jpg. Needs numpy, scipy and PIL (tools/setup --tools); --tips writes the tips only.
"""
import io
import os
import sys
import zipfile

import numpy as np
from PIL import Image
from scipy import ndimage

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_ZIP = os.path.join(ROOT, "resources", "images", "MARQUEVELLIN_IMAGES.zip")
OUT_TIPS = os.path.join(ROOT, "resources", "brushes")
CELL = 256


def rng(seed):
    return np.random.default_rng(seed)


def smooth_noise(r, h, w, sigma, wrap=True):
    n = r.standard_normal((h, w))
    n = ndimage.gaussian_filter(n, sigma, mode="wrap" if wrap else "reflect")
    return n / (n.std() + 1e-9)


def to_u8(a):
    return np.clip(np.rint(a), 0, 255).astype(np.uint8)


def jpeg(rgb, quality=85):
    buf = io.BytesIO()
    Image.fromarray(rgb, "RGB").save(buf, "JPEG", quality=quality, optimize=True)
    return buf.getvalue()


def webp_rgba(rgba):
    buf = io.BytesIO()
    Image.fromarray(rgba, "RGBA").save(buf, "WEBP", lossless=True, quality=100, method=6)
    return buf.getvalue()


def webp_rgb(rgb):
    buf = io.BytesIO()
    Image.fromarray(rgb, "RGB").save(buf, "WEBP", lossless=True, quality=100, method=6)
    return buf.getvalue()


def tint(grey, colour, spread):
    """Grey plane (0..1 around 0.5) to an RGB paper of a base colour."""
    base = np.array(colour, dtype=np.float64)
    g = (grey - 0.5)[..., None] * spread
    return to_u8(base[None, None, :] + g)


# --- textures --------------------------------------------------------------


def paper_grain(seed, h, w, fine=0.6, coarse=6.0, fibre=True):
    r = rng(seed)
    g = 0.55 * smooth_noise(r, h, w, fine) + 0.35 * smooth_noise(r, h, w, coarse)
    if fibre:
        g += 0.25 * smooth_noise(r, h, w, (0.7, 9.0))
    return 0.5 + 0.12 * g


def cold_press(seed, h, w):
    r = rng(seed)
    g = 0.7 * smooth_noise(r, h, w, 3.0) + 0.3 * smooth_noise(r, h, w, 1.0)
    g = np.tanh(1.2 * g)
    return 0.5 + 0.16 * g


def canvas_weave(seed, h, w, period=6.0):
    r = rng(seed)
    y, x = np.mgrid[0:h, 0:w]
    warp = np.sin(2 * np.pi * x / period) * (0.6 + 0.4 * smooth_noise(r, h, w, 2.0))
    weft = np.sin(2 * np.pi * y / period) * (0.6 + 0.4 * smooth_noise(r, h, w, 2.0))
    g = 0.5 * np.maximum(warp, weft) + 0.25 * smooth_noise(r, h, w, 0.8)
    return 0.5 + 0.12 * g


def impasto(seed, h, w):
    r = rng(seed)
    g = smooth_noise(r, h, w, (2.0, 10.0)) + 0.8 * smooth_noise(r, h, w, (9.0, 2.0))
    g = ndimage.sobel(ndimage.gaussian_filter(g, 1.5, mode="wrap"), axis=0, mode="wrap")
    return 0.5 + 0.12 * g / (g.std() + 1e-9)


def cardboard(seed, h, w):
    r = rng(seed)
    g = 0.6 * smooth_noise(r, h, w, 1.2) + 0.4 * smooth_noise(r, h, w, (1.0, 30.0))
    return 0.5 + 0.1 * g


def old_film(seed, h, w):
    r = rng(seed)
    g = 0.5 + 0.08 * smooth_noise(r, h, w, 0.8, wrap=False)
    g += 0.05 * smooth_noise(r, h, w, 40.0, wrap=False)
    # vertical scratches
    for _ in range(60):
        x = r.integers(0, w)
        y0 = r.integers(0, h // 2)
        y1 = min(h, y0 + r.integers(h // 6, h))
        width = r.integers(1, 3)
        val = r.choice([-0.35, 0.3])
        g[y0:y1, x:x + width] += val * r.uniform(0.4, 1.0)
    # dust specks and hairs
    for _ in range(400):
        cy, cx = r.integers(0, h), r.integers(0, w)
        rad = r.integers(1, 5)
        g[max(0, cy - rad):cy + rad, max(0, cx - rad):cx + rad] += r.choice([-0.4, 0.35])
    g = ndimage.gaussian_filter(g, 0.7)
    return g


# --- brush sheets ----------------------------------------------------------


def centred_grid(size):
    y, x = np.mgrid[0:size, 0:size].astype(np.float64)
    c = (size - 1) / 2.0
    return x - c, y - c


def rotate(x, y, ang):
    ca, sa = np.cos(ang), np.sin(ang)
    return x * ca + y * sa, -x * sa + y * ca


def pastel_dab(r, size=CELL):
    x, y = centred_grid(size)
    x, y = rotate(x, y, r.uniform(0, np.pi))
    a, b = r.uniform(0.7, 0.95) * size / 2, r.uniform(0.25, 0.5) * size / 2
    wobble = 0.12 * smooth_noise(r, size, size, 14.0)
    d = np.sqrt((x / a) ** 2 + (y / b) ** 2) + wobble
    body = np.clip((1.0 - d) / 0.12, 0, 1)
    grain = smooth_noise(r, size, size, 0.9) + 0.5 * smooth_noise(r, size, size, (0.8, 6.0))
    cover = np.clip(0.85 + 0.22 * grain - 0.5 * np.clip(d - 0.6, 0, 1), 0, 1)
    return body * cover


def watercolour_blob(r, size=CELL):
    x, y = centred_grid(size)
    rad = np.sqrt(x ** 2 + y ** 2) / (size / 2)
    edge = r.uniform(0.65, 0.9) + 0.09 * smooth_noise(r, size, size, 22.0)
    inside = np.clip((edge - rad) / 0.05, 0, 1)
    darkening = np.exp(-((edge - rad) / 0.06) ** 2)
    pool = 0.6 + 0.07 * smooth_noise(r, size, size, 12.0)
    return np.clip(inside * (pool + 0.35 * darkening), 0, 1)


def bristle_stroke(r, size=CELL):
    x, y = centred_grid(size)
    x, y = rotate(x, y, r.uniform(-0.3, 0.3))
    length = r.uniform(0.6, 0.95) * size / 2
    width = r.uniform(0.15, 0.4) * size / 2
    bend = r.uniform(-0.4, 0.4)
    yy = y - bend * (x / length) ** 2 * width
    taper = np.clip(1 - (np.abs(x) / length) ** 3, 0, 1)
    across = np.clip(1 - np.abs(yy) / (width * (0.4 + 0.6 * taper) + 1e-9), 0, 1)
    streaks = 0.65 + 0.35 * smooth_noise(r, size, size, (0.6, 25.0))
    return np.clip(np.sqrt(across) * taper * streaks * 1.2, 0, 1) * (across > 0)


def hatch_patch(r, size=CELL):
    x, y = centred_grid(size)
    x, y = rotate(x, y, r.uniform(0, np.pi))
    period = r.uniform(9, 18)
    lines = np.clip(1 - np.abs(((y / period) % 1.0) - 0.5) * 2 / 0.35, 0, 1)
    if r.random() < 0.5:
        x2, y2 = rotate(x, y, np.pi / 2)
        lines = np.maximum(lines, np.clip(1 - np.abs(((y2 / period) % 1.0) - 0.5) * 2 / 0.35, 0, 1))
    rad = np.sqrt(x ** 2 + y ** 2) / (size / 2)
    return lines * np.clip((0.9 - rad) / 0.15, 0, 1)


def sheet(brushes, rows):
    """Black sheet 2048 wide with each 256 x 256 coverage plane in alpha."""
    out = np.zeros((rows * CELL, 8 * CELL, 4), np.uint8)
    for i, cov in enumerate(brushes):
        c, rr = i % 8, i // 8
        out[rr * CELL:(rr + 1) * CELL, c * CELL:(c + 1) * CELL, 3] = to_u8(255 * cov)
    return out


def template_sheet(seed):
    r = rng(seed)
    h, w = 2000, 1250
    out = np.full((h, w), 255.0)
    for row in range(8):
        for col in range(5):
            mark = bristle_stroke(r, 250) if (row + col) % 2 == 0 else pastel_dab(r, 250)
            out[row * 250:(row + 1) * 250, col * 250:(col + 1) * 250] -= 230 * mark
    g = to_u8(out)
    return np.stack([g, g, g], axis=-1)


# --- frames and tips -------------------------------------------------------


def frame(seed, w, h):
    r = rng(seed)
    border = max(4, int(0.07 * min(w, h)))
    y, x = np.mgrid[0:h, 0:w]
    d = np.minimum(np.minimum(x, w - 1 - x), np.minimum(y, h - 1 - y)).astype(np.float64)
    t = d / border
    palette = [(120, 78, 40), (196, 160, 82), (60, 60, 64), (230, 225, 210), (92, 52, 30)]
    base = np.array(palette[seed % len(palette)], dtype=np.float64)
    profile = 0.75 + 0.35 * np.cos(np.pi * np.clip(t, 0, 1) * (1.5 + (seed % 3)))
    grain = 1.0 + 0.06 * ndimage.gaussian_filter(r.standard_normal((h, w)), (0.6, 4.0))
    rgb = base[None, None, :] * (profile * grain)[..., None]
    alpha = np.clip((1.0 - t) * border, 0, 1)  # 1 inside the border, soft inner edge
    rgba = np.concatenate([to_u8(rgb), to_u8(255 * alpha)[..., None]], axis=-1)
    rgba[alpha == 0, :3] = 0
    return rgba


def tip(seed, w, h):
    r = rng(seed)
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    cx, cy = (w - 1) / 2, (h - 1) / 2
    rad = np.sqrt(((x - cx) / (w / 2)) ** 2 + ((y - cy) / (h / 2)) ** 2)
    soft = np.clip(1 - rad, 0, 1) ** 0.6
    bristles = 0.85 + 0.15 * smooth_noise(r, h, w, (0.6, 3.0), wrap=False)
    cov = to_u8(255 * np.clip(soft * bristles * 1.3, 0, 1))
    rgba = np.zeros((h, w, 4), np.uint8)
    rgba[..., 3] = cov
    return rgba


def write_tips():
    os.makedirs(OUT_TIPS, exist_ok=True)
    for name, (w, h), seed in [("PaintBrushSim", (80, 80), 51), ("PaintBrushSim2", (54, 56), 52),
                               ("PaintBrushSim3", (38, 39), 53)]:
        Image.fromarray(tip(seed, w, h), "RGBA").save(os.path.join(OUT_TIPS, name + ".png"), optimize=True)


def main():
    write_tips()
    if "--tips" in sys.argv:
        return
    os.makedirs(os.path.dirname(OUT_ZIP), exist_ok=True)
    entries = []
    wc_best = jpeg(tint(cold_press(11, 1024, 1024), (246, 243, 235), 200))
    entries.append(("WatercolorTextureBest.jpg", wc_best))
    entries.append(("OldWatercolorTexture.jpg",
                    jpeg(tint(cold_press(12, 1279, 1562), (236, 226, 204), 220))))
    entries.append(("PaperTexture.jpg", jpeg(tint(paper_grain(13, 829, 829), (240, 238, 232), 220))))
    entries.append(("OilPaintingTexture.jpg",
                    jpeg(tint(canvas_weave(14, 1024, 1024), (228, 222, 208), 220))))
    with open(os.path.join(ROOT, "resources", "default.jpg"), "rb") as f:
        entries.append(("DefaultImage.jpg", f.read()))
    entries.append(("WatercolorTexture.jpg", wc_best))
    entries.append(("ClothTexture.jpg", jpeg(tint(canvas_weave(15, 1024, 1024, 4.0), (224, 220, 212), 220))))
    with open(os.path.join(ROOT, "resources", "PencilTexture.jpg"), "rb") as f:
        entries.append(("PencilTexture.jpg", f.read()))
    entries.append(("OldFilmTexture.jpg", jpeg(tint(old_film(16, 2064, 2904), (128, 128, 128), 255), 80)))
    entries.append(("VCLwatercolortexture.jpg",
                    jpeg(tint(cold_press(17, 768, 1024), (244, 240, 230), 220))))
    for name, plane in [("Canvas", canvas_weave(21, 1024, 1024)), ("Paper", paper_grain(22, 1024, 1024)),
                        ("Impasto", impasto(23, 1024, 1024)), ("watercolor", cold_press(24, 1024, 1024)),
                        ("cardboard", cardboard(25, 1024, 1024)),
                        ("fabric", canvas_weave(26, 1024, 1024, 3.5))]:
        entries.append(("TL_" + name + ".jpg", jpeg(tint(plane, (232, 228, 220), 230))))

    r = rng(31)
    entries.append(("CHBrushes.webp", webp_rgba(sheet([hatch_patch(r) for _ in range(29)], 4))))
    r = rng(32)
    entries.append(("DefaultBrushes.webp", webp_rgba(sheet([bristle_stroke(r) for _ in range(40)], 6))))
    r = rng(33)
    entries.append(("WatercolorBrushes.webp", webp_rgba(sheet([watercolour_blob(r) for _ in range(21)], 3))))
    entries.append(("TemplateMatchingBrushes.webp", webp_rgb(template_sheet(34))))
    r = rng(35)
    entries.append(("PastelBrushes.webp", webp_rgba(sheet([pastel_dab(r) for _ in range(13)], 2))))
    sizes = [(2225, 2196), (2244, 2424), (1122, 1212), (816, 1456), (2260, 3000), (1100, 1100),
             (1957, 2331), (100, 100), (2138, 2128), (1468, 1468)]
    for i, (w, h) in enumerate(sizes):
        entries.append(("FL_%d.webp" % i, webp_rgba(frame(40 + i, w, h))))
    assert len(entries) == 31

    with zipfile.ZipFile(OUT_ZIP, "w", compression=zipfile.ZIP_STORED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED
            z.writestr(info, data)


if __name__ == "__main__":
    main()
