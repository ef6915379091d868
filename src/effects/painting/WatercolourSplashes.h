#pragma once
// Watercolour splashes (303): 11 to 15 passes of the working sheet's brush cells,
// shrinking from pass to pass, each cell turned so that its own principal direction
// lies across the picture's gradient; grid passes first, then strokes where the canvas
// still differs most from the photograph.
#include <cstdint>
#include <vector>

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void NewDirectionalStrokesgood(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3,
                               int p4, int p5, bool preview);

namespace painting {

struct TSplashSettings {
  int SMin = 3, SMax = 3;
  float GridDivisor = 1;  // b
  int Passes = 10;        // P; P + 1 passes run
  int Trials = 1;         // T0
  int Candidates = 10;    // L
  bool EarlyStop = true;
  int FloorOffset = 3;  // +3, or -7 above quality 70
  float Opacity = 1;
};
TSplashSettings SplashSettings(int p1, int p2, int p3, int p4, int p5);

// The principal angle of a cell's coverage (alpha >= 21, weighted by alpha), 0 below a
// mass of 1000.
float SplashBrushAngle(const std::vector<uint8_t>& alpha256);

}  // namespace painting
