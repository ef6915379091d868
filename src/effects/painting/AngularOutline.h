#pragma once
// Outline tracing: a label map redrawn four times finer with straight-edged borders.
#include <cstdint>
#include <vector>

namespace bl {

struct TOutlineParams {
  double Tol = 6.0;            // base simplification tolerance in pixels
  double ElimFactor = 2.0;     // area elimination stops at (ElimFactor * tolerance)^2
  double DespikeRadius = 3.5;  // in source pixels; 0 = none
  double TolJitter = 0.4;      // relative variation of the tolerance per chain
  int SmoothRun = 3;           // shortest run of same-direction turns rounded; 0 = none
  double SmoothMaxAngle = 66.0;
  double AreaTolFactor = 0.2;                // tolerance at most AreaTolFactor * sqrt(smaller area)
  double ContrastLow = 0, ContrastHigh = 0;  // ContrastHigh 0 = no contrast scaling
  double AreaLow = 0, AreaHigh = 0;          // AreaHigh 0 = no area scaling
  double DevSlope = 0;   // allowed deviation per pixel of segment length; 0 = no limit
  double DevFloor = 0;   // least allowed deviation (at least 1)
  double CornerLen = 0;  // shortest leg of a protected corner; 0 = none
};

void OutlineDefaults(TOutlineParams& p);

int64_t ChainHash(int64_t a, int64_t b, int64_t c, int64_t d);
// Bresenham between two cells, both included; visited cells become 255.
void DrawLine(uint8_t* grid, int stride, int x0, int y0, int x1, int y1);

// labels: w x h, labels >= 0. centres: mean L, a, b per label (3K), or shorter for
// no contrast scaling; sharp: w x h weights, any other length ignored. Returns the
// fine map of 4w x 4h cells.
std::vector<int> TraceOutlines(const std::vector<int>& labels, int w, int h,
                               const TOutlineParams& p, const std::vector<float>& centres,
                               const std::vector<float>& sharp);

}  // namespace bl
