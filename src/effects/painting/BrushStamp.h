#pragma once
// A brush cell drawn tinted, turned and scaled into a square window of a stamp, as the
// sheet effects lay their strokes: the cell's 256 x 256 coverage mapped onto the
// square of side s centred on the stamp centre and turned by an angle, sampled with
// Mitchell's cubic or bilinearly, the tint's colour times the coverage, the opacity
// and the tint's alpha.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/Parallel.h"
#include "platform/gfx/Image.h"

namespace gfx {
class Surface;
}

namespace painting {

// One level of a cell's coverage: Side x Side texels with the edge repeated two texels
// outwards ((Side + 4)^2, row-major), and per padded texel whether any texel within
// two is non-zero (Near, and packed eight to a byte, lowest bit first, in NearBits).
struct TCoverageLevel {
  static constexpr int kPad = 2;
  int Side = 0;
  std::vector<uint8_t> Padded, Near, NearBits;
  // The padded texels' columns and rows that hold any Near (none: X0 > X1).
  int NearX0 = 0, NearX1 = -1, NearY0 = 0, NearY1 = -1;
  int Stride() const { return Side + 2 * kPad; }
};
// A cell's alpha (256 x 256 bytes, row-major) and its levels halved by 2 x 2 means
// down to 1 x 1 (level 0 is the cell itself).
struct TCellCoverage {
  std::vector<uint8_t> Alpha;
  std::vector<TCoverageLevel> Levels;
};
TCellCoverage CellCoverageOf(const gfx::Image& cell);
std::vector<TCellCoverage> CellCoveragesOf(const std::vector<gfx::Image>& cells);

// Mitchell's cubic on the cell; bilinear on the level nearest to the scale.
enum class TStampSampling { Mitchell, Linear };

// The stamp window: stamp rows and columns lo..hi around the centre c; Px holds
// (hi - lo + 1)^2 premultiplied BGRA words, row-major.
struct TStampWindow {
  int Lo = 0, Hi = -1, Centre = 0;
  std::vector<uint32_t> Px;
  int Side() const { return Hi - Lo + 1; }
  uint32_t At(int row, int col) const {
    return Px[size_t(row - Lo) * size_t(Side()) + size_t(col - Lo)];
  }
  uint32_t& At(int row, int col) {
    return Px[size_t(row - Lo) * size_t(Side()) + size_t(col - Lo)];
  }
  void Reset(int lo, int hi, int centre);
};

// Draws the cell into the window (cleared first): pixel centres mapped back through
// the turn by angle (radians, clockwise on screen) into the square of side size.
// tint is a 32-bit ARGB colour; opacity 0..1. With step > 1 only the rows and columns
// lo + k step (with fromZero, the multiples of step) are drawn, for scoring that
// samples those alone; the other rows are left as they were.
void DrawStamp(TStampWindow& w, const TCellCoverage& cell, float size, float angle, uint32_t tint,
               float opacity, TStampSampling sampling, int step = 1, bool fromZero = false);

// fn(row) for rows first..last; at least minRows rows go in bands of 8 across the
// pool (waking it costs more than the rows of light work take).
template <class F>
void ForStampRows(int first, int last, F&& fn, int minRows = 256) {
  const int rows = last - first + 1;
  constexpr int kBand = 8;
  if (rows >= minRows) {
    plat::ParallelFor(0, (rows + kBand - 1) / kBand, [&](int band) {
      const int end = std::min(last, first + (band + 1) * kBand - 1);
      for (int r = first + band * kBand; r <= end; ++r) fn(r);
    });
  } else {
    for (int r = first; r <= last; ++r) fn(r);
  }
}

// The light relief along a stamp's edges: for rows and columns from..to (inside the
// window by one), pixels with alpha above 5 closer than d (|col - c| + |row - c|) to
// the centre are darkened or lightened by the alpha slope, scaled by strength / 10 and
// faded towards d; alpha is kept.
void ApplyStampRelief(TStampWindow& w, int from, int to, int d, int strength);
// Composites the window's pixels with alpha over the surface, the stamp centre on
// (x, y); pixels outside the surface are skipped.
void LayStamp(const TStampWindow& w, gfx::Surface& surface, int x, int y);

// ApplyStampRelief's arguments.
struct TStampRelief {
  int From = 0, To = -1, D = 1, Strength = 0;
};
// DrawStamp (every row and column) into a window lo..hi around centre, ApplyStampRelief
// when relief is given, then LayStamp at (x, y): the same pixels, drawn a few rows at a
// time instead of into a whole window, and only the columns that reach the surface.
void DrawReliefLayStamp(gfx::Surface& surface, int x, int y, int lo, int hi, int centre,
                        const TCellCoverage& cell, float size, float angle, uint32_t tint,
                        float opacity, TStampSampling sampling, const TStampRelief* relief);

// Bilinear coverage of a level at (u, v) in texels, texel centres at i + 0.5; the padded
// plane repeats the edge, so no tap is clamped.
inline float SampleCoverageLinear(const TCoverageLevel& l, float u, float v) {
  constexpr int kPad = TCoverageLevel::kPad;
  const float fu = u - 0.5f, fv = v - 0.5f;
  const int iu = int(std::floor(fu)), iv = int(std::floor(fv));
  const float tu = fu - float(iu), tv = fv - float(iv);
  const uint8_t* r0 = l.Padded.data() + size_t(iv + kPad) * l.Stride() + size_t(iu + kPad);
  const uint8_t* r1 = r0 + l.Stride();
  const float top = float(r0[0]) + (float(r0[1]) - float(r0[0])) * tu;
  const float bottom = float(r1[0]) + (float(r1[1]) - float(r1[0])) * tu;
  return top + (bottom - top) * tv;
}

// The columns c0..c1 (within lo..hi) of a stamp row, dy below the centre, whose pixel
// centres may fall inside the square of half side half turned by (cs, sn): lx and ly are
// linear in the column, so each bound gives an interval; one column of slack on both
// sides. False when none.
[[gnu::always_inline]] inline bool StampRowSpan(float dy, float cs, float sn, float half, int lo,
                                                int hi, int centre, int& c0, int& c1) {
  float cLo = float(lo), cHi = float(hi);
  auto clip = [&](float k, float b) {  // -half <= k * dx + b < half
    if (std::fabs(k) < 1e-6f) {
      if (b < -half || b >= half) cHi = cLo - 1;
      return;
    }
    float t0 = (-half - b) / k, t1 = (half - b) / k;
    if (t0 > t1) std::swap(t0, t1);
    cLo = std::max(cLo, t0 + float(centre) - 0.5f - 1);
    cHi = std::min(cHi, t1 + float(centre) - 0.5f + 1);
  };
  clip(cs, dy * sn);
  clip(-sn, dy * cs);
  if (cHi < cLo) return false;
  c0 = std::max(lo, int(std::floor(cLo)));
  c1 = std::min(hi, int(std::ceil(cHi)));
  return true;
}

// The stamp's premultiplied word where the coverage is cov (above 0), tinted by (tr, tg,
// tb) with alpha cov times alphaScale; 0 where that alpha rounds to 0. lrint rounds as
// nearbyint does (inline without errno); the values lie in 0..255.
inline uint32_t StampWord(float cov, float alphaScale, float tr, float tg, float tb) {
  const float alpha = std::min(cov, 255.0f) * alphaScale;
  const uint32_t A = uint32_t(std::lrint(alpha));
  if (A == 0) return 0;
  const float k = alpha / 255.0f;
  const uint32_t R = uint32_t(std::lrint(tr * k)), G = uint32_t(std::lrint(tg * k)),
                 B = uint32_t(std::lrint(tb * k));
  return (A << 24) | (std::min(R, A) << 16) | (std::min(G, A) << 8) | std::min(B, A);
}

// Compositing a stamp pixel p over a premultiplied pixel q.
inline uint32_t StampOver(uint32_t p, uint32_t q) {
  const uint32_t a = p >> 24;
  if (a == 255) return p;
  const uint32_t k = 255 - a;
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const uint32_t qk = ((q >> sh) & 0xFF) * k;
    out |= ((((p >> sh) & 0xFF) + ((qk + (qk >> 7)) >> 8)) & 0xFF) << sh;
  }
  return out;
}

// 2 |A1 - A2| + |R1 - R2| + |G1 - G2| + |B1 - B2|.
inline int ColourError(uint32_t a, uint32_t b) {
  auto d = [&](int sh) {
    const int x = int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF);
    return x < 0 ? -x : x;
  };
  return 2 * d(24) + d(16) + d(8) + d(0);
}

}  // namespace painting
