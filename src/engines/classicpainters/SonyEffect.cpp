/*
 * Gives a picture a painted look: it flattens the colours, finds the local stroke direction, drags
 * colour along it in dabs, sharpens, draws dark lines if wanted and grades the result in Lab.
 * SonyEffect runs these stages in order on one interleaved float image, stored blue, green, red.
 * Flow supplies the unit vectors that Dabs and Along follow, while Lines derives fresh ones from
 * the painted image. TSonyRows spreads the rows of a stage over the team and reports progress
 * inside the band set beforehand. Lengths are multiplied by a common scale s, so strokes keep
 * their proportion to the picture.
 */
#include "engines/classicpainters/SonyEffect.h"

#include <algorithm>
#include <cmath>

namespace sony {

namespace {

// In the default rounding mode halves go to the even number, so 2.5 gives 2.
int Nearest(double v) { return int(std::nearbyint(v)); }

// The final mixing step of MurmurHash3. It relies on unsigned multiplication wrapping at 32 bits,
// and it maps 0 to 0.
uint32_t Fmix32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

// The division is done in double, but the cast to float can round the largest hashes up to exactly
// 1.
float Hash01(uint32_t h) { return float(double(Fmix32(h)) / 4294967296.0); }

constexpr uint32_t kPX = 374761393u, kPY = 668265263u, kPS = 2246822519u;

// Bilinear sample of channel ch (of c) at (u, v), clamped to the picture.
inline float Sample(const float* s, int w, int h, int c, int ch, float u, float v) {
  // Clamping first makes the coordinates non-negative, so the integer casts below round down as
  // the interpolation needs.
  u = std::clamp(u, 0.0f, float(w - 1));
  v = std::clamp(v, 0.0f, float(h - 1));
  const int x0 = int(u), y0 = int(v);
  // On the last column or row both neighbours are the same pixel, which avoids reading past the
  // picture.
  const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const float fx = u - float(x0), fy = v - float(y0);
  const float* r0 = s + size_t(y0) * w * c;
  const float* r1 = s + size_t(y1) * w * c;
  const float a = r0[x0 * c + ch] + (r0[x1 * c + ch] - r0[x0 * c + ch]) * fx;
  const float b = r1[x0 * c + ch] + (r1[x1 * c + ch] - r1[x0 * c + ch]) * fx;
  return a + (b - a) * fy;
}

// The mirrored index of every i in -pad..n+pad-1, stored from 0.
std::vector<int> MirrorTable(int n, int pad, int mul) {
  // With n = 4, pad = 2 and mul = 1 the table is 2 1 0 1 2 3 2 1. Multiplying by the stride here
  // saves the inner loops a multiplication per tap.
  std::vector<int> t(size_t(n) + 2 * size_t(pad));
  for (int j = 0; j < int(t.size()); ++j) t[j] = MirrorIndex(n, j - pad) * mul;
  return t;
}

}  // namespace

// Calls body once for each row from 0 to n - 1, possibly from several threads and out of order, so
// a body may write only what belongs to its own row. Progress is reported between chunks, from the
// calling thread.
void TSonyRows::Run(int n, const std::function<void(int row)>& body) {
  // A chunk covers about 400000 pixels but at least 8 rows: a width of 1000 gives 400 rows between
  // reports.
  const int chunk = std::max(8, 400000 / std::max(1, FW));
  for (int r = 0; r < n; r += chunk) {
    const int e = std::min(n, r + chunk);
    const int count = e - r;
    if (FTeam != nullptr && FTeam->Size() >= 2 && count >= 2) {
      // Several parts per thread even out the load when some rows cost more than others.
      const int parts = std::min(count, 3 * FTeam->Size());
      FTeam->Run(parts, [&](int i) {
        // A part ends exactly where the next begins, so no row is missed or done twice; the 64-bit
        // product cannot overflow.
        const int a = r + int(int64_t(i) * count / parts);
        const int b = r + int(int64_t(i + 1) * count / parts);
        for (int y = a; y < b; ++y) body(y);
      });
    } else {
      for (int y = r; y < e; ++y) body(y);
    }
    if (FProgress) {
      const int p = PLo + int(int64_t(PHi - PLo) * e / n);
      // A stage may call Run several times within one band, and each call starts again from PLo.
      // Keeping the maximum stops the reported value from going backwards.
      PDone = std::max(PDone, p);
      FProgress(PDone);
    }
  }
}

// Exponential slider: 0 gives 0.5, 50 gives 1 and 100 gives 2, with values outside that range
// clamped.
float SliderFactor(int v) { return float(std::pow(2.0, (std::clamp(v, 0, 100) - 50) / 50.0)); }

// Resets the whole structure, so settings made earlier are lost.
void SonyParamsDefault(TSonyParams& params, bool illustration) {
  params = TSonyParams{};
  if (illustration) params.Sat = 1.15f;
}

// Maps five sliders of 0 to 100 onto the parameters, starting from the defaults. p3 and p4 drive
// line width and ink for an illustration, but dab length and sharpening otherwise.
void SonyParamsApply(TSonyParams& params, bool illustration, int p1, int p2, int p3, int p4,
                     int p5) {
  SonyParamsDefault(params, illustration);
  const int c2 = std::clamp(p2, 0, 100), c4 = std::clamp(p4, 0, 100);
  params.Scale = SliderFactor(p1);
  // Runs from 0.375 at 0 through 0.75 at 50 to 1.125 at 100.
  params.PreBlur = float(0.75 * (c2 / 100.0 + 0.5));
  params.RangeSigma = float(0.2 * c2 / 50.0);
  if (c2 == 0) params.Passes = 0;
  if (illustration) {
    params.LineSigma = 1.1f * SliderFactor(p3);
    params.Ink = float(std::min(1.0, c4 / 20.0));
    // Both branches meet at 0.006 for c4 = 50. Above it the value falls linearly to 0; below it
    // doubles every 25 steps, reaching 0.024 at 0.
    params.Eps = c4 >= 50 ? float(0.006 * (100 - c4) / 50.0)
                          : float(0.006 * std::pow(2.0, (50 - c4) / 25.0));
    params.Phi = 160.0f * SliderFactor(c4);
  } else {
    params.DabLen = 10.8f * SliderFactor(p3);
    // Below 50 the fine sharpening fades out and the broad amount turns negative, down to -0.6,
    // which softens the picture. From 50 up the fine amount keeps its default.
    if (c4 < 50) {
      params.FineAmount = float(1.58 * c4 / 50.0);
      params.BroadAmount = float((50 - c4) * -0.6 / 50.0);
    } else {
      params.BroadAmount = float((c4 - 50) * 1.5 / 50.0);
    }
  }
  // Scales the default saturation, so 50 leaves 1.15 for an illustration and 0 removes all colour.
  params.Sat = float(params.Sat * std::clamp(p5, 0, 100) / 50.0);
}

// Reflects without repeating the edge pixel: for n = 4, index -1 gives 1 and 4 gives 2. The loop
// is needed when the overshoot exceeds the picture, and with n = 1 it would never end, hence the
// early return.
int MirrorIndex(int n, int i) {
  if (n <= 1) return 0;
  while (i < 0 || i >= n) {
    if (i < 0) i = -i;
    if (i >= n) i = 2 * n - 2 - i;
  }
  return i;
}

// Builds 2 * r + 1 weights that add up to 1. The negated comparison also sends a NaN sigma to the
// single-tap kernel, which changes nothing.
void BuildKernel(float sigma, std::vector<float>& taps, int& r) {
  if (!(sigma >= 0.0625f)) {
    r = 0;
    taps.assign(1, 1.0f);
    return;
  }
  // Setting the lowest bit makes the size odd, so there is a centre tap: sigma 1 gives 9 taps and
  // r = 4.
  const int size = Nearest(8.0 * sigma + 1.0) | 1;
  r = size / 2;
  taps.resize(size_t(2 * r + 1));
  float sum = 0;
  for (int i = -r; i <= r; ++i) {
    taps[size_t(i + r)] = std::exp(-float(i * i) / (2.0f * sigma * sigma));
    sum += taps[size_t(i + r)];
  }
  for (float& t : taps) t /= sum;
}

// Blurs a in place, c channels interleaved. A wide blur works on a shrunken copy so that its cost
// does not grow with sigma; a narrow one runs a horizontal and then a vertical pass.
void Gauss(TImageF& a, int w, int h, int c, float sigma, TSonyRows& rows) {
  if (!(sigma > 0)) return;
  if (sigma > 6) {
    // Sigma 12 gives f = 4 and a remaining sigma of 3. The quotient stays below 4.5, so the call
    // below does not shrink again.
    const int f = std::max(2, int(sigma / 3));
    const int wl = (w + f - 1) / f, hl = (h + f - 1) / f;
    TImageF low(size_t(wl) * hl * c);
    rows.Run(hl, [&](int yl) {
      const int y0 = yl * f, y1 = std::min(h, y0 + f);
      for (int xl = 0; xl < wl; ++xl) {
        const int x0 = xl * f, x1 = std::min(w, x0 + f);
        // Blocks at the right and bottom edges may be cut short, so the mean is taken over the
        // pixels really present.
        const float inv = 1.0f / float((y1 - y0) * (x1 - x0));
        for (int ch = 0; ch < c; ++ch) {
          float s = 0;
          for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) s += a[(size_t(y) * w + x) * c + ch];
          low[(size_t(yl) * wl + xl) * c + ch] = s * inv;
        }
      }
    });
    Gauss(low, wl, hl, c, sigma / float(f), rows);
    rows.Run(h, [&](int y) {
      // The half-pixel shifts line up block centres with pixel centres; without them the enlarged
      // picture would slide sideways. For f = 4, row 6 reads from position 1.125.
      const float v = std::clamp((float(y) + 0.5f) / float(f) - 0.5f, 0.0f, float(hl - 1));
      const int v0 = int(v), v1 = std::min(v0 + 1, hl - 1);
      const float fy = v - float(v0);
      for (int x = 0; x < w; ++x) {
        const float u = std::clamp((float(x) + 0.5f) / float(f) - 0.5f, 0.0f, float(wl - 1));
        const int u0 = int(u), u1 = std::min(u0 + 1, wl - 1);
        const float fx = u - float(u0);
        for (int ch = 0; ch < c; ++ch) {
          const float p00 = low[(size_t(v0) * wl + u0) * c + ch];
          const float p01 = low[(size_t(v0) * wl + u1) * c + ch];
          const float p10 = low[(size_t(v1) * wl + u0) * c + ch];
          const float p11 = low[(size_t(v1) * wl + u1) * c + ch];
          const float top = p00 + (p01 - p00) * fx, bot = p10 + (p11 - p10) * fx;
          a[(size_t(y) * w + x) * c + ch] = top + (bot - top) * fy;
        }
      }
    });
    return;
  }
  std::vector<float> taps;
  int r = 0;
  BuildKernel(sigma, taps, r);
  if (r == 0) return;
  const std::vector<int> idxX = MirrorTable(w, r, c);
  const std::vector<int> idxY = MirrorTable(h, r, w * c);
  TImageF tmp(a.size());
  const int k = 2 * r + 1;
  rows.Run(h, [&](int y) {
    const float* src = a.data() + size_t(y) * w * c;
    float* dst = tmp.data() + size_t(y) * w * c;
    for (int x = 0; x < w; ++x)
      for (int ch = 0; ch < c; ++ch) {
        float s = 0;
        for (int t = 0; t < k; ++t) s += taps[size_t(t)] * src[idxX[size_t(x + t)] + ch];
        dst[x * c + ch] = s;
      }
  });
  // Adds whole rows tap by tap instead of walking down columns, which keeps memory access
  // sequential.
  rows.Run(h, [&](int y) {
    float* dst = a.data() + size_t(y) * w * c;
    const int n = w * c;
    for (int i = 0; i < n; ++i) dst[i] = 0;
    for (int t = 0; t < k; ++t) {
      const float tap = taps[size_t(t)];
      const float* src = tmp.data() + idxY[size_t(y + t)];
      for (int i = 0; i < n; ++i) dst[i] += tap * src[i];
    }
  });
}

