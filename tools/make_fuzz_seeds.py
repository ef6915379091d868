#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

All seeds are our own: small hand-written files of each format, pictures drawn by
ImageMagick (tools/setup --tools), SVG drawings of the renderer tests, and brush files
made by build-fuzz/fuzz/make_brush_seeds (the reader tests' builders; build it with
tools/fuzz first). Run from anywhere; the files are kept in git.
"""
import os
import subprocess
import sys
import zipfile
import io

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus")


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def cube(n, head=""):
    rows = [head, "TITLE \"seed\"", "LUT_3D_SIZE %d" % n]
    for b in range(n):
        for g in range(n):
            for r in range(n):
                rows.append("%.6f %.6f %.6f" % (r / (n - 1), g / (n - 1), 1 - b / (n - 1)))
    return "\n".join(rows) + "\n"


SCRIPT = """# seed
CANVAS #FF336699
EFFECT Watercolor 30 40 40 100 20 angular=40 smooth=on
SAVE a
RESIZE 50% 40
TEXT 10% 90% 'Hello'
FONT "DejaVu Sans" 20 bold #FFFF0000
BLEND src 50
LOAD a
FRAME #0 20 #FFFFFF shadow=30
TRUCHET_TILE 3 2 0.5 0.5 0.5 0.1 7
WATERMARK 99% 99% '/nonexistent.png' width=20% alpha=80
SWAP
"""

PARAMS = "\ufeff" + "\r\n".join([
    "# Marquevellin Parameters File", "# Format: [Effect_Category_Index]", "FormatVersion=2", "",
    "[Effect_1_0]", "Value1=20", "Value2=50", "Value3=65", "Value4=5", "Value5=80", "",
    "[Effect_3_0]", "Value1=30", "Value2=40", "Value3=40", "Value4=100", "Value5=20",
    "Angular=1", "Angularity=40", "",
    "[Effect_4_1]", "Value1=52", "Value2=52", "Value3=55", "Value4=15", "Value5=52",
    "SmoothEdges=1", ""]) + "\r\n"

LEGACY = "\r\n".join(["# old"] + sum([["[%d]" % i] + [str((i * 37 + k * 11) % 256) for k in range(5)]
                                       for i in range(32)], []) + ["15"]) + "\r\n"

TRUCHET = "\ufeff" + "\r\n".join([
    "Marquevellin Truchet tile set 1",
    "Arcs|0|1|0.1000|0.5000|0.0000|0.0000|0|0.0000",
    "Triangles|1|3|0.3000|0.2500|1.0000|0.1000|42|0.5000",
    "|16|8|1.0000|1.0000|0.5000|1.0000|7|1.0000"]) + "\r\n"

SETTINGS = "\r\n".join(["Language=fr", "Theme=light", "LastFolder=/tmp/pictures",
                        "Width=1200", "Name with spaces=value=with=equals"]) + "\r\n"


def zipped(entries, method):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), data, compress_type=method)
    return buf.getvalue()


def pictures():
    specs = [("grad.png", ["-size", "16x12", "gradient:red-blue"]),
             ("alpha.png", ["-size", "9x7", "xc:none", "-fill", "#80FF0000", "-draw", "rectangle 1,1 6,5"]),
             ("grey16.png", ["-size", "8x8", "gradient:", "-depth", "16", "-colorspace", "Gray"]),
             ("photo.jpg", ["-seed", "7", "-size", "16x16", "plasma:", "-quality", "80"]),
             ("cmyk.jpg", ["-size", "8x8", "gradient:", "-colorspace", "CMYK"]),
             ("pic.webp", ["-size", "12x8", "gradient:green-yellow"]),
             ("pic.gif", ["-size", "10x6", "gradient:red-blue", "-colors", "8"]),
             ("pic.bmp", ["-size", "7x5", "gradient:"]),
             ("pic.tif", ["-size", "6x6", "gradient:", "-compress", "zip"])]
    for name, args in specs:
        out = os.path.join(ROOT, "picture", name)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        subprocess.run(["convert"] + args + [out], check=True)
        subprocess.run(["convert", out, "-strip", out], check=True)


def main():
    put("cube", "identity2.cube", cube(2))
    put("cube", "domain.cube", cube(3, "DOMAIN_MIN 0.1 0.0 0.0\nDOMAIN_MAX 0.9 1.0 0.5\n# comment"))
    put("cube", "bom.cube", "\ufeff" + cube(2, "LUT_1D_SIZE 4"))
    put("script", "seed.mqs", SCRIPT)
    put("script", "utf16.mqs", ("\ufeff" + SCRIPT).encode("utf-16-le"))
    put("param_file", "current.mqp", PARAMS)
    put("param_file", "legacy.mqp", LEGACY)
    put("legacy_params", "legacy.mqp", LEGACY)
    put("truchet", "tiles.truchet", TRUCHET)
    put("settings", "settings.txt", SETTINGS)
    put("settings", "cp1252.txt", "Folder=C:\\Users\\Ren\xe9\r\n".encode("cp1252"))
    entries = [("luts/", b""), ("luts/Warm.cube", cube(2)), ("scripts/One.mqs", SCRIPT),
               ("__MACOSX/._One.mqs", b"junk"), ("readme.txt", b"seed")]
    put("zip", "stored.zip", zipped(entries, zipfile.ZIP_STORED))
    put("zip", "deflated.zip", zipped(entries, zipfile.ZIP_DEFLATED))
    pictures()
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    svg = os.path.join(here, "tests", "data", "svg")
    for name in sorted(os.listdir(svg)):
        put("svg", name, open(os.path.join(svg, name), "rb").read())
    for target in ("abr", "affinity", "zstd"):
        os.makedirs(os.path.join(ROOT, target), exist_ok=True)
    subprocess.run([os.path.join(here, "build-fuzz", "fuzz", "make_brush_seeds"), ROOT], check=True)


if __name__ == "__main__":
    sys.exit(main())
