/*
 * Turns a picture into flat pieces and a finer map of their outlines. AngularLabels converts the
 * bytes to Lab planes, smooths them, sharpens the edges by snapping pixels to nearby extremes, and
 * hands the planes to BL5Segment, which clusters colours, splits them into connected pieces,
 * merges the small ones and traces the borders. One grid carries the size and thread count through
 * these steps, and one random generator, seeded from the caller's seed, feeds the clustering.
 */
#include "effects/painting/AngularPaint.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/EffectOptions.h"
#include "core/WorkerTeam.h"
#include "core/toolkit/Parallel.h"
#include "effects/painting/AngularL0.h"
#include "effects/painting/AngularLab.h"
#include "effects/painting/AngularOutline.h"
#include "effects/painting/AngularShapes.h"

namespace bl {

void BL5Defaults(TBL5Params& p) { p = TBL5Params{}; }

void SmoothLab(const TBL5Grid& g, const std::vector<float>& l, const std::vector<float>& a,
               const std::vector<float>& b, const std::vector<float>& lam, std::vector<float>& l2,
               std::vector<float>& a2, std::vector<float>& b2) {
  const size_t n = static_cast<size_t>(g.N);
  const double ln11 = std::log(11.0);
  l2.resize(n);
  a2.resize(n);
  b2.resize(n);
  g.Spans(
      g.N,
      [&](int i0, int i1) {
        for (int i = i0; i < i1; ++i) {
          // Maps lightness 0..100 to 0..1 on a curve that gives dark tones more room: 10 becomes
          // ln 2 / ln 11, about 0.29. a and b are divided by 100 to have a similar size. The
          // second loop undoes both, so the two must stay exact inverses.
          l2[i] = static_cast<float>(std::log(static_cast<double>(l[i] / 10.0f + 1.0f)) / ln11);
          a2[i] = a[i] / 100.0f;
          b2[i] = b[i] / 100.0f;
        }
      },
      16384);
  BLL0(l2, a2, b2, g.W, g.H, lam, TL0Weights{1.5f, 1.0f, 1.0f}, 2.0, 100000.0, g.Threads);
  g.Spans(
      g.N,
      [&](int i0, int i1) {
        for (int i = i0; i < i1; ++i) {
          l2[i] = static_cast<float>((std::exp(l2[i] * ln11) - 1.0) * 10.0);
          a2[i] = a2[i] * 100.0f;
          b2[i] = b2[i] * 100.0f;
        }
      },
      16384);
}

void SnapToExtremes(const TBL5Grid& g, std::vector<float>& l, std::vector<float>& a,
                    std::vector<float>& b, int radius, float threshold) {
  // Samples are read from copies, so a pixel already changed doesn't influence its neighbours.
  const std::vector<float> l0 = l, a0 = a, b0 = b;
  std::vector<int> offs;  // dy, dx pairs
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx)
      if (dx * dx + dy * dy <= radius * radius) {
        offs.push_back(dy);
        offs.push_back(dx);
      }
  const int w = g.W, h = g.H;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      size_t lo = 0, hi = 0;
      float lmin = 0, lmax = 0;
      for (size_t o = 0; o < offs.size(); o += 2) {
        // Offsets beyond the rim repeat the nearest edge pixel.
        const int sy = std::clamp(y + offs[o], 0, h - 1),
                  sx = std::clamp(x + offs[o + 1], 0, w - 1);
        const size_t s = static_cast<size_t>(sy) * w + sx;
        if (o == 0 || l0[s] < lmin) {
          lmin = l0[s];
          lo = s;
        }
        if (o == 0 || l0[s] > lmax) {
          lmax = l0[s];
          hi = s;
        }
      }
      // Flat areas stay as they are. Written with a negation so that a range that isn't a number
      // is skipped too.
      if (!(lmax - lmin > threshold)) continue;
      const size_t p = static_cast<size_t>(y) * w + x;
      auto dist = [&](size_t s) {
        const float dl = l0[p] - l0[s], da = a0[p] - a0[s], db = b0[p] - b0[s];
        return static_cast<float>(double(dl) * dl + double(da) * da + double(db) * db);
      };
      // On equal distance the brighter sample wins. Its whole colour is taken, not just its
      // lightness.
      const size_t src = dist(hi) > dist(lo) ? lo : hi;
      l[p] = l0[src];
      a[p] = a0[src];
      b[p] = b0[src];
    }
}

namespace {

// Compares the gradient after a slight blur with that after a strong one: a crisp edge loses much
// of its gradient in the strong blur, a soft one little.
std::vector<float> SharpnessMap(const TBL5Grid& g, const std::vector<float>& src, float floor) {
  std::vector<float> fine, coarse;
  g.BlurPlane(src, 1.0, fine);
  g.BlurPlane(src, 4.0, coarse);
  auto magnitude = [&](const std::vector<float>& p) {
    std::vector<float> gx, gy, m(p.size()), out;
    BLSobel(p, g.W, g.H, gx, gy, g.Threads);
    // BLSobel returns 8 for a ramp of 1 per pixel, so dividing by 8 gives the slope per pixel.
    for (size_t i = 0; i < p.size(); ++i) m[i] = std::sqrt(gx[i] * gx[i] + gy[i] * gy[i]) / 8.0f;
    g.BlurPlane(m, 1.5, out);
    return out;
  };
  const std::vector<float> mf = magnitude(fine), mc = magnitude(coarse);
  std::vector<float> sharp(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    // The 0.3 avoids a division by zero and damps faint gradients in flat areas. With 1.8 fine and
    // 0.7 coarse the ratio is 1.8 and t is 0.5; a floor of 0.2 then gives 0.2 + 0.8 * 0.5 = 0.6.
    const float t = std::clamp((mf[i] / (mc[i] + 0.3f) - 1.3f) / 1.0f, 0.0f, 1.0f);
    sharp[i] = floor + (1.0f - floor) * t;
  }
  DumpPlane("sharp", sharp.data(), int64_t(sharp.size()) - 1);
  return sharp;
}

}  // namespace

