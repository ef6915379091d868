#pragma once
// The comic book's region colours: one stylised flat colour per region, soft
// low-frequency shading inside large regions, near-white regions as paper, and small
// regions that look like their large neighbour painted as part of it.
#include "engines/labstyle/ComicBook.h"

namespace U_ComicBook {

// The wash (red, green, blue) of w x h. c = colour / 50 and lt = light / 50 (0..2);
// u is the detail scale and area the whole picture's work area.
TPlanes RegionColours(const TPlanes& smooth, const TIntArray& labels, int count, int w, int h,
                      double c, double lt, double u, double area, double levLo, double levHi);

}  // namespace U_ComicBook