// Edge-preserving blur of a three-channel image: a neighbour counts less the farther away it is
// and the more its colour differs. A sigmaR of 0 leaves the image alone.
void Bilateral(TImageF& a, int w, int h, float sigmaR, float sigmaS, TSonyRows& rows) {
  if (!(sigmaR > 0)) return;
  const int reach = std::max(1, Nearest(1.5 * sigmaS));
  // Widens the sampling grid with the radius so that half never exceeds 6: a reach of 20 gives
  // step 4 and half 5, at most 11 by 11 samples.
  const int step = std::max(1, (reach + 5) / 6);
  const int half = reach / step;
  struct TOff {
    int dx, dy;
    float wgt;
  };
  std::vector<TOff> offs;
  for (int i = -half; i <= half; ++i)
    for (int j = -half; j <= half; ++j) {
      const int dy = i * step, dx = j * step;
      if (std::sqrt(double(dx * dx + dy * dy)) <= reach)
        offs.push_back({dx, dy, std::exp(-float(dx * dx + dy * dy) / (2.0f * sigmaS * sigmaS))});
    }
  // With channels from 0 to 1 the summed difference is at most 3, which is index 12288. The
  // interpolation also reads the entry after it, hence 12290 entries.
  std::vector<float> table(12290);
  for (int i = 0; i < 12290; ++i) {
    const double d = i / 4096.0;
    table[size_t(i)] = float(std::exp(-d * d / (2.0 * double(sigmaR) * sigmaR)));
  }
  // Neighbours are read from this copy, because other threads are overwriting a meanwhile.
  const TImageF s = a;
  const std::vector<int> idxX = MirrorTable(w, reach, 3);
  const std::vector<int> idxY = MirrorTable(h, reach, w * 3);
  rows.Run(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const float* p = s.data() + (size_t(y) * w + x) * 3;
      float s0 = 0, s1 = 0, s2 = 0, sw = 0;
      for (const TOff& o : offs) {
        const float* q = s.data() + idxY[size_t(y + o.dy + reach)] + idxX[size_t(x + o.dx + reach)];
        const float d =
            (std::fabs(q[0] - p[0]) + std::fabs(q[1] - p[1]) + std::fabs(q[2] - p[2])) * 4096.0f;
        const int k = std::min(int(d), 12288);
        const float wgt =
            o.wgt * (table[size_t(k)] + (d - float(k)) * (table[size_t(k + 1)] - table[size_t(k)]));
        s0 += wgt * q[0];
        s1 += wgt * q[1];
        s2 += wgt * q[2];
        sw += wgt;
      }
      float* out = a.data() + (size_t(y) * w + x) * 3;
      // The offset (0, 0) is always in the list with weight 1, so sw cannot be zero.
      out[0] = s0 / sw;
      out[1] = s1 / sw;
      out[2] = s2 / sw;
    }
  });
}

