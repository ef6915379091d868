#pragma once
// A brush cell drawn bilinearly into a stamp window and laid over a surface in one pass.
#include <cstdint>

#include "effects/painting/BrushStamp.h"

namespace painting {

// DrawStamp into a window lo..hi around centre (bilinear, every row and column), then
// LayStamp of that window at (x, y), without the window; the same pixels.
void DrawLayStamp(gfx::Surface& surface, int x, int y, int lo, int hi, int centre,
                  const TCellCoverage& cell, float size, float angle, uint32_t tint, float opacity);

}  // namespace painting
