#pragma once
// The pipeline that "Mosaic" (turned squares), "Circles" (discs) and "Triangles"
// (equilateral triangles) share: working picture, edge map, uniform islands, size
// levels of parallel trials with greedy acceptance, a gap-closing pass and the finish.
#include <cstdint>

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

enum class TSFDShape { Square, Circle, Triangle };

// What the three families change in the shared pipeline.
struct TSFDFamily {
  TSFDShape Shape = TSFDShape::Square;
  double EdgeWeightS = 0.5;  // weight of the small boost in edgeRejectLevel
  double EdgeCap = 0.85;     // cap of edgeRejectLevel
  double TolWeightS = 2.5;   // weights in the level colour tolerance
  double TolWeightG = 1.5;
  double TrialFactor = 0;   // 0: none
  double AngleSpan = 0;     // random and fixed angles spread over this; 0: no angle
  double MinContour = 0.5;  // smallest outline width
  bool Timing = true;       // stage names to the timing log
  bool BrushWork = true;    // the masked brush's work limits the shapes
};
const TSFDFamily& SpaceFillingFamily(TSFDShape shape);

// The sliders mapped for a working picture of w x h.
struct TSFDSettings {
  int TrialBase = 0;
  float MinHalf = 0, MaxHalf = 0, ColorTolSq = 0;
  int RotationCap = 0;
  int LevelCount = 0;
};
TSFDSettings SpaceFillingSettings(int p1, int p2, int p3, int p4, int p5, int w, int h,
                                  bool preview);
int SpaceFillingRotationCount(float half, int rotationCap);

// The values of one size level at size half with the covered fraction covered/active.
struct TSFDLevel {
  float T = 0, ContourFrac = 0, C = 0, CoverageBoost = 0, G = 0, S = 0;
  float EdgeRejectLevel = 0, ColorTol = 0, SizeBoost = 0, Damping = 0;
  int Trials = 0;
};
TSFDLevel SpaceFillingLevel(const TSFDFamily& family, const TSFDSettings& settings, float half,
                            int64_t covered, int64_t active);

// The softening of full runs: the picture reduced to half size through the 2 x 2 mip
// level and enlarged back, both with nearest sampling. Empty when a surface fails.
gfx::Image SpaceFillingSoften(const gfx::Image& source);

// One run of the effect routine for the family of shape.
void RunSpaceFilling(TSFDShape shape, const gfx::Image& src, gfx::Surface& dst, int p1, int p2,
                     int p3, int p4, int p5, bool preview);
