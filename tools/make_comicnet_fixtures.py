#!/usr/bin/python3
"""Fixtures of the comic line network's tests (tests/data/comicnet/):
- half.bin: numpy's float16 value of every 16-bit word 0..65535 as little-endian float32.
- forward_WxH.bin: the network's output (float32, row-major) on synthetic weights and
  input, evaluated by PyTorch in double precision (tools/comicnet_model.py).
Synthetic values (the test builds the same ones): value i of a stream is
u(i) = (splitmix64(i + offset) >> 40) / 2^24; weight or bias i of layer L is
(u(i) - 0.5) * float32(2 / sqrt(CI K K)) in float32 (offset 0, i counted over the whole
resource); input value i is u(i) (offset 2^40).
Needs numpy and PyTorch (tools/setup-torch).
"""
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from comicnet_model import LAYERS, VALUES, ComicNet, load_values  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'data',
                   'comicnet')
M64 = (1 << 64) - 1


def splitmix64(x):
    x = (x + 0x9E3779B97F4A7C15) & M64
    x = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & M64
    x = ((x ^ (x >> 27)) * 0x94D049BB133111EB) & M64
    return x ^ (x >> 31)


def uniform(n, offset):
    with np.errstate(over='ignore'):
        x = np.arange(n, dtype=np.uint64) + np.uint64(offset)
        x = x + np.uint64(0x9E3779B97F4A7C15)
        x = (x ^ (x >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        x = (x ^ (x >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
        x = x ^ (x >> np.uint64(31))
    assert int(x[0]) == splitmix64(offset)
    return (x >> np.uint64(40)).astype(np.float32) * np.float32(2.0 ** -24)


def synthetic_weights():
    u = uniform(VALUES, 0)
    v = np.empty(VALUES, np.float32)
    pos = 0
    for co, ci, k in LAYERS:
        n = co * ci * k * k + co
        s = np.float32(2.0 / np.sqrt(ci * k * k))
        v[pos:pos + n] = (u[pos:pos + n] - np.float32(0.5)) * s
        pos += n
    return v


def main():
    os.makedirs(OUT, exist_ok=True)
    words = np.arange(65536, dtype=np.uint16)
    words.view(np.float16).astype('<f4').tofile(os.path.join(OUT, 'half.bin'))
    net = ComicNet().double()
    load_values(net, synthetic_weights())
    for w, h in ((20, 16), (32, 24)):
        x = uniform(3 * w * h, 1 << 40).astype(np.float64).reshape(1, 3, h, w)
        with torch.no_grad():
            y = net(torch.from_numpy(x)).numpy().reshape(-1)
        y.astype('<f4').tofile(os.path.join(OUT, 'forward_%dx%d.bin' % (w, h)))


if __name__ == '__main__':
    main()
