#!/usr/bin/python3
"""Training pairs for the comic line network (tools/train_comicnet.py).

Photographs: free pictures that Debian packages install (tools/setup-torch installs
them): scikit-image's data set (python3-skimage), the nature backgrounds of
mate-backgrounds and the photographs of lomiri-wallpapers-16.04. Each is scaled to a
long side of 1024 and 640 pixels (Lanczos), and its target is the ink plane of the
program's own "Cartoon" effect (code 501) with the colour slider at 0, which draws only
the ink lines, black on white:
  marquevellin --silent photo.png ink.png 50 55 75 0 40 501
The pairs go into one compressed .npz (photos RGB, targets grey, uint8).
Usage: make_comicnet_data.py path/to/marquevellin out.npz
"""
import glob
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from PIL import Image

SK = '/usr/lib/python3/dist-packages/skimage/data/'
PHOTOS = [SK + n for n in ('astronaut.png', 'coffee.png', 'chelsea.png', 'rocket.jpg',
                           'motorcycle_left.png', 'camera.png', 'brick.png', 'grass.png',
                           'gravel.png')]
PHOTOS += sorted(glob.glob('/usr/share/backgrounds/mate/nature/*.jpg'))
PHOTOS += sorted(glob.glob('/usr/share/backgrounds/*_by_*.jpg'))
SIDES = (1024, 640)
INK_ARGS = ['50', '55', '75', '0', '40', '501']


def make_pair(binary, tmp, path, side):
    im = Image.open(path).convert('RGB')
    s = side / max(im.size)
    if s < 1:
        im = im.resize((max(16, round(im.size[0] * s)), max(16, round(im.size[1] * s))),
                       Image.LANCZOS)
    base = os.path.join(tmp, '%s_%d' % (os.path.splitext(os.path.basename(path))[0], side))
    im.save(base + '.png')
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    subprocess.run([binary, '--silent', base + '.png', base + '_ink.png'] + INK_ARGS,
                   check=True, cwd=tmp, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    ink = Image.open(base + '_ink.png').convert('L')
    assert ink.size == im.size
    return np.asarray(im, np.uint8), np.asarray(ink, np.uint8)


def main():
    binary, out = os.path.abspath(sys.argv[1]), sys.argv[2]
    jobs = [(p, s) for p in PHOTOS for s in SIDES]
    with tempfile.TemporaryDirectory() as tmp, ThreadPoolExecutor(3) as pool:
        pairs = list(pool.map(lambda j: make_pair(binary, tmp, *j), jobs))
    arrays = {}
    for i, (rgb, ink) in enumerate(pairs):
        arrays['rgb%d' % i] = rgb
        arrays['ink%d' % i] = ink
    np.savez_compressed(out, **arrays)
    print(len(pairs), 'pairs,', sum(p[1].size for p in pairs), 'pixels')


if __name__ == '__main__':
    main()
