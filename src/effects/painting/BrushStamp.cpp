#include "effects/painting/BrushStamp.h"

#include <algorithm>
#include <cmath>

#include "brushes/U_repository.h"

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

inline float SampleMitchell(const uint8_t* a, float u, float v) {
  // Texel centres at i + 0.5; taps clamped to the cell.
  const float fu = u - 0.5f, fv = v - 0.5f;
  const int iu = int(std::floor(fu)), iv = int(std::floor(fv));
  const float tu = fu - float(iu), tv = fv - float(iv);
  float wx[4], wy[4];
  int cx[4], cy[4];
  for (int k = 0; k < 4; ++k) {
    wx[k] = Mitchell(tu - float(k - 1));
    wy[k] = Mitchell(tv - float(k - 1));
    cx[k] = std::clamp(iu + k - 1, 0, kCell - 1);
    cy[k] = std::clamp(iv + k - 1, 0, kCell - 1);
  }
  float sum = 0;
  for (int j = 0; j < 4; ++j) {
    const uint8_t* row = a + size_t(cy[j]) * kCell;
    sum +=
        wy[j] * (wx[0] * row[cx[0]] + wx[1] * row[cx[1]] + wx[2] * row[cx[2]] + wx[3] * row[cx[3]]);
  }
  return sum;
}

inline float SampleLinear(const uint8_t* a, float u, float v) {
  const float fu = u - 0.5f, fv = v - 0.5f;
  const int iu = int(std::floor(fu)), iv = int(std::floor(fv));
  const float tu = fu - float(iu), tv = fv - float(iv);
  const int x0 = std::clamp(iu, 0, kCell - 1), x1 = std::clamp(iu + 1, 0, kCell - 1);
  const int y0 = std::clamp(iv, 0, kCell - 1), y1 = std::clamp(iv + 1, 0, kCell - 1);
  const uint8_t* r0 = a + size_t(y0) * kCell;
  const uint8_t* r1 = a + size_t(y1) * kCell;
  const float top = float(r0[x0]) + (float(r0[x1]) - float(r0[x0])) * tu;
  const float bottom = float(r1[x0]) + (float(r1[x1]) - float(r1[x0])) * tu;
  return top + (bottom - top) * tv;
}

}  // namespace

TCellCoverage CellCoverageOf(const gfx::Image& cell) {
  TCellCoverage c;
  c.Alpha.assign(size_t(kCell) * kCell, 0);
  const gfx::Image px = cell.isNull() ? gfx::Image() : cell.asPremulBGRA();
  if (px.isNull()) return c;
  const int w = std::min(px.width(), kCell), h = std::min(px.height(), kCell);
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = px.row32(y);
    for (int x = 0; x < w; ++x) c.Alpha[size_t(y) * kCell + size_t(x)] = uint8_t(row[x] >> 24);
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
               float opacity, TStampSampling sampling) {
  std::fill(w.Px.begin(), w.Px.end(), 0u);
  if (size <= 0 || cell.Alpha.size() < size_t(kCell) * kCell) return;
  const uint8_t* a = cell.Alpha.data();
  const float cs = std::cos(angle), sn = std::sin(angle);
  const float toCell = float(kCell) / size, half = size / 2;
  // Coverage 0..255 times this gives the stamp's alpha.
  const float alphaScale = opacity * float(tint >> 24) / 255.0f;
  const float tr = float((tint >> 16) & 0xFF), tg = float((tint >> 8) & 0xFF),
              tb = float(tint & 0xFF);
  const int side = w.Side();
  for (int row = w.Lo; row <= w.Hi; ++row) {
    const float dy = float(row) + 0.5f - float(w.Centre);
    uint32_t* out = w.Px.data() + size_t(row - w.Lo) * size_t(side);
    for (int col = w.Lo; col <= w.Hi; ++col) {
      const float dx = float(col) + 0.5f - float(w.Centre);
      // Back through the turn into the square, then into the cell.
      const float lx = dx * cs + dy * sn, ly = -dx * sn + dy * cs;
      if (lx < -half || lx >= half || ly < -half || ly >= half) continue;
      const float u = (lx + half) * toCell, v = (ly + half) * toCell;
      const float cov =
          sampling == TStampSampling::Mitchell ? SampleMitchell(a, u, v) : SampleLinear(a, u, v);
      if (cov <= 0) continue;
      const float alpha = std::min(cov, 255.0f) * alphaScale;
      const uint32_t A = uint32_t(std::nearbyint(alpha));
      if (A == 0) continue;
      const float k = alpha / 255.0f;
      const uint32_t R = uint32_t(std::nearbyint(tr * k)), G = uint32_t(std::nearbyint(tg * k)),
                     B = uint32_t(std::nearbyint(tb * k));
      out[col - w.Lo] = (A << 24) | (std::min(R, A) << 16) | (std::min(G, A) << 8) | std::min(B, A);
    }
  }
}

}  // namespace painting
