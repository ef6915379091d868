#!/usr/bin/python3
"""Generates resources/VedutaReference.bin: the reference colours of the serravento
style's colour grade, 4,600 RGB byte triples (13,800 bytes) in three sets: 1,400 sky
colours, 800 water colours and 2,400 land colours, in that order.

The colours are synthetic: each set is drawn to match a mean colour, channel ranges,
the 10th, 50th and 90th luma percentiles, three given first colours and a count of
distinct colours (cool light blue-grey skies, muted green-grey water, warm browns and
ochres over the whole range of lightness for the land).

Deterministic (seed 611); plain Python, no modules beyond the standard library.
Usage: tools/make_veduta_reference.py [output] (run from the repository root).
"""
import random
import sys

# name, count, mean, channel ranges, luma (min, p10, p50, p90, max), first colours,
# distinct colours, chroma spread, skew of the luma above the 10th percentile (above 1
# crowds it toward the lower percentile, which brings the mean luma down)
SETS = [
    ("sky", 1400, (157, 185, 200), ((119, 218), (145, 232), (159, 233)),
     (142, 163, 172, 202, 228), [(140, 168, 186), (183, 203, 207), (147, 184, 211)], 1213, 7.0,
     1.0),
    ("water", 800, (103, 124, 110), ((58, 166), (77, 181), (43, 159)),
     (70, 95, 118, 136, 170), [(98, 120, 112), (115, 138, 137), (126, 151, 150)], 761, 9.0, 1.2),
    ("land", 2400, (98, 86, 57), ((9, 221), (7, 209), (1, 232)),
     (6, 27, 78, 165, 205), [(57, 78, 48), (102, 66, 7), (157, 80, 27)], 2313, 16.0, 1.3),
]

KR, KG, KB = 0.299, 0.587, 0.114


def luma(c):
    return KR * c[0] + KG * c[1] + KB * c[2]


def quantile(q, knots, skew):
    """Quantile function through (0, min), (.1, p10), (.5, p50), (.9, p90), (1, max):
    linear below the 10th percentile, t ** skew between the others."""
    qs = (0.0, 0.1, 0.5, 0.9, 1.0)
    for k in range(4):
        if q <= qs[k + 1]:
            t = (q - qs[k]) / (qs[k + 1] - qs[k])
            if k >= 1:
                t = t ** skew
            return knots[k] + (knots[k + 1] - knots[k]) * t
    return knots[4]


def clamp_colour(c, ranges):
    return tuple(max(lo, min(hi, int(round(v)))) for v, (lo, hi) in zip(c, ranges))


def make_set(rng, count, mean, ranges, knots, first, distinct, spread, skew):
    # The chroma of the mean colour (its difference from grey of the same luma); a
    # colour is luma + the mean chroma scaled with lightness + a luma-free jitter.
    my = luma(mean)
    chroma = [m - my for m in mean]
    colours = []
    seen = set(first)
    shift = [0.0, 0.0, 0.0]
    for attempt in range(4):
        colours = list(first)
        seen = set(first)
        k = 0
        while len(colours) < distinct:
            q = (k + rng.random()) / distinct
            k = (k + 1) % distinct
            y = quantile(q, knots, skew)
            gain = 0.6 + 0.8 * rng.random()
            jr = rng.gauss(0, spread)
            jb = rng.gauss(0, spread)
            jg = -(KR * jr + KB * jb) / KG  # no change of luma
            c = [y + chroma[i] * gain + shift[i] + j for i, j in enumerate((jr, jg, jb))]
            c = clamp_colour(c, ranges)
            if c in seen:
                continue
            seen.add(c)
            colours.append(c)
        # Shift the chroma (not the luma, which the percentiles fix) toward the mean.
        got = [sum(c[i] for c in colours) / len(colours) for i in range(3)]
        err = [mean[i] - got[i] for i in range(3)]
        lerr = luma(err)
        err = [e - lerr for e in err]
        if max(abs(e) for e in err) < 0.6:
            break
        shift = [shift[i] + err[i] for i in range(3)]
    # Repeats of earlier colours fill the set up to its count.
    pool = colours[3:]
    while len(colours) < count:
        colours.append(pool[rng.randrange(len(pool))])
    head, tail = colours[:3], colours[3:]
    rng.shuffle(tail)
    return head + tail


def stats(name, colours):
    n = len(colours)
    mean = tuple(round(sum(c[i] for c in colours) / n) for i in range(3))
    ranges = [(min(c[i] for c in colours), max(c[i] for c in colours)) for i in range(3)]
    ys = sorted(luma(c) for c in colours)
    pct = [round(ys[min(n - 1, int(p * n))]) for p in (0.1, 0.5, 0.9)]
    print(f"{name}: {n} colours, mean {mean}, ranges {ranges}, luma p10/50/90 {pct}, "
          f"distinct {len(set(colours))}, first {colours[:3]}")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/VedutaReference.bin"
    rng = random.Random(611)
    data = bytearray()
    for name, count, mean, ranges, knots, first, distinct, spread, skew in SETS:
        colours = make_set(rng, count, mean, ranges, knots, first, distinct, spread, skew)
        stats(name, colours)
        for c in colours:
            data += bytes(c)
    assert len(data) == 13800
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
