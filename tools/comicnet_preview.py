#!/usr/bin/python3
"""Runs the comic line network of a weights resource on a photograph with PyTorch and
writes its ink (1 - paper probability, as black on white) beside it, for a look at the
trained weights. The program's forward pass gives the same values (its tests compare
the two). Usage: comicnet_preview.py weights.bin photo out.png [long side, default 1024]
"""
import os
import sys

import numpy as np
import torch
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from comicnet_model import ComicNet, load_values  # noqa: E402


def main():
    weights, photo, out = sys.argv[1:4]
    side = int(sys.argv[4]) if len(sys.argv) > 4 else 1024
    torch.set_num_threads(4)
    net = ComicNet()
    load_values(net, np.fromfile(weights, '<f2').astype(np.float32))
    im = Image.open(photo).convert('RGB')
    s = side / max(im.size)
    w, h = round(im.size[0] * s) // 8 * 8, round(im.size[1] * s) // 8 * 8
    im = im.resize((w, h), Image.LANCZOS)
    x = torch.from_numpy(np.asarray(im, np.float32).transpose(2, 0, 1)[None] / 255)
    with torch.no_grad():
        y = net(x)[0, 0].numpy()
    Image.fromarray(np.clip(y * 255 + 0.5, 0, 255).astype(np.uint8)).save(out)


if __name__ == '__main__':
    main()