TOutlineParams SegmentOutlineParams(float scale, const TBL5SegmentOptions& opt) {
  TOutlineParams p;
  OutlineDefaults(p);
  const double s = scale;
  // Both branches give 10.2 at scale 1, so the tolerance has no jump there. Scale 0.25 gives 5.1,
  // and scale 4 with exponent 1.5 gives 81.6.
  p.Tol = s > 1 ? std::pow(scale, opt.TolExponent) * 10.2 : std::sqrt(s) * 10.2;
  p.DespikeRadius = 0;
  p.AreaTolFactor = 0.2 * s;
  p.ContrastLow = 4;
  p.ContrastHigh = 10;
  // The area limits fall as the scale grows: at scale 2 a chain is straightened in full from 500
  // pixels on and not at all up to 60.
  p.AreaLow = 120.0f / scale;
  p.AreaHigh = 1000.0f / scale;
  p.DevSlope = opt.Lambda;
  p.DevFloor = 4.0 * opt.Reach;
  p.SmoothMaxAngle = opt.MaxTurn;
  p.CornerLen = opt.CornerLen;
  return p;
}

TBL5SegmentOptions AngularOptions(float scale, float lambda, float reach) {
  TBL5SegmentOptions opt;
  opt.Lambda = lambda;
  opt.Reach = reach;
  opt.TolExponent = 1.5f;
  // The limit is 66 up to scale 2 and then falls, to 33 at scale 4.
  opt.MaxTurn = 66.0 * std::min(1.0, 2.0 / scale);
  opt.CornerLen = 3.0f * scale;
  return opt;
}

float AngularLam(float scale) {
  TBL5Params params;
  BL5Defaults(params);
  // The base weight holds up to scale 2 and then grows in proportion, to four times the base at
  // scale 8.
  return params.Lam * std::max(1.0f, scale / 2.0f);
}

std::vector<int> BL5Segment(const TBL5Grid& g, const std::vector<float>& l,
                            const std::vector<float>& a, const std::vector<float>& b, float scale,
                            TSplitMix64& rng, const TBL5SegmentOptions& opt,
                            std::vector<int>& labels, std::vector<float>& centres) {
  std::vector<float> sharp;
  // Without a matching SharpSrc the map stays empty, and TraceOutlines then leaves out the
  // sharpness weighting.
  if (opt.SharpSrc.size() == static_cast<size_t>(g.N))
    sharp = SharpnessMap(g, opt.SharpSrc, opt.SharpFloor);

  std::vector<int> pal;
  PaletteLabels(g, l, a, b, 48, rng, pal, opt.Stats);
  const int pieces = g.ConnectedPieces(pal, labels);
  U_WC4Base::Release(pal);
  const int k = MergePieces(g, l, a, b, labels, pieces, 12, 6000.0, 8.0, 22.0);

  // Means are taken after merging, because MergePieces renumbers the labels to 0..k-1.
  // TraceOutlines compares them across a border to scale its tolerance.
  centres.assign(3 * static_cast<size_t>(k), 0.0f);
  std::vector<int> count(k, 0);
  for (int i = 0; i < g.N; ++i) {
    const int c = labels[i];
    centres[3 * c] += l[i];
    centres[3 * c + 1] += a[i];
    centres[3 * c + 2] += b[i];
    ++count[c];
  }
  for (int c = 0; c < k; ++c)
    if (count[c] > 0)
      for (int e = 0; e < 3; ++e) centres[3 * c + e] /= static_cast<float>(count[c]);

  const TOutlineParams p = SegmentOutlineParams(scale, opt);
  return TraceOutlines(labels, g.W, g.H, p, centres, sharp);
}

std::vector<int> AngularLabels(const TOPImage& img, float scale, float lambda, float reach,
                               int threads, int32_t seed, std::vector<int>& labels) {
  // Cleared before the checks, so a caller that catches the exception holds no stale labels.
  labels.clear();
  if (img.W < 2 || img.H < 2 || img.Px.size() < static_cast<size_t>(img.W) * img.H * 3)
    throw std::invalid_argument("AngularLabels: picture too small");
  // The negated test also refuses a scale that isn't a number.
  if (!(scale > 0.0f)) throw std::invalid_argument("AngularLabels: scale");
  const TBL5Grid g = MakeGrid(img.W, img.H, threads);
  TSplitMix64 rng;
  // Widened before adding 1, so the largest 32-bit seed doesn't overflow.
  SplitMixSeed(rng, static_cast<int64_t>(seed) + 1);

  std::vector<float> l0, a0, b0;
  ImageToLab(img, l0, a0, b0, g.Threads);
  const std::vector<float> lam{AngularLam(scale)};
  std::vector<float> l, a, b;
  SmoothLab(g, l0, a0, b0, lam, l, a, b);
  U_WC4Base::Release(l0, a0, b0);
  SnapToExtremes(g, l, a, b, 2, 8.0f);

  std::vector<float> centres;
  return BL5Segment(g, l, a, b, scale, rng, AngularOptions(scale, lambda, reach), labels, centres);
}

void InstallAngularLabels() { SetAngularLabeller(&AngularLabels); }

}  // namespace bl
