#pragma once
// Filters on the illustration's label maps: connected pieces, the weighted majority
// vote, the absorption of small regions, tone bands inside regions and small
// dark or light details.
#include "engines/labstyle/IllustrationSegments.h"

namespace U_Illustration {

// The 4-connected pieces of equal label, numbered in raster order of their first pixel.
TIntArray ConnectedLabels(const TIntArray& labels, int w, int h, int& count);

// Gaussian-weighted majority over a window of radius ceil(2.5 sigma); busy pixels
// (busy > 0.5) use sigma1 when it is above 0 and busy is given. Ties keep the
// pixel's own label; at most 12 labels of a window count.
TIntArray VoteFilter(const TIntArray& labels, int w, int h, double sigma0, double sigma1,
                     const TSingleArray* busy);

// Connected pieces smaller than minArea (raised by busyness) join the neighbour they
// share the longest border with; with colour, a piece of at least keepFraction of its
// threshold whose colour is colourGap away from all neighbours stays. Numbered from 0.
TIntArray AbsorbSmallRegions(const TIntArray& labels, int w, int h, double minArea,
                             const TSingleArray* busy, const TIntArray* groups,
                             const TPlanes* colour, int& count, double colourGap,
                             double keepFraction);

// Box mean of radius r in two passes over the pixels of the same label only.
TSingleArray SmoothInLabel(const TSingleArray& v, const TIntArray& labels, int w, int h,
                           int radius);

// label * 4 + band: up to four tone bands per region by one-dimensional k-means.
TIntArray SplitTones(const TIntArray& labels, int count, const TSingleArray& ls, int w, int h,
                     double area, double gap, double minFrac);

// Detail numbers 1..count of small isolated dark or light spots, 0 elsewhere.
TIntArray FindDetails(const TPlanes& lab, const TSingleArray& busy, int w, int h, double u,
                      double area, int& count);

}  // namespace U_Illustration
