/*
 * Builds the fields that decide where pigment catches on the paper. Grain cuts a flattened,
 * mirrored tiling out of the texture; HatchAngle turns Sobel gradients into a smooth stroke
 * direction, and Streaks smears noise along it. Equalise then spreads a finished mix evenly over
 * 0..1, in place. Texture and raw noise are looked up by position plus (ox, oy), so the pattern of
 * a part lines up with that of its whole.
 */
#include "engines/labstyle/SanguineGrain.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Stats.h"
#include "engines/labstyle/SanguineResample.h"
#include "platform/Rounding.h"

namespace U_Sanguine {

using U_WC4Base::GaussIsoS;
using U_WC4Base::ParFor;
using U_WC4Base::QuantileS;

namespace {

// Mirrored tiling of period 2n.
inline int MirrorTile(int i, int n) {
  // For n = 4 the indices 3, 4, 5 give 3, 3, 2, and 8 starts again at 0. C++ remainders keep the
  // sign, so -1 is first lifted to 7 and then mirrored to 0.
  int b = i % (2 * n);
  if (b < 0) b += 2 * n;
  return b < n ? b : 2 * n - b - 1;
}

// One reflection per side, enough for steps just past the border. On a plane smaller than the
// reach the clamp catches the rest: n = 5, i = -12 goes to 11, then -2, then 0.
inline int MirrorOnce(int i, int n) {
  if (i < 0) i = -i - 1;
  if (i >= n) i = 2 * n - i - 1;
  return std::clamp(i, 0, n - 1);
}

}  // namespace

TSingleArray Grain(const TSingleArray& texture, int tw, int th, double scale, int w, int h, int ox,
                   int oy) {
  const int tw2 = std::max(8, plat::RoundI(tw * scale));
  const int th2 = std::max(8, plat::RoundI(th * scale));
  TSingleArray t = ResizeLin(texture, tw, th, tw2, th2);
  {
    // Subtracting the blur removes broad shading, which would otherwise show as a repeating
    // pattern of tiles.
    const TSingleArray low = GaussIsoS(t, tw2, th2, 12);
    for (size_t i = 0; i < t.size(); ++i) t[i] -= low[i];
  }
  const double lo = QuantileS(t, 0.01);
  double hi = QuantileS(t, 0.99);
  // A flat texture would divide by zero; with a span of 1 it comes out near 0 everywhere.
  if (hi <= lo) hi = lo + 1;
  const double inv = 1.0 / (hi - lo);
  std::vector<int> cols(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) cols[size_t(x)] = MirrorTile(x + ox, tw2);
  TSingleArray res(size_t(w) * size_t(h));
  ParFor(h, [&](int y) {
    const float* row = t.data() + size_t(MirrorTile(y + oy, th2)) * size_t(tw2);
    float* out = res.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x)
      out[x] = float(std::clamp((row[cols[size_t(x)]] - lo) * inv, 0.0, 1.0));
  });
  return res;
}

void Sobel(const TSingleArray& a, int w, int h, TSingleArray& gx, TSingleArray& gy) {
  gx.assign(size_t(w) * size_t(h), 0.0f);
  gy.assign(size_t(w) * size_t(h), 0.0f);
  ParFor(h, [&](int y) {
    const float* rm = a.data() + size_t(std::max(y - 1, 0)) * size_t(w);
    const float* r = a.data() + size_t(y) * size_t(w);
    const float* rp = a.data() + size_t(std::min(y + 1, h - 1)) * size_t(w);
    // Here ox and oy are output rows, not offsets. A ramp rising by 1 per pixel gives 8 away from
    // the borders, as the weights are not normalised.
    float* ox = gx.data() + size_t(y) * size_t(w);
    float* oy = gy.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      const int xm = std::max(x - 1, 0), xp = std::min(x + 1, w - 1);
      ox[x] = (rm[xp] + 2 * r[xp] + rp[xp]) - (rm[xm] + 2 * r[xm] + rp[xm]);
      oy[x] = (rp[xm] + 2 * rp[x] + rp[xp]) - (rm[xm] + 2 * rm[x] + rm[xp]);
    }
  });
}

