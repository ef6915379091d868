#pragma once
// The paint target: the working picture as the painting aims at it (palette and
// paper white, reshaped L*a*b* colours, focus map and optical-density goal).
#include <array>
#include <vector>

#include "engines/watercolour4/WC4Settings.h"

namespace U_Watercolor4 {

struct TTargetOut {
  std::array<double, 3> Wh = {0, 0, 0};
  std::vector<int> Palette;
  TPlanes Lab;
  TSingleArray OD, Focus;
  int FX = 0, FY = 0;
};

// aWhite: 0..0.5, the white-paper lift of pale areas.
void Target(const TPlanes& aImg, int w, int h, double aScale, int aSeed, const TPlanes& aWhole,
            int aWholeW, int aWholeH, double aWhite, TTargetOut& aOut);
TSingleArray FocalWeight(const TPlanes& aLab, int w, int h, int& aFX, int& aFY);
TSingleArray Subjects(const TSingleArray& aL, int w, int h, double aScale);

}  // namespace U_Watercolor4