// Finds the direction in which the picture changes least, that is along edges. Sobel gradients of
// the three channels are summed into a structure tensor, which is smoothed and solved per pixel.
// The sign of the result is arbitrary, so its users step both ways.
void Flow(const TImageF& a, int w, int h, float sigma, TImageF& tx, TImageF& ty, TSonyRows& rows) {
  const size_t n = size_t(w) * h;
  TImageF e(n), f(n), g(n);
  rows.Run(h, [&](int y) {
    const float* rm = a.data() + size_t(MirrorIndex(h, y - 1)) * w * 3;
    const float* r0 = a.data() + size_t(y) * w * 3;
    const float* rp = a.data() + size_t(MirrorIndex(h, y + 1)) * w * 3;
    for (int x = 0; x < w; ++x) {
      const int xm = MirrorIndex(w, x - 1) * 3, x0 = x * 3, xp = MirrorIndex(w, x + 1) * 3;
      float se = 0, sf = 0, sg = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const float gx = (rm[xp + ch] - rm[xm + ch]) + 2 * (r0[xp + ch] - r0[xm + ch]) +
                         (rp[xp + ch] - rp[xm + ch]);
        const float gy = (rp[xm + ch] - rm[xm + ch]) + 2 * (rp[x0 + ch] - rm[x0 + ch]) +
                         (rp[xp + ch] - rm[xp + ch]);
        se += gx * gx;
        sf += gx * gy;
        sg += gy * gy;
      }
      const size_t i = size_t(y) * w + x;
      e[i] = se;
      f[i] = sf;
      g[i] = sg;
    }
  });
  // Products of gradients are blurred, not the gradients themselves: opposite gradients on the two
  // sides of a thin line have equal products and reinforce each other instead of cancelling.
  Gauss(e, w, h, 1, sigma, rows);
  Gauss(f, w, h, 1, sigma, rows);
  Gauss(g, w, h, 1, sigma, rows);
  tx.resize(n);
  ty.resize(n);
  rows.Run(h, [&](int y) {
    for (size_t i = size_t(y) * w, end = i + size_t(w); i < end; ++i) {
      const float E = e[i], F = f[i], G = g[i];
      // The larger eigenvalue; (lambda - E, -F) is perpendicular to its eigenvector and so runs
      // along the edge.
      const float lambda = 0.5f * (E + G + std::sqrt((E - G) * (E - G) + 4 * F * F));
      const float vx = lambda - E, vy = -F;
      const float len = std::sqrt(vx * vx + vy * vy);
      // The vector vanishes in flat areas and also for a purely horizontal gradient, where the
      // edge is vertical. The fallback (0, 1) is the right answer there.
      if (len > 1e-12f) {
        tx[i] = vx / len;
        ty[i] = vy / len;
      } else {
        tx[i] = 0;
        ty[i] = 1;
      }
    }
  });
}

