// Pencil Sketch 2: grey or tinted drawings, the paper of transparent pictures,
// the settings' limits and tiny pictures.
#include <gtest/gtest.h>

#include "effects/Sketch3TestSupport.h"
#include "effects/sketch/PencilSketch2.h"
#include "platform/Random.h"

using namespace sketch3test;
using sketch::ChA;
using sketch::ChB;
using sketch::ChG;
using sketch::ChR;
using sketchtest::MakePhoto;

namespace {

// Each call gets its own run object, so nothing recorded by one drawing carries over to the next;
// the preview flag travels in it.
std::vector<uint32_t> Draw(const TPixelBuffer& pic, const int (&p)[5], bool preview = false) {
  TDrawingRun run(preview);
  return DrawWith(sketch::RenderPencilSketch2, 5, pic, p, run);
}

}  // namespace

TEST(PencilSketch2, ColourIntensityZeroIsGreyAndFullTints) {
  const TPixelBuffer pic = MakePhoto(120, 100);
  const std::vector<uint32_t> grey = Draw(pic, {10, 40, 30, 0, 30});
  long dark = 0;
  for (uint32_t w : grey) {
    ASSERT_EQ(ChR(w), ChG(w));
    ASSERT_EQ(ChG(w), ChB(w));
    ASSERT_EQ(ChA(w), 255u);
    dark += ChG(w) < 120;
  }
  // Blank paper would pass the grey checks too, so a number of dark pixels must show that
  // something was drawn.
  EXPECT_GT(dark, 300);
  long coloured = 0;
  // A gap of more than 20 between red and blue counts as colour, which leaves out faint tints.
  // Only the fourth slider differs from the grey drawing.
  for (uint32_t w : Draw(pic, {10, 40, 30, 100, 30}))
    coloured += std::abs(int(ChR(w)) - int(ChB(w))) > 20;
  EXPECT_GT(coloured, 2000);
}

TEST(PencilSketch2, TransparencyInTheFirstPixelsKeepsTransparentAreas) {
  // Transparent lower half: the probe sees only opaque pixels, the paper stays white.
  TPixelBuffer lower = MakePhoto(80, 60);
  for (int y = 30; y < 60; ++y)
    for (int x = 0; x < 80; ++x) lower.View.Row(y)[x] = 0;
  const std::vector<uint32_t> white = Draw(lower, {10, 40, 30, 0, 30});
  // Begins two rows below the boundary at y = 30, leaving out the rows where the drawing meets the
  // cleared area.
  for (int y = 32; y < 60; ++y)
    for (int x = 0; x < 80; ++x)
      ASSERT_EQ(white[y * 80 + x], sketch::kOpaqueWhite) << x << "," << y;

  // Transparent upper rows: transparent areas stay transparent.
  TPixelBuffer upper = MakePhoto(80, 60);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 80; ++x) upper.View.Row(y)[x] = 0;
  const std::vector<uint32_t> clear = Draw(upper, {10, 40, 30, 0, 30});
  // Ends two rows above the boundary at y = 20 for the same reason. The paper is clear here
  // because transparency shows up in the first rows.
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 80; ++x) ASSERT_EQ(clear[y * 80 + x], 0u) << x << "," << y;
  EXPECT_EQ(ChA(clear[40 * 80 + 40]), 255u);
}

TEST(PencilSketch2, SettingsFromSliders) {
  const sketch::TPencil2Settings s = sketch::TPencil2Settings::FromSliders(90, 20, 30, 0, 30);
  // The second slider, 20, plus 5. The first slider, 90, lies far above that and so lands on the
  // same value.
  EXPECT_EQ(s.MaxLength, 25);
  EXPECT_EQ(s.MinLength, 25);  // P1 above P2 + 5 is lowered to it
  // Two and a half times the last slider: 30 gives 75, and 51 gives 127.5, which rounds up.
  EXPECT_EQ(s.Quality, 75);
  EXPECT_EQ(sketch::TPencil2Settings::FromSliders(0, 0, 0, 0, 51).Quality, 128);  // 127.5
  // One unit of 20 P3 + 100 per 200 x 200 pixels in a full run.
  EXPECT_EQ(s.LastIteration(400, 200, true), 700);
  // 400 x 200 pixels are two units of 20 * 30 + 100 = 700, and one more makes 1401. With the flag
  // true, as above, the count is 700 for the same size.
  EXPECT_EQ(s.LastIteration(400, 200, false), 1401);
}

TEST(PencilSketch2, TinyPicturesKeepTheirPaper) {
  // Sizes down to a single pixel leave hardly any room for a stroke, so only the size of the
  // result and its opaque paper are checked.
  for (const auto& size : {std::pair{1, 1}, {2, 7}, {7, 2}, {3, 3}}) {
    const TPixelBuffer pic = sketchtest::MakeUniform(size.first, size.second, 0xFF202020u);
    const std::vector<uint32_t> out = Draw(pic, {10, 40, 30, 0, 30});
    ASSERT_EQ(out.size(), size_t(size.first * size.second));
    for (uint32_t w : out) EXPECT_EQ(ChA(w), 255u);
  }
}

TEST(PencilSketch2, FullRunsShowTheirDrawingPreviewsShowNothing) {
  const TPixelBuffer pic = MakePhoto(60, 50);
  auto dst = gfx::Surface::MakeRaster(60, 50);
  TDrawingRun full(false);
  sketch::RenderPencilSketch2(ImageOf(pic), *dst, 10, 40, 30, 50, 30, full);
  EXPECT_EQ(full.Bar, std::vector<int>{101});
  EXPECT_EQ(full.Intermediates, 2);  // the drawing, then the tinted drawing
  TDrawingRun preview(true);
  sketch::RenderPencilSketch2(ImageOf(pic), *dst, 10, 40, 30, 50, 30, preview);
  EXPECT_TRUE(preview.Bar.empty());
  // Adding the three counts checks them in one go: the sum is 0 only when no intermediate picture,
  // sheet or progress report was made.
  EXPECT_EQ(preview.Intermediates + preview.Sheets + int(preview.Reports.size()), 0);
}
