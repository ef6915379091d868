#pragma once
// The illustration's brush streaks: a direction field along the picture's structure,
// noise smeared along it (line-integral convolution) at three scales, and the marks
// 0 (dark streak), 1 (plain) and 2 (light streak) of every working pixel.
#include <cstdint>
#include <functional>

#include "core/toolkit/Random.h"
#include "engines/labstyle/IllustrationSegments.h"

namespace U_Illustration {

void StreakDirections(const TSingleArray& l, int w, int h, double sigmaGrad, double sigmaTensor,
                      U_WC4Base::TWC4Rng& rng, TSingleArray& dx, TSingleArray& dy);

// Noise averaged along the field over len steps each way, weights falling linearly;
// a path ends where it leaves the picture.
TSingleArray LIC(const TSingleArray& noise, const TSingleArray& fx, const TSingleArray& fy, int w,
                 int h, int len);

TSingleArray NormalPlane(U_WC4Base::TWC4Rng& rng, int n);

// Marks of the w x h working pixels; l is the four times smoothed L*, tones the tone
// labels with their pixel counts, texture 0..1 (> 0). Reports 68, 73 and 78.
std::vector<uint8_t> StreakMarks(const TSingleArray& l, int w, int h, double u, double area,
                                 const TIntArray& tones, const U_WC4Base::TDoubleArray& toneCount,
                                 double texture, int seed, const std::function<void(int)>& report);

}  // namespace U_Illustration
