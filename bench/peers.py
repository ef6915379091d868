#!/usr/bin/python3
"""Every effect's headless render beside its nearest peer on one photograph.

Rounds are interleaved (our render of an effect, then its peer when the round has not
run that peer yet; with --peer-each the peer runs beside every effect that names it, so
a machine whose speed drifts within a round judges each effect against its own peer
runs); each figure is the median of the rounds. Wall time includes the
JPEG decode and encode; peak memory is the process's maximum resident set. Both sides
get the same number of workers (--workers, 8 by default).

  bench/peers.py [--bin build/bin/marquevellin] [--photo 12mp.jpg] [--rounds 3]
                 [--codes 100,401] [--no-peers] [--peer-each] [--json out.json]

The peers are benchmark-only (tools/setup-bench): ImageMagick, G'MIC, OpenCV's Python
module and potrace. A missing peer leaves its column empty. Without --photo the picture
is a mosaic of four free photographs from the same script's wallpaper package (the
example picture scaled to 4000 x 3000 when that package is missing).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# Four free photographs of Debian's plasma-workspace-wallpapers (tools/setup-bench), each
# cropped, not scaled, to 2200 x 1375 and set two by two: 4400 x 2750 with a camera's detail.
WALLPAPERS = "/usr/share/wallpapers"
MOSAIC = ("EveningGlow", "Path", "FallenLeaf", "BytheWater")
PYTHON = "/usr/bin/python3"  # the Debian interpreter, the one python3-opencv serves


def convert_tool():
    for name in ("/usr/bin/convert-im6.q16", "/usr/bin/convert", "convert"):
        path = shutil.which(name)
        if path:
            return path
    return None


def opencv(body):
    """A peer in OpenCV's Python module: body maps img to out."""
    code = ("import sys, cv2\ncv2.setNumThreads(int(sys.argv[3]))\n"
            "img = cv2.imread(sys.argv[1])\n" + body +
            "\ncv2.imwrite(sys.argv[2], out, [cv2.IMWRITE_JPEG_QUALITY, 80])\n")
    return lambda src, dst, tmp, workers: [PYTHON, "-c", code, src, dst, str(workers)]


def magick(*args):
    return lambda src, dst, tmp, workers: [convert_tool() or "convert", src, *args,
                                           "-quality", "80", dst]


def gmic(*args):
    return lambda src, dst, tmp, workers: ["gmic", "-v", "-1", src, *args, "-o", dst + ",80"]


PAINTING = os.path.join(ROOT, "resources", "paintings", "paintlike_sea.png")


def stylize(src, dst, tmp, workers):
    """G'MIC's patch-based transfer of a painting's style, the painting PaintLike gets."""
    return ["gmic", "-v", "-1", src, PAINTING, "stylize[0]", "[1]", "-o[0]", dst + ",80"]


def hald_lut(src, dst, tmp, workers):
    hald = os.path.join(tmp, "hald.png")
    if not os.path.exists(hald):
        subprocess.run([convert_tool() or "convert", "hald:8", "-modulate", "100,130,95",
                        hald], check=True)
    return [convert_tool() or "convert", src, hald, "-hald-clut", "-quality", "80", dst]


def potrace(src, dst, tmp, workers):
    pbm = os.path.join(tmp, "trace.pbm")
    return ["sh", "-c", '"$0" "$1" -colorspace gray -threshold 50% "$2" && '
            'potrace -s -o "$3" "$2"', convert_tool() or "convert", src, pbm, dst + ".svg"]


# The nearest peer look of each kind of effect.
PEERS = {
    "OpenCV pencilSketch": opencv("out = cv2.pencilSketch(img, sigma_s=60, sigma_r=0.07,"
                                  " shade_factor=0.05)[0]"),
    "OpenCV stylization": opencv("out = cv2.stylization(img, sigma_s=60, sigma_r=0.45)"),
    "OpenCV edgePreservingFilter": opencv("out = cv2.edgePreservingFilter(img, flags=1,"
                                          " sigma_s=60, sigma_r=0.4)"),
    "OpenCV xphoto.oilPainting": opencv("out = cv2.xphoto.oilPainting(img, 7, 1)"),
    "OpenCV fastNlMeansDenoisingColored": opencv(
        "out = cv2.fastNlMeansDenoisingColored(img, None, 5, 5, 7, 21)"),
    "G'MIC pencilbw": gmic("pencilbw", ","),
    "G'MIC fx_painting": gmic("fx_painting", "3,1.5,1.5,0,0"),
    "G'MIC cubism": gmic("cubism", ","),
    "G'MIC cartoon": gmic("cartoon", ","),
    "ImageMagick -sketch": magick("-colorspace", "gray", "-sketch", "0x20+120"),
    "ImageMagick -charcoal 2": magick("-charcoal", "2"),
    "ImageMagick -paint 4": magick("-paint", "4"),
    "ImageMagick -modulate": magick("-modulate", "110,120,100"),
    "ImageMagick copy": magick(),
    "ImageMagick gray": magick("-colorspace", "gray"),
    "ImageMagick -monochrome": magick("-monochrome"),
    "ImageMagick halftone": magick("-colorspace", "gray", "-ordered-dither", "h6x6a"),
    "ImageMagick -sepia-tone": magick("-sepia-tone", "80%"),
    "ImageMagick sepia + noise": magick("-sepia-tone", "60%", "-attenuate", "0.4", "+noise",
                                        "Gaussian"),
    "ImageMagick Orton": magick("(", "+clone", "-blur", "0x8", ")", "-compose", "screen",
                                "-composite"),
    "ImageMagick Hald LUT": hald_lut,
    "threshold + potrace": potrace,
    "G'MIC stylize": stylize,
}

