#!/usr/bin/python3
"""Generates resources/PencilTexture.jpg: a 512 x 166 strip of pencil hatching
whose tone runs from black at the left edge to white at the right edge, so that
columns 2g and 2g + 1 hold hatching of roughly tone g.

The strokes are horizontal streaks (the sketch effect walks down the rows of the
strip as it walks down the picture's rows, so each strip row becomes one pencil
line); every column is then shifted so that its mean is its target tone.

Usage: tools/make_pencil_texture.py [output]   (needs numpy, scipy, Pillow)
"""
import sys

import numpy as np
from PIL import Image
from scipy.ndimage import gaussian_filter

W, H = 512, 166


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/PencilTexture.jpg"
    rng = np.random.default_rng(1969)
    # Streaks: noise smeared along the rows, a little across them.
    noise = rng.standard_normal((H, W * 3))
    streaks = gaussian_filter(noise, sigma=(0.8, 18.0), mode="wrap")[:, W:2 * W]
    grain = gaussian_filter(rng.standard_normal((H, W)), sigma=0.6)
    field = streaks / streaks.std() + 0.25 * grain / grain.std()

    tone = np.arange(W) / 2.0                      # target tone per column, 0 .. 255.5
    # Hatching is strongest in the middle tones and fades to flat black and white.
    amp = 0.9 * np.minimum(tone, 255.0 - tone).clip(0, None)
    tex = tone[None, :] + amp[None, :] * np.tanh(field)
    tex = np.clip(tex, 0, 255)
    for _ in range(4):                             # pull each column's mean onto its tone
        tex = np.clip(tex + (tone - tex.mean(axis=0))[None, :], 0, 255)
    img = np.repeat(np.round(tex).astype(np.uint8)[:, :, None], 3, axis=2)
    Image.fromarray(img, "RGB").save(out, quality=92)


if __name__ == "__main__":
    main()
