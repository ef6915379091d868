/*
 * Computes one- and two-dimensional Fourier transforms of complex doubles by the radix-2 method. A
 * TFFT holds the tables for one length; its caller scatters the input through Rev, then runs
 * Stages in place. FFT2 does this for the rows first and the columns after, and applies the
 * inverse scaling itself.
 */
#include "effects/painting/U_BLFFT.h"

#include <algorithm>
#include <cmath>

#include "platform/ThreadPool.h"

namespace bl {

// 5 gives 8 and 8 stays 8; anything up to 1 gives 1.
int NextPow2(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Reflects with the border sample repeated, for n above 0: with n = 4, index -1 gives 0, 4 gives 3
// and 5 gives 2.
int MirrorIndex(int i, int n) {
  int m = i % (2 * n);
  if (m < 0) m += 2 * n;
  return m < n ? m : 2 * n - m - 1;
}

// n must be a power of two, since Rev reverses exactly LogN bits.
TFFT::TFFT(int n) : N(n), InvN(1.0 / n) {
  while ((1 << LogN) < n) ++LogN;
  Rev.resize(n);
  for (int i = 0; i < n; ++i) {
    int r = 0;
    for (int b = 0; b < LogN; ++b)
      if (i & (1 << b)) r |= 1 << (LogN - 1 - b);
    Rev[i] = r;
  }
  std::vector<double> c(n / 2 + 1), s(n / 2 + 1);
  for (int k = 0; k <= n / 2; ++k) {
    c[k] = std::cos(2.0 * M_PI * k / n);
    s[k] = std::sin(2.0 * M_PI * k / n);
  }
  TwF.resize(std::max(n, 2));
  TwI.resize(std::max(n, 2));
  // The stage of half-length h keeps its factors in slots h to 2h - 1, so one array serves all
  // stages. For n = 8, h = 2 fills slots 2 and 3 with the angles 0 and 90 degrees.
  for (int h = 1; h < n; h <<= 1) {
    const int step = n / (2 * h);
    for (int k = 0; k < h; ++k) {
      TwF[h + k] = {c[k * step], -s[k * step]};
      TwI[h + k] = {c[k * step], s[k * step]};
    }
  }
}

void TFFT::Stages(TCpx* z, bool inverse) const {
  const TCpx* tw = inverse ? TwI.data() : TwF.data();
  // The first stage has only the factor 1, so it needs no multiplication.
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
    // 40 items make three bands: 0-16, 16-32 and 32-40. The body may run on several threads at
    // once, so it must write only within its own range.
    pool->ParallelFor(0, (count + 15) / 16,
                      [&](int i) { body(16 * i, std::min(count, 16 * (i + 1))); });
  } else {
    body(0, count);
  }
}

void FFT2(std::vector<TCpx>& z, int wp, int hp, const TFFT& fx, const TFFT& fy, bool inverse,
          plat::ThreadPool* pool) {
  L0Bands(hp, pool, [&](int y0, int y1) {
    std::vector<TCpx> scratch(wp);
    for (int y = y0; y < y1; ++y) {
      TCpx* row = &z[static_cast<size_t>(y) * wp];
      for (int j = 0; j < wp; ++j) scratch[fx.Rev[j]] = row[j];
      fx.Stages(scratch.data(), inverse);
      if (inverse) {
        for (int j = 0; j < wp; ++j) row[j] = {scratch[j].Re * fx.InvN, scratch[j].Im * fx.InvN};
      } else {
        std::copy(scratch.begin(), scratch.end(), row);
      }
    }
  });
  const int groups = (wp + 15) / 16;
  // Scratch columns a little longer than hp so that the 16 columns of a group do
  // not fall into the same cache sets.
  const size_t stride = static_cast<size_t>(hp) + 8;
  auto group = [&](int g) {
    const int x0 = 16 * g, b = std::min(16, wp - x0);
    std::vector<TCpx> scratch(stride * b);
    for (int i = 0; i < hp; ++i) {
      const TCpx* row = &z[static_cast<size_t>(i) * wp + x0];
      TCpx* col = &scratch[fy.Rev[i]];
      for (int c = 0; c < b; ++c) col[c * stride] = row[c];
    }
    for (int c = 0; c < b; ++c) fy.Stages(&scratch[c * stride], inverse);
    // With the row pass's InvN this makes 1 / (wp * hp) for the inverse.
    const double s = inverse ? fy.InvN : 1.0;
    for (int i = 0; i < hp; ++i) {
      TCpx* row = &z[static_cast<size_t>(i) * wp + x0];
      const TCpx* col = &scratch[i];
      for (int c = 0; c < b; ++c) row[c] = {col[c * stride].Re * s, col[c * stride].Im * s};
    }
  };
  if (pool) {
    pool->ParallelFor(0, groups, group);
  } else {
    for (int g = 0; g < groups; ++g) group(g);
  }
}

}  // namespace bl
