#include "effects/painting/BrushStamp.h"

#include <algorithm>
#include <cmath>

#include "brushes/Repository.h"
#include "platform/gfx/Surface.h"

namespace painting {

namespace {

constexpr int kCell = kBrushCell;

// Mitchell-Netravali, B = C = 1/3.
inline float Mitchell(float x) {
  x = std::fabs(x);
  constexpr float B = 1.0f / 3, C = 1.0f / 3;
  if (x < 1)
    return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
  if (x < 2)
    return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x +
            (8 * B + 24 * C)) /
           6;
  return 0;
}

constexpr int kPad = TCoverageLevel::kPad;

// Texel centres at i + 0.5; the padded plane repeats the edge, so no tap is clamped.
inline float SampleMitchell(const TCoverageLevel& l, float u, float v) {
  const float fu = u - 0.5f, fv = v - 0.5f;
  const int iu = int(std::floor(fu)), iv = int(std::floor(fv));
  const float tu = fu - float(iu), tv = fv - float(iv);
  float wx[4], wy[4];
  for (int k = 0; k < 4; ++k) {
    wx[k] = Mitchell(tu - float(k - 1));
    wy[k] = Mitchell(tv - float(k - 1));
  }
  const int stride = l.Stride();
  const uint8_t* p = l.Padded.data() + size_t(iv - 1 + kPad) * stride + size_t(iu - 1 + kPad);
  float sum = 0;
  for (int j = 0; j < 4; ++j, p += stride)
    sum += wy[j] * (wx[0] * p[0] + wx[1] * p[1] + wx[2] * p[2] + wx[3] * p[3]);
  return sum;
}

inline float SampleLinear(const TCoverageLevel& l, float u, float v) {
  const float fu = u - 0.5f, fv = v - 0.5f;
  const int iu = int(std::floor(fu)), iv = int(std::floor(fv));
  const float tu = fu - float(iu), tv = fv - float(iv);
  const uint8_t* r0 = l.Padded.data() + size_t(iv + kPad) * l.Stride() + size_t(iu + kPad);
  const uint8_t* r1 = r0 + l.Stride();
  const float top = float(r0[0]) + (float(r0[1]) - float(r0[0])) * tu;
  const float bottom = float(r1[0]) + (float(r1[1]) - float(r1[0])) * tu;
  return top + (bottom - top) * tv;
}

TCoverageLevel LevelOf(const std::vector<uint8_t>& alpha, int side) {
  TCoverageLevel l;
  l.Side = side;
  const int stride = l.Stride();
  l.Padded.assign(size_t(stride) * stride, 0);
  for (int y = 0; y < stride; ++y)
    for (int x = 0; x < stride; ++x)
      l.Padded[size_t(y) * stride + size_t(x)] =
          alpha[size_t(std::clamp(y - kPad, 0, side - 1)) * side +
                size_t(std::clamp(x - kPad, 0, side - 1))];
  // Any non-zero texel within two, rows then columns.
  std::vector<uint8_t> rows(l.Padded.size(), 0);
  for (int y = 0; y < stride; ++y)
    for (int x = 0; x < stride; ++x) {
      uint8_t any = 0;
      for (int k = std::max(x - 2, 0); k <= std::min(x + 2, stride - 1); ++k)
        any |= l.Padded[size_t(y) * stride + size_t(k)];
      rows[size_t(y) * stride + size_t(x)] = any != 0;
    }
  l.Near.assign(l.Padded.size(), 0);
  for (int y = 0; y < stride; ++y)
    for (int x = 0; x < stride; ++x) {
      uint8_t any = 0;
      for (int k = std::max(y - 2, 0); k <= std::min(y + 2, stride - 1); ++k)
        any |= rows[size_t(k) * stride + size_t(x)];
      l.Near[size_t(y) * stride + size_t(x)] = any;
    }
  return l;
}

}  // namespace

