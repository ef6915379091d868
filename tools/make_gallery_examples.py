#!/usr/bin/python3
"""Generates resources/gallery/EG<code>.jpg: the effect gallery's example pictures, one
600 x 600 JPEG per effect of the six lists, each rendered by the program itself.

The source is the "astronaut" photograph of scikit-image's data set (public domain,
python3-skimage: skimage/data/astronaut.png, 512 x 512): its 300 x 300 square at
(83, 0) around the face, resampled (bicubic) to 600 x 600, so that the thumbnail's part
(100, 120)-(400, 420) holds the face. Every effect runs with its default sliders:
  marquevellin --silent source.png out.png -1 -1 -1 -1 -1 <code>
and the result is stored at 600 x 600, JPEG quality 85.

Usage (from the repository root, after a build):
  tools/make_gallery_examples.py [build/bin/marquevellin] [codes...]
Needs Pillow. An effect that fails leaves its old picture (or none) and is reported.
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

SOURCE = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"
CROP = (83, 0, 383, 300)
SIDE = 600
OUT_DIR = "resources/gallery"
# The codes of the six lists: category x 100 + position, the painting list and the
# classic painters (600, 601, 615, 602 to 611).
CODES = (list(range(100, 106)) + list(range(200, 205)) + list(range(300, 314)) +
         list(range(400, 407)) + list(range(500, 511)) + list(range(600, 612)) + [615])


def main():
    args = sys.argv[1:]
    program = os.path.abspath(args.pop(0) if args and not args[0].isdigit() else
                              "build/bin/marquevellin")
    codes = [int(a) for a in args] or CODES
    os.makedirs(OUT_DIR, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    failed = []
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "source.png")
        photo = Image.open(SOURCE).convert("RGB").crop(CROP)
        photo.resize((SIDE, SIDE), Image.Resampling.BICUBIC).save(src)
        for code in codes:
            out = os.path.join(tmp, f"{code}.png")
            cmd = [program, "--silent", src, out, "-1", "-1", "-1", "-1", "-1", str(code)]
            try:
                run = subprocess.run(cmd, env=env, cwd=tmp, timeout=600,
                                     capture_output=True, text=True)
                ok = run.returncode == 0 and os.path.exists(out)
            except subprocess.TimeoutExpired:
                ok = False
            if not ok:
                failed.append(code)
                print(f"{code}: failed", flush=True)
                continue
            pic = Image.open(out).convert("RGB")
            if pic.size != (SIDE, SIDE):
                pic = pic.resize((SIDE, SIDE), Image.Resampling.BICUBIC)
            pic.save(os.path.join(OUT_DIR, f"EG{code}.jpg"), quality=85, optimize=True)
            print(f"{code}: ok", flush=True)
    if failed:
        print("failed:", " ".join(map(str, failed)))
        sys.exit(1)


if __name__ == "__main__":
    main()
