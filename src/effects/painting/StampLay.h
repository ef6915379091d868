#pragma once
// A brush cell drawn bilinearly into a stamp window and laid over a surface in one pass.
#include <cstdint>
#include <vector>

#include "effects/painting/BrushStamp.h"

namespace painting {

// The level of a cell a stamp of this size samples: the one nearest to the reduction.
int StampLevel(const TCellCoverage& cell, float size);

// A cell's levels with each texel beside the one below it, for one load per bilinear
// sample: halfword i of a level holds the padded texels i and i + Stride (0 past the
// plane), so the word at halfword i holds the sample's 2 x 2 texels. Only the levels of
// stamps minSize..maxSize are made.
struct TCellQuads {
  std::vector<std::vector<uint16_t>> Levels;
};
TCellQuads CellQuadsOf(const TCellCoverage& cell, float minSize, float maxSize);
// Asks for the texels that DrawLayStamp of this size reads.
void PrefetchStampTexels(const TCellCoverage& cell, const TCellQuads& quads, float size);

// The rows ahead of the one it draws whose surface words DrawLayStamp's wide loop asks for.
constexpr int kStampRowsAhead = 4;

// Asks for the surface words that DrawLayStamp with these arguments reads and writes in
// its first rows rows.
void PrefetchStampRows(const gfx::PixelMap& surface, int x, int y, int lo, int hi, int centre,
                       float size, float angle, int rows = 1 << 30);

// DrawStamp into a window lo..hi around centre (bilinear, every row and column), then
// LayStamp of that window at (x, y), without the window; the same pixels. quads speeds
// up the wide loops where it holds the stamp's level.
void DrawLayStamp(gfx::Surface& surface, int x, int y, int lo, int hi, int centre,
                  const TCellCoverage& cell, const TCellQuads& quads, float size, float angle,
                  uint32_t tint, float opacity);
// The same on pixels taken from a surface beforehand (threads drawing apart boxes of one
// surface must not each ask it for its pixels).
void DrawLayStamp(const gfx::PixelMap& pixels, int x, int y, int lo, int hi, int centre,
                  const TCellCoverage& cell, const TCellQuads& quads, float size, float angle,
                  uint32_t tint, float opacity);

// DrawLayStamp onto a w x h surface, at its pixels whose row and column are multiples of
// step only, kept in grid: pixel (gx * step, gy * step) at gy * ceil(w / step) + gx. Those
// pixels come out as DrawLayStamp leaves them.
void DrawLayStampGrid(uint32_t* grid, int step, int w, int h, int x, int y, int lo, int hi,
                      int centre, const TCellCoverage& cell, const TCellQuads& quads, float size,
                      float angle, uint32_t tint, float opacity);

}  // namespace painting
