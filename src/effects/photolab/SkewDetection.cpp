/*
 * Estimates how far a picture is tilted from the straight edges in it. DetectSkewAngle reduces
 * large pictures, smooths their grey values and computes edge strength and direction per pixel.
 * TRegionGrower joins neighbouring pixels of like direction into segments and keeps the long, thin
 * ones near vertical or near horizontal. FitSkewLine turns each group into one angle with a
 * spread, and the two are then merged or one is chosen. A result of 0 means level or no reliable
 * evidence.
 */
#include "effects/photolab/SkewDetection.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "effects/photolab/PhotoLabPixels.h"
#include "effects/photolab/Rotate.h"
#include "platform/Parallel.h"

using namespace photolab;

namespace skewdetection {

// Fits Dev = c + d * Pos by repeatedly reweighted least squares, so that stray segments lose
// influence. The angle returned is c, the deviation at Pos 0, which is the picture's centre. A
// single segment gives its own angle but leaves spread at 5, which DetectSkewAngle rejects.
bool FitSkewLine(const TSeg* segs, int count, float& angle, float& total, float& spread) {
  angle = 0;
  total = 0;
  spread = 5;
  if (count <= 0) return false;
  float sz = 0, szx = 0;
  for (int i = 0; i < count; ++i) {
    sz += segs[i].Weight;
    szx += segs[i].Weight * segs[i].Dev;
  }
  total = sz;
  if (total <= 0) return false;
  if (count == 1) {
    angle = segs[0].Dev;
    return true;
  }
  float c = szx / total, d = 0;
  std::vector<float> w(static_cast<size_t>(count));
  float wsum = 0;
  for (int pass = 0; pass < 12; ++pass) {
    float zr2 = 0;
    for (int i = 0; i < count; ++i) {
      const float r = segs[i].Dev - (c + d * segs[i].Pos);
      zr2 += segs[i].Weight * r * r;
    }
    const float sigma = std::sqrt(zr2 / total);
    float ws = 0, wx = 0, wy = 0;
    for (int i = 0; i < count; ++i) {
      const float r = segs[i].Dev - (c + d * segs[i].Pos);
      // A residual of 1.5 sigma halves a segment's weight and one of 3 sigma leaves a fifth. The
      // small constant avoids dividing by zero on a perfect fit.
      const float h = r / (1.5f * (sigma + 0.000001f));
      w[size_t(i)] = segs[i].Weight / (h * h + 1);
      ws += w[size_t(i)];
      wx += w[size_t(i)] * segs[i].Dev;
      wy += w[size_t(i)] * segs[i].Pos;
    }
    wsum = ws;
    if (ws <= 0) break;
    const float mx = wx / ws, my = wy / ws;
    float syy = 0, sxy = 0;
    for (int i = 0; i < count; ++i) {
      const float dy = segs[i].Pos - my;
      syy += w[size_t(i)] * dy * dy;
      sxy += w[size_t(i)] * dy * (segs[i].Dev - mx);
    }
    // Segments all at one position cannot show a slope, so it becomes 0. The clamp limits the
    // drift to 17.5 degrees at 500 pixels from the centre.
    d = syy < 0.000000001f ? 0.0f : std::clamp(sxy / syy, -0.035f, 0.035f);
    c = mx - d * my;
  }
  angle = c;
  if (wsum > 0) {
    float wr2 = 0;
    for (int i = 0; i < count; ++i) {
      const float r = segs[i].Dev - (c + d * segs[i].Pos);
      wr2 += w[size_t(i)] * r * r;
    }
    // The added 0.25 keeps a perfect fit above zero, as the caller divides by the squared spread.
    spread = std::sqrt(wr2 / wsum) + 0.25f;
  }
  return true;
}

}  // namespace skewdetection

using skewdetection::TSeg;

namespace {

constexpr double kDeg = 57.29577951308232;

// Maps an angle into 0..180, since a line has no sense of direction: -10 becomes 170 and 190
// becomes 10.
inline double Reduce180(double a) { return a - std::floor(a / 180.0) * 180.0; }

// Grey of the working picture, smoothed by (1, 2, 1) / 4 along rows, then columns.
bool SmoothedGrey(const gfx::Image& image, int w, int h, std::vector<float>& grey) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  if (!image.readPixels(gfx::ImageInfo::MakeRGBA(w, h, gfx::AlphaType::Premul), rgba.data(),
                        size_t(w) * 4))
    return false;
  std::vector<float> tmp(size_t(w) * h);
  plat::ParallelFor(0, h, [&](int y) {
    const uint8_t* p = &rgba[size_t(y) * w * 4];
    float* g = &tmp[size_t(y) * w];
    for (int x = 0; x < w; ++x)
      g[x] = 0.299f * p[4 * x] + 0.587f * p[4 * x + 1] + 0.114f * p[4 * x + 2];
  });
  grey.resize(size_t(w) * h);
  // Each pass reads one buffer and writes the other, so rows can run in parallel. Border pixels,
  // lacking a neighbour, are copied.
  plat::ParallelFor(0, h, [&](int y) {
    const float* s = &tmp[size_t(y) * w];
    float* d = &grey[size_t(y) * w];
    d[0] = s[0];
    d[w - 1] = s[w - 1];
    for (int x = 1; x < w - 1; ++x) d[x] = (s[x - 1] + 2 * s[x] + s[x + 1]) * 0.25f;
  });
  plat::ParallelFor(0, h, [&](int y) {
    float* d = &tmp[size_t(y) * w];
    const float* s = &grey[size_t(y) * w];
    if (y == 0 || y == h - 1) {
      std::copy(s, s + w, d);
      return;
    }
    const float* up = s - w;
    const float* dn = s + w;
    for (int x = 0; x < w; ++x) d[x] = (up[x] + 2 * s[x] + dn[x]) * 0.25f;
  });
  grey.swap(tmp);
  return true;
}

