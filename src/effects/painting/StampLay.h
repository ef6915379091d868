#pragma once
// A brush cell drawn bilinearly into a stamp window and laid over a surface in one pass.
#include <cstddef>
#include <cstdint>

#include "effects/painting/BrushStamp.h"

namespace painting {

// DrawStamp into a window lo..hi around centre (bilinear, every row and column), then
// LayStamp of that window at (x, y), without the window; the same pixels.
void DrawLayStamp(gfx::Surface& surface, int x, int y, int lo, int hi, int centre,
                  const TCellCoverage& cell, float size, float angle, uint32_t tint, float opacity);
// The same on w x h premultiplied BGRA words, rows rowBytes apart; with bands > 1 only
// the picture rows of band, in bands of kLayBand rows dealt round (one thread each).
constexpr int kLayBand = 8;
void DrawLayStamp(uint32_t* pixels, size_t rowBytes, int w, int h, int x, int y, int lo, int hi,
                  int centre, const TCellCoverage& cell, float size, float angle, uint32_t tint,
                  float opacity, int band = 0, int bands = 1);
// Whether picture row y lies in band of bands.
inline bool InLayBand(int y, int band, int bands) { return (y / kLayBand) % bands == band; }

}  // namespace painting
