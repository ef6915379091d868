#pragma once
// Enlarging a picture smoothly (a cubic redraw), sharply (edge-directed doubling with
// detail borrowed from the picture itself) or with the neural x4 model blended with the
// sharp result. Reductions and trivial sizes always take the smooth path. Runs on the
// caller's thread with parallel row loops.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/TUpscaleMethod.h"
#include "platform/gfx/Image.h"

namespace U_Upscale {

struct TPlane {
  int W = 0, H = 0;
  std::vector<float> P;
  TPlane() = default;
  TPlane(int w, int h) : W(w), H(h), P(size_t(w) * h) {}
  float& at(int y, int x) { return P[size_t(y) * W + x]; }
  float at(int y, int x) const { return P[size_t(y) * W + x]; }
};

// Output sample i is the sum of Wt[k] * input[Idx[k]] for k in [First[i], First[i] + Count[i]).
struct TTaps {
  std::vector<int> First, Count, Idx;
  std::vector<float> Wt;
};

using TProgress = std::function<void(int)>;
using TCancelled = std::function<bool()>;

int Reflect101(int i, int n);
int Reflect(int i, int n);
float CubicWeight(float x);
TTaps BicubicTaps(int n, int size, double scale, double offset);
TTaps BoxTaps(int n, int size);
TTaps MakeTaps(int n, int size);
TPlane Resample(const TPlane& src, const TTaps& tx, const TTaps& ty, int newW, int newH);
TPlane ResamplePlane(const TPlane& src, int newW, int newH);

float DcciPixel(const float w[4][4]);
TPlane Dcci2x(const TPlane& y);
TPlane DcciResize(const TPlane& src, int newW, int newH);
TPlane BorrowStep(const TPlane& src, int aw, int ah, const TCancelled& cancelled);
TPlane BackProject(const TPlane& up, const TPlane& src);
// stepWidths, when given, receives the size after each borrowing step.
TPlane SharpUpscalePlane(const TPlane& src, int newW, int newH, const TProgress& progress,
                         const TCancelled& cancelled, std::vector<int>* stepWidths = nullptr);

struct TRGBPlanes {
  TPlane R, G, B;
};
// pixels: unpremultiplied BGRA words of w x h.
TRGBPlanes SharpUpscaleRGB(const uint32_t* pixels, int w, int h, int newW, int newH,
                           const TProgress& progress, const TCancelled& cancelled);
gfx::Image PlanesToImage(const TPlane& r, const TPlane& g, const TPlane& b, const TPlane* a, int w,
                         int h, const gfx::Image& ref);
gfx::Image ResizeImageSmooth(const gfx::Image& image, int w, int h);

// A procedure mapping 0..100 into [from, to]; absent when progress is.
TProgress Part(const TProgress& progress, int from, int to);
// Smaller of free physical memory and free address space; 0 when unknown.
uint64_t AvailableMemory();
// Raises plat::EAbort when cancelled answers true.
void CheckUpscaleCancel(const TCancelled& cancelled);

// The neural run's tile size in source pixels, set before each run (below 64: 384).
extern std::atomic<int> NetTileSize;

}  // namespace U_Upscale

// Raises plat::EAbort when cancelled; empty image on a bad size.
gfx::Image Upscale(const gfx::Image& image, int newWidth, int newHeight, TUpscaleMethod method,
                   const std::function<void(int)>& progress,
                   const std::function<bool()>& cancelled);
// Upscale, but empty instead of the abort.
gfx::Image TryUpscale(const gfx::Image& image, int newWidth, int newHeight, TUpscaleMethod method,
                      const std::function<void(int)>& progress,
                      const std::function<bool()>& cancelled);
