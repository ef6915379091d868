#pragma once
// Resampling, whole-picture tone levels and the grey-level area filter of the
// sanguine drawing. Planes are row-major.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/toolkit/Parallel.h"

namespace U_Sanguine {

using U_WC4Base::TSingleArray;

// Bilinear, pixel centres at half-pixel positions, edges clamped.
TSingleArray ResizeLin(const TSingleArray& a, int w, int h, int w2, int h2);
// Box averages when both sides shrink, otherwise ResizeLin.
TSingleArray ReduceArea(const TSingleArray& a, int w, int h, int w2, int h2);
// The 2 % and 98 % quantiles of L* of the picture reduced to a long side of 256.
std::pair<double, double> SanguineLevels(const TSingleArray& r, const TSingleArray& g,
                                         const TSingleArray& b, int w, int h);

// Union-find area opening (4-connected); closing works on the complement.
void AreaOpen(std::vector<uint16_t>& plane, int w, int h, int lambda, bool closing);
// The same result, filtered in nx by ny tiles on the team.
void AreaOpenTiled(std::vector<uint16_t>& plane, int w, int h, int lambda, bool closing, int nx,
                   int ny);
// Opening then closing with areas 2, 6, 18, ... up to lambdaMax, in tiles where the
// areas are small beside the picture.
void AreaOpenClose(std::vector<uint16_t>& plane, int w, int h, int lambdaMax);

}  // namespace U_Sanguine