// Blurs each pixel along the straight line given by its own flow vector. c may be at most 3, the
// size of acc.
void Along(TImageF& a, int w, int h, int c, const TImageF& tx, const TImageF& ty, float sigma,
           TSonyRows& rows) {
  if (!(sigma > 0)) return;
  const int step = std::max(1, int(sigma / 3));
  // Reaches about 2.5 sigma in coarse steps: sigma 10 gives step 3 and 9 samples to either side.
  const int n = int(std::ceil(2.5f * sigma / float(step)));
  std::vector<float> wgt(size_t(n) + 1);
  float total = 1;
  for (int i = 1; i <= n; ++i) {
    const float d = float(i * step);
    wgt[size_t(i)] = std::exp(-d * d / (2.0f * sigma * sigma));
    total += 2 * wgt[size_t(i)];
  }
  const TImageF s = a;
  rows.Run(h, [&](int y) {
    float acc[3];
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      const float dx = tx[i] * float(step), dy = ty[i] * float(step);
      for (int ch = 0; ch < c; ++ch) acc[ch] = s[i * c + ch];
      for (int k = 1; k <= n; ++k) {
        const float wk = wgt[size_t(k)];
        const float fx = float(x) + float(k) * dx, fy = float(y) + float(k) * dy;
        const float bx = float(x) - float(k) * dx, by = float(y) - float(k) * dy;
        for (int ch = 0; ch < c; ++ch)
          acc[ch] +=
              wk * (Sample(s.data(), w, h, c, ch, fx, fy) + Sample(s.data(), w, h, c, ch, bx, by));
      }
      for (int ch = 0; ch < c; ++ch) a[i * c + ch] = acc[ch] / total;
    }
  });
}

