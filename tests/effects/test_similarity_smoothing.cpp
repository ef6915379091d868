// The similarity smoothing: its eight-pixel rows give the bytes of the one-pixel rows.
#include <gtest/gtest.h>

#include "effects/SketchTestSupport.h"
#include "effects/photolab/SimilaritySmoothing.h"
#include "platform/CpuFeatures.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

using namespace sketchtest;

namespace {

// A photograph with a clear border and a clear hole, so windows meet both.
gfx::Image Picture() {
  // A width of 61 is seven groups of eight and five pixels over, so the eight-pixel rows also have
  // to deal with a remainder.
  TPixelBuffer p = MakePhoto(61, 47, 3);
  ClearBorder(p, 3);
  // The hole is 11 by 6 pixels, wider than one group of eight, and lies well inside the picture,
  // away from the clear border.
  for (int y = 20; y < 26; ++y)
    for (int x = 30; x < 41; ++x) p.View.Row(y)[x] = 0;
  return ImageOf(p);
}

std::vector<uint32_t> Smoothed(const gfx::Image& src, const gfx::Image* guide, int radius,
                               int threshold, int iterations, bool bilateral, bool lanes) {
  // This switch is global. It has to be set before the filter runs and is put back to true
  // afterwards, so one comparison does not slow or change the next.
  plat::EnableAvx2(lanes);
  auto s = gfx::Surface::MakeRaster(src.width(), src.height());
  s->canvas()->clear(gfx::kColorTransparent);
  s->canvas()->drawImage(src, 0, 0);
  photolab::SimilaritySmoothSurface_MT(*s, guide, radius, threshold, iterations, bilateral, 1.5f,
                                       12.0f, 2, {}, 1);
  plat::EnableAvx2(true);
  return Words(*s);
}

}  // namespace

TEST(SimilaritySmoothing, EightPixelRowsGiveTheOnePixelBytes) {
  const gfx::Image src = Picture();
  const gfx::Image guide = ImageOf(MakePhoto(61, 47, 9));
  // The radii run from 0, where the window is the pixel itself, to 9, a window 19 pixels wide.
  // Both weightings occur with and without a guide.
  struct Case {
    const gfx::Image* Guide;
    int Radius, Threshold, Iterations;
    bool Bilateral;
  } cases[] = {
      {nullptr, 2, 30, 2, true}, {nullptr, 5, 30, 3, false}, {&guide, 3, 40, 2, true},
      {&guide, 1, 20, 1, false}, {nullptr, 0, 30, 1, true},  {nullptr, 9, 60, 1, true},
  };
  for (const Case& c : cases) {
    const auto lanes =
        Smoothed(src, c.Guide, c.Radius, c.Threshold, c.Iterations, c.Bilateral, true);
    const auto plain =
        Smoothed(src, c.Guide, c.Radius, c.Threshold, c.Iterations, c.Bilateral, false);
    // Whole pictures are compared word by word, so the clear border and the hole count as well as
    // the photograph.
    EXPECT_EQ(lanes, plain) << "radius " << c.Radius << (c.Guide ? " guided" : "");
  }
}
