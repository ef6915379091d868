/*
 * Builds a sheet of cold-press paper from a seeded random stream and computes the light on its
 * relief. MakeColdPressPaper gathers noise and Gaussian bumps in one double plane, scales it to
 * millimetres, folds in the fibres band by band and derives the float planes for relief, sizing
 * and albedo. The order of draws decides the sheet: parts not asked for still advance the stream,
 * so the relief does not depend on the parts requested. KeptPaper holds two smaller sheets under a
 * lock, and PaperLight needs a sheet made with its colour part, since Height is set there.
 */
#include "engines/watercolour4/WC4Paper.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/toolkit/Loops.h"
#include "core/toolkit/Random.h"
#include "core/toolkit/Resample.h"
#include "core/toolkit/Stats.h"
#include "platform/Rounding.h"
#include "platform/System.h"

namespace U_WC4Paper {

using namespace U_WC4Base;

namespace {

// Widens a float constant with its float rounding: S(0.2f) is 0.200000003, not 0.2. Writing the
// double literal instead would change the sheets slightly.
constexpr double S(float v) { return static_cast<double>(v); }

int TruncI(double v) { return static_cast<int>(plat::Trunc(v)); }

TSingleArray Noise(TWC4Rng& rng, int w, int h, bool fast, const TDoubleArray& sig,
                   const TDoubleArray& wt) {
  return fast ? FractalNoiseFast(rng, w, h, sig, sig, wt) : FractalNoise(rng, w, h, sig, sig, wt);
}

// Chunks on the team, joined in order: the first of equal extremes wins as in one pass.
void MinMax(const TDoubleArray& a, double& lo, double& hi) {
  struct TRange {
    // Starts inverted, so that the first value replaces both ends.
    double Lo = std::numeric_limits<double>::infinity(), Hi = -Lo;
  };
  const TRange r = FoldChunks<TRange>(
      a.size(),
      [&](size_t i, TRange& c) {
        c.Lo = std::min(c.Lo, a[i]);
        c.Hi = std::max(c.Hi, a[i]);
      },
      [](TRange& c, const TRange& p) {
        c.Lo = std::min(c.Lo, p.Lo);
        c.Hi = std::max(c.Hi, p.Hi);
      });
  lo = r.Lo;
  hi = r.Hi;
}

TDoubleArray Scaled(TDoubleArray v, double f) {
  for (double& x : v) x *= f;
  return v;
}

// The fibres' draws of the stream: their count and eleven parameter arrays.
constexpr int kFibreDraws = 12;

// Asks for bump k's parameters. Inlined always: a function that only prefetches counts
// as pure to the compiler, which then drops its calls.
[[gnu::always_inline]] inline void FetchBump(int k, const TDoubleArray& aXS,
                                             const TDoubleArray& aYS, const TDoubleArray& aSX,
                                             const TDoubleArray& aSY, const TDoubleArray& aAng,
                                             const TDoubleArray& aAmp) {
  for (const TDoubleArray* a : {&aXS, &aYS, &aSX, &aSY, &aAmp}) __builtin_prefetch(a->data() + k);
  if (!aAng.empty()) __builtin_prefetch(aAng.data() + k);
}

// Swapping with an empty array gives the memory back, which clear would not do.
void Release(TDoubleArray& a) { TDoubleArray().swap(a); }
void Release(TSingleArray& a) { TSingleArray().swap(a); }

}  // namespace

// Adds Gaussian bumps to aDst, each cut off at three sigmas. Bumps are sorted into bands of 16
// rows, and a band's worker writes its own rows alone, so no lock is needed. Within a band they
// are added in bump order, which keeps the rounding of the sums independent of the number of
// workers. An empty aAng means no rotation; the sigmas must not be zero.
void SplatBumps(TDoubleArray& aDst, int w, int h, const TDoubleArray& aXS, const TDoubleArray& aYS,
                const TDoubleArray& aSX, const TDoubleArray& aSY, const TDoubleArray& aAng,
                const TDoubleArray& aAmp) {
  const int n = static_cast<int>(aXS.size());
  if (n == 0 || w <= 0 || h <= 0) return;
  // A bump's frame is made again in every band it touches rather than held for all
  // of them (the grit of a large sheet has millions).
  struct TBump {
    double c, s, ix, iy;
    int x0, x1, y0, y1;
  };
  const auto box = [&](int k) {
    TBump t;
    // Three times the larger sigma bounds the ellipse at any angle. Clipping leaves an inverted
    // box for a bump off the sheet: with a centre at -20 and r = 5, x0 is 0 and x1 is -14, and
    // eachBand skips it.
    const double r = 3 * std::max(aSX[k], aSY[k]);
    t.x0 = std::max(0, TruncI(aXS[k] - r));
    t.x1 = std::min(w - 1, TruncI(aXS[k] + r) + 1);
    t.y0 = std::max(0, TruncI(aYS[k] - r));
    t.y1 = std::min(h - 1, TruncI(aYS[k] + r) + 1);
    return t;
  };
  const auto bump = [&](int k) {
    TBump t = box(k);
    // An unrotated bump's frame is exact without the calls.
    if (aAng.empty()) {
      t.c = 1;
      t.s = 0;
    } else {
      t.c = std::cos(aAng[k]);
      t.s = std::sin(aAng[k]);
    }
    t.ix = 1 / (aSX[k] * aSX[k]);
    t.iy = 1 / (aSY[k] * aSY[k]);
    return t;
  };
  // Bumps of every 16-row band, in bump order: each chunk of bumps is counted and
  // placed on the team, its entries of a band after those of the chunks before it.
  const int bands = (h + 15) / 16;
  // About 4096 bumps a chunk and at most 64 chunks: 10000 bumps make 3 chunks of up to 3334.
  const int chunks = std::min(64, (n + 4095) / 4096);
  const int cs = (n + chunks - 1) / chunks;
  std::vector<int> at(static_cast<size_t>(chunks) * bands, 0);
  // Counting and filling both use this walk and must see the same pairs, or the fill would leave
  // the slots reserved by the count.
  const auto eachBand = [&](int c, const auto& f) {
    for (int k = c * cs; k < std::min(n, (c + 1) * cs); ++k) {
      const TBump t = box(k);
      if (t.y1 >= t.y0 && t.x1 >= t.x0)
        for (int q = t.y0 / 16; q <= t.y1 / 16; ++q) f(k, q);
    }
  };
  ParFor(chunks, [&](int c) {
    int* cnt = at.data() + static_cast<size_t>(c) * bands;
    eachBand(c, [&](int, int q) { ++cnt[q]; });
  });
  std::vector<int> start(bands + 1, 0);
  // Turns counts into first slots, band by band and chunk by chunk within a band. If two chunks
  // have 3 and 2 bumps in band 0, their slots begin at 0 and 3, and band 1 begins at 5.
  for (int q = 0, sum = 0; q < bands; ++q) {
    for (int c = 0; c < chunks; ++c) {
      int& v = at[static_cast<size_t>(c) * bands + q];
      const int k = v;
      v = sum;
      sum += k;
    }
    start[q + 1] = sum;
  }
  std::vector<int> list(start[bands]);
  ParFor(chunks, [&](int c) {
    // Each chunk advances its own positions through slots that no other chunk has, so list is
    // filled without a lock.
    int* fill = at.data() + static_cast<size_t>(c) * bands;
    eachBand(c, [&](int k, int q) { list[fill[q]++] = k; });
  });
  // A band's bumps lie scattered over the parameter arrays: their values are fetched
  // a few bumps ahead of their use.
  constexpr int kAhead = 16;
  const auto fetch = [&](int k) { FetchBump(k, aXS, aYS, aSX, aSY, aAng, aAmp); };
  ParFor(bands, [&](int q) {
    const int r0 = q * 16, r1 = std::min(h - 1, r0 + 15);
    for (int e = start[q]; e < std::min(start[q + 1], start[q] + kAhead); ++e) fetch(list[e]);
    for (int e = start[q]; e < start[q + 1]; ++e) {
      if (e + kAhead < start[q + 1]) fetch(list[e + kAhead]);
      const int k = list[e];
      const TBump t = bump(k);
      const double xk = aXS[k], yk = aYS[k], a = aAmp[k];
      // Along a row the exponent is -(l * dx * dx + rr * dx + tt) / 2. One pixel to the right
      // multiplies the value by rho, and rho itself by el = exp(-l), so a row needs two
      // exponentials instead of one for each pixel.
      const double l = t.c * t.c * t.ix + t.s * t.s * t.iy;
      const double el = std::exp(-l);
      // A row's values are a product chain; two rows' chains run side by side, each
      // with the products it would have alone.
      struct TRun {
        double* d;
        int n;
        double v, rho;
      };
      TRun run[2];
      int runs = 0;
      const auto flush = [&] {
        if (runs == 2) {
          double *pd = run[0].d, *qd = run[1].d;
          double pv = run[0].v, qv = run[1].v, pr = run[0].rho, qr = run[1].rho;
          // The two runs lie in different rows and cannot overlap. They advance together over the
          // shorter length; the longer one's state is stored back and the loop below finishes it.
          const int both = std::min(run[0].n, run[1].n);
          for (int k = 0; k < both; ++k) {
            pd[k] += pv;
            qd[k] += qv;
            pv *= pr;
            qv *= qr;
            pr *= el;
            qr *= el;
          }
          run[0] = {pd + both, run[0].n - both, pv, pr};
          run[1] = {qd + both, run[1].n - both, qv, qr};
        }
        for (int j = 0; j < runs; ++j) {
          double* d = run[j].d;
          double v = run[j].v, rho = run[j].rho;
          for (int k = 0; k < run[j].n; ++k) {
            d[k] += v;
            v *= rho;
            rho *= el;
          }
        }
        runs = 0;
      };
      for (int row = std::max(r0, t.y0); row <= std::min(r1, t.y1); ++row) {
        const double dy = row - yk;
        const double rr = 2 * dy * t.c * t.s * (t.ix - t.iy);
        const double tt = dy * dy * (t.s * t.s * t.ix + t.c * t.c * t.iy);
        // Solves the quadratic for the three-sigma outline, where the squared distance is 9. With
        // both sigmas 2 and the row through the centre, l is 0.25, disc is 9 and the ends are 3 /
        // 0.5 = 6 pixels away. No real crossing means the row misses the ellipse.
        const double disc = rr * rr - 4 * l * (tt - 9);
        if (disc <= 0) continue;
        const double sq = std::sqrt(disc);
        const int c0 = std::max(t.x0, static_cast<int>(std::ceil(xk + (-rr - sq) / (2 * l))));
        const int c1 = std::min(t.x1, static_cast<int>(std::floor(xk + (sq - rr) / (2 * l))));
        // Near the tip of the ellipse the crossing can fall between two pixel centres.
        if (c1 < c0) continue;
        const double dx0 = c0 - xk;
        TRun& r = run[runs++];
        // Value and first ratio at c0; the rest of the row follows from these by multiplication,
        // so both are computed afresh for every row.
        r.v = a * std::exp(-((l * dx0 + rr) * dx0 + tt) / 2);
        r.rho = std::exp(-(l * (2 * dx0 + 1) + rr) / 2);
        r.d = aDst.data() + static_cast<size_t>(row) * w + c0;
        r.n = c1 - c0 + 1;
        if (runs == 2) flush();
      }
      // With an odd number of rows the last one is still waiting here, and it must be laid with
      // this bump's el.
      flush();
    }
  });
}

namespace {

// The half-pixel walk of fibre i; calls lay(k, x, y) for every step.
template <class F>
void WalkFibre(int i, double x, double y, double phi, double curv, int n, F lay) {
  // The wobble s is a smoothed pseudo-random value made from i and k, not from the random stream.
  // A fibre can therefore be walked again in every band it crosses and take exactly the same path.
  double s = 0;
  for (int k = 0; k < n; ++k) {
    x += 0.5 * std::cos(phi);
    y += 0.5 * std::sin(phi);
    const double hh = std::sin(12.9898 * i + 78.233 * k) * 43758.5453;
    s = 0.85 * s + 0.25 * (hh - std::floor(hh) - 0.5);
    phi += 0.5 * curv + s;
    lay(k, x, y);
  }
}

}  // namespace

// Draws the fibres in bands of 64 rows and hands each finished band to aBand. The calls come from
// several workers at once, and the arrays passed live only for the call; the albedo pointer is
// null when aAlbedo is false. Memory is held for the bands in progress rather than for two full
// planes.
void SplatFibreBands(int w, int h, const TDoubleArray& aXS, const TDoubleArray& aYS,
                     const TDoubleArray& aAng, const TDoubleArray& aCurv, const TDoubleArray& aLen,
                     const TDoubleArray& aAmp, const TDoubleArray& aAlb, double aSigma,
                     bool aAlbedo, const TFibreBandProc& aBand) {
  const int nf = static_cast<int>(aXS.size());
  if (w <= 0 || h <= 0) return;
  // The range 1..0 is empty, so a fibre that is skipped or has no steps is passed over in every
  // band.
  std::vector<int> lo(nf, 1), hi(nf, 0), steps(nf, 0);
  ParFor((nf + 1023) / 1024, [&](int blk) {
    for (int i = blk * 1024; i < std::min(nf, (blk + 1) * 1024); ++i) {
      // A fibre with too little albedo is left out of the relief as well. With the values of
      // MakeColdPressPaper the pale fibres have a deviation of 0.0008, so 0.004 is five deviations
      // and nearly all that is drawn are the rare dark ones.
      if (!(std::abs(aAlb[i]) >= 0.004)) continue;
      // Steps are half a pixel long, so a length of 30 pixels takes 60.
      steps[i] = TruncI(2 * aLen[i]);
      int a = std::numeric_limits<int>::max(), b = std::numeric_limits<int>::min();
      WalkFibre(i, aXS[i], aYS[i], aAng[i], aCurv[i], steps[i], [&](int, double, double y) {
        const int yi = TruncI(y);
        // The stamp covers rows yi - 1 to yi + 2; these margins must match the 4 x 4 loop below,
        // or a band would miss part of a fibre.
        a = std::min(a, yi - 1);
        b = std::max(b, yi + 2);
      });
      if (steps[i] > 0) lo[i] = a, hi[i] = b;
    }
  });
  const double g2 = 2 * aSigma * aSigma;
  const int bands = (h + 63) / 64;
  ParFor(bands, [&](int q) {
    const int r0 = q * 64, r1 = std::min(h - 1, r0 + 63);
    // This band's rows of the two fibre planes, from zero.
    TDoubleArray F(static_cast<size_t>(r1 - r0 + 1) * w, 0.0);
    TDoubleArray A(aAlbedo ? F.size() : 0, 0.0);
    for (int i = 0; i < nf; ++i) {
      if (hi[i] < lo[i] || hi[i] < r0 || lo[i] > r1) continue;
      const int n = steps[i];
      const double amp = aAmp[i], alb = aAlb[i];
      WalkFibre(i, aXS[i], aYS[i], aAng[i], aCurv[i], n, [&](int k, double x, double y) {
        const int xi = TruncI(x), yi = TruncI(y);
        if (yi + 2 < r0 || yi - 1 > r1) return;
        // Fades the fibre to nothing at both ends. The inner max avoids 0 / 0 for a single step,
        // and the outer one keeps a sine rounded just below zero from making the root NaN.
        const double p = std::sqrt(std::max(std::sin(M_PI * k / std::max(n - 1, 1)), 0.0));
        // 0.5 is the step length, so the strength per pixel does not come from the step count. The
        // sine varies it between 0.1 and 1 along the fibre, with a phase of its own for each i.
        const double wt = 0.5 * p * (0.55 + 0.45 * std::sin(0.09 * k + 1.7 * i));
        double gx[4], gy[4];
        for (int j = 0; j < 4; ++j) {
          const double dx = xi - 1 + j - x, dy = yi - 1 + j - y;
          gx[j] = std::exp(-dx * dx / g2);
          gy[j] = std::exp(-dy * dy / g2) * wt;
        }
        for (int bb = 0; bb < 4; ++bb) {
          const int py = yi - 1 + bb;
          // Rows outside the band belong to the neighbouring band, which walks the same fibre and
          // draws them there.
          if (py < r0 || py > r1) continue;
          for (int a = 0; a < 4; ++a) {
            const int px = xi - 1 + a;
            if (px < 0 || px >= w) continue;
            const double g = gy[bb] * gx[a];
            const size_t at = static_cast<size_t>(py - r0) * w + px;
            F[at] += amp * g;
            if (aAlbedo) A[at] += alb * g;
          }
        }
      });
    }
    aBand(r0, r1, F.data(), aAlbedo ? A.data() : nullptr);
  });
}

void SplatFibres(TDoubleArray& aHd, TDoubleArray* aAd, int w, int h, const TDoubleArray& aXS,
                 const TDoubleArray& aYS, const TDoubleArray& aAng, const TDoubleArray& aCurv,
                 const TDoubleArray& aLen, const TDoubleArray& aAmp, const TDoubleArray& aAlb,
                 double aSigma) {
  SplatFibreBands(w, h, aXS, aYS, aAng, aCurv, aLen, aAmp, aAlb, aSigma, aAd != nullptr,
                  [&](int r0, int r1, const double* f, const double* a) {
                    const size_t o = static_cast<size_t>(r0) * w,
                                 n = static_cast<size_t>(r1 - r0 + 1) * w;
                    // Bands cover separate rows, so the sums into the full planes need no lock.
                    for (size_t i = 0; i < n; ++i) {
                      aHd[o + i] += f[i];
                      if (a) (*aAd)[o + i] += a[i];
                    }
                  });
}

// Sizes below are in millimetres and are multiplied by c to give pixels; counts come from the area
// in square millimetres. Adding, dropping or moving a draw changes everything drawn after it.
// Large planes are released as soon as their last use is over, which also fixes the order of the
// steps. An empty size returns a paper without planes.
TWC4Paper MakeColdPressPaper(int w, int h, double aPPMM, int aSeed, bool aFast,
                             TWC4PaperParts aParts) {
  TWC4Paper paper;
  paper.W = w;
  paper.H = h;
  paper.PPMM = aPPMM;
  if (w <= 0 || h <= 0) return paper;
  const bool colour = aParts & wpColour, sizing = aParts & wpSizing;
  const size_t N = static_cast<size_t>(w) * h;
  const double c = aPPMM;
  // 400 x 300 pixels at 10 per millimetre are 1200 square millimetres, which gives 7200 bumps on
  // average in the first layer.
  const double area = double(N) / (c * c);
  TWC4Rng rng;
  // The size is part of the seed text, so a larger sheet is a different one and not an extension
  // of the smaller.
  rng.Seed("paper|cold|" + std::to_string(w) + "|" + std::to_string(h) + "|" +
           std::to_string(aSeed));
  auto noise = [&](const TDoubleArray& sig, const TDoubleArray& wt) {
    return Noise(rng, w, h, aFast, sig, wt);
  };
  auto meanStd = [](const TDoubleArray& a, double& m, double& s) {
    m = MeanD(a);
    s = StdD(a);
  };

  // 2-3. Lift field and bumps.
  TSingleArray N0 = noise({1.5 * c, 3.75 * c}, {1, 0.5});
  TDoubleArray B = NewPlane<double>(N);
  {
    const int K1 = rng.Poisson(6 * area);
    // Centres reach 1.35 mm past the edges, three times the largest radius of 0.45 mm, so the
    // border is as densely covered as the middle.
    TDoubleArray X = rng.URange(-S(1.35f) * c, w + S(1.35f) * c, K1);
    TDoubleArray Y = rng.URange(-S(1.35f) * c, h + S(1.35f) * c, K1);
    TDoubleArray R = Scaled(rng.URange(0.2, 0.45, K1), c);
    TDoubleArray Asp = rng.URange(1, 1.6, K1);
    TDoubleArray Amp = rng.Gamma(5, S(0.2f), K1);
    Each(K1, [&](size_t i) {
      // Centres beyond the edge take the noise of the nearest edge pixel.
      const int xi = std::clamp(TruncI(X[i]), 0, w - 1), yi = std::clamp(TruncI(Y[i]), 0, h - 1);
      Amp[i] *= std::max(1 + S(0.2f) * N0[static_cast<size_t>(yi) * w + xi], S(0.2f));
    });
    const TDoubleArray Sg = rng.URange(0, 1, K1);
    Each(K1, [&](size_t i) {
      // About three bumps in ten become hollows.
      if (Sg[i] < 0.3) Amp[i] = -Amp[i];
    });
    TDoubleArray Ang = rng.Normal(0, 0.35, K1);
    // Turned by a quarter circle, the longer sigma SX lies close to the vertical.
    Each(K1, [&](size_t i) { Ang[i] += M_PI / 2; });
    TDoubleArray SX(K1), SY(K1);
    Each(K1, [&](size_t i) {
      // Stretching keeps the product of the sigmas at R squared: R = 4 with an aspect of 1.6 gives
      // 5.06 and 3.16.
      SX[i] = R[i] * std::sqrt(Asp[i]);
      SY[i] = R[i] / std::sqrt(Asp[i]);
    });
    SplatBumps(B, w, h, X, Y, SX, SY, Ang, Amp);
  }
  // 4. Shape and fine texture.
  {
    double m, s;
    meanStd(B, m, s);
    Each(N, [&](size_t i) {
      // tanh flattens extreme heights where many bumps pile up. The 1e-9 avoids dividing by zero
      // on a sheet without bumps.
      B[i] = std::tanh(S(0.7f) * (B[i] - m) / (s + 1e-9)) + S(0.075f) * N0[i];
    });
    Release(N0);
    const TSingleArray N1 = noise({0.3 * c}, {});
    Each(N, [&](size_t i) { B[i] += S(0.06f) * N1[i]; });
  }
  // 5. Pulp lumps.
  {
    const int K2 = rng.Poisson(S(0.8f) * area);
    const TDoubleArray R2 = Scaled(rng.URange(0.6, 1.2, K2), c);
    const TDoubleArray Asp2 = rng.URange(1, 1.6, K2);
    double m = -std::numeric_limits<double>::infinity();
    for (double r : R2) m = std::max(m, r);
    // The margin depends on the largest radius drawn, so the radii have to be drawn before the
    // positions.
    const TDoubleArray X2 = rng.URange(-3 * m, w + 3 * m, K2);
    const TDoubleArray Y2 = rng.URange(-3 * m, h + 3 * m, K2);
    TDoubleArray SX2(K2), SY2(K2);
    Each(K2, [&](size_t i) {
      SX2[i] = R2[i] * std::sqrt(Asp2[i]);
      SY2[i] = R2[i] / std::sqrt(Asp2[i]);
    });
    const TDoubleArray Ang2 = rng.URange(0, M_PI, K2);
    const TDoubleArray Amp2 = rng.Gamma(3, 1.0 / 3.0, K2);
    // The lumps get a plane of their own, so that they can be brought to unit deviation before
    // they join the relief with weight 1.2.
    TDoubleArray P = NewPlane<double>(N);
    SplatBumps(P, w, h, X2, Y2, SX2, SY2, Ang2, Amp2);
    double pm, ps;
    meanStd(P, pm, ps);
    Each(N, [&](size_t i) { B[i] += S(1.2f) * (P[i] - pm) / (ps + 1e-9); });
  }
  // 6. Grit, kept for the colour.
  TDoubleArray G = NewPlane<double>(N);
  {
    const int K3 = rng.Poisson(60 * area);
    const TDoubleArray R3 = Scaled(rng.URange(0.04, 0.1, K3), c);
    const TDoubleArray X3 = rng.URange(-3, w + 3, K3);
    const TDoubleArray Y3 = rng.URange(-3, h + 3, K3);
    TIntArray Sgn = rng.Integers(2, K3);
    TDoubleArray Amp3 = rng.Gamma(2, 0.5, K3);
    Each(K3, [&](size_t i) {
      if (Sgn[i] == 0) Amp3[i] = -Amp3[i];
    });
    U_WC4Base::Release(Sgn);
    SplatBumps(G, w, h, X3, Y3, R3, R3, {}, Amp3);
    const double gs = StdD(G);
    Each(N, [&](size_t i) {
      // Scaled to unit deviation in place, because the albedo step reuses these values; without
      // colour the plane is freed at once.
      G[i] = G[i] / (gs + 1e-9);
      B[i] += 0.16 * G[i];
    });
    if (!colour) Release(G);
  }
  // The bump lists and draws were made on the workers' heaps: give them back before the
  // next full planes.
  plat::ReturnFreeMemory();
  // 7. Pits.
  {
    const int K4 = rng.Poisson(S(0.01f) * area);
    const TDoubleArray R4 = Scaled(rng.URange(0.08, 0.2, K4), c);
    const TDoubleArray X4 = rng.URange(0, w, K4);
    const TDoubleArray Y4 = rng.URange(0, h, K4);
    // The negative factor makes these bumps into pits, about one per 100 square millimetres. They
    // come after the normalised layers, so their depth is not rescaled by a deviation.
    const TDoubleArray Amp4 = Scaled(rng.Gamma(2, 0.5, K4), -2);
    SplatBumps(B, w, h, X4, Y4, R4, R4, {}, Amp4);
  }
  // 8. Large-scale variation.
  {
    const TSingleArray N2 = noise({6 * c, 15 * c}, {});
    // A slowly changing gain on the relief; the floor of 0.3 keeps it from turning hills into
    // hollows.
    Each(N, [&](size_t i) { B[i] *= std::max(1 + S(0.08f) * N2[i], S(0.3f)); });
  }
  // 9. Normalised relief in millimetres; B becomes Hq in place.
  {
    double q0, q1;
    QuantilePairD(B, 0.005, 0.995, q0, q1);
    // Maps the 0.5% and 99.5% quantiles to 0 and 0.18 mm and clips beyond them. With quantiles -2
    // and 2, a height of 1 becomes 0.75 * 0.18 = 0.135 mm.
    Each(N, [&](size_t i) { B[i] = std::clamp((B[i] - q0) / (q1 - q0), 0.0, 1.0) * S(0.18f); });
  }
  // A second name for the same plane, not a copy: releasing Hq later releases B.
  TDoubleArray& Hq = B;
  // 10. Undulation.
  // Its two draws are made from a copy of the stream when the relief planes need them,
  // so that the plane is not held through the fibres.
  const TWC4Rng undulation = rng;
  // Skips the two draws of the undulation whether or not it will be made, so the fibres are the
  // same with and without colour.
  rng.Advance(2);
  // The colour noise comes after the fibres' draws and the sizing's three in the stream;
  // it is made first from a copy of the stream, so that neither the fibre parameters nor
  // the fibre planes are held with the noise in progress: each band of fibres is folded
  // into the relief and into the albedo factor at once.
  TSingleArray C;
  if (colour) {
    TWC4Rng rc = rng;
    // Lands after the fibres' twelve draws and the sizing's three. A draw added to the fibre block
    // needs kFibreDraws raised with it, or the colour noise would overlap the sizing's draws.
    rc.Advance(kFibreDraws + 3);
    auto cnoise = [&](const TDoubleArray& sig, const TDoubleArray& wt) {
      return Noise(rc, w, h, aFast, sig, wt);
    };
    C = cnoise({8 * c, 25 * c}, {});
    Each(N, [&](size_t i) { C[i] *= 0.004f; });
    {
      const TSingleArray n2 = cnoise({0.5 * c, 2 * c}, {});
      Each(N, [&](size_t i) { C[i] += 0.003f * n2[i]; });
    }
    {
      const TSingleArray n3 = cnoise({2 * c, 6 * c}, {});
      // The cut at -1 limits the darkening by this noise to 0.01, while its bright side stays
      // open.
      Each(N, [&](size_t i) { C[i] += 0.01f * std::max(n3[i], -1.0f); });
    }
    {
      const TSingleArray n4 = cnoise({50 * c, 120 * c}, {0.6, 1});
      Each(N, [&](size_t i) { C[i] += 0.016f * n4[i]; });
    }
  }
  // 11. Fibre parameters.
  const int K5 = rng.Poisson(10 * area);
  // Fibres may start up to 20 pixels outside and run into the sheet.
  const TDoubleArray X5 = rng.URange(-20, w + 20, K5);
  const TDoubleArray Y5 = rng.URange(-20, h + 20, K5);
  const TDoubleArray Ang5 = rng.URange(0, 2 * M_PI, K5);
  const TDoubleArray Curv = rng.Normal(0, 0.05, K5);
  TDoubleArray Len(K5);
  {
    const TDoubleArray Sel = rng.URange(0, 1, K5);
    const TDoubleArray Long = rng.URange(5, 10, K5);
    const TDoubleArray LogL = rng.URange(std::log(0.3), std::log(4.0), K5);
    // Two fibres in a hundred are 5 to 10 mm long; the others are spread evenly in the logarithm
    // from 0.3 to 4 mm. All three arrays are drawn in full, so the stream advances by the same
    // number of draws whatever is selected.
    for (int i = 0; i < K5; ++i) Len[i] = Sel[i] < 0.02 ? Long[i] * c : std::exp(LogL[i]) * c;
  }
  const TDoubleArray Amp5 = Scaled(rng.URange(0.3, 1, K5), 0.0008);
  TDoubleArray Alb(K5);
  {
    const TDoubleArray Sel2 = rng.URange(0, 1, K5);
    const TDoubleArray Dark = rng.Normal(0, 0.03, K5);
    const TDoubleArray Pale = rng.Normal(0, 0.0008, K5);
    // About one fibre in a thousand is dark, with its sign forced negative; the pale ones scatter
    // around zero.
    for (int i = 0; i < K5; ++i) Alb[i] = Sel2[i] < 0.001 ? -std::abs(Dark[i]) : Pale[i];
  }
  // 11-12, 14. Fibres into the relief (Hq += F) and into the albedo factor
  // 1 + C + A + 0.006 G, which replaces G.
  SplatFibreBands(w, h, X5, Y5, Ang5, Curv, Len, Amp5, Alb, 0.8, colour,
                  [&](int r0, int r1, const double* f, const double* a) {
                    const size_t o = static_cast<size_t>(r0) * w;
                    const size_t n = static_cast<size_t>(r1 - r0 + 1) * w;
                    // Each pixel belongs to one band and is visited once, so G can be read as grit
                    // and overwritten with the albedo factor in the same statement.
                    for (size_t i = 0; i < n; ++i) {
                      Hq[o + i] += f[i];
                      if (colour) G[o + i] = 1 + double(C[o + i]) + a[i] + 0.006 * G[o + i];
                    }
                  });
  Release(C);
  plat::ReturnFreeMemory();
  // 12. Relief planes.
  {
    double lo, hi;
    // The fibres have pushed the relief past its earlier 0..0.18 range, so the extremes are
    // measured again for H01. The 1e-12 covers a flat sheet.
    MinMax(Hq, lo, hi);
    auto h01 = std::make_shared<TSingleArray>(NewPlane<float>(N));
    Each(N, [&](size_t i) { (*h01)[i] = static_cast<float>((Hq[i] - lo) / (hi - lo + 1e-12)); });
    paper.H01 = h01;
    if (colour) {
      // Works on a copy of the stream saved before the fibres, so the undulation gets the draws
      // skipped there and the main stream is left alone for the sizing.
      TWC4Rng r3 = undulation;
      TSingleArray N3 = Noise(r3, w, h, aFast, {6 * c, 15 * c}, {});
      Each(N, [&](size_t i) { N3[i] *= 0.04f; });
      auto height = std::make_shared<TSingleArray>(NewPlane<float>(N));
      Each(N, [&](size_t i) { (*height)[i] = static_cast<float>(Hq[i] + N3[i]); });
      paper.Height = height;
    }
    Release(Hq);
  }
  // 13. Sizing.
  if (sizing) {
    TSingleArray N4 = noise({3 * c, 10 * c, 30 * c}, {0.5, 1, 0.7});
    // Sizing varies around 1, by 0.12 for each unit of noise.
    Each(N, [&](size_t i) { N4[i] = static_cast<float>(1 + S(0.12f) * N4[i]); });
    paper.Sizing = std::make_shared<TSingleArray>(std::move(N4));
  } else {
    // Stands for the three draws of the noise above, one for each of its scales.
    rng.Advance(3);
  }
  // 14. Colour.
  if (colour) {
    const double base[3] = {S(0.952f), S(0.938f), S(0.905f)};
    for (int k = 0; k < 3; ++k) {
      auto alb = std::make_shared<TSingleArray>(NewPlane<float>(N));
      // One brightness pattern for all three channels, over a base that is slightly warm, with
      // blue lowest.
      Each(N, [&](size_t i) { (*alb)[i] = static_cast<float>(base[k] * G[i]); });
      paper.Albedo[k] = alb;
    }
  }
  return paper;
}

namespace {

// One kept sheet with the full set of arguments that made it; a null H01 marks a free slot.
struct TKeptPaper {
  int W = 0, H = 0, Seed = 0;
  double PPMM = 0;
  bool Fast = false;
  TWC4PaperParts Parts = 0;
  TWC4Paper Paper;
  int64_t Used = 0;
};

std::mutex KeptLock;
TKeptPaper Kept[2];
int64_t KeptCounter = 0;

}  // namespace

void ClearKeptPapers() {
  std::lock_guard<std::mutex> lock(KeptLock);
  Kept[0] = Kept[1] = TKeptPaper();
  KeptCounter = 0;
}

// Returns a kept sheet if all arguments are equal, or makes one and stores it. Sheets above
// 3000000 pixels are made anew on every call, which bounds the memory held; 2000 x 1500 is just
// within the limit. The kept and the returned paper point to the same planes.
TWC4Paper KeptPaper(int w, int h, double aPPMM, int aSeed, bool aFast, TWC4PaperParts aParts) {
  if (static_cast<int64_t>(w) * h > 3000000)
    return MakeColdPressPaper(w, h, aPPMM, aSeed, aFast, aParts);
  {
    std::lock_guard<std::mutex> lock(KeptLock);
    ++KeptCounter;
    for (TKeptPaper& k : Kept)
      if (k.Paper.H01 && !k.Paper.H01->empty() && k.W == w && k.H == h && k.Seed == aSeed &&
          k.PPMM == aPPMM && k.Fast == aFast && k.Parts == aParts) {
        k.Used = KeptCounter;
        return k.Paper;
      }
  }
  // Made outside the lock, so that other callers do not wait for it. Two threads asking for the
  // same new sheet at once will each make it.
  TWC4Paper paper = MakeColdPressPaper(w, h, aPPMM, aSeed, aFast, aParts);
  std::lock_guard<std::mutex> lock(KeptLock);
  // Replaces the slot used longer ago; on a tie, as when both are free, slot 0.
  TKeptPaper& v = Kept[1].Used < Kept[0].Used ? Kept[1] : Kept[0];
  v.W = w;
  v.H = h;
  v.Seed = aSeed;
  v.PPMM = aPPMM;
  v.Fast = aFast;
  v.Parts = aParts;
  v.Paper = paper;
  v.Used = KeptCounter;
  return paper;
}

// Diffuse light on the relief, one value per pixel. aElevation, in degrees, must be above 0
// because the light is divided by its sine.
TSingleArray PaperLight(const TWC4Paper& aPaper, double aAzimuth, double aElevation,
                        double aAmbient, double aExposure, double aKnee, double aTop) {
  const int w = aPaper.W, h = aPaper.H;
  const size_t N = static_cast<size_t>(w) * h;
  TSingleArray hs = NewPlane<float>(N);
  const float ppmm = static_cast<float>(aPaper.PPMM);
  // Heights in pixels instead of millimetres make the gradient a true slope, independent of the
  // resolution.
  Each(N, [&](size_t i) { hs[i] = (*aPaper.Height)[i] * ppmm; });
  TSingleArray gy, gx;
  GradientS(hs, w, h, gy, gx);
  Release(hs);
  const double a = aAzimuth * M_PI / 180, e = aElevation * M_PI / 180;
  const double L0 = std::cos(e) * std::cos(a), L1 = std::cos(e) * std::sin(a), L2 = std::sin(e);
  TSingleArray out = NewPlane<float>(N);
  ParFor(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const double X = gx[i], Y = gy[i];
      const double n = std::sqrt(X * X + Y * Y + 1);
      // The normal is (-X, -Y, 1) / n; slopes turned away from the light get 0 and keep the
      // ambient part.
      const double d = std::max((-X * L0 - Y * L1 + L2) / n, 0.0);
      // Dividing by L2 gives flat paper a diffuse term of 1, so it comes out at aExposure for any
      // elevation and ambient share.
      double v = aExposure * (aAmbient + (1 - aAmbient) * d / L2);
      // Bends values above the knee towards aTop without a jump or a kink. With a knee of 0.9 and
      // a top of 1, a value of 1 becomes 0.9 + 0.1 * tanh(1), about 0.976.
      if (v >= aKnee) v = aKnee + (aTop - aKnee) * std::tanh((v - aKnee) / (aTop - aKnee));
      out[i] = static_cast<float>(v);
    }
  });
  return out;
}

}  // namespace U_WC4Paper