// Gives every pixel a random height for Dabs to compete with. The lattice is hashed from
// full-picture coordinates, so with the same s and seed neighbouring tiles draw the same cells.
void Seeds(TImageF& p, int w, int h, int offX, int offY, const TSonyParams& params, float s,
           TSonyRows& rows) {
  std::vector<float> taps;
  int r = 0;
  BuildKernel(params.SeedBlur, taps, r);
  float sq = 0;
  for (float t : taps) sq += t * t;
  // Standard deviation of uniform noise after the two blur passes, each of which scales it by the
  // root of sq. Dividing by it brings the seeds to about unit spread.
  const float dev = sq * float(std::sqrt(1.0 / 12.0));
  // The margin of r + 2 cells keeps the blur's mirrored border away from the cells that pixels
  // will sample.
  const int l0x = int(std::floor(offX / s)) - (r + 2);
  const int l0y = int(std::floor(offY / s)) - (r + 2);
  const int lw = int(std::ceil((offX + w) / s)) + (r + 2) - l0x + 1;
  const int lh = int(std::ceil((offY + h) / s)) + (r + 2) - l0y + 1;
  TImageF lat(size_t(lw) * lh);
  const uint32_t seedTerm = uint32_t(params.Seed) * kPS;
  // Lattice indices can be negative; the casts to unsigned wrap in a defined way, so they hash
  // consistently.
  for (int i = 0; i < lh; ++i)
    for (int j = 0; j < lw; ++j)
      lat[size_t(i) * lw + j] =
          Hash01(uint32_t(j + l0x) * kPX + uint32_t(i + l0y) * kPY + seedTerm);
  Gauss(lat, lw, lh, 1, params.SeedBlur, rows);
  p.resize(size_t(w) * h);
  const uint32_t n1 = uint32_t(params.Seed + 1) * kPS, n2 = uint32_t(params.Seed + 7920) * kPS;
  rows.Run(h, [&](int y) {
    const float v = float((y + offY) / s - l0y);
    for (int x = 0; x < w; ++x) {
      const float u = float((x + offX) / s - l0x);
      float val = (Sample(lat.data(), lw, lh, 1, 0, u, v) - 0.5f) / dev;
      if (params.Noise > 0) {
        const uint32_t base = uint32_t(x + offX) * kPX + uint32_t(y + offY) * kPY;
        // Box-Muller turns two uniform numbers into a normal one; the lower bound keeps the
        // logarithm finite.
        const double u1 = std::max(double(Hash01(base + n1)), 1e-9);
        const double u2 = Hash01(base + n2);
        val += params.Noise * float(std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2));
      }
      p[size_t(y) * w + x] = val;
    }
  });
}

