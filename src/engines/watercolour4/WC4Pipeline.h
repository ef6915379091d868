#pragma once
// The painting pipeline on the padded working picture: analysis and planning
// (target, regions, order, families), then paper, gaps, underpainting, the glazes
// turn by turn, the dark pass and the compositing.
#include <functional>

#include "engines/watercolour4/WC4Settings.h"

namespace U_Watercolor4 {

using TWC4Progress = std::function<void(int aPercent)>;

void PaintPadded(TPlanes& aResult, TPlanes aImage, int w, int h, double aScale,
                 const TWC4Settings& aSet, const TWC4Progress& aProgress, bool aReduced, int aPad);

}  // namespace U_Watercolor4
