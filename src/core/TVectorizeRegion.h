#pragma once
// The filled shapes of a vector result.
#include <cstdint>
#include <vector>

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"

struct TVectorizeSegment {
  bool IsCurve = false;
  gfx::Point C1, C2;  // cubic control points, used when IsCurve
  gfx::Point P;       // end point
};

// Closed implicitly.
struct TVectorizeLoop {
  gfx::Point Start;
  std::vector<TVectorizeSegment> Segments;
};

struct TVectorizeRegion {
  gfx::Color Color = 0;
  int64_t Area = 0;  // pixels
  std::vector<TVectorizeLoop> Loops;
  gfx::Color Color2 = 0;  // 0: no gradient
  gfx::Point GradFrom, GradTo;
};
