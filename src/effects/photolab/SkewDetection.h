#pragma once
// Straightening: how many degrees a photograph is tilted, from its long, thin, straight
// edges that run nearly vertically or horizontally (walls, horizons, door frames). A
// robust line through the edges' deviations against their positions keeps converging
// verticals of a perspective view from biasing the answer. Stateless; any thread.
#include "platform/gfx/Image.h"

// Degrees: positive when the near-vertical edges lean clockwise from the vertical on
// screen (turning by the negated value straightens the picture); 0 when the evidence is
// weak or the picture is missing or below 32 px on a side.
float DetectSkewAngle(const gfx::Image& image);

namespace skewdetection {

struct TSeg {
  float Dev = 0;     // degrees from the vertical (or horizontal)
  float Pos = 0;     // centre across that direction, relative to the picture's centre
  float Weight = 0;  // length in pixels
};

// Robust weighted fit of Dev = angle + slope * Pos; spread is the weighted scatter of
// the residuals plus 0.25 (5 when it cannot be measured). False for an empty list or
// weights that sum to 0 or less.
bool FitSkewLine(const TSeg* segs, int count, float& angle, float& total, float& spread);

}  // namespace skewdetection
