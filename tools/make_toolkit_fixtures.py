#!/usr/bin/python3
"""Reference values of the raster toolkit from numpy, scipy.ndimage and scikit-image.

Writes tests/data/toolkit/*.txt: one array per line, "name count v0 v1 ...", and
numpy's own .npy files. Run once; the outputs are committed.
"""
import os

import numpy as np
from scipy import ndimage
from skimage import color

OUT = os.path.join(os.path.dirname(__file__), "..", "tests", "data", "toolkit")


def write(fname, arrays):
    with open(os.path.join(OUT, fname), "w") as f:
        for name, a in arrays:
            a = np.asarray(a, dtype=np.float64).ravel()
            f.write(name + " " + str(a.size) + " " + " ".join("%.17g" % v for v in a) + "\n")


def planes():
    delta = np.zeros((17, 21))
    delta[8, 10] = 1.0
    delta[2, 1] = 0.5  # near a border, so the mirror shows
    step = np.zeros((12, 30))
    step[:, 13:] = 1.0
    return delta, step


def box_sizes(sigma):
    wl = int(np.floor(np.sqrt(12 * sigma * sigma / 3 + 1)))
    if wl % 2 == 0:
        wl -= 1
    m = np.round((12 * sigma * sigma - 3 * wl * wl - 12 * wl - 9) / (-4 * wl - 4))
    return [(wl - 1) // 2 if k < m else (wl + 1) // 2 for k in range(3)]


def box_axis(a, sigma, axis):
    r = box_sizes(sigma)
    rt = sum(r)
    a = np.moveaxis(a, axis, -1)
    p = np.pad(a, [(0, 0)] * (a.ndim - 1) + [(rt, rt)], mode="symmetric")
    for d in r:
        k = np.ones(2 * d + 1) / (2 * d + 1)
        p = np.apply_along_axis(lambda v: np.convolve(v, k, mode="valid"), -1, p)
    return np.moveaxis(p, -1, axis)


def blurs():
    delta, step = planes()
    out = []
    for name, a in (("delta", delta), ("step", step)):
        out.append((name + "_kernel_1.5_2.0",
                    ndimage.gaussian_filter(a, (1.5, 2.0), mode="reflect", truncate=4.0)))
        out.append((name + "_box_4_5", box_axis(box_axis(a, 4.0, 0), 5.0, 1)))
        out.append((name + "_gauss_4_5",
                    ndimage.gaussian_filter(a, (4.0, 5.0), mode="reflect", truncate=4.0)))
    write("blur.txt", out)


def shapes():
    rng = np.random.default_rng(7)
    a = rng.random((11, 13))
    out = [("plane", a)]
    for k in (2, 3, 4, 7, 8):
        out.append(("max_%d" % k, ndimage.maximum_filter(a, size=k, mode="reflect")))
        out.append(("min_%d" % k, ndimage.minimum_filter(a, size=k, mode="reflect")))
    # a window wider than the plane
    out.append(("max_25", ndimage.maximum_filter(a, size=25, mode="reflect")))
    mask = (rng.random((9, 12)) > 0.35).astype(np.uint8)
    mask[0, 0] = 1
    out.append(("mask", mask))
    out.append(("edt", ndimage.distance_transform_edt(mask)))
    lab, n = ndimage.label(mask)
    out.append(("labels", lab))
    out.append(("label_count", [n]))
    write("shapes.txt", out)


def numeric():
    rng = np.random.default_rng(11)
    a = rng.normal(size=37)
    qs = [0, 0.01, 0.1, 0.25, 0.5, 0.73, 0.9, 0.999, 1]
    out = [("a", a), ("q", qs), ("quantiles", [np.quantile(a, q) for q in qs])]
    xp = np.array([0.0, 1.0, 2.5, 4.0, 7.0])
    fp = np.array([1.0, 3.0, -2.0, 0.5, 0.5])
    xs = np.array([-1.0, 0.0, 0.3, 1.0, 2.0, 2.5, 3.9, 5.0, 7.0, 9.0])
    out += [("xp", xp), ("fp", fp), ("x", xs), ("interp", np.interp(xs, xp, fp))]
    write("numeric.txt", out)


def bilateral_exact(chans, sigma_r, sigma_s):
    r = max(1, int(np.round(1.5 * sigma_s)))
    gc = -0.5 / sigma_r ** 2
    gs = -0.5 / sigma_s ** 2
    h, w = chans[0].shape
    pads = [np.pad(c.astype(np.float64), r, mode="reflect") for c in chans]
    acc = [np.zeros((h, w)) for _ in chans]
    tot = np.zeros((h, w))
    for dy in range(-r, r + 1):
        for dx in range(-r, r + 1):
            if np.sqrt(dx * dx + dy * dy) > r:
                continue
            nb = [p[r + dy:r + dy + h, r + dx:r + dx + w] for p in pads]
            dist = sum(np.abs((n.astype(np.float32) - c.astype(np.float32)).astype(np.float64))
                       for n, c in zip(nb, chans))
            wt = np.exp((dx * dx + dy * dy) * gs + dist * dist * gc)
            for c in range(len(chans)):
                acc[c] += wt * nb[c]
            tot += wt
    return [a / tot for a in acc]


def bilateral():
    step = np.zeros((10, 16), dtype=np.float32)
    step[:, 7:] = 1.0
    step[4, 3] = 0.3
    ramp = np.tile(np.linspace(0, 0.5, 16, dtype=np.float32), (10, 1))
    one = bilateral_exact([step], 0.4, 2.0)
    two = bilateral_exact([step, ramp], 0.3, 1.4)
    write("bilateral.txt", [("step", step), ("ramp", ramp), ("one_0.4_2.0", one[0]),
                            ("two_0.3_1.4_a", two[0]), ("two_0.3_1.4_b", two[1])])


def lanczos3(x):
    x = np.asarray(x, dtype=np.float64)
    out = np.where(np.abs(x) < 3, 3 * np.sin(np.pi * x) * np.sin(np.pi * x / 3)
                   / np.maximum(np.pi * np.pi * x * x, 1e-300), 0.0)
    return np.where(np.abs(x) < 1e-9, 1.0, out)


def lanczos_matrix(a, b):
    scale = a / b
    c = max(scale, 1.0)
    m = np.zeros((b, a))
    for i in range(b):
        centre = (i + 0.5) * scale - 0.5
        lo = int(np.floor(centre - 3 * c))
        hi = int(np.floor(centre + 3 * c))
        js = np.arange(lo + 1, hi + 1)
        wt = lanczos3((js - centre) / c)
        wt = wt / wt.sum()
        for j, v in zip(js, wt):
            m[i, min(max(j, 0), a - 1)] += v
    return m


def resample():
    h, w = 9, 24
    yy, xx = np.mgrid[0:h, 0:w]
    ramp = (0.1 * xx + 0.05 * yy).astype(np.float32)
    out = [("ramp", ramp)]
    for (h2, w2) in ((4, 11), (20, 37)):
        res = lanczos_matrix(h, h2) @ ramp.astype(np.float64) @ lanczos_matrix(w, w2).T
        out.append(("ramp_%dx%d" % (w2, h2), res))
    write("resample.txt", out)


def lab():
    rgb = np.array([[1, 1, 1], [0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [0.5, 0.5, 0.5],
                    [0.2, 0.6, 0.9], [0.03, 0.02, 0.01], [0.9, 0.8, 0.1]])
    labv = color.rgb2lab(rgb.reshape(1, -1, 3), illuminant="D65").reshape(-1, 3)
    write("lab.txt", [("rgb", rgb), ("lab", labv)])


def npy():
    np.save(os.path.join(OUT, "numpy_f4_2x3.npy"),
            np.arange(6, dtype="<f4").reshape(2, 3) * 0.5 - 1)
    np.save(os.path.join(OUT, "numpy_u1_5.npy"), np.array([1, 2, 3, 250, 0], dtype="|u1"))
    np.save(os.path.join(OUT, "numpy_f8_2x2x2.npy"), (np.arange(8) / 7.0).reshape(2, 2, 2))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    blurs()
    shapes()
    numeric()
    bilateral()
    resample()
    lab()
    npy()
