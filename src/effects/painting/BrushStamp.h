#pragma once
// A brush cell drawn tinted, turned and scaled into a square window of a stamp, as the
// sheet effects lay their strokes: the cell's 256 x 256 coverage mapped onto the
// square of side s centred on the stamp centre and turned by an angle, sampled with
// Mitchell's cubic or bilinearly, the tint's colour times the coverage, the opacity
// and the tint's alpha.
#include <algorithm>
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
// two is non-zero.
struct TCoverageLevel {
  static constexpr int kPad = 2;
  int Side = 0;
  std::vector<uint8_t> Padded, Near;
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
