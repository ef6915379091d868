#!/usr/bin/python3
"""Writes the reference fixtures of the drawing layer's filters and samplers
into tests/data/gfx/ (numpy and scipy; ImageMagick for the Mitchell
cross-check). Run from the repository root: tools/gfx_fixtures.py

Files are text: a header line "w h c" (channels), then one line per row with
w * c numbers (B, G, R, A premultiplied for 4 channels)."""
import os
import subprocess
import tempfile

import numpy as np
from scipy import ndimage

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "gfx")


def write(name, a, fmt="%d"):
    a = np.asarray(a)
    if a.ndim == 2:
        a = a[:, :, None]
    h, w, c = a.shape
    with open(os.path.join(OUT, name), "w") as f:
        f.write("%d %d %d\n" % (w, h, c))
        for y in range(h):
            f.write(" ".join(fmt % v for v in a[y].reshape(-1)) + "\n")


def rnd(v):
    return np.floor(v + 0.5)


def premul(rgba):
    """Unpremultiplied B, G, R, A bytes to premultiplied: round(c * a / 255)."""
    out = rgba.astype(np.int64).copy()
    a = out[..., 3:4]
    out[..., :3] = (out[..., :3] * a + 127) // 255
    # exact round(c * a / 255) as the layer's MulDiv255
    p = rgba[..., :3].astype(np.int64) * a + 128
    out[..., :3] = (p + (p >> 8)) >> 8
    return out