// Collects connected edge pixels into segments. Used is shared with the caller, which marks weak
// pixels beforehand so that no region enters them; Queue holds the current region and is reused.
struct TRegionGrower {
  int W, H;
  const std::vector<float>& Mag;
  const std::vector<float>& Dir;
  std::vector<uint8_t>& Used;
  std::vector<int> Queue;
  float MinLen;
  std::vector<TSeg> Vert, Horz;

  void Grow(int seed) {
    Queue.clear();
    Used[size_t(seed)] = 1;
    Queue.push_back(seed);
    // Directions are averaged with doubled angles: 179 and 1 degrees become 358 and 2, whose mean
    // is 0, whereas a plain mean would give 90.
    double c = std::cos(2 * Dir[size_t(seed)] / kDeg), s = std::sin(2 * Dir[size_t(seed)] / kDeg);
    for (size_t q = 0; q < Queue.size(); ++q) {
      const int p = Queue[q];
      const int px = p % W, py = p / W;
      const double m = std::atan2(s, c) * kDeg / 2;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          const int nx = px + dx, ny = py + dy;
          // The outermost ring has no gradient; skipping it also keeps the neighbour index inside
          // the arrays.
          if (nx <= 0 || nx >= W - 1 || ny <= 0 || ny >= H - 1) continue;
          const int n = ny * W + nx;
          if (Used[size_t(n)]) continue;
          const double tn = Dir[size_t(n)];
          // The difference is wrapped to -90..90: 178 against a mean of 2 counts as -4 and joins.
          if (std::fabs(Reduce180(tn - m + 90) - 90) < 22.5) {
            Used[size_t(n)] = 1;
            Queue.push_back(n);
            c += std::cos(2 * tn / kDeg);
            s += std::sin(2 * tn / kDeg);
          }
        }
    }
    if (Queue.size() > 7) Measure();
  }

  // Finds the region's main axis from its pixel positions weighted by edge strength, then its
  // extent along and across that axis.
  void Measure() {
    double t = 0, sx = 0, sy = 0;
    for (const int p : Queue) {
      const double m = Mag[size_t(p)];
      t += m;
      sx += m * (p % W);
      sy += m * (p / W);
    }
    if (t <= 0) return;
    const double cx = sx / t, cy = sy / t;
    double sxx = 0, syy = 0, sxy = 0;
    for (const int p : Queue) {
      const double m = Mag[size_t(p)], dx = p % W - cx, dy = p / W - cy;
      sxx += m * dx * dx;
      syy += m * dy * dy;
      sxy += m * dx * dy;
    }
    sxx /= t, syy /= t, sxy /= t;
    const double half = (sxx + syy) / 2;
    // The larger eigenvalue of the covariance matrix; its eigenvector is the direction of greatest
    // extent. The max guards the root against rounding below zero.
    const double lambda = half + std::sqrt(std::max(0.0, half * half - (sxx * syy - sxy * sxy)));
    double ex, ey;
    if (std::fabs(sxy) > 0.000000001)
      ex = lambda - syy, ey = sxy;
    else if (sxx >= syy)
      ex = 1, ey = 0;
    else
      ex = 0, ey = 1;
    const double len = std::hypot(ex, ey);
    if (len < 0.000000001) return;
    ex /= len, ey /= len;
    double a0 = 1e300, a1 = -1e300, b0 = 1e300, b1 = -1e300;
    for (const int p : Queue) {
      const double x = p % W, y = p / W;
      const double along = x * ex + y * ey, across = -x * ey + y * ex;
      a0 = std::min(a0, along), a1 = std::max(a1, along);
      b0 = std::min(b0, across), b1 = std::max(b1, across);
    }
    const double length = a1 - a0, width = b1 - b0;
    // Drops short regions and thick ones: a length of 100 allows a width of 25, and the allowance
    // is never below 3.
    if (length < MinLen || width > std::max(3.0, length / 4)) return;
    const double a = Reduce180(std::atan2(ey, ex) * kDeg);
    // Both deviations share one sign convention, so the groups can be compared: a tilt of 3
    // degrees gives lines at 3 and 93, and each yields 3.
    const double dv = a - 90, dh = a <= 90 ? a : a - 180;
    if (std::fabs(dv) <= 15)
      Vert.push_back({float(dv), float(cx - W / 2.0), float(length)});
    else if (std::fabs(dh) <= 15)
      Horz.push_back({float(dh), float(cy - H / 2.0), float(length)});
  }
};

}  // namespace