TCellCoverage CellCoverageOf(const gfx::Image& cell) {
  TCellCoverage c;
  c.Alpha.assign(size_t(kCell) * kCell, 0);
  const gfx::Image px = cell.isNull() ? gfx::Image() : cell.asPremulBGRA();
  if (!px.isNull()) {
    const int w = std::min(px.width(), kCell), h = std::min(px.height(), kCell);
    for (int y = 0; y < h; ++y) {
      const uint32_t* row = px.row32(y);
      for (int x = 0; x < w; ++x) c.Alpha[size_t(y) * kCell + size_t(x)] = uint8_t(row[x] >> 24);
    }
  }
  std::vector<uint8_t> plane = c.Alpha;
  for (int side = kCell;; side /= 2) {
    c.Levels.push_back(LevelOf(plane, side));
    if (side == 1) break;
    const int half = side / 2;
    std::vector<uint8_t> next(size_t(half) * half);
    for (int y = 0; y < half; ++y)
      for (int x = 0; x < half; ++x) {
        const uint8_t* p = plane.data() + size_t(2 * y) * side + size_t(2 * x);
        next[size_t(y) * half + size_t(x)] = uint8_t((p[0] + p[1] + p[side] + p[side + 1] + 2) / 4);
      }
    plane = std::move(next);
  }
  return c;
}

std::vector<TCellCoverage> CellCoveragesOf(const std::vector<gfx::Image>& cells) {
  std::vector<TCellCoverage> out;
  out.reserve(cells.size());
  for (const gfx::Image& c : cells) out.push_back(CellCoverageOf(c));
  return out;
}

void TStampWindow::Reset(int lo, int hi, int centre) {
  Lo = lo;
  Hi = hi;
  Centre = centre;
  const size_t n = hi >= lo ? size_t(hi - lo + 1) * size_t(hi - lo + 1) : 0;
  Px.assign(n, 0);
}

void DrawStamp(TStampWindow& w, const TCellCoverage& cell, float size, float angle, uint32_t tint,
               float opacity, TStampSampling sampling, int step, bool fromZero) {
  step = std::max(step, 1);
  const int side = w.Side();
  const int first = fromZero ? ((w.Lo + step - 1) / step) * step : w.Lo;
  if (step == 1) {
    std::fill(w.Px.begin(), w.Px.end(), 0u);
  } else {
    for (int row = first; row <= w.Hi; row += step)
      std::fill_n(w.Px.begin() + ptrdiff_t(row - w.Lo) * side, side, 0u);
  }
  if (size <= 0 || cell.Levels.empty()) return;
  const bool cubic = sampling == TStampSampling::Mitchell;
  // The level nearest to the reduction (bilinear only).
  int level = 0;
  if (!cubic && size < float(kCell))
    level = std::clamp(int(std::nearbyint(std::log2(float(kCell) / size))), 0,
                       int(cell.Levels.size()) - 1);
  const TCoverageLevel& lv = cell.Levels[size_t(level)];
  const int stride = lv.Stride();
  const uint8_t* nearMask = lv.Near.data();
  const float cs = std::cos(angle), sn = std::sin(angle);
  const float toCell = float(lv.Side) / size, half = size / 2;
  // Coverage 0..255 times this gives the stamp's alpha.
  const float alphaScale = opacity * float(tint >> 24) / 255.0f;
  const float tr = float((tint >> 16) & 0xFF), tg = float((tint >> 8) & 0xFF),
              tb = float(tint & 0xFF);
  auto drawRow = [&](int row) {
    const float dy = float(row) + 0.5f - float(w.Centre);
    uint32_t* out = w.Px.data() + size_t(row - w.Lo) * size_t(side);
    // The columns whose centres fall inside the turned square: lx and ly are linear in
    // the column, so each bound gives an interval; one column of slack on both sides.
    float cLo = float(w.Lo), cHi = float(w.Hi);
    auto clip = [&](float k, float b) {  // -half <= k * dx + b < half
      if (std::fabs(k) < 1e-6f) {
        if (b < -half || b >= half) cHi = cLo - 1;
        return;
      }
      float t0 = (-half - b) / k, t1 = (half - b) / k;
      if (t0 > t1) std::swap(t0, t1);
      cLo = std::max(cLo, t0 + float(w.Centre) - 0.5f - 1);
      cHi = std::min(cHi, t1 + float(w.Centre) - 0.5f + 1);
    };
    clip(cs, dy * sn);
    clip(-sn, dy * cs);
    if (cHi < cLo) return;
    int c0 = std::max(w.Lo, int(std::floor(cLo))), c1 = std::min(w.Hi, int(std::ceil(cHi)));
    if (step > 1) c0 = first + ((std::max(c0 - first, 0) + step - 1) / step) * step;
    for (int col = c0; col <= c1; col += step) {
      const float dx = float(col) + 0.5f - float(w.Centre);
      // Back through the turn into the square, then into the cell.
      const float lx = dx * cs + dy * sn, ly = -dx * sn + dy * cs;
      if (lx < -half || lx >= half || ly < -half || ly >= half) continue;
      const float u = (lx + half) * toCell, v = (ly + half) * toCell;
      const int iu = std::min(int(u), lv.Side - 1), iv = std::min(int(v), lv.Side - 1);
      if (!nearMask[size_t(iv + kPad) * stride + size_t(iu + kPad)]) continue;
      const float cov = cubic ? SampleMitchell(lv, u, v) : SampleLinear(lv, u, v);
      if (cov <= 0) continue;
      const float alpha = std::min(cov, 255.0f) * alphaScale;
      // lrint rounds as nearbyint does, and inline; the values lie in 0..255.
      const uint32_t A = uint32_t(std::lrint(alpha));
      if (A == 0) continue;
      const float k = alpha / 255.0f;
      const uint32_t R = uint32_t(std::lrint(tr * k)), G = uint32_t(std::lrint(tg * k)),
                     B = uint32_t(std::lrint(tb * k));
      out[col - w.Lo] = (A << 24) | (std::min(R, A) << 16) | (std::min(G, A) << 8) | std::min(B, A);
    }
  };
  // Each row is its own: large stamps go across the pool.
  ForStampRows(0, (w.Hi - first) / step, [&](int r) { drawRow(first + r * step); });
}