EFFECTS = [
    (100, "Pencil Sketch 1", "OpenCV pencilSketch"),
    (101, "Pencil Sketch 2", "G'MIC pencilbw"),
    (102, "Pencil Sketch 3", "ImageMagick -sketch"),
    (103, "Crosshatch", "ImageMagick -sketch"),
    (104, "Crosshatch 2", "ImageMagick -sketch"),
    (105, "Sanguine", "ImageMagick -charcoal 2"),
    (200, "Black & White", "ImageMagick gray"),
    (201, "Stippling", "ImageMagick -monochrome"),
    (202, "Felt-tip pen", "ImageMagick -charcoal 2"),
    (203, "Comic print", "ImageMagick halftone"),
    (204, "Ballpoint pen", "ImageMagick -sketch"),
    (300, "Watercolor 1", "OpenCV stylization"),
    (301, "Watercolor 2", "OpenCV stylization"),
    (302, "Oil Pastel", "OpenCV xphoto.oilPainting"),
    (303, "Watercolor splashes", "OpenCV stylization"),
    (304, "Impasto brushstrokes", "G'MIC fx_painting"),
    (305, "Brushstrokes 2", "G'MIC fx_painting"),
    (306, "Smooth painting", "OpenCV edgePreservingFilter"),
    (307, "Stochastic painting", "ImageMagick -paint 4"),
    (308, "Gouache painting", "G'MIC fx_painting"),
    (309, "Palette knife", "ImageMagick -paint 4"),
    (310, "Impressionist", "ImageMagick -paint 4"),
    (311, "Watercolor 3", "OpenCV stylization"),
    (312, "Brushstrokes 3", "G'MIC fx_painting"),
    (313, "Watercolor 4", "OpenCV stylization"),
    (400, "Orton filter", "ImageMagick Orton"),
    (401, "Adjustments", "ImageMagick -modulate"),
    (402, "Vintage / Sepia", "ImageMagick -sepia-tone"),
    (403, "Retro film", "ImageMagick sepia + noise"),
    (404, "LUTs", "ImageMagick Hald LUT"),
    (405, "Denoise", "OpenCV fastNlMeansDenoisingColored"),
    (406, "Palette transfer", "ImageMagick -modulate"),
    (500, "Mosaic", "G'MIC cubism"),
    (501, "Cartoon", "G'MIC cartoon"),
    (502, "Circles", "G'MIC cubism"),
    (503, "Triangles", "G'MIC cubism"),
    (504, "Truchet tiles", "ImageMagick copy"),
    (505, "Vectorize", "threshold + potrace"),
    (506, "Line halftone", "ImageMagick halftone"),
    (507, "Abstract", "G'MIC cubism"),
    (508, "Modern art", "G'MIC cubism"),
    (509, "Illustration", "G'MIC cartoon"),
    (510, "Comic book", "G'MIC cartoon"),
] + [(c, "Painter %d" % c, "G'MIC fx_painting")
     for c in (600, 601, 602, 603, 604, 605, 606, 607, 608, 609, 610, 611, 612, 613, 614, 615)] + [
    (701, "PaintLike", "G'MIC stylize")]


def run(cmd, env, timeout):
    """(seconds, peak MB, ok) of one process."""
    start = time.perf_counter()
    try:
        proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    except OSError:
        return None, None, False
    deadline = start + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.perf_counter() > deadline:
            proc.kill()
            os.wait4(proc.pid, 0)
            return None, None, False
        time.sleep(0.005)
    seconds = time.perf_counter() - start
    return seconds, usage.ru_maxrss / 1024.0, os.waitstatus_to_exitcode(status) == 0