float DetectSkewAngle(const gfx::Image& image) {
  if (image.isNull()) return 0;
  gfx::Image work = image;
  const int longer = std::max(image.width(), image.height());
  if (longer > 1700) {
    // One factor for both sides keeps angles intact: 3400 x 2000 becomes 1700 x 1000.
    const double f = 1700.0 / longer;
    work = ScaledImageCopy(image, std::max(2, RoundD(image.width() * f)),
                           std::max(2, RoundD(image.height() * f)));
    if (work.isNull()) return 0;
  }
  const int w = work.width(), h = work.height();
  if (w < 32 || h < 32) return 0;

  std::vector<float> grey;
  if (!SmoothedGrey(work, w, h, grey)) return 0;

  // Sobel; the edge direction runs along the edge, perpendicular to the gradient.
  std::vector<float> mag(size_t(w) * h, 0.0f), dir(size_t(w) * h, 0.0f);
  // One sum per row avoids a shared counter and makes the total independent of how threads are
  // scheduled.
  std::vector<double> rowSum(size_t(h), 0.0);
  plat::ParallelFor(1, h - 1, [&](int y) {
    const float* u = &grey[size_t(y - 1) * w];
    const float* c = u + w;
    const float* d = c + w;
    double sum = 0;
    for (int x = 1; x < w - 1; ++x) {
      const float gx = (u[x + 1] + 2 * c[x + 1] + d[x + 1]) - (u[x - 1] + 2 * c[x - 1] + d[x - 1]);
      const float gy = (d[x - 1] + 2 * d[x] + d[x + 1]) - (u[x - 1] + 2 * u[x] + u[x + 1]);
      const float m = std::sqrt(gx * gx + gy * gy);
      const size_t i = size_t(y) * w + x;
      mag[i] = m;
      sum += m;
      // The gradient turned by 90 degrees is (-gy, gx): a vertical edge with gy = 0 gives 90.
      if (m > 0) dir[i] = float(Reduce180(std::atan2(double(gx), double(-gy)) * kDeg));
    }
    rowSum[size_t(y)] = sum;
  });
  const double sum = std::accumulate(rowSum.begin(), rowSum.end(), 0.0);
  if (sum <= 0) return 0;

  // Two thresholds: with a mean strength of 15 regions start at 30 and spread down to 12.
  const double hi = std::max(20.0, 2 * sum / (double(w) * h));
  const double lo = 0.4 * hi;
  std::vector<uint8_t> used(size_t(w) * h);
  std::vector<int> seeds;
  for (size_t i = 0; i < mag.size(); ++i) {
    used[i] = mag[i] < lo;
    if (mag[i] >= hi) seeds.push_back(int(i));
  }
  // Strongest seeds grow first; the index breaks ties so that the order is the same on every run.
  std::sort(seeds.begin(), seeds.end(), [&](int a, int b) {
    return mag[size_t(a)] > mag[size_t(b)] || (mag[size_t(a)] == mag[size_t(b)] && a < b);
  });

  // The initialiser follows the field order of the struct. The minimum length is 2 percent of the
  // longer side, 34 pixels at 1700.
  TRegionGrower g{w, h, mag, dir, used, {}, float(0.02 * std::max(w, h)), {}, {}};
  g.Queue.reserve(4096);
  g.Vert.reserve(256);
  g.Horz.reserve(256);
  for (const int s : seeds)
    if (!used[size_t(s)]) g.Grow(s);

  float aV, totV, sprV, aH, totH, sprH;
  bool okV = skewdetection::FitSkewLine(g.Vert.data(), int(g.Vert.size()), aV, totV, sprV);
  bool okH = skewdetection::FitSkewLine(g.Horz.data(), int(g.Horz.size()), aH, totH, sprH);
  // A group counts only if its segments add up to 0.8 of the longer side, 1360 pixels at 1700.
  const float need = 0.8f * float(std::max(w, h));
  okV = okV && totV >= need && sprV <= 3;
  okH = okH && totH >= need && sprH <= 3;

  if (okV && okH) {
    if (std::fabs(aV - aH) <= 1) {
      // Long, consistent groups weigh more: 1.0 degree with length 2000 and spread 0.5 against 1.6
      // with 2000 and spread 1 gives 1.12.
      const float wV = totV / (sprV * sprV), wH = totH / (sprH * sprH);
      return wV + wH > 0 ? (aV * wV + aH * wH) / (wV + wH) : 0.0f;
    }
    // When the groups disagree the vertical one wins, unless it has under three segments or less
    // than a fifth of the horizontal length.
    return g.Vert.size() < 3 || totV < 0.2f * totH ? aH : aV;
  }
  if (okV) return aV;
  if (okH) return aH;
  return 0;
}
