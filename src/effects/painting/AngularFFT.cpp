/*
 * Transforms in place over power-of-two lengths, rows and columns handled separately. The
 * butterflies expect bit-reversed input, so each row goes through a scratch copy ordered by Rev
 * and each block of columns through a batch ordered the same way; results come out in natural
 * order. Real planes save work by packing two rows into one complex transform and storing just the
 * non-redundant columns. A TFFT is not changed after construction, so bands share it while each
 * holds its own scratch. Scaling is left to the callers of the butterflies, 1/wp in the row pass
 * and 1/hp in the column pass.
 */
#include "effects/painting/AngularFFT.h"

#include <algorithm>
#include <cmath>

#include "platform/ThreadPool.h"

namespace bl {

int NextPow2(int n) {
  // Exact powers stay as they are: 5 gives 8, 8 gives 8, and anything up to 1 gives 1.
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

int MirrorIndex(int i, int n) {
  int m = i % (2 * n);
  // The C++ remainder keeps the sign of i, so negatives are lifted into 0..2n-1 first. With n = 4,
  // index 4 gives 3, 7 gives 0, and -1 becomes 7 and then 0: the edge cell is repeated.
  if (m < 0) m += 2 * n;
  return m < n ? m : 2 * n - m - 1;
}

TFFT::TFFT(int n) : N(n), InvN(1.0 / n) {
  while ((1 << LogN) < n) ++LogN;
  Rev.resize(n);
  for (int i = 0; i < n; ++i) {
    int r = 0;
    // Reverses the low LogN bits of i. For n = 8, i = 1 (001) goes to 4 (100); the mapping is its
    // own inverse.
    for (int b = 0; b < LogN; ++b)
      if (i & (1 << b)) r |= 1 << (LogN - 1 - b);
    Rev[i] = r;
  }
  std::vector<double> c(n / 2 + 1), s(n / 2 + 1);
  for (int k = 0; k <= n / 2; ++k) {
    c[k] = std::cos(2.0 * M_PI * k / n);
    s[k] = std::sin(2.0 * M_PI * k / n);
  }
  // At least two entries, as the column stages form a pointer to entry 1 or beyond; entry 0 is
  // never filled.
  TwF.resize(std::max(n, 2));
  TwI.resize(std::max(n, 2));
  for (int h = 1; h < n; h <<= 1) {
    // One table of n angles serves every stage by striding. For n = 8 and h = 2 the step is 2, so
    // k = 1 reads angle 2 of 8, a quarter turn, and the forward twiddle is -i.
    const int step = n / (2 * h);
    for (int k = 0; k < h; ++k) {
      TwF[h + k] = {c[k * step], -s[k * step]};
      TwI[h + k] = {c[k * step], s[k * step]};
    }
  }
}

void TFFT::Stages(TCpx* z, bool inverse) const {
  const TCpx* tw = inverse ? TwI.data() : TwF.data();
  // The first stage has twiddle 1 alone, so it needs no multiplication. A length of 1 skips both
  // loops and leaves the value as it is.
  if (N >= 2)
    for (int p = 0; p < N; p += 2) {
      const TCpx a = z[p], b = z[p + 1];
      z[p] = {a.Re + b.Re, a.Im + b.Im};
      z[p + 1] = {a.Re - b.Re, a.Im - b.Im};
    }
  for (int h = 2; h < N; h <<= 1) {
    const TCpx* w = tw + h;
    for (int p = 0; p < N; p += 2 * h) {
      TCpx* lo = z + p;
      TCpx* hi = z + p + h;
      for (int k = 0; k < h; ++k) {
        const double tr = hi[k].Re * w[k].Re - hi[k].Im * w[k].Im;
        const double ti = hi[k].Re * w[k].Im + hi[k].Im * w[k].Re;
        // hi is written before lo changes, because both results need the old lo.
        hi[k].Re = lo[k].Re - tr;
        hi[k].Im = lo[k].Im - ti;
        lo[k].Re += tr;
        lo[k].Im += ti;
      }
    }
  }
}

void L0Bands(int count, plat::ThreadPool* pool, const std::function<void(int, int)>& body) {
  if (pool && count >= 17) {
    // Bands start at multiples of 16 and the last may be short: count 17 gives [0, 16) and [16,
    // 17). Bodies may run at the same time, so each must write to its own range alone.
    pool->ParallelFor(0, (count + 15) / 16,
                      [&](int i) { body(16 * i, std::min(count, 16 * (i + 1))); });
  } else {
    body(0, count);
  }
}

namespace {

// Stages on up to 16 columns at once, laid out as rows of the batch: every
// butterfly applies one twiddle to a short contiguous run, the same arithmetic per
// column as TFFT::Stages.
void StagesBatch(const TFFT& f, TCpx* z, int count, size_t stride, bool inverse) {
  const TCpx* tw = inverse ? f.TwI.data() : f.TwF.data();
  for (int h = 1; h < f.N; h <<= 1) {
    const TCpx* w = tw + h;
    for (int p = 0; p < f.N; p += 2 * h)
      for (int k = 0; k < h; ++k) {
        TCpx* lo = z + static_cast<size_t>(p + k) * stride;
        TCpx* hi = z + static_cast<size_t>(p + h + k) * stride;
        const double wr = w[k].Re, wi = w[k].Im;
        for (int c = 0; c < count; ++c) {
          const double tr = hi[c].Re * wr - hi[c].Im * wi;
          const double ti = hi[c].Re * wi + hi[c].Im * wr;
          hi[c].Re = lo[c].Re - tr;
          hi[c].Im = lo[c].Im - ti;
          lo[c].Re += tr;
          lo[c].Im += ti;
        }
      }
  }
}

// The column transforms of a width x hp plane, 16 columns at a time copied into a
// batch (rows padded so that they do not share cache sets) at bit-reversed rows.
void Columns(std::vector<TCpx>& z, int width, int hp, const TFFT& fy, bool inverse,
             plat::ThreadPool* pool) {
  constexpr size_t kStride = 20;
  auto group = [&](int g) {
    // The last group takes what is left: width 33 makes three groups, the third one column wide.
    const int x0 = 16 * g, b = std::min(16, width - x0);
    std::vector<TCpx> batch(kStride * hp);
    // Scattering the rows through Rev here gives the stages their input order, so the rows can be
    // copied back straight afterwards.
    for (int i = 0; i < hp; ++i)
      std::copy_n(&z[static_cast<size_t>(i) * width + x0], b, &batch[fy.Rev[i] * kStride]);
    StagesBatch(fy, batch.data(), b, kStride, inverse);
    const double s = inverse ? fy.InvN : 1.0;
    for (int i = 0; i < hp; ++i) {
      TCpx* row = &z[static_cast<size_t>(i) * width + x0];
      const TCpx* in = &batch[i * kStride];
      if (inverse) {
        for (int c = 0; c < b; ++c) row[c] = {in[c].Re * s, in[c].Im * s};
      } else {
        std::copy_n(in, b, row);
      }
    }
  };
  const int groups = (width + 15) / 16;
  if (pool) {
    // Groups own disjoint columns of z, so they can write back without locking.
    pool->ParallelFor(0, groups, group);
  } else {
    for (int g = 0; g < groups; ++g) group(g);
  }
}

}  // namespace

void FFT2(std::vector<TCpx>& z, int wp, int hp, const TFFT& fx, const TFFT& fy, bool inverse,
          plat::ThreadPool* pool) {
  L0Bands(hp, pool, [&](int y0, int y1) {
    std::vector<TCpx> scratch(wp);
    for (int y = y0; y < y1; ++y) {
      TCpx* row = &z[static_cast<size_t>(y) * wp];
      for (int j = 0; j < wp; ++j) scratch[fx.Rev[j]] = row[j];
      fx.Stages(scratch.data(), inverse);
      if (inverse) {
        // Just the row share of the inverse scaling; Columns applies fy.InvN for the rest.
        for (int j = 0; j < wp; ++j) row[j] = {scratch[j].Re * fx.InvN, scratch[j].Im * fx.InvN};
      } else {
        std::copy(scratch.begin(), scratch.end(), row);
      }
    }
  });
  Columns(z, wp, hp, fy, inverse, pool);
}

// Two real rows travel as one complex row; their spectra separate by symmetry:
// A(k) = (Z(k) + conj Z(-k)) / 2, B(k) = -i (Z(k) - conj Z(-k)) / 2.
void RealFFT2(const std::vector<double>& r, std::vector<TCpx>& half, int wp, int hp, const TFFT& fx,
              const TFFT& fy, plat::ThreadPool* pool) {
  const int hw = wp / 2 + 1;
  half.resize(static_cast<size_t>(hw) * hp);
  // Bands count pairs of rows, so one band covers up to 32 rows. With hp = 1 the pair has no
  // second row, and zeros stand in for it.
  L0Bands((hp + 1) / 2, pool, [&](int p0, int p1) {
    std::vector<TCpx> scratch(wp);
    for (int m = p0; m < p1; ++m) {
      const int y0 = 2 * m, y1 = 2 * m + 1;
      const double* r0 = &r[static_cast<size_t>(y0) * wp];
      const double* r1 = y1 < hp ? &r[static_cast<size_t>(y1) * wp] : nullptr;
      for (int j = 0; j < wp; ++j) scratch[fx.Rev[j]] = {r0[j], r1 ? r1[j] : 0.0};
      fx.Stages(scratch.data(), false);
      TCpx* a = &half[static_cast<size_t>(y0) * hw];
      TCpx* b = r1 ? &half[static_cast<size_t>(y1) * hw] : nullptr;
      for (int k = 0; k < hw; ++k) {
        // The mask maps k = 0 to itself, since wp & (wp - 1) is 0 for a power of two; without it
        // the index would be wp, one past the end.
        const TCpx zk = scratch[k], zm = scratch[(wp - k) & (wp - 1)];
        a[k] = {(zk.Re + zm.Re) * 0.5, (zk.Im - zm.Im) * 0.5};
        if (b) b[k] = {(zk.Im + zm.Im) * 0.5, (zm.Re - zk.Re) * 0.5};
      }
    }
  });
  Columns(half, hw, hp, fy, false, pool);
}

void RealIFFT2(std::vector<TCpx>& half, std::vector<double>& r, int wp, int hp, const TFFT& fx,
               const TFFT& fy, plat::ThreadPool* pool) {
  const int hw = wp / 2 + 1;
  // Columns must come first. Until they are inverted, a row's mirror half lies in another row
  // (-y); afterwards each row is the spectrum of a real row and can be completed from itself.
  Columns(half, hw, hp, fy, true, pool);
  r.resize(static_cast<size_t>(wp) * hp);
  L0Bands((hp + 1) / 2, pool, [&](int p0, int p1) {
    std::vector<TCpx> scratch(wp);
    for (int m = p0; m < p1; ++m) {
      const int y0 = 2 * m, y1 = 2 * m + 1;
      const TCpx* a = &half[static_cast<size_t>(y0) * hw];
      const TCpx* b = y1 < hp ? &half[static_cast<size_t>(y1) * hw] : nullptr;
      for (int k = 0; k < wp; ++k) {
        // Each row's spectrum is conjugate-symmetric: the upper half mirrors the lower.
        const bool low = k < hw;
        // With wp = 8, columns 0..4 are stored, so k = 5 reads column 3 conjugated and k = 7 reads
        // column 1.
        const int q = low ? k : wp - k;
        const TCpx ak = low ? a[q] : TCpx{a[q].Re, -a[q].Im};
        const TCpx bk = !b ? TCpx{} : low ? b[q] : TCpx{b[q].Re, -b[q].Im};
        // Forms A + iB, so the inverse leaves the first row in the real parts and the second in
        // the imaginary parts.
        scratch[fx.Rev[k]] = {ak.Re - bk.Im, ak.Im + bk.Re};
      }
      fx.Stages(scratch.data(), true);
      double* r0 = &r[static_cast<size_t>(y0) * wp];
      for (int j = 0; j < wp; ++j) r0[j] = scratch[j].Re * fx.InvN;
      if (b) {
        double* r1 = &r[static_cast<size_t>(y1) * wp];
        for (int j = 0; j < wp; ++j) r1[j] = scratch[j].Im * fx.InvN;
      }
    }
  });
}

}  // namespace bl
