#pragma once
// The illustration's ink contours: ridge lines of a difference of Gaussians kept
// with hysteresis, traced into chains, joined across small gaps, smoothed and
// tapered, then drawn as discs into a full-size coverage plane.
#include <vector>

#include "engines/labstyle/IllustrationSegments.h"

namespace U_Illustration {

// Points in working pixels (pixel centres at whole numbers) and radii.
struct TStroke {
  std::vector<float> X, Y, Rad;
};

struct TChainEnd {
  float X, Y;    // its pixel
  float TX, TY;  // unit vector pointing out of the chain
};

struct TJoin {
  float Score;  // lower is better
  int A, B;     // end numbers: 2i first pixel of chain i, 2i + 1 its last
};

// Pixel indices y * w + x.
using TChain = std::vector<int>;

// c: contour strength 0..1 (> 0).
std::vector<TStroke> ContourStrokes(const TSingleArray& l, const TSingleArray& busy, int w, int h,
                                    double u, double c);

// Chains whose ends face each other across at most maxGap pixels become one.
std::vector<TChain> JoinChains(const std::vector<TChain>& chains, int w, int h, double maxGap);

// Coverage 0..1 of w x h pixels; sx, sy enlarge working pixels to these.
TSingleArray DrawInk(const std::vector<TStroke>& strokes, int w, int h, double sx, double sy);

}  // namespace U_Illustration
