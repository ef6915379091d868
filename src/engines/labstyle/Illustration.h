#pragma once
// The illustration: flat regions of a few colours, tone bands inside them, streaked
// brush texture and tapered ink contours, computed in L*a*b* at a working size of
// at most 1400 pixels on the whole picture's long side.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/toolkit/Parallel.h"

struct TIlluSettings {
  int32_t Seed = 1;
  int32_t Simplify = 50;  // 0..100, coarseness of the regions and size of the palette
  int32_t Colour = 50;    // 0..100, strength of the colour stylisation
  int32_t Shading = 50;   // 0..100, tone bands inside regions; 0 switches them off
  int32_t Contours = 50;  // 0..100, ink contour strength; 0 switches them off
  int32_t Texture = 50;   // 0..100, streaked brush texture; 0 switches it off
  // The whole picture when the input is a part of it (0 = the input itself).
  int32_t RefW = 0, RefH = 0;
};

TIlluSettings IlluDefaults();

// File the stage timing log is written to; empty means no log.
void SetIlluTimingPath(const std::string& path);
std::string IlluTimingPath();

using TIlluPlanes = std::array<U_WC4Base::TSingleArray, 3>;
// May raise to cancel.
using TIlluProgress = std::function<void(int)>;

// R, G, B planes of w x h (0..1) to R, G, B planes of w x h, not clamped. Reports
// 1, 4, 7, 10, 13, 16, 20, 26, 32, 44, 54, 60, 64, (68, 73, 78 with texture), 84,
// (90 with contours), 92 and 100.
TIlluPlanes IlluPaint(const TIlluPlanes& rgb, int w, int h, const TIlluSettings& settings,
                      const TIlluProgress& progress);
