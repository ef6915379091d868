#pragma once
// Polyline simplification of crack chains and the rounding of gentle turn runs.
#include <vector>

#include "effects/painting/AngularChains.h"

namespace bl {

struct TDPt {
  double X = 0, Y = 0;
};

// The label map a shortcut must not cross, or none (Labels null).
struct TSimplifyMap {
  const int* Labels = nullptr;
  int W = 0, H = 0, LabelA = -1, LabelB = -1;
};

// keep: count flags, first and last always true. Corners (legs of at least
// cornerLen turning about 50 degrees or more) survive when cornerLen > 0.
void SimplifyChain(std::vector<bool>& keep, const TPoint* pts, int count, double tol,
                   double elimFactor, double devSlope, double devFloor, double cornerLen,
                   const TSimplifyMap& map);

// Chaikin corner cutting of runs of at least minRun same-sign turns between
// minAngle and maxAngle degrees; the end points never move.
std::vector<TDPt> SmoothTurnRuns(const std::vector<TDPt>& pts, int minRun, double minAngle,
                                 double maxAngle, int iterations);
std::vector<TDPt> Chaikin(const std::vector<TDPt>& pts, int iterations);

}  // namespace bl
