#!/usr/bin/python3
"""Generates resources/PaletteReference.jpg: the built-in reference picture of the
"Palette transfer" effect, a 512 x 342 painted evening landscape with a rich palette
(deep blue to violet sky, an orange sun and glow, teal and plum hills, ochre fields,
dark green trees and a lake that mirrors the sky).

Deterministic (seed 406); soft shapes over smoothed noise so that the palette
analysis finds gradual colour groups. Usage: tools/make_palette_reference.py [output]
(needs numpy, scipy, Pillow; run from the repository root).
"""
import sys

import numpy as np
from PIL import Image
from scipy.ndimage import gaussian_filter

W, H = 512, 342


def mix(a, b, t):
    t = np.clip(t, 0, 1)[..., None]
    return a * (1 - t) + b * t


def col(hexv):
    return np.array([(hexv >> 16) & 255, (hexv >> 8) & 255, hexv & 255], float)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/PaletteReference.jpg"
    rng = np.random.default_rng(406)
    y, x = np.mgrid[0:H, 0:W].astype(float)
    u, v = x / W, y / H

    # Sky: deep blue at the top through violet and rose to an orange horizon.
    sky = mix(col(0x1B2A5E), col(0x6A3D8F), v / 0.30)
    sky = mix(sky, col(0xE0707A), (v - 0.30) / 0.18)
    sky = mix(sky, col(0xF6B04A), (v - 0.46) / 0.12)
    img = sky.copy()

    # Sun and its glow.
    d = np.hypot(u - 0.68, (v - 0.50) * H / W)
    img = mix(img, col(0xFFD27A), np.exp(-(d / 0.10) ** 2) * 0.8)
    img = mix(img, col(0xFFF1C8), (d < 0.035).astype(float))

    # Clouds: smoothed noise, lit from below.
    cloud = gaussian_filter(rng.standard_normal((H, W)), sigma=(6, 28), mode="wrap")
    cloud = (cloud / cloud.std() - 0.6) * (v < 0.42)
    img = mix(img, mix(col(0x3B2D6B), col(0xF08A6C), v / 0.42), np.clip(cloud, 0, 1) * 0.7)

    # Hills: a far teal ridge and a near plum ridge.
    def ridge(base, amp, freq, phase):
        return base + amp * np.sin(u * freq + phase) + 0.4 * amp * np.sin(u * freq * 2.7 + 1.3 * phase)

    far = ridge(0.58, 0.035, 7.0, 0.5)
    img = mix(img, mix(col(0x2F6F78), col(0x1F4650), (v - far) / 0.1), (v > far).astype(float))
    near = ridge(0.66, 0.045, 4.5, 2.0)
    img = mix(img, mix(col(0x6B3552), col(0x3A1E35), (v - near) / 0.1), (v > near).astype(float))

    # Fields: ochre and olive bands, then the lake that mirrors the sky.
    fields = 0.74 + 0.01 * np.sin(u * 11)
    band = 0.5 + 0.5 * np.sin(u * 9 + v * 40)
    img = mix(img, mix(col(0xC8902E), col(0x7D7A2A), band), (v > fields).astype(float))
    lake = 0.86 + 0.008 * np.sin(u * 23)
    mirror = sky[np.clip((2 * lake * H - y).astype(int), 0, H - 1), x.astype(int)] * 0.75
    img = mix(img, mirror + col(0x0A1420) * 0.25, (v > lake).astype(float))

    # Trees: dark green blobs along the fields' edge.
    for cx in rng.uniform(0.04, 0.96, 14):
        r = rng.uniform(0.018, 0.04)
        cy = fields.mean() - r * 0.6
        blob = np.hypot((u - cx) * W / H, (v - cy) / 1.6) < r
        img = mix(img, col(0x1E3B22) + rng.uniform(-10, 10), blob.astype(float))

    # Painted texture: brush grain on everything.
    grain = gaussian_filter(rng.standard_normal((H, W)), sigma=(0.8, 2.5))
    img = img * (1 + 0.05 * grain[..., None] / grain.std())
    img = gaussian_filter(img, sigma=(0.7, 0.7, 0))
    Image.fromarray(np.clip(img + 0.5, 0, 255).astype(np.uint8), "RGB").save(out, quality=92)


if __name__ == "__main__":
    main()