void ApplyStampRelief(TStampWindow& w, int from, int to, int d, int strength) {
  from = std::max(from, w.Lo + 1);
  to = std::min(to, w.Hi - 1);
  if (to < from) return;
  d = std::max(d, 1);
  // The slopes read the alpha alone, kept apart so rows can change their colours.
  const int side = w.Side();
  std::vector<uint8_t> alpha(w.Px.size());
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(w.Px[i] >> 24);
  auto A = [&](int row, int col) {
    return int(alpha[size_t(row - w.Lo) * size_t(side) + size_t(col - w.Lo)]);
  };
  const int c = w.Centre;
  ForStampRows(from, to, [&](int i) {
    for (int j = from; j <= to; ++j) {
      const int g = A(i, j);
      const int dist = std::abs(j - c) + std::abs(i - c);
      if (g <= 5 || dist >= d) continue;
      const int gx = std::clamp(A(i, j + 1) - A(i, j - 1), -40, 40);
      const int gy = std::clamp(A(i + 1, j) - A(i - 1, j), -40, 40);
      int wt = ((gx - gy) * strength) / 10;
      wt = (wt * ((g * g) / 255)) / 255;
      const int fall = 255 - (dist * 255) / d;
      wt = (wt * ((fall * fall) / 255)) / 255;
      wt = std::clamp(wt, -50, 50);
      if (wt == 0) continue;
      uint32_t& px = w.At(i, j);
      uint32_t out = px & 0xFF000000u;
      for (int sh = 0; sh < 24; sh += 8) {
        int b = int((px >> sh) & 0xFF);
        if (wt < 0)
          b = (b * (255 - (-wt) / 2)) >> 8;
        else
          b = std::clamp(b + (wt * (g - b)) / 512, 0, 255);
        out |= uint32_t(b) << sh;
      }
      px = out;
    }
  });
}

void LayStamp(const TStampWindow& w, gfx::Surface& surface, int x, int y) {
  const int W = surface.width(), H = surface.height(), c = w.Centre;
  const int first = std::max(w.Lo, c - y), last = std::min(w.Hi, H - 1 + c - y);
  if (last < first) return;
  // Write access once, before the rows run in parallel: after a snapshot it moves the
  // pixels, which must not happen on several workers at once.
  auto* base = static_cast<uint8_t*>(surface.pixels());
  if (base == nullptr) return;
  const size_t rowBytes = surface.rowBytes();
  ForStampRows(first, last, [&](int row) {
    auto* drow = reinterpret_cast<uint32_t*>(base + size_t(y + row - c) * rowBytes);
    const int c0 = std::max(w.Lo, c - x), c1 = std::min(w.Hi, W - 1 + c - x);
    for (int col = c0; col <= c1; ++col) {
      const uint32_t p = w.At(row, col);
      if ((p >> 24) == 0) continue;
      uint32_t& q = drow[x + col - c];
      q = StampOver(p, q);
    }
  });
}

}  // namespace painting
