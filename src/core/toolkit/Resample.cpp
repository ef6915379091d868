/*
 * Resizes float planes and sums blurred noise octaves into a normalised plane. ResizeLanczos
 * builds one tap table per axis and filters rows first, then columns through an intermediate
 * plane. The fractal generators share one loop: draw white noise, blur it, divide by its deviation
 * and add it with its weight, then bring the total to mean 0 and deviation close to 1. The fast
 * generator does the drawing and blurring on a coarse grid where the blur is wide, and enlarges
 * the result with UpBilinear.
 */
#include <algorithm>
#include <cmath>

#include "core/toolkit/Toolkit.h"

namespace U_WC4Base {

double Lanczos3(double x) {
  // The limit at 0 is 1; the formula itself would divide zero by zero there.
  if (std::abs(x) < 1e-9) return 1;
  if (std::abs(x) >= 3) return 0;
  return 3 * std::sin(M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * M_PI * x * x);
}

// Going from a samples to b, the kernel is stretched by c when shrinking, so it also smooths, and
// keeps its own width when enlarging. For a = 8 and b = 4, scale and c are 2, output 0 is centred
// at 0.5 and takes 12 taps from index -5 to 6.
TTaps LanczosTaps(int a, int b) {
  TTaps t;
  t.First.resize(std::max(b, 0));
  t.Wt.resize(std::max(b, 0));
  const double scale = static_cast<double>(a) / b;
  const double c = std::max(scale, 1.0);
  for (int i = 0; i < b; ++i) {
    // Aligns pixel centres rather than corners, hence the two halves.
    const double centre = (i + 0.5) * scale - 0.5;
    const int lo = static_cast<int>(std::floor(centre - 3 * c));
    const int hi = static_cast<int>(std::floor(centre + 3 * c));
    // First may be negative and the last tap may pass the end; the caller clamps the indices.
    t.First[i] = lo + 1;
    TDoubleArray& w = t.Wt[i];
    w.resize(std::max(hi - lo, 0));
    double sum = 0;
    for (int j = lo + 1; j <= hi; ++j) {
      w[j - lo - 1] = Lanczos3((j - centre) / c);
      sum += w[j - lo - 1];
    }
    // Weights that sum to 1 keep a constant plane constant.
    for (double& v : w) v /= sum;
  }
  return t;
}

TSingleArray ResizeLanczos(const TSingleArray& a, int w, int h, int w2, int h2) {
  if (w2 <= 0 || h2 <= 0) return {};
  if (w <= 0 || h <= 0) return TSingleArray(static_cast<size_t>(w2) * h2, 0.0f);
  const TTaps tx = LanczosTaps(w, w2);
  const TTaps ty = LanczosTaps(h, h2);
  // Source columns of each tap, clamped to the edge, computed once.
  std::vector<std::vector<int>> cols(w2);
  for (int i = 0; i < w2; ++i) {
    cols[i].resize(tx.Wt[i].size());
    for (size_t j = 0; j < cols[i].size(); ++j)
      cols[i][j] = std::clamp(tx.First[i] + static_cast<int>(j), 0, w - 1);
  }
  // The intermediate plane has the new width and the old height; the column pass reads its
  // finished rows, so the row pass must complete first.
  TSingleArray t = NewPlane<float>(static_cast<size_t>(w2) * h);
  ParFor(h, [&](int y) {
    const float* src = a.data() + static_cast<size_t>(y) * w;
    float* dst = t.data() + static_cast<size_t>(y) * w2;
    for (int i = 0; i < w2; ++i) {
      const double* wt = tx.Wt[i].data();
      const int* cc = cols[i].data();
      const int n = static_cast<int>(cols[i].size());
      double s = 0;
      for (int j = 0; j < n; ++j) s += wt[j] * src[cc[j]];
      dst[i] = static_cast<float>(s);
    }
  });
  TSingleArray res = NewPlane<float>(static_cast<size_t>(w2) * h2);
  ParFor(h2, [&](int r) {
    // Whole source rows are added into a double accumulator, which walks memory in order and
    // rounds to float only once per pixel.
    TDoubleArray acc(w2, 0.0);
    const TDoubleArray& wt = ty.Wt[r];
    for (size_t j = 0; j < wt.size(); ++j) {
      const int row = std::clamp(ty.First[r] + static_cast<int>(j), 0, h - 1);
      const float* src = t.data() + static_cast<size_t>(row) * w2;
      const double k = wt[j];
      for (int i = 0; i < w2; ++i) acc[i] += k * src[i];
    }
    float* dst = res.data() + static_cast<size_t>(r) * w2;
    for (int i = 0; i < w2; ++i) dst[i] = static_cast<float>(acc[i]);
  });
  return res;
}

// Output x lies at (x + 0.5) / d - 0.5 on the coarse grid. With d = 4, x = 2 falls at 0.125,
// giving 7/8 of cell 0 and 1/8 of cell 1.
TSingleArray UpBilinear(const TSingleArray& a, int w, int h, int w2, int h2, int d) {
  if (w2 <= 0 || h2 <= 0) return {};
  TSingleArray res = NewPlane<float>(static_cast<size_t>(w2) * h2);
  if (w <= 0 || h <= 0 || d <= 0) return res;
  std::vector<int> x0s(w2), x1s(w2);
  TDoubleArray fxs(w2);
  for (int x = 0; x < w2; ++x) {
    const double sx = (x + 0.5) / d - 0.5;
    const int x0 = static_cast<int>(std::floor(sx));
    // The fraction is taken before clamping. At x = 0 and d = 4 the cell is -1 with fraction
    // 0.625; both neighbours clamp to 0, so the edge value comes out unchanged.
    fxs[x] = sx - x0;
    x0s[x] = std::clamp(x0, 0, w - 1);
    x1s[x] = std::clamp(x0 + 1, 0, w - 1);
  }
  ParFor(h2, [&](int y) {
    const double sy = (y + 0.5) / d - 0.5;
    const int y0 = static_cast<int>(std::floor(sy));
    const double fy = sy - y0;
    const float* r0 = a.data() + static_cast<size_t>(std::clamp(y0, 0, h - 1)) * w;
    const float* r1 = a.data() + static_cast<size_t>(std::clamp(y0 + 1, 0, h - 1)) * w;
    float* dst = res.data() + static_cast<size_t>(y) * w2;
    for (int x = 0; x < w2; ++x) {
      const double fx = fxs[x];
      const int x0 = x0s[x], x1 = x1s[x];
      dst[x] = static_cast<float>((1 - fy) * ((1 - fx) * r0[x0] + fx * r0[x1]) +
                                  fy * ((1 - fx) * r1[x0] + fx * r1[x1]));
    }
  });
  return res;
}

// n must hold at least as many values as out, and sd must not be 0; the generators add 1e-8 to it
// for that reason.
void FNAdd(TSingleArray& out, const TSingleArray& n, float wt, float sd) {
  ParChunks(static_cast<int>(out.size()), [&](int lo, int hi) {
    for (int i = lo; i <= hi; ++i) out[i] += wt * n[i] / sd;
  });
}

void FNNorm(TSingleArray& out, float m, float sd) {
  ParChunks(static_cast<int>(out.size()), [&](int lo, int hi) {
    for (int i = lo; i <= hi; ++i) out[i] = (out[i] - m) / sd;
  });
}

namespace {

float OctaveWeight(const TDoubleArray& wt, size_t k) {
  // An octave beyond the end of a non-empty list weighs 0, yet its noise is still drawn, so the
  // stream advances alike.
  return wt.empty() ? 1.0f : static_cast<float>(k < wt.size() ? wt[k] : 0.0);
}

}  // namespace

TSingleArray FractalNoise(TWC4Rng& rng, int w, int h, const TDoubleArray& sigY,
                          const TDoubleArray& sigX, const TDoubleArray& wt) {
  TSingleArray acc = NewPlane<float>(static_cast<size_t>(w) * h);
  // Surplus entries in the longer sigma list are ignored.
  const size_t octaves = std::min(sigY.size(), sigX.size());
  for (size_t k = 0; k < octaves; ++k) {
    TSingleArray z = rng.StdNormalS(w * h);
    z = GaussS(z, w, h, sigY[k], sigX[k]);
    const float sd = StdS(z);
    FNAdd(acc, z, OctaveWeight(wt, k), sd + 1e-8f);
  }
  // The mean and deviation are both computed before FNNorm starts to change acc.
  FNNorm(acc, MeanS(acc), StdS(acc) + 1e-8f);
  return acc;
}

TSingleArray FractalNoiseFast(TWC4Rng& rng, int w, int h, const TDoubleArray& sigY,
                              const TDoubleArray& sigX, const TDoubleArray& wt) {
  TSingleArray acc = NewPlane<float>(static_cast<size_t>(w) * h);
  const size_t octaves = std::min(sigY.size(), sigX.size());
  for (size_t k = 0; k < octaves; ++k) {
    // The coarse step is a third of the smaller sigma, rounded down, so the blur on the coarse
    // grid still spans at least three cells. Sigmas 12 and 20 give d = 4 and coarse sigmas 3 and
    // 5.
    const int d = std::max(1, static_cast<int>(std::floor(std::min(sigY[k], sigX[k]) / 3)));
    // Two spare cells cover the rounded-down division and the right neighbour: w = 1003 with d = 4
    // gives 252 cells, and the last column reads cells 250 and 251.
    const int gw = d < 2 ? w : w / d + 2;
    const int gh = d < 2 ? h : h / d + 2;
    TSingleArray z = rng.StdNormalS(gw * gh);
    z = GaussS(z, gw, gh, sigY[k] / d, sigX[k] / d);
    if (d > 1) z = UpBilinear(z, gw, gh, w, h, d);
    // Measured after enlargement, because interpolation averages neighbours and so changes the
    // spread.
    const float sd = StdS(z);
    FNAdd(acc, z, OctaveWeight(wt, k), sd + 1e-8f);
  }
  FNNorm(acc, MeanS(acc), StdS(acc) + 1e-8f);
  return acc;
}

}  // namespace U_WC4Base
