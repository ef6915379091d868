/*
 * Supplies image operations on float planes stored row by row: Lab conversion and lightness
 * levels, resizing, edge and structure measures, and the joining of pixels into connected regions.
 * The functions keep no state between calls; results come back by value or through reference
 * arguments. Callers pass the width and height that match each plane, since sizes are not checked.
 * Most loops run in parallel and write separate elements, while the region joining is serial
 * because its steps share one parent array.
 */
#include "engines/labstyle/ComicBook.h"

#include <numeric>

#include "core/toolkit/Blur.h"
#include "core/toolkit/LabAndNpy.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Random.h"
#include "core/toolkit/Resample.h"
#include "core/toolkit/Stats.h"
#include "engines/labstyle/IllustrationSegments.h"
#include "platform/Rounding.h"

namespace U_ComicBook {

using U_WC4Base::GaussIsoS;
using U_WC4Base::GradientS;
using U_WC4Base::ParFor;

TComicSettings ComicDefaults() { return TComicSettings(); }

void Clamp01(TSingleArray& a) {
  U_WC4Base::Each(a.size(), [&](size_t i) { a[i] = std::clamp(a[i], 0.0f, 1.0f); });
}

TPlanes RgbPlanesToLab(const TPlanes& rgb, int w, int h) {
  TPlanes lab;
  for (auto& p : lab) p.resize(size_t(w) * h);
  ParFor(h, [&](int y) {
    for (size_t i = size_t(y) * w, e = i + size_t(w); i < e; ++i) {
      double l, a, b;
      U_WC4Base::RgbToLab(rgb[0][i], rgb[1][i], rgb[2][i], l, a, b);
      lab[0][i] = float(l);
      lab[1][i] = float(a);
      lab[2][i] = float(b);
    }
  });
  return lab;
}

// Takes the 1% and 99% quantiles of lightness, so a few extreme pixels do not set the range. Works
// on a copy with its longer side at most 256: 1024 x 512 becomes 256 x 128.
void ComicLevels(const TPlanes& rgb, int w, int h, double& lo, double& hi) {
  const double s = std::min(1.0, 256.0 / std::max(w, h));
  const int w2 = std::max(1, plat::RoundI(w * s)), h2 = std::max(1, plat::RoundI(h * s));
  TPlanes small;
  for (int c = 0; c < 3; ++c) {
    small[c] = (w2 == w && h2 == h) ? rgb[c] : U_WC4Base::ResizeLanczos(rgb[c], w, h, w2, h2);
    // Lanczos weights can be negative and overshoot near edges, so values are brought back to 0..1
    // before the Lab conversion.
    Clamp01(small[c]);
  }
  const TSingleArray l = RgbPlanesToLab(small, w2, h2)[0];
  lo = U_WC4Base::QuantileS(l, 0.01);
  hi = U_WC4Base::QuantileS(l, 0.99);
}

TSingleArray ResizeLinear(const TSingleArray& a, int w, int h, int w2, int h2) {
  if (w == w2 && h == h2) return a;
  TSingleArray out(size_t(w2) * h2);
  std::vector<int> x0(static_cast<size_t>(w2)), x1(static_cast<size_t>(w2));
  std::vector<double> fx(static_cast<size_t>(w2));
  for (int x = 0; x < w2; ++x) {
    // Aligns pixel centres and clamps at the border. From 4 to 8 columns, x = 3 maps to 1.25:
    // three quarters of column 1 and one quarter of column 2. Shrinking still reads only two
    // columns, without averaging.
    const double sx = std::clamp((x + 0.5) * w / w2 - 0.5, 0.0, double(w - 1));
    x0[size_t(x)] = int(sx);
    x1[size_t(x)] = std::min(x0[size_t(x)] + 1, w - 1);
    fx[size_t(x)] = sx - x0[size_t(x)];
  }
  ParFor(h2, [&](int y) {
    const double sy = std::clamp((y + 0.5) * h / h2 - 0.5, 0.0, double(h - 1));
    const int y0 = int(sy), y1 = std::min(y0 + 1, h - 1);
    const double fy = sy - y0;
    const float* r0 = a.data() + size_t(y0) * w;
    const float* r1 = a.data() + size_t(y1) * w;
    float* o = out.data() + size_t(y) * w2;
    for (int x = 0; x < w2; ++x) {
      const double f = fx[size_t(x)];
      const int i0 = x0[size_t(x)], i1 = x1[size_t(x)];
      o[x] =
          float((r0[i0] * (1 - f) + r0[i1] * f) * (1 - fy) + (r1[i0] * (1 - f) + r1[i1] * f) * fy);
    }
  });
  return out;
}

// Sums the squared gradients of all planes, so edges in different planes add up instead of
// cancelling. The final factor sigma offsets the slope a blur takes from a step, which keeps
// strengths comparable between blur sizes.
TSingleArray EdgeStrength(const TSingleArray* const* planes, int count, int w, int h,
                          double sigma) {
  const size_t n = size_t(w) * h;
  TSingleArray e(n, 0.0f);
  for (int c = 0; c < count; ++c) {
    TSingleArray gy, gx;
    GradientS(GaussIsoS(*planes[c], w, h, sigma), w, h, gy, gx);
    U_WC4Base::Each(n, [&](size_t i) {
      e[i] = float(double(e[i]) + double(gx[i]) * gx[i] + double(gy[i]) * gy[i]);
    });
  }
  U_WC4Base::Each(n, [&](size_t i) { e[i] = float(std::sqrt(double(e[i])) * sigma); });
  return e;
}

// Smooths the products of the gradients, not the gradients themselves. Opposite slopes on the two
// sides of a thin line would cancel in a plain average, but their products agree.
TStructure StructureOf(const TSingleArray* const* planes, int count, int w, int h, double preSigma,
                       double postSigma) {
  const size_t n = size_t(w) * h;
  TStructure t{TSingleArray(n, 0.0f), TSingleArray(n, 0.0f), TSingleArray(n, 0.0f)};
  for (int c = 0; c < count; ++c) {
    TSingleArray gy, gx;
    GradientS(GaussIsoS(*planes[c], w, h, preSigma), w, h, gy, gx);
    U_WC4Base::Each(n, [&](size_t i) {
      const double x = gx[i], y = gy[i];
      t.Jxx[i] = float(t.Jxx[i] + x * x);
      t.Jyy[i] = float(t.Jyy[i] + y * y);
      t.Jxy[i] = float(t.Jxy[i] + x * y);
    });
  }
  t.Jxx = GaussIsoS(t.Jxx, w, h, postSigma);
  t.Jyy = GaussIsoS(t.Jyy, w, h, postSigma);
  t.Jxy = GaussIsoS(t.Jxy, w, h, postSigma);
  return t;
}

// Union-find over the pixels that in accepts; the rest remain their own roots. Entries may point
// to a parent that is not yet the root, so callers must use FindRoot to compare regions. Pixel
// numbers are int, so w * h must fit one.
TIntArray JoinEightConnected(int w, int h, const std::function<bool(int)>& in) {
  TIntArray parent(static_cast<size_t>(w) * h);
  std::iota(parent.begin(), parent.end(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int p = y * w + x;
      if (!in(p)) continue;
      const bool right = x + 1 < w, down = y + 1 < h;
      // Four forward neighbours are enough for eight-way joining, because the other four pairs are
      // met from the earlier pixel. The tests on x stop a link from wrapping into another row.
      const int qs[4] = {right ? p + 1 : -1, down ? p + w : -1, right && down ? p + w + 1 : -1,
                         x > 0 && down ? p + w - 1 : -1};
      for (int q : qs) {
        if (q < 0 || !in(q)) continue;
        const int rp = U_Illustration::FindRoot(parent, p);
        const int rq = U_Illustration::FindRoot(parent, q);
        if (rp != rq) parent[size_t(rq)] = rp;
      }
    }
  return parent;
}

// Depends only on seed and i, so parallel loops get the same values in whatever order they run.
// The shift leaves 24 bits, which gives multiples of 1 / 2^24 below 1.
double SeededUnit(int32_t seed, int64_t i) {
  const uint64_t v = uint64_t(int64_t(seed)) * 1000003ull + uint64_t(i);
  return double(U_WC4Base::WC4Mix(v) >> 40) / 16777216.0;
}

// The value comes first here and the limits after it. a and b must differ; with a > b the ramp
// falls instead of rising.
double SmoothStep(double x, double a, double b) {
  const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

}  // namespace U_ComicBook
