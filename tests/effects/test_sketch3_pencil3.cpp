// Pencil Sketch 3: the local-contrast boost against its plain definition, grey
// and tinted drawings, the untouched border, transparency, pictures too light
// to start a walker, tiny pictures and the displays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effects/Sketch3TestSupport.h"
#include "effects/sketch/PencilSketch3.h"
#include "platform/Random.h"

using namespace sketch3test;
using sketch::ChA;
using sketch::ChB;
using sketch::ChG;
using sketch::ChR;
using sketchtest::MakePhoto;

namespace {

// Takes the run from the caller, so that a test can read the reports, sheets and closings the
// drawing left in it; the overload below uses a throwaway run for tests that look at the pixels
// alone.
std::vector<uint32_t> Draw(const TPixelBuffer& pic, const int (&p)[5], TDrawingRun& run) {
  return DrawWith(sketch::RenderPencilSketch3, 11, pic, p, run);
}
std::vector<uint32_t> Draw(const TPixelBuffer& pic, const int (&p)[5]) {
  TDrawingRun run;
  return Draw(pic, p, run);
}

}  // namespace

TEST(PencilSketch3, ContrastBoostMatchesThePaddedWindowDefinition) {
  const int w = 37, h = 23;
  TPixelBuffer pic = MakePhoto(w, h, 3);
  TPixelBuffer boosted = pic;
  // Copying the buffer copies the view's pointer too, so it is aimed at the copy's own words.
  // Without this the boost would write into pic, from which the expected values are read below.
  boosted.View.Data = boosted.Words.data();
  sketchtest::TTestRun run;
  sketch::BoostLocalContrast(boosted.View, 64, run);

  // Coordinates past an edge read the nearest edge pixel, so a window at the border still has 81
  // entries, some of them repeated.
  auto px = [&](int x, int y) {
    return pic.View.Row(std::clamp(y, 0, h - 1))[std::clamp(x, 0, w - 1)];
  };
  for (int k = 0; k < 3; ++k) {
    long long total = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) total += (px(x, y) >> (8 * k)) & 0xFF;
    // One mean for each channel over the whole picture, fraction dropped.
    const int mean = int(total / (w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int v = (px(x, y) >> (8 * k)) & 0xFF;
        int expect = v;
        // The last column and the last row are expected to keep their source value.
        if (x < w - 1 && y < h - 1) {
          int sum = 0;
          for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) sum += (px(x + dx, y + dy) >> (8 * k)) & 0xFF;
          // The 9 x 9 window without its centre has 80 entries. Their mean weighs two parts
          // against one part of the picture's mean, and both divisions drop the fraction. With v =
          // 100, a local mean of 80 and a picture mean of 110, ref is (160 + 110) / 3 = 90; the
          // difference of 10 at strength 64 adds 6.4, rounded to 6, and gives 106.
          const int ref = (2 * ((sum - v) / 80) + mean) / 3;
          expect = std::clamp(v + int(std::nearbyint((v - ref) * 64 / 100.0)), 0, 255);
        }
        ASSERT_EQ(int((boosted.View.Row(y)[x] >> (8 * k)) & 0xFF), expect)
            << "channel " << k << " at " << x << "," << y;
      }
  }
}

TEST(PencilSketch3, ColourIntensityZeroIsGreyAndAboveTints) {
  const TPixelBuffer pic = MakePhoto(140, 110);
  long dark = 0;
  for (uint32_t w : Draw(pic, {20, 80, 30, 25, 0})) {
    ASSERT_EQ(ChR(w), ChG(w));
    ASSERT_EQ(ChG(w), ChB(w));
    dark += ChG(w) < 100;
  }
  // A blank sheet would pass the grey checks too, so a fair number of dark pixels is asked for.
  EXPECT_GT(dark, 500);
  long coloured = 0;
  for (uint32_t w : Draw(pic, {20, 80, 30, 25, 100}))
    coloured += std::abs(int(ChR(w)) - int(ChB(w))) > 20;
  EXPECT_GT(coloured, 500);
}