def unpremul(px):
    a = px[..., 3:4].astype(np.int64)
    c = px[..., :3].astype(np.int64)
    with np.errstate(divide="ignore", invalid="ignore"):
        u = np.where(a > 0, np.minimum(255, (c * 255 + a // 2) // np.maximum(a, 1)), 0)
    return u


# ---------------------------------------------------------------- the picture
def picture():
    h, w = 6, 8
    y, x = np.mgrid[0:h, 0:w]
    b = (x * 37 + y * 11) % 256
    g = (x * 13 + y * 53 + 40) % 256
    r = ((x ^ y) * 29 + 17) % 256
    a = np.where((x + y) % 5 == 0, 128, 255)
    return premul(np.stack([b, g, r, a], axis=-1))


def mitchell(t):
    B = C = 1.0 / 3
    x = np.abs(t)
    return np.where(
        x < 1,
        ((12 - 9 * B - 6 * C) * x**3 + (-18 + 12 * B + 6 * C) * x**2 + (6 - 2 * B)) / 6,
        np.where(x < 2, ((-B - 6 * C) * x**3 + (6 * B + 30 * C) * x**2 + (-12 * B - 48 * C) * x
                          + (8 * B + 24 * C)) / 6, 0.0))


def axis_matrix(n_src, n_dst):
    """Rows: destination pixels; point-sampled Mitchell at its natural support,
    edge pixels repeated."""
    m = np.zeros((n_dst, n_src))
    for i in range(n_dst):
        u = (i + 0.5) * n_src / n_dst
        t = u - 0.5
        i0 = int(np.floor(t))
        f = t - i0
        for k in range(4):
            idx = min(max(i0 - 1 + k, 0), n_src - 1)
            m[i, idx] += mitchell(k - 1 - f)
    return m


def resample(px, dw, dh):
    h, w, _ = px.shape
    my, mx = axis_matrix(h, dh), axis_matrix(w, dw)
    out = np.einsum("yi,ijc,xj->yxc", my, px.astype(np.float64), mx)
    out = np.clip(rnd(out), 0, 255).astype(np.int64)
    out[..., :3] = np.minimum(out[..., :3], out[..., 3:4])
    return out


def magick_upscale(px, dw, dh):
    """ImageMagick's Mitchell resize of the opaque picture (its border weights
    are renormalised, so only the interior is comparable)."""
    opaque = px.copy()
    opaque[..., 3] = 255
    h, w, _ = opaque.shape
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "in.rgba")
        dst = os.path.join(d, "out.rgba")
        rgba = opaque[..., [2, 1, 0, 3]].astype(np.uint8)
        rgba.tofile(src)
        subprocess.run(["convert", "-size", "%dx%d" % (w, h), "-depth", "8", "rgba:" + src,
                        "-filter", "Mitchell", "-resize", "%dx%d!" % (dw, dh),
                        "-depth", "8", "rgba:" + dst], check=True)
        out = np.fromfile(dst, dtype=np.uint8).reshape(dh, dw, 4)
    return out[..., [2, 1, 0, 3]].astype(np.int64), opaque


# ---------------------------------------------------------------- blurs
def blur_plane(a, sigma, mode):
    kw = dict(truncate=3.0)
    if mode == "clamp":
        kw["mode"] = "nearest"
    else:
        kw["mode"] = "constant"
        kw["cval"] = 0.0
    out = ndimage.gaussian_filter1d(a.astype(np.float64), sigma, axis=0, **kw)
    return ndimage.gaussian_filter1d(out, sigma, axis=1, **kw)


def main():
    os.makedirs(OUT, exist_ok=True)
    px = picture()
    write("picture_8x6.txt", px)
    write("mitchell_down_5x3.txt", resample(px, 5, 3))
    write("mitchell_up_13x9.txt", resample(px, 13, 9))
    im, opaque = magick_upscale(px, 16, 12)
    write("picture_opaque_8x6.txt", opaque)
    write("magick_mitchell_up_16x12.txt", im)

    # delta: one opaque white pixel in a transparent 25 x 25 plane, exact kernel
    delta = np.zeros((25, 25))
    delta[12, 12] = 255.0
    write("blur_delta_s1.5.txt", blur_plane(delta, 1.5, "decal"), "%.3f")
    # step: opaque white on the left half of a row, blurred along x only, sigma
    # small (exact kernel) and large (box approximation)
    for sigma, w in ((1.5, 40), (2.0, 40), (6.0, 80), (40.0, 400), (100.0, 800)):
        step = np.zeros((1, w))
        step[0, : w // 2] = 255.0
        for mode in ("clamp", "decal"):
            kw = dict(truncate=3.0, axis=1)
            if mode == "clamp":
                r = ndimage.gaussian_filter1d(step, sigma, mode="nearest", **kw)
            else:
                r = ndimage.gaussian_filter1d(step, sigma, mode="constant", cval=0.0, **kw)
            write("blur_step_s%g_%s.txt" % (sigma, mode), r, "%.3f")

    # sharpening 3 x 3 convolution, kernel (0 -s 0 / -s 1+4s -s / 0 -s 0), clamp
    s = 0.5
    k = np.array([[0, -s, 0], [-s, 1 + 4 * s, -s], [0, -s, 0]])
    padded = np.pad(px.astype(np.float64), ((1, 1), (1, 1), (0, 0)), mode="edge")
    conv = np.zeros(px.shape)
    for dy in range(3):
        for dx in range(3):
            conv += k[dy, dx] * padded[dy:dy + px.shape[0], dx:dx + px.shape[1]]
    # alpha convolved: premultiplied channels, clamp, colour <= alpha
    a_conv = np.clip(rnd(conv), 0, 255).astype(np.int64)
    a_conv[..., :3] = np.minimum(a_conv[..., :3], a_conv[..., 3:4])
    write("sharpen_alpha_convolved.txt", a_conv)
    # alpha kept: unpremultiplied colour convolved, own alpha, premultiplied again
    u = np.concatenate([unpremul(px), px[..., 3:4]], axis=-1)
    padded = np.pad(u.astype(np.float64), ((1, 1), (1, 1), (0, 0)), mode="edge")
    conv = np.zeros(px.shape)
    for dy in range(3):
        for dx in range(3):
            conv += k[dy, dx] * padded[dy:dy + px.shape[0], dx:dx + px.shape[1]]
    c = np.clip(rnd(conv[..., :3]), 0, 255).astype(np.int64)
    keep = premul(np.concatenate([c, px[..., 3:4]], axis=-1))
    write("sharpen_alpha_kept.txt", keep)

    # sepia matrix on translucent pixels (rows R, G, B, A; offsets in full scale)
    sepia = np.array([[0.393, 0.769, 0.189, 0, 0],
                      [0.349, 0.686, 0.168, 0, 0],
                      [0.272, 0.534, 0.131, 0, 0],
                      [0, 0, 0, 1, 0]])
    tr = px.copy()
    tr[..., 3] = np.array([[64, 128, 200, 255, 1, 33, 90, 250]] * 6)
    tr = premul(np.concatenate([unpremul(px), tr[..., 3:4]], axis=-1))
    write("sepia_in.txt", tr)
    a = tr[..., 3].astype(np.float64)
    with np.errstate(divide="ignore", invalid="ignore"):
        rgb = np.where(a[..., None] > 0, np.minimum(1.0, tr[..., [2, 1, 0]] / a[..., None]), 0)
    v = np.concatenate([rgb, (a / 255)[..., None], np.ones(a.shape + (1,))], axis=-1)
    o = np.clip(np.einsum("rc,yxc->yxr", sepia, v), 0, 1)
    oa = o[..., 3] * 255
    qa = rnd(oa)
    outp = np.minimum(qa[..., None], rnd(o[..., :3] * oa[..., None]))
    res = np.concatenate([outp[..., [2, 1, 0]], qa[..., None]], axis=-1).astype(np.int64)
    write("sepia_out.txt", res)

    # linear gradient along x over 20 pixels: transparent K, K, K at 0, 0.6, 1
    # (K = #FF3366CC), colours interpolated unpremultiplied
    K = np.array([0xCC, 0x66, 0x33, 255.0])  # B, G, R, A
    T = np.array([0xCC, 0x66, 0x33, 0.0])  # the transparent stop keeps K's colour
    pos = [0.0, 0.6, 1.0]
    cols = [T, K, K]
    n = 20
    out = []
    for i in range(n):
        t = (i + 0.5) / n
        if t <= pos[1]:
            f = (t - pos[0]) / (pos[1] - pos[0])
            c = cols[0] * (1 - f) + cols[1] * f
        else:
            c = cols[1]
        a = c[3]
        out.append([rnd(c[0] * a / 255), rnd(c[1] * a / 255), rnd(c[2] * a / 255), rnd(a)])
    write("gradient_linear_20.txt", np.array([out], dtype=np.int64))


if __name__ == "__main__":
    main()
