#!/usr/bin/python3
"""Trains the comic line network on the pairs of tools/make_comicnet_data.py and writes
its weights as the program's resource (little-endian half precision, resource order).

The net learns to turn a photograph into a plane of paper probabilities: 1 on paper,
0 under the cartoon effect's ink lines. Random 128 x 128 crops, flipped and transposed,
batches of 8; Adam with a cosine decay of the learning rate over the time budget;
binary cross-entropy with ink pixels weighted 3 : 1. Seed 510.
Usage: train_comicnet.py data.npz out.bin [--minutes 40] [--threads 8] [--steps N]
(--steps replaces the time budget by a fixed number of steps.)
Needs PyTorch (tools/setup-torch).
"""
import argparse
import math
import os
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from comicnet_model import ComicNet, flat_values, write_resource  # noqa: E402

CROP, BATCH, LR, INK_WEIGHT, SEED = 128, 8, 1.5e-3, 3.0, 510


def load_pairs(path):
    z = np.load(path)
    n = len([k for k in z.files if k.startswith('rgb')])
    return [(z['rgb%d' % i], z['ink%d' % i]) for i in range(n)]


def sample(pairs, rng):
    """One crop that holds some ink three times out of four."""
    while True:
        rgb, ink = pairs[rng.integers(len(pairs))]
        h, w = ink.shape
        if h < CROP or w < CROP:
            continue
        y, x = rng.integers(h - CROP + 1), rng.integers(w - CROP + 1)
        t = ink[y:y + CROP, x:x + CROP]
        if (t < 128).mean() < 0.004 and rng.random() < 0.75:
            continue
        a = rgb[y:y + CROP, x:x + CROP].astype(np.float32).transpose(2, 0, 1) / 255
        b = t.astype(np.float32)[None] / 255
        if rng.random() < 0.5:
            a, b = a[:, :, ::-1], b[:, :, ::-1]
        if rng.random() < 0.5:
            a, b = a[:, ::-1], b[:, ::-1]
        if rng.random() < 0.5:
            a, b = a.transpose(0, 2, 1), b.transpose(0, 2, 1)
        return np.ascontiguousarray(a), np.ascontiguousarray(b)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('data')
    ap.add_argument('out')
    ap.add_argument('--minutes', type=float, default=40)
    ap.add_argument('--threads', type=int, default=8)
    ap.add_argument('--steps', type=int, default=0)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(SEED)
    rng = np.random.default_rng(SEED)
    pairs = load_pairs(args.data)
    net = ComicNet().to(memory_format=torch.channels_last)
    opt = torch.optim.Adam(net.parameters(), LR)
    budget = args.minutes * 60
    start = time.time()
    step, avg = 0, None
    while True:
        frac = step / args.steps if args.steps else (time.time() - start) / budget
        if frac >= 1:
            break
        for g in opt.param_groups:
            g['lr'] = LR * (0.02 + 0.98 * 0.5 * (1 + math.cos(math.pi * frac)))
        batch = [sample(pairs, rng) for _ in range(BATCH)]
        x = torch.from_numpy(np.stack([b[0] for b in batch])).contiguous(
            memory_format=torch.channels_last)
        t = torch.from_numpy(np.stack([b[1] for b in batch]))
        y = net(x).clamp(1e-6, 1 - 1e-6)
        w = 1 + (INK_WEIGHT - 1) * (1 - t)
        loss = F.binary_cross_entropy(y, t, weight=w)
        opt.zero_grad()
        loss.backward()
        opt.step()
        step += 1
        avg = loss.item() if avg is None else 0.98 * avg + 0.02 * loss.item()
        if step % 20 == 0:
            print('step %d  %.0f s  loss %.4f' % (step, time.time() - start, avg), flush=True)
        if step % 200 == 0:
            write_resource(args.out, flat_values(net))
    write_resource(args.out, flat_values(net))
    print('done: %d steps in %.0f s, loss %.4f' % (step, time.time() - start, avg))


if __name__ == '__main__':
    main()