// Each pixel searches both ways along its flow line and takes the colour of the point with the
// highest score. Neighbours that find the same winner share its colour, which forms the dab.
void Dabs(TImageF& a, int w, int h, int offX, int offY, const TImageF& tx, const TImageF& ty,
          const TSonyParams& params, float s, TSonyRows& rows) {
  TImageF p;
  Seeds(p, w, h, offX, offY, params, s, rows);
  const float len = params.DabLen * s;
  const int step = std::max(1, int(s));
  // The search goes out to twice len. The penalty is pen at len and four times pen at the end, so
  // a distant seed must be much higher to win.
  const int n = int(std::ceil(2.0f * len / float(step)));
  const float pen = params.DabPen;
  const double inv = params.ColourTol > 0 ? 1.0 / (double(params.ColourTol) * params.ColourTol) : 0;
  const TImageF src = a;
  rows.Run(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      // The pixel competes with its own seed, and a already holds its colour, so nothing is
      // written when no other point wins.
      float best = p[i];
      const float* own = src.data() + i * 3;
      for (int d = 1; d >= -1; d -= 2)
        for (int j = 1; j <= n; ++j) {
          const float dist = float(d * j * step);
          const float qx = float(x) + dist * tx[i], qy = float(y) + dist * ty[i];
          const float t = float(j * step) / len;
          float score = Sample(p.data(), w, h, 1, 0, qx, qy) - pen * t * t;
          // The colour penalty can only lower a score, so a point that already loses can be
          // dropped before its colour is sampled.
          if (score <= best) continue;
          float c[3];
          for (int ch = 0; ch < 3; ++ch) c[ch] = Sample(src.data(), w, h, 3, ch, qx, qy);
          if (inv > 0) {
            double d2 = 0;
            for (int ch = 0; ch < 3; ++ch)
              d2 += (double(c[ch]) - own[ch]) * (double(c[ch]) - own[ch]);
            score = float(score - inv * d2);
            if (score <= best) continue;
          }
          std::copy(c, c + 3, a.data() + i * 3);
          best = score;
        }
    }
  });
}

