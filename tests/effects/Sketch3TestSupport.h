#pragma once
// Fixtures of the stroke drawing tests: pictures as images, a run that records
// the displays and chooses the paper, and the destination's words.
#include <vector>

#include "effects/SketchTestSupport.h"
#include "platform/Random.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace sketch3test {

using sketchtest::TPixelBuffer;

using sketchtest::ImageOf;
using sketchtest::Words;

class TDrawingRun : public sketchtest::TTestRun {
 public:
  explicit TDrawingRun(bool preview = false) : TTestRun(preview) {}

  sketch::TDrawingGround Ground;
  std::vector<int> Bar;
  int Intermediates = 0, Sheets = 0;

  void ShowIntermediate(const gfx::Image&, int, bool, bool) override { ++Intermediates; }
  void UpdateProgressBar(int percent) override { Bar.push_back(percent); }
  void ShowPreviewSheet(const gfx::Image&) override { ++Sheets; }
  sketch::TDrawingGround ChooseGround() override { return Ground; }
};

using TDrawingRender = void (*)(const gfx::Image&, gfx::Surface&, int, int, int, int, int,
                                sketch::TSketchRun&);

// render on pic with the sliders, the run time's random numbers seeded with seed
// first; the destination's words.
inline std::vector<uint32_t> DrawWith(TDrawingRender render, uint32_t seed, const TPixelBuffer& pic,
                                      const int (&p)[5], TDrawingRun& run) {
  auto dst = gfx::Surface::MakeRaster(pic.View.Width, pic.View.Height);
  plat::SetRandSeed(seed);
  render(ImageOf(pic), *dst, p[0], p[1], p[2], p[3], p[4], run);
  return Words(*dst);
}

}  // namespace sketch3test