def free_photo(tmp):
    """The four wallpapers' mosaic, or None when the package is missing."""
    tiles = [os.path.join(WALLPAPERS, n, "contents", "images", "2560x1600.jpg") for n in MOSAIC]
    if not all(os.path.exists(t) for t in tiles):
        return None
    tool = convert_tool() or "convert"
    crops = []
    for i, t in enumerate(tiles):
        crops.append(os.path.join(tmp, "tile%d.png" % i))
        subprocess.run([tool, t, "-gravity", "center", "-crop", "2200x1375+0+0", "+repage",
                        crops[-1]], check=True)
    photo = os.path.join(tmp, "photo.jpg")
    subprocess.run([tool, "(", crops[0], crops[1], "+append", ")", "(", crops[2], crops[3],
                    "+append", ")", "-append", "-quality", "92", photo], check=True)
    return photo


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "bin", "marquevellin"))
    ap.add_argument("--photo", default=None)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--workers", type=int, default=8)
    ap.add_argument("--codes", default="")
    ap.add_argument("--no-peers", action="store_true")
    ap.add_argument("--peer-each", action="store_true",
                    help="run the peer beside every code that names it, not once a round")
    ap.add_argument("--timeout", type=float, default=1200)
    ap.add_argument("--json", default="")
    a = ap.parse_args()

    tmp = tempfile.mkdtemp(prefix="mq_peers_")
    photo = a.photo or free_photo(tmp)
    if not photo:
        photo = os.path.join(tmp, "photo.jpg")
        subprocess.run([convert_tool() or "convert", os.path.join(ROOT, "resources",
                        "default.jpg"), "-resize", "4000x3000!", "-quality", "92", photo],
                       check=True)
    identify = subprocess.run(["identify", "-format", "%w %h", photo], capture_output=True,
                              text=True)
    w, h = (int(v) for v in identify.stdout.split()) if identify.returncode == 0 else (0, 0)
    pixels = w * h

    # Our side: a fixed seed and the worker count, in a settings folder of its own.
    home = os.path.join(tmp, "home")
    os.makedirs(os.path.join(home, "Documents", "Marquevellin"))
    with open(os.path.join(home, "Documents", "Marquevellin", "settings.txt"), "w") as f:
        f.write("seed=12345\ncores=%d\nPaintLikePainting=%s\n" % (a.workers, PAINTING))
    env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen",
               OMP_NUM_THREADS=str(a.workers), MAGICK_THREAD_LIMIT=str(a.workers))

    wanted = {int(c) for c in a.codes.split(",") if c.strip()}
    effects = [e for e in EFFECTS if not wanted or e[0] in wanted]
    ours = {code: [] for code, _, _ in effects}
    theirs = {}
    for r in range(a.rounds):
        done = set()
        for code, name, peer in effects:
            out = os.path.join(tmp, "ours_%d.jpg" % code)
            t, mb, ok = run([a.bin, "--silent", photo, out, "-1", "-1", "-1", "-1", "-1",
                             str(code)], env, a.timeout)
            ours[code].append((t, mb) if ok else (None, None))
            print("round %d  %d %-22s %s" % (r + 1, code, name,
                  "%.2f s %.0f MB" % (t, mb) if ok else "failed"), file=sys.stderr, flush=True)
            key = code if a.peer_each else peer
            if a.no_peers or key in done:
                continue
            done.add(key)
            out = os.path.join(tmp, "peer.jpg")
            t, mb, ok = run(PEERS[peer](photo, out, tmp, a.workers), env, a.timeout)
            theirs.setdefault(key, []).append((t, mb) if ok else (None, None))
            print("round %d      %-26s %s" % (r + 1, peer, "%.2f s %.0f MB" % (t, mb)
                  if ok else "failed"), file=sys.stderr, flush=True)

    def median(runs, i):
        values = [v[i] for v in runs if v[i] is not None]
        return statistics.median(values) if values else None

    def cell(v, fmt):
        return fmt % v if v is not None else "-"

    print("Photograph %s, %d x %d (%.1f MP), %d workers, median of %d rounds" %
          (photo, w, h, pixels / 1e6, a.workers, a.rounds))
    print()
    print("| code | effect | ours s | peak MB | B/px | nearest peer | peer s | peer MB | ratio |")
    print("|---|---|---|---|---|---|---|---|---|")
    rows = []
    for code, name, peer in effects:
        t, mb = median(ours[code], 0), median(ours[code], 1)
        key = code if a.peer_each else peer
        pt = median(theirs.get(key, []), 0)
        pmb = median(theirs.get(key, []), 1)
        bpp = mb * 1048576.0 / pixels if mb is not None and pixels else None
        ratio = t / pt if t is not None and pt else None
        rows.append(dict(code=code, name=name, seconds=t, peak_mb=mb, bytes_per_pixel=bpp,
                         peer=peer, peer_seconds=pt, peer_mb=pmb, ratio=ratio))
        print("| %d | %s | %s | %s | %s | %s | %s | %s | %s |" %
              (code, name, cell(t, "%.2f"), cell(mb, "%.0f"), cell(bpp, "%.0f"), peer,
               cell(pt, "%.2f"), cell(pmb, "%.0f"), cell(ratio, "%.2f")))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(dict(photo=photo, width=w, height=h, workers=a.workers,
                           rounds=a.rounds, peer_each=a.peer_each, rows=rows), f, indent=1)
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
