#pragma once
// Impasto brushstrokes (304): the picture repainted with the working sheet's brush
// cells from large to small, each stamp in the source colour under its centre, turned
// along the edges, the best of several brushes and turns, with a raised-paint relief.
#include <cstdint>
#include <vector>

#include "effects/painting/BrushStamp.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void SystematicPainting(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                        int p5, bool preview);

namespace painting {

struct TImpastoSettings {
  int MinBrushSize = 3, MaxBrushSize = 3, P3 = 0, P4 = 0, PassCount = 8, BaseCandidates = 2;
  float Opacity = 1;
};
TImpastoSettings ImpastoSettings(int p1, int p2, int p3, int p4, int p5);
// 2 when the picture has more than 1,920,000 pixels and quality is below 98, else 1.
int ImpastoScaleFactor(int w, int h, int p4);

// The raised-paint light and shade of a stamp of the given size, around the window's
// centre.
constexpr int kImpastoStrength = 30;
void ApplyImpastoRelief(TStampWindow& w, int size);

}  // namespace painting