TSingleArray HatchAngle(const TSingleArray& l, int w, int h, double sigma) {
  const size_t n = size_t(w) * size_t(h);
  TSingleArray jxx(n), jyy(n), jxy(n);
  {
    TSingleArray gx, gy;
    Sobel(l, w, h, gx, gy);
    for (size_t i = 0; i < n; ++i) {
      // Products are blurred rather than the gradients themselves: the two sides of a thin line
      // have opposite gradients, which would cancel, while their products add up.
      jxx[i] = gx[i] * gx[i];
      jyy[i] = gy[i] * gy[i];
      jxy[i] = gx[i] * gy[i];
    }
  }
  jxx = GaussIsoS(jxx, w, h, sigma);
  jyy = GaussIsoS(jyy, w, h, sigma);
  jxy = GaussIsoS(jxy, w, h, sigma);
  TSingleArray tr(n);
  for (size_t i = 0; i < n; ++i) tr[i] = jxx[i] + jyy[i];
  const double t60 = QuantileS(tr, 0.6);
  // -120 degrees, twice the default of -60. Directions are handled as doubled angles, so that a
  // line and the same line turned by 180 degrees average as one.
  const double b2 = -2.0943951606750488;
  const double cb = std::cos(b2), sb = std::sin(b2);
  TSingleArray vx(n), vy(n);
  ParFor(h, [&](int y) {
    for (size_t i = size_t(y) * size_t(w), e = i + size_t(w); i < e; ++i) {
      const double dxy = double(jxx[i]) - jyy[i];
      // 1 where the gradients around a pixel share one direction, 0 where they have none in
      // common. The small addend avoids 0 / 0 in flat areas.
      float d = float(std::sqrt(dxy * dxy + 4.0 * double(jxy[i]) * jxy[i]) / (tr[i] + 1e-9));
      if (t60 > 0) {
        // Pixels whose gradient energy is below the 60% quantile trust their own direction less
        // and lean to the default.
        const double r = tr[i] / t60;
        d = float(d * (r <= 0 ? 0.0 : r >= 1 ? 1.0 : r * r * (3 - 2 * r)));
      }
      const double dd = 0.85 * d;
      // Negating a doubled vector turns the direction by 90 degrees, from across the edge to along
      // it. A vertical edge has only jxx, giving (-1, 0): a doubled angle of 180, hence a stroke
      // at 90.
      const double ee = -dxy, ff = -2.0 * jxy[i];
      const double nn = std::sqrt(ee * ee + ff * ff) + 1e-9;
      vx[i] = float((1 - dd) * cb + dd * ee / nn);
      vy[i] = float((1 - dd) * sb + dd * ff / nn);
    }
  });
  U_WC4Base::Release(jxx);
  U_WC4Base::Release(jyy);
  U_WC4Base::Release(jxy);
  vx = GaussIsoS(vx, w, h, sigma);
  vy = GaussIsoS(vy, w, h, sigma);
  TSingleArray res(n);
  ParFor(h, [&](int y) {
    // Halving undoes the doubling; results lie within -90..90 degrees.
    for (size_t i = size_t(y) * size_t(w), e = i + size_t(w); i < e; ++i)
      res[i] = float(0.5 * std::atan2(double(vy[i]), double(vx[i])));
  });
  return res;
}

