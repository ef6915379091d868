#pragma once
// The PaintLike painter: paints a photo with pieces of paintings the user picked,
// copying colour and brush texture in coherent patches whose seams follow the photo's
// edges, then pulls the copied colours toward the photo's own tones.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"

namespace gfx {
class Surface;
}

struct TPLSettings {
  int WorkLong = 2000;  // below 64 means 2000
  float Scale = 1;      // <= 0 means 1
  float Tones = 0.2f;
  float Piece = 1;
  float Latitude = 0.75f;
  float Variety = 1.5f;
  float Detail = 1;  // <= 0 means 1
  int RefLong = 0;   // long side of the whole picture when a part is rendered
  int32_t Seed = 0;
  gfx::Image Base;              // picture the result is laid over; null: the plain result
  bool PartialPictures = true;  // the coarse mappings drawn on dst while matching
};

// Percentage and whether a fresh preview picture was drawn since the last report.
using TPLProgress = std::function<void(int, bool)>;

// The picked paintings, full paths joined by "|"; guarded, callable from any thread.
std::string PaintLikePaths();
void SetPaintLikePaths(const std::string& paths);
// The text split at "|"; keepEmpty keeps empty entries.
std::vector<std::string> SplitPaintLikePaths(const std::string& paths, bool keepEmpty);

// Paints the whole destination (the source's size); raises on failure.
void PLPaint(const gfx::Image& source, gfx::Surface& dst, const TPLSettings& settings,
             const TPLProgress& progress);

// The settings the five sliders give (out-of-range sliders take their defaults);
// Seed, RefLong and Base are left to the caller.
TPLSettings PaintLikeSliderSettings(int p1, int p2, int p3, int p4, int p5);

// Sizes one run derives from the source size and the settings; M is the longest
// side among the picked paintings (0 when none is known).
struct TPLSizes {
  int RefL = 0;
  double K = 1, WorkScale = 1, ScaleP = 1, DetailP = 1, DetailRadius = 1;
  int PaintLong = 64, HiLong = 64, Ww = 16, Hw = 16;
  float Kap = 80, Mu = 0, LatRadius = 0;
  int MergeSize = 4;
};
TPLSizes PLSizes(int w0, int h0, const TPLSettings& s, int m);
