#pragma once
// Shared fixtures of the sketch effect tests: a synthetic photograph, images and
// surface words, a run that counts reports and cancels on cue, and a worker-count
// override.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "effects/sketch/SketchPixels.h"
#include "effects/sketch/SketchRun.h"
#include "platform/Exceptions.h"
#include "platform/Parallel.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace sketchtest {

using sketch::TPixelBuffer;
using sketch::TPixels;

// A deterministic "photo": smooth gradients, a few hard-edged shapes and grain.
inline TPixelBuffer MakePhoto(int w, int h, uint32_t seed = 7) {
  TPixelBuffer p(w, h);
  uint32_t s = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      const int n = static_cast<int>(s >> 28) - 8;
      int r = 40 + 180 * x / w + n, g = 60 + 150 * y / h + n, b = 200 - 120 * x / w + n;
      const int dx = x - w / 3, dy = y - h / 2;
      if (dx * dx + dy * dy < (h / 4) * (h / 4)) r = g = b = 30 + n;             // dark disc
      if (x > 2 * w / 3 && y > h / 4 && y < 3 * h / 4) r = g = b = 235 + n / 2;  // light block
      p.View.Row(y)[x] =
          sketch::PackBGRA(sketch::Clamp255(b), sketch::Clamp255(g), sketch::Clamp255(r), 255);
    }
  return p;
}

inline TPixelBuffer MakeUniform(int w, int h, uint32_t word) {
  TPixelBuffer p(w, h);
  std::fill(p.Words.begin(), p.Words.end(), word);
  return p;
}

// The buffer's words as an image.
inline gfx::Image ImageOf(const TPixelBuffer& p) {
  return gfx::Image::MakeCopyBGRA(p.View.Width, p.View.Height, p.Words.data(),
                                  static_cast<size_t>(p.View.Width) * 4);
}

// The surface's words, row after row.
inline std::vector<uint32_t> Words(gfx::Surface& s) {
  std::vector<uint32_t> v;
  v.reserve(static_cast<size_t>(s.width()) * s.height());
  for (int y = 0; y < s.height(); ++y) v.insert(v.end(), s.row32(y), s.row32(y) + s.width());
  return v;
}

// Clears a border of the given width to transparent.
inline void ClearBorder(TPixelBuffer& p, int border) {
  for (int y = 0; y < p.View.Height; ++y)
    for (int x = 0; x < p.View.Width; ++x)
      if (x < border || y < border || x >= p.View.Width - border || y >= p.View.Height - border)
        p.View.Row(y)[x] = 0;
}

class TTestRun : public sketch::TSketchRun {
 public:
  explicit TTestRun(bool preview = false) : TSketchRun(preview) {}

  TPixels Dst;
  TPixels Destination() override { return Dst; }

  std::vector<int> Reports;
  int Closed = 0;
  int Finished = 0;
  int CancelAfterReports = -1;  // cancel once this many reports were made
  bool CancelFlag = false;      // what GetCancel answers
  int FixedSeed = -1;

  bool Cancelled() const {
    return CancelAfterReports >= 0 && static_cast<int>(Reports.size()) >= CancelAfterReports;
  }
  void Report(int p) override {
    if (Cancelled()) throw plat::EAbort();
    Reports.push_back(p);
  }
  void CloseReport() override {
    if (Cancelled() || CancelFlag) throw plat::EAbort();
    ++Closed;
  }
  void FinishFullRun() override {
    if (Cancelled()) throw plat::EAbort();
    ++Finished;
  }
  void CheckCancellation() override {
    if (Cancelled()) throw plat::EAbort();
  }
  bool IsEffectCancelled() override { return Cancelled(); }
  bool GetCancel() override { return CancelFlag || Cancelled(); }
  int ResolveEffectSeed(int seed) override { return FixedSeed >= 0 ? FixedSeed : seed; }
};

// Runs fn with the run time's default pool set to n workers.
inline void WithWorkers(int n, const std::function<void()>& fn) {
  const int old = plat::ParallelWorkers();
  plat::SetParallelWorkers(n);
  try {
    fn();
  } catch (...) {
    plat::SetParallelWorkers(old);
    throw;
  }
  plat::SetParallelWorkers(old);
}

// What draw() gives on one worker and on eight.
template <typename Draw>
auto OnOneAndEightWorkers(const Draw& draw) {
  decltype(draw()) one, eight;
  WithWorkers(1, [&] { one = draw(); });
  WithWorkers(8, [&] { eight = draw(); });
  return std::pair{one, eight};
}

}  // namespace sketchtest