TSingleArray Streaks(const TSingleArray& theta, int w, int h, int ox, int oy, int32_t seed) {
  const size_t n = size_t(w) * size_t(h);
  TSingleArray nz(n);
  const uint64_t base = uint64_t(int64_t(seed)) * 0x9E3779B97F4A7C15ull;
  ParFor(h, [&](int y) {
    const uint64_t yy = uint64_t(uint32_t(y + oy));
    float* out = nz.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      // The noise is a hash of seed and position with no running state, so rows can be computed in
      // parallel in any order and a position in the whole picture keeps its value. Negative
      // positions wrap to unsigned.
      uint64_t z = base ^ (uint64_t(uint32_t(x + ox)) << 32) ^ yy;
      z ^= z >> 30;
      z *= 0xBF58476D1CE4E5B9ull;
      z ^= z >> 27;
      z *= 0x94D049BB133111EBull;
      z ^= z >> 31;
      // The top 24 bits divided by 2^24: below 1 and exact in a float.
      out[x] = float(double(z >> 40) / 16777216.0);
    }
  });
  nz = GaussIsoS(nz, w, h, 1.2);
  TSingleArray acc(n);
  ParFor(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      const float c = std::cos(theta[i]), s = std::sin(theta[i]);
      double sum = 0;
      // Averages 31 bilinear samples, one pixel apart and centred on the pixel, along its own
      // angle.
      for (int b = -15; b <= 15; ++b) {
        const float px = float(x) + float(b) * c, py = float(y) + float(b) * s;
        // floor, not a cast, because positions left of or above the plane are negative: -0.5 must
        // give cell -1 with fraction 0.5.
        const float fx0 = std::floor(px), fy0 = std::floor(py);
        const int x0 = int(fx0), y0 = int(fy0);
        const float fx = px - fx0, fy = py - fy0;
        const int xa = MirrorOnce(x0, w), xb = MirrorOnce(x0 + 1, w);
        const float* ra = nz.data() + size_t(MirrorOnce(y0, h)) * size_t(w);
        const float* rb = nz.data() + size_t(MirrorOnce(y0 + 1, h)) * size_t(w);
        sum +=
            (ra[xa] * (1 - fx) + ra[xb] * fx) * (1 - fy) + (rb[xa] * (1 - fx) + rb[xb] * fx) * fy;
      }
      acc[i] = float(sum / 31);
    }
  });
  // Averaging pulls the values towards the middle, so the range between the 1% and 99% quantiles
  // is stretched back to 0..1.
  const double lo = QuantileS(acc, 0.01);
  double hi = QuantileS(acc, 0.99);
  if (lo >= hi) hi = lo + 0.000001;
  const double inv = 1.0 / (hi - lo);
  ParFor(h, [&](int y) {
    for (size_t i = size_t(y) * size_t(w), e = i + size_t(w); i < e; ++i)
      acc[i] = float(std::clamp((acc[i] - lo) * inv, 0.0, 1.0));
  });
  return acc;
}

void Equalise(TSingleArray& a) {
  if (a.empty()) return;
  const auto [mn, mx] = std::minmax_element(a.begin(), a.end());
  const float lo = *mn, hi = *mx;
  // A constant plane would make the scale below infinite.
  if (hi <= lo) return;
  const float sc = float(4095.0 / double(hi - lo));
  // One entry more than the 4096 bins: after the running sum, cdf[b] is the share of values below
  // bin b and cdf[b + 1] includes it. The maximum scales to about 4095, and the min keeps it in
  // the last bin.
  std::vector<double> cdf(4097, 0.0);
  for (const float v : a) {
    const int bin = std::min(int((double(v) - lo) * sc), 4095);
    cdf[size_t(bin) + 1] += 1;
  }
  for (size_t j = 1; j < cdf.size(); ++j) cdf[j] += cdf[j - 1];
  const double count = double(a.size());
  for (double& c : cdf) c /= count;
  const int n = int(a.size());
  constexpr int kBlock = 4096;
  // The table is complete by now and each value depends on itself alone, so blocks can be
  // rewritten in place in parallel.
  ParFor((n + kBlock - 1) / kBlock, [&](int k) {
    const int e = std::min(n, (k + 1) * kBlock);
    for (int i = k * kBlock; i < e; ++i) {
      const double t = (double(a[size_t(i)]) - lo) * sc;
      const int b = std::min(int(t), 4095);
      // Interpolates within the bin instead of giving it one level: if it spans shares 0.30 to
      // 0.32, a value in its middle becomes 0.31.
      a[size_t(i)] = float(cdf[size_t(b)] + (cdf[size_t(b) + 1] - cdf[size_t(b)]) * (t - b));
    }
  });
}

}  // namespace U_Sanguine
