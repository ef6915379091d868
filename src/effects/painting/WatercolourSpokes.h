#pragma once
// The star-shaped colour patches of the "Watercolor 1" look: settings from the
// sliders, the colour distance, spoke growth from a seed, the circular smoothing of
// the spoke lengths, the patch outline and the test that keeps a patch only when it
// brings the canvas closer to the source. Plain functions; the spoke growth draws from
// the process-wide random generator.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/Path.h"

namespace watercolour {

struct TSpokeSettings {
  int Spokes = 3;
  double T = 0;  // brush complexity 0..1
  int ToleranceBase = 0;
  int SpokeTolerance = 0;
  float Sigma = 0;  // width of the spoke smoothing kernel
  double SizeScale = 1;
  int ShapeCount = 0;
  float Size = 0;
  float Opacity = 1;
};

// p1 iterations, p2 brush complexity, p3 brush size, p4 opacity; sanity: the patches
// are tested against a kept picture.
TSpokeSettings SpokeSettings(int p1, int p2, int p3, int p4, int w, int h, bool preview,
                             bool sanity);

// Patches painted at step i of shapeCount (1 to 5, more towards the end).
int PathsOfStep(int i, int shapeCount);
// The sum of PathsOfStep over every step.
int64_t PlannedPathCount(int shapeCount);
// The spoke budget at step i: from about 8 (size + 0.5) down to 1.
int MaxSpokeLength(float size, int i, int shapeCount);

// Colour distance of two premultiplied words: 0 when both are nearly transparent
// (alpha below 10), 255 when one is; otherwise a red-weighted Euclidean distance
// raised by the alpha difference.
int ColorDistance(uint32_t a, uint32_t b);

struct TSpokeTables {
  int N = 0;
  std::vector<float> Cos, Sin;  // N + 1 entries
  float K[7] = {};              // Gaussian, offsets -3..3
  float KSum = 0;
};
TSpokeTables MakeSpokeTables(int n, float sigma);

// Premultiplied BGRA words read by row.
struct TWordView {
  const uint32_t* Base = nullptr;
  size_t Stride = 0;  // in words
  int W = 0, H = 0;
  uint32_t At(int x, int y) const { return Base[size_t(y) * Stride + x]; }
};

struct TGrowRules {
  int MaxLen = 1;
  int SpokeTolerance = 0;
  double T = 0;
  bool Transparent = false;
};
// Runs each spoke out from (cx, cy) until the source departs from the seed colour;
// len gets N lengths, each at least 1.
void GrowSpokes(const TWordView& src, const TSpokeTables& t, float cx, float cy, uint32_t seed,
                const TGrowRules& rules, int* len);
// Circular Gaussian smoothing of the lengths (only for 5 spokes or more); tmp holds N.
void SmoothSpokes(const TSpokeTables& t, int* len, float* tmp);
// The closed polygon through the spoke ends.
gfx::Path SpokePatch(const TSpokeTables& t, float cx, float cy, const int* len);

// The stroke of a box (stroke: its premultiplied pixels, box-sized) against the
// canvas and the source there; on acceptance the stroke is composited into canvas.
struct TStrokeBox {
  const uint32_t* Stroke = nullptr;
  int X0 = 0, Y0 = 0, BW = 0, BH = 0;
};
bool CommitIfCloser(const TStrokeBox& box, const TWordView& src, uint32_t* canvas,
                    size_t canvasStride, double ratio);
// 1.7 - 0.4 * irregularity, at least 1, irregularity being 1 - min / max of the lengths.
double AcceptRatio(const int* len, int n);

}  // namespace watercolour