// Fills ink with 1 where there is no line and values towards 0 on dark lines. It takes a
// difference of two Gaussians across the flow and then smooths it along the flow, which joins
// broken pieces into continuous strokes.
void Lines(const TImageF& a, int w, int h, const TSonyParams& params, float s, TImageF& ink,
           TSonyRows& rows) {
  TImageF tx, ty;
  Flow(a, w, h, params.LineFlowSigma * s, tx, ty, rows);
  const size_t np = size_t(w) * h;
  TImageF lum(np), d(np);
  rows.Run(h, [&](int y) {
    // Blue comes first in the pixel, so it gets the small weight.
    for (size_t i = size_t(y) * w, e = i + size_t(w); i < e; ++i)
      lum[i] = 0.114f * a[i * 3] + 0.587f * a[i * 3 + 1] + 0.299f * a[i * 3 + 2];
  });
  const float s1 = params.LineSigma * s, s2 = 1.6f * s1;
  const int n = int(2.5f * s2);
  std::vector<float> g1(size_t(n) + 1), g2(size_t(n) + 1);
  for (int f = 1; f <= n; ++f) {
    g1[size_t(f)] = std::exp(-float(f * f) / (2 * s1 * s1));
    g2[size_t(f)] = std::exp(-float(f * f) / (2 * s2 * s2));
  }
  rows.Run(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      // The flow vector turned by a quarter, so the samples below cross the edge.
      const float nx = -ty[i], ny = tx[i];
      float sum1 = lum[i], sum2 = lum[i], w1 = 1, w2 = 1;
      for (int f = 1; f <= n; ++f) {
        const float t =
            Sample(lum.data(), w, h, 1, 0, float(x) + float(f) * nx, float(y) + float(f) * ny) +
            Sample(lum.data(), w, h, 1, 0, float(x) - float(f) * nx, float(y) - float(f) * ny);
        sum1 += g1[size_t(f)] * t;
        w1 += 2 * g1[size_t(f)];
        sum2 += g2[size_t(f)] * t;
        w2 += 2 * g2[size_t(f)];
      }
      // Both sums are divided by their own weights, so flat areas give the luma times 1 - Rho,
      // whatever the widths.
      d[i] = sum1 / w1 - params.Rho * sum2 / w2;
    }
  });
  Along(d, w, h, 1, tx, ty, params.LineAlong * s, rows);
  ink.resize(np);
  rows.Run(h, [&](int y) {
    for (size_t i = size_t(y) * w, e = i + size_t(w); i < e; ++i) {
      const float v = d[i] + params.Eps;
      // Continuous at v = 0, where both branches give 1. With Phi at 160, v = -0.005 gives about
      // 0.34.
      ink[i] = v < 0 ? 1 + std::tanh(params.Phi * v) : 1.0f;
    }
  });
}

