#!/usr/bin/python3
"""Writes resources/luts/WarmFilm.cube: the built-in LUT stand-in, a warm film look.

A 33-point table: a gentle S-curve with lifted blacks and softened whites, a warm
balance (red up, blue down, strongest in the mid-tones) and a slight fade of the
saturation in the highlights. Deterministic; run from the repository root.
"""
import numpy as np

N = 33
OUT = "resources/luts/WarmFilm.cube"


def tone(x):
    # S-curve about mid grey, then lifted blacks (0.035) and softened whites (0.965).
    s = np.clip(x + 0.12 * np.sin(2 * np.pi * (x - 0.5)) / (2 * np.pi), 0, 1)
    s = 0.5 + (s - 0.5) * 1.08
    return np.clip(0.035 + np.clip(s, 0, 1) * 0.93, 0, 1)


def main():
    g = np.linspace(0.0, 1.0, N)
    b, gr, r = np.meshgrid(g, g, g, indexing="ij")  # red fastest in file order
    lum = 0.299 * r + 0.587 * gr + 0.114 * b
    mid = 4 * lum * (1 - lum)  # 0 at black and white, 1 at mid grey
    ro = tone(r) + 0.045 * mid + 0.01
    go = tone(gr) + 0.012 * mid
    bo = tone(b) - 0.05 * mid - 0.005
    lo = 0.299 * ro + 0.587 * go + 0.114 * bo
    fade = 1 - 0.18 * np.clip((lo - 0.6) / 0.4, 0, 1)
    out = [np.clip(lo + (c - lo) * fade, 0, 1) for c in (ro, go, bo)]
    with open(OUT, "w", newline="\n") as f:
        f.write('TITLE "Warm film"\n')
        f.write("# Built-in stand-in look: warm balance, soft S-curve, faded highlights.\n")
        f.write("LUT_3D_SIZE %d\n" % N)
        f.write("DOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n\n")
        for ro_, go_, bo_ in zip(*(c.reshape(-1) for c in out)):
            f.write("%.5f %.5f %.5f\n" % (ro_, go_, bo_))


if __name__ == "__main__":
    main()
