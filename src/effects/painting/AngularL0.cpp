/*
 * Flattens weak gradients while keeping strong edges, by alternating two steps under a growing
 * coupling weight beta. The first step zeroes the gradients whose joint energy over all three
 * planes is below lambda / beta and takes the divergence of the rest; the second solves for the
 * planes that best fit both the input and those gradients, one division per frequency. The planes
 * are mirrored out to power-of-two sizes for the transforms and cropped at the end. Each pass
 * reads s0 and s1 and writes t0 and t1, then swaps them.
 */
#include "effects/painting/AngularL0.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "effects/painting/AngularFFT.h"
#include "effects/painting/AngularShapes.h"

namespace bl {

namespace {

// Thresholded forward differences of one row (periodic), three channels: h along x,
// v along y.
struct TRowGrad {
  std::vector<double> h[3], v[3];
  explicit TRowGrad(int wp) {
    for (int c = 0; c < 3; ++c) {
      h[c].resize(wp);
      v[c].resize(wp);
    }
  }
};

}  // namespace

void BLL0(std::vector<float>& l, std::vector<float>& a, std::vector<float>& b, int w, int h,
          const std::vector<float>& lambda, const TL0Weights& weights, double kappa, double betaMax,
          int threads) {
  const size_t n = static_cast<size_t>(w) * h;
  // All checks come before the final write-back, so a throw leaves the caller's planes unchanged.
  if (w < 1 || h < 1 || l.size() < n || a.size() < n || b.size() < n || lambda.empty() ||
      (lambda.size() != 1 && lambda.size() < n))
    throw std::invalid_argument("BLL0: plane sizes");
  // With kappa at 1 or below beta would never grow to betaMax and the loop would not end. The
  // negated test also rejects NaN.
  if (!(kappa > 1.0)) throw std::invalid_argument("BLL0: kappa must exceed 1");
  plat::ThreadPool* pool = ThreadPoolFor(threads);
  const int wp = NextPow2(w), hp = NextPow2(h);
  const size_t m = static_cast<size_t>(wp) * hp;
  const bool oneLambda = lambda.size() == 1;

  // Lightness and a travel as one complex plane, b as a real plane with half a
  // spectrum.
  std::vector<TCpx> s0(m);
  std::vector<double> s1(m);
  std::vector<float> lam;
  if (!oneLambda) lam.resize(m);
  std::vector<int> mx(wp);
  // With w = 5 and wp = 8, columns 5, 6, 7 read 4, 3, 2. As wp is below 2w, one fold is enough.
  for (int j = 0; j < wp; ++j) mx[j] = MirrorIndex(j, w);
  L0Bands(hp, pool, [&](int i0, int i1) {
    for (int i = i0; i < i1; ++i) {
      const size_t srow = static_cast<size_t>(MirrorIndex(i, h)) * w;
      const size_t row = static_cast<size_t>(i) * wp;
      for (int j = 0; j < wp; ++j) {
        const size_t src = srow + mx[j];
        s0[row + j] = {l[src], a[src]};
        s1[row + j] = b[src];
        if (!oneLambda) lam[row + j] = lambda[src];
      }
    }
  });
  float lamMin = oneLambda ? lambda[0] : *std::min_element(lam.begin(), lam.end());
  // A zero lambda would start beta at 0, where multiplying by kappa never moves it and the
  // threshold divides by it.
  if (!(lamMin > 0.0f)) throw std::invalid_argument("BLL0: lambda must be above 0");
  double beta = 2.0 * lamMin;

  const TFFT fx(wp), fy(hp);
  const int hw = wp / 2 + 1;
  // f0 and f1 keep the spectrum of the input for the whole run; every solve pulls back towards
  // them and not towards the previous result.
  std::vector<TCpx> f0 = s0, f1;
  FFT2(f0, wp, hp, fx, fy, false, pool);
  RealFFT2(s1, f1, wp, hp, fx, fy, pool);
  std::vector<double> dx(wp), dy(hp);
  // Squared magnitude of the periodic forward difference at each frequency; for wp = 4 it is 0, 2,
  // 4, 2. It has to match the differences taken in grads.
  for (int j = 0; j < wp; ++j) dx[j] = 2.0 - 2.0 * std::cos(2.0 * M_PI * j / wp);
  for (int i = 0; i < hp; ++i) dy[i] = 2.0 - 2.0 * std::cos(2.0 * M_PI * i / hp);

  const double wl = weights.L, wa = weights.A, wb = weights.B;
  std::vector<TCpx> t0(m), t1h;
  std::vector<double> t1(m);
  // Beta 0.04, kappa 2 and betaMax 1 run five passes, at 0.04, 0.08, 0.16, 0.32 and 0.64. If
  // betaMax is no more than twice the smallest lambda, no pass runs and the planes keep their
  // values.
  while (betaMax > beta) {
    // Gradients and divergence; each band derives the row above its first itself.
    L0Bands(hp, pool, [&](int y0, int y1) {
      TRowGrad prev(wp), cur(wp);
      auto grads = [&](int y, TRowGrad& g) {
        const int yn = y + 1 == hp ? 0 : y + 1;
        const TCpx* r0 = &s0[static_cast<size_t>(y) * wp];
        const double* r1 = &s1[static_cast<size_t>(y) * wp];
        const TCpx* n0 = &s0[static_cast<size_t>(yn) * wp];
        const double* n1 = &s1[static_cast<size_t>(yn) * wp];
        const float* lr = oneLambda ? nullptr : &lam[static_cast<size_t>(y) * wp];
        const double thr0 = oneLambda ? lambda[0] / beta : 0.0;
        for (int x = 0; x < wp; ++x) {
          const int xn = x + 1 == wp ? 0 : x + 1;
          const double hl = r0[xn].Re - r0[x].Re, ha = r0[xn].Im - r0[x].Im, hb = r1[xn] - r1[x];
          const double vl = n0[x].Re - r0[x].Re, va = n0[x].Im - r0[x].Im, vb = n1[x] - r1[x];
          const double e =
              wl * (hl * hl + vl * vl) + wa * (ha * ha + va * va) + wb * (hb * hb + vb * vb);
          const double thr = oneLambda ? thr0 : lr[x] / beta;
          // One decision covers both directions and all three planes, so edges stay aligned
          // between them. The threshold falls as beta grows, so later passes keep weaker
          // gradients. The weights affect this test alone, not the solve.
          if (thr > e) {
            for (int c = 0; c < 3; ++c) g.h[c][x] = g.v[c][x] = 0.0;
          } else {
            g.h[0][x] = hl;
            g.h[1][x] = ha;
            g.h[2][x] = hb;
            g.v[0][x] = vl;
            g.v[1][x] = va;
            g.v[2][x] = vb;
          }
        }
      };
      // Row 0 takes the last row as its predecessor, since the differences are periodic. Computing
      // this row again spares a band from waiting for its neighbour.
      grads(y0 == 0 ? hp - 1 : y0 - 1, prev);
      for (int y = y0; y < y1; ++y) {
        grads(y, cur);
        TCpx* o0 = &t0[static_cast<size_t>(y) * wp];
        double* o1 = &t1[static_cast<size_t>(y) * wp];
        for (int x = 0; x < wp; ++x) {
          const int xp = x == 0 ? wp - 1 : x - 1;
          double d[3];
          for (int c = 0; c < 3; ++c)
            d[c] = cur.h[c][xp] - cur.h[c][x] + prev.v[c][x] - cur.v[c][x];
          o0[x] = {d[0], d[1]};
          o1[x] = d[2];
        }
        std::swap(prev, cur);
      }
    });
    FFT2(t0, wp, hp, fx, fy, false, pool);
    RealFFT2(t1, t1h, wp, hp, fx, fy, pool);
    L0Bands(hp, pool, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        const size_t row = static_cast<size_t>(y) * wp;
        for (int x = 0; x < wp; ++x) {
          // Never below 1, so the division cannot fail. At frequency zero it is exactly 1 and the
          // divergence sums to zero, so each plane keeps its mean.
          const double den = beta * (dx[x] + dy[y]) + 1.0;
          TCpx& p = t0[row + x];
          // The divisor is real and equal for a frequency and its mirror, so the two planes packed
          // in one complex value do not mix.
          p = {(f0[row + x].Re + beta * p.Re) / den, (f0[row + x].Im + beta * p.Im) / den};
        }
        const size_t hrow = static_cast<size_t>(y) * hw;
        for (int x = 0; x < hw; ++x) {
          const double den = beta * (dx[x] + dy[y]) + 1.0;
          TCpx& q = t1h[hrow + x];
          q = {(f1[hrow + x].Re + beta * q.Re) / den, (f1[hrow + x].Im + beta * q.Im) / den};
        }
      }
    });
    FFT2(t0, wp, hp, fx, fy, true, pool);
    RealIFFT2(t1h, t1, wp, hp, fx, fy, pool);
    // The old planes become output buffers, which the next gradient pass overwrites in full.
    std::swap(s0, t0);
    std::swap(s1, t1);
    beta *= kappa;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The source index strides by wp and the target by w; the mirrored margin is dropped.
      const size_t c = static_cast<size_t>(y) * wp + x, o = static_cast<size_t>(y) * w + x;
      l[o] = static_cast<float>(s0[c].Re);
      a[o] = static_cast<float>(s0[c].Im);
      b[o] = static_cast<float>(s1[c]);
    }
}

}  // namespace bl