// Decodes sRGB to linear light and converts to CIE Lab with a D65 white; px is read blue first.
// Values outside 0 to 1 are clamped, so they do not survive a round trip.
void PixelToLab(const float* px, double& l, double& a, double& b) {
  auto lin = [](double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double R = lin(px[2]), G = lin(px[1]), B = lin(px[0]);
  const double X = (0.4124564 * R + 0.3575761 * G + 0.1804375 * B) / 0.95047;
  const double Y = 0.2126729 * R + 0.7151522 * G + 0.072175 * B;
  const double Z = (0.0193339 * R + 0.119192 * G + 0.9503041 * B) / 1.08883;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  l = 116 * f(Y) - 16;
  a = 500 * (f(X) - f(Y));
  b = 200 * (f(Y) - f(Z));
}

// Inverse of PixelToLab. Colours that sRGB cannot show are clipped channel by channel.
void LabToPixel(double l, double a, double b, float* px) {
  const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  // The threshold is the cube root of 0.008856, so this branch switches where the forward
  // conversion does.
  auto t = [](double f) { return f > 0.206893 ? f * f * f : (f - 16.0 / 116.0) / 7.787; };
  const double X = 0.95047 * t(fx), Y = t(fy), Z = 1.08883 * t(fz);
  auto enc = [](double v) {
    v = std::clamp(v, 0.0, 1.0);
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return float(std::clamp(v, 0.0, 1.0));
  };
  px[2] = enc(3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z);
  px[1] = enc(-0.969266 * X + 1.8760108 * Y + 0.041556 * Z);
  px[0] = enc(0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z);
}

// Grades in Lab so that saturation can change without touching lightness. ShiftA is added before
// the scaling, so Sat acts on it as well.
void Tone(TImageF& a, int w, int h, const TSonyParams& params, bool illustration, TSonyRows& rows) {
  rows.Run(h, [&](int y) {
    for (size_t i = size_t(y) * w, e = i + size_t(w); i < e; ++i) {
      float* px = a.data() + i * 3;
      double l, la, lb;
      PixelToLab(px, l, la, lb);
      la += params.ShiftA;
      // The lift is full at black and fades to nothing at LiftTo; halfway there, half of Lift is
      // added.
      if (illustration && l < params.LiftTo) l += params.Lift * (1 - l / params.LiftTo);
      LabToPixel(l, la * params.Sat, lb * params.Sat, px);
    }
  });
}

void SonyEffect(const TOPImage& src, TOPImage& dst, bool illustration, const TSonyParams& params,
                int refLong, int offX, int offY, const TSonyProgress& progress) {
  const int w = src.W, h = src.H;
  if (w <= 0 || h <= 0) {
    dst.SetSize(0, 0);
    return;
  }
  // refLong is the long side of the full picture, which a tile must pass to get strokes of the
  // right size. Without it the image counts as the whole: a long side of 2276 gives s = 2 at Scale
  // 1.
  if (refLong <= 0) refLong = std::max(w, h);
  const float s = float(double(refLong) / 1138.0 * params.Scale);
  const size_t n = size_t(w) * h * 3;
  TImageF a(n);
  for (size_t i = 0; i < n; ++i) a[i] = float(src.Px[i]) / 255.0f;

  TOPTeam team;
  TSonyRows rows(w, &team, progress);
  rows.Band(0, 5);
  Gauss(a, w, h, 3, params.PreBlur * s, rows);
  rows.Band(5, 30);
  if (params.RangeSigma > 0)
    for (int k = 0; k < params.Passes; ++k)
      Bilateral(a, w, h, params.RangeSigma, params.SpatialSigma * s, rows);
  rows.Band(30, 38);
  TImageF tx, ty;
  Flow(a, w, h, params.FlowSigma * s, tx, ty, rows);
  rows.Band(38, 70);
  Dabs(a, w, h, offX, offY, tx, ty, params, s, rows);
  rows.Band(70, 78);
  Along(a, w, h, 3, tx, ty, params.AlongSigma * s, rows);
  rows.Band(78, 82);
  // Unsharp mask: adds back the difference from a blurred copy. A negative amount moves the image
  // towards the blur instead.
  auto sharpen = [&](float sigma, float amount) {
    if (!(sigma > 0) || amount == 0) return;
    TImageF b = a;
    Gauss(b, w, h, 3, sigma * s, rows);
    for (size_t i = 0; i < n; ++i) a[i] += amount * (a[i] - b[i]);
  };
  sharpen(params.FineSigma, params.FineAmount);
  sharpen(params.BroadSigma, params.BroadAmount);
  // Sharpening overshoots, so the range is restored before the lines and the grading read the
  // image.
  for (float& v : a) v = std::clamp(v, 0.0f, 1.0f);
  rows.Band(82, 93);
  TImageF ink;
  if (illustration && params.Ink > 0) Lines(a, w, h, params, s, ink, rows);
  rows.Band(93, 99);
  Tone(a, w, h, params, illustration, rows);
  // ink stays empty unless lines were drawn. It is multiplied in after Tone, so the shadow lift
  // cannot make the lines paler.
  if (!ink.empty())
    for (size_t i = 0; i < ink.size(); ++i) {
      const float m = 1 - params.Ink * (1 - ink[i]);
      for (int ch = 0; ch < 3; ++ch) a[i * 3 + ch] *= m;
    }
  dst.SetSize(w, h);
  // Adding 0.5 before truncation rounds to the nearest level: 0.5 becomes 128.
  for (size_t i = 0; i < n; ++i)
    dst.Px[i] = uint8_t(int(std::clamp(a[i], 0.0f, 1.0f) * 255.0f + 0.5f));
}

}  // namespace sony
