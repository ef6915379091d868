#pragma once
// Enlargement of a painting made on a reduced copy: smooth Lanczos enlargement
// sharpened within its neighbourhood, then the full-size paper's colour, light and
// granulation.
#include "engines/watercolour4/WC4Settings.h"

namespace U_Watercolor4 {

// Needs W >= w and H >= h.
TPlanes Enlarge(const TPlanes& aP, int w, int h, int W, int H, double aScale, int aSeed,
                double aTex);
// The same, releasing the small painting once its enlargement is made.
TPlanes Enlarge(TPlanes&& aP, int w, int h, int W, int H, double aScale, int aSeed, double aTex);
void EnlargeSharpen(TSingleArray& aSh, const TSingleArray& aB, const TSingleArray& aB2,
                    const TSingleArray& aLo, const TSingleArray& aHi, float aSharp);

}  // namespace U_Watercolor4
