#pragma once
// Fixtures of the stroke drawing tests: pictures as images, a run that records
// the displays and chooses the paper, and the destination's words.
#include <vector>

#include "effects/SketchTestSupport.h"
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

}  // namespace sketch3test
