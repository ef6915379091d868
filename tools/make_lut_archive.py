#!/usr/bin/python3
"""Writes resources/luts/Luts.zip: the built-in LUT archive of the "LUTs" effect.

Entries in this order: luts/WarmFilm.cube (copied from resources/luts, the table the
effect starts with), luts/CoolMatte.cube (a cool, faded look) and luts/SilverMono.cube
(a warm-toned black and white), the last two 17-point tables made here. Deflated, with
fixed time stamps, so the archive is the same on every run; run from the repository root.
"""
import zipfile

N = 17
OUT = "resources/luts/Luts.zip"


def clamp(v):
    return min(1.0, max(0.0, v))


def table(title, fn):
    lines = [f'TITLE "{title}"', f"LUT_3D_SIZE {N}"]
    for b in range(N):
        for g in range(N):
            for r in range(N):
                ro, go, bo = fn(r / (N - 1), g / (N - 1), b / (N - 1))
                lines.append(f"{clamp(ro):.6f} {clamp(go):.6f} {clamp(bo):.6f}")
    return ("\n".join(lines) + "\n").encode("ascii")


def cool_matte(r, g, b):
    # Lifted blacks, lowered whites, blue shadows and a touch less saturation.
    lum = 0.299 * r + 0.587 * g + 0.114 * b
    mix = lambda c: lum + (c - lum) * 0.8
    fade = lambda c: 0.06 + c * 0.86
    shadow = 1 - lum
    return fade(mix(r)) - 0.02 * shadow, fade(mix(g)) + 0.005, fade(mix(b)) + 0.05 * shadow


def silver_mono(r, g, b):
    # Luminance with a soft contrast curve, warm in the highlights.
    lum = 0.299 * r + 0.587 * g + 0.114 * b
    s = lum * lum * (3 - 2 * lum)
    v = 0.7 * s + 0.3 * lum
    return v + 0.02 * v, v, v - 0.03 * v


def add(z, name, data):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(info, data)


def main():
    with open("resources/luts/WarmFilm.cube", "rb") as f:
        warm = f.read()
    with zipfile.ZipFile(OUT, "w") as z:
        add(z, "luts/WarmFilm.cube", warm)
        add(z, "luts/CoolMatte.cube", table("Cool Matte", cool_matte))
        add(z, "luts/SilverMono.cube", table("Silver Mono", silver_mono))


if __name__ == "__main__":
    main()