TEST(PencilSketch3, BorderStaysWhiteAndTransparencyIsKept) {
  TPixelBuffer pic = MakePhoto(90, 70);
  // The hole lies inside the picture, clear of the outermost rows and columns that are checked for
  // white.
  for (int y = 20; y < 40; ++y)
    for (int x = 50; x < 80; ++x) pic.View.Row(y)[x] = 0;
  const std::vector<uint32_t> out = Draw(pic, {60, 100, 30, 25, 0});
  for (int x = 0; x < 90; ++x) {
    EXPECT_EQ(out[x], sketch::kOpaqueWhite);
    EXPECT_EQ(out[69 * 90 + x], sketch::kOpaqueWhite);
  }
  for (int y = 0; y < 70; ++y) {
    EXPECT_EQ(out[y * 90], sketch::kOpaqueWhite);
    EXPECT_EQ(out[y * 90 + 89], sketch::kOpaqueWhite);
  }
  for (int y = 20; y < 40; ++y)
    for (int x = 50; x < 80; ++x) ASSERT_EQ(out[y * 90 + x], 0u);
}

TEST(PencilSketch3, PicturesTooLightOrTooSmallEndWithWhitePaper) {
  // Every start pixel has a mean of 254 or more: no start point can be accepted.
  for (uint32_t word : {0xFFFFFFFFu, 0xFFFEFEFEu, 0u}) {
    const TPixelBuffer pic = sketchtest::MakeUniform(50, 40, word);
    // A fully transparent picture comes back transparent and gets no white paper.
    for (uint32_t w : Draw(pic, {20, 80, 30, 25, 50}))
      ASSERT_EQ(w, word == 0 ? 0u : sketch::kOpaqueWhite);
  }
  for (const auto& size : {std::pair{1, 1}, {2, 9}, {9, 2}}) {
    // This grey is dark, so it is the size and not the tone that has to leave the paper blank.
    const TPixelBuffer pic = sketchtest::MakeUniform(size.first, size.second, 0xFF101010u);
    for (uint32_t w : Draw(pic, {20, 80, 30, 25, 0})) EXPECT_EQ(w, sketch::kOpaqueWhite);
  }
}

TEST(PencilSketch3, WalkerCountAndDisplays) {
  const sketch::TPencil3Settings s = sketch::TPencil3Settings::FromSliders(20, 80, 30, 25, 0);
  EXPECT_EQ(s.Iterations, 51);
  EXPECT_EQ(s.LastWalker(400, 300), 6100 * 2 * 3 / 2);
  // Growth by area from the 400 x 300 case would give a factor of 10000 here; 35 x 35 = 1225 pins
  // the ceiling.
  EXPECT_EQ(s.LastWalker(20000, 20000), 6100LL * 35 * 35);

  const TPixelBuffer pic = MakePhoto(100, 80);
  TDrawingRun full;
  Draw(pic, {20, 80, 30, 25, 0}, full);
  ASSERT_GE(full.Bar.size(), 3u);
  EXPECT_EQ(full.Bar.front(), 0);
  EXPECT_EQ(full.Bar[full.Bar.size() - 2], 100);
  EXPECT_EQ(full.Bar.back(), 101);
  // The closing 100 and 101 are left out of the count, and one intermediate picture goes with
  // every four of the other reports: 11 bar values give 9 / 4 = 2.
  EXPECT_EQ(full.Intermediates, int(full.Bar.size() - 2) / 4);
  EXPECT_EQ(full.Closed, 0);

  TDrawingRun preview(true);
  Draw(pic, {20, 80, 30, 25, 0}, preview);
  EXPECT_TRUE(preview.Bar.empty());
  EXPECT_EQ(preview.Closed, 1);
  // One sheet for each report and one more for the finished drawing.
  EXPECT_EQ(preview.Sheets, int(preview.Reports.size()) + 1);
  ASSERT_FALSE(preview.Reports.empty());
  EXPECT_EQ(preview.Reports.front(), 0);
}
