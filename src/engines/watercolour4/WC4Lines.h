#pragma once
// Contour lines and dark accents laid into the finished painting at full size.
#include "engines/watercolour4/WC4Settings.h"

namespace U_WC4Lines {

using U_Watercolor4::TPlanes;

// aU: pixels per millimetre of the painting; aAmount: 0..1. aPaint changes in place.
// Both work in bands of rows to bound memory; aBandRows > 0 sets the band height (the
// result is the same for every height).
void WC4Contours(const TPlanes& aSrc, TPlanes& aPaint, int w, int h, double aU, double aAmount,
                 int aSeed, int aBandRows = 0);
void WC4Accents(const TPlanes& aSrc, TPlanes& aPaint, int w, int h, double aU, double aAmount,
                int aSeed, int aBandRows = 0);
double HashAngle(int a, int b, int c);

}  // namespace U_WC4Lines
