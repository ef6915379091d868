/*
 * Draws with FillVectorRegions and DrawFrameShadow on small raster surfaces and reads single
 * pixels back from a snapshot. Box and Region build the loops and regions, which are painted in
 * list order, so a later one covers an earlier one. The pixels are chosen just inside or outside
 * an edge, a hole or a gradient's end, which ties each expectation to one drawing rule.
 */
#include <gtest/gtest.h>

#include "core/SharedRaster.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// The loop runs from the top left corner clockwise and leaves the closing left side implied. With
// curve set, the right side has control points 50 further right: for x1 = 25 a true curve would
// bulge to 25 + 0.75 * 50 = 62.5.
TVectorizeLoop Box(float x0, float y0, float x1, float y1, bool curve = false) {
  TVectorizeLoop loop;
  loop.Start = {x0, y0};
  loop.Segments = {{false, {}, {}, {x1, y0}},
                   {curve, {x1 + 50, y0}, {x1 + 50, y1}, {x1, y1}},
                   {false, {}, {}, {x0, y1}}};
  return loop;
}

// Gives a flat region; a gradient also needs Color2, GradFrom and GradTo, which the caller sets.
TVectorizeRegion Region(gfx::Color c, std::vector<TVectorizeLoop> loops) {
  TVectorizeRegion r;
  r.Color = c;
  r.Loops = std::move(loops);
  return r;
}

TEST(FillVectorRegions, FillsRegionsInOrderOverWhite) {
  auto dst = gfx::Surface::MakeRaster(40, 40);
  dst->clear(gfx::kColorTransparent);
  TVectorizeRegion grad = Region(0xFF000000, {Box(0, 30, 40, 40)});
  grad.Color2 = 0xFFFFFFFF;
  grad.GradFrom = {10, 0};
  grad.GradTo = {30, 0};
  // Both loops of the blue region run the same way round, yet the inner one must be a hole, so
  // nesting decides and not direction. The region without loops must draw nothing and not disturb
  // the next.
  FillVectorRegions({Region(0xFFFF0000, {Box(5, 5, 25, 25, true)}),
                     Region(0xFF0000FF, {Box(15, 15, 35, 29), Box(18, 18, 22, 22)}), grad,
                     Region(0xFF00FF00, {}), Region(0xFF00FF00, {Box(36, 0, 40, 4)})},
                    *dst, 0);
  gfx::Image out = dst->makeImageSnapshot();
  EXPECT_EQ(out.getPMColor(1, 1), 0xFFFFFFFFu);  // white ground over transparency
  EXPECT_EQ(out.getPMColor(10, 10), 0xFFFF0000u);
  EXPECT_EQ(out.getPMColor(30, 20), 0xFF0000FFu);  // the later region on top
  EXPECT_EQ(out.getPMColor(20, 20), 0xFFFF0000u);  // the hole shows what lies below
  EXPECT_EQ(out.getPMColor(30, 10), 0xFFFFFFFFu);  // curves drawn as straight lines
  EXPECT_EQ(out.getPMColor(2, 35), 0xFF000000u);   // gradient clamped beyond its ends
  EXPECT_EQ(out.getPMColor(37, 35), 0xFFFFFFFFu);
  // (20.5 - 10) / (30 - 10) = 0.525, and 0.525 * 255 = 133.9.
  EXPECT_NEAR(int(gfx::PMGetR(out.getPMColor(20, 35))), 134, 2);  // centre 20.5: t = 0.525
  EXPECT_EQ(out.getPMColor(38, 2), 0xFF00FF00u);                  // flat again after a gradient
  // No outline at width 0: just outside the square's edge stays white.
  EXPECT_EQ(out.getPMColor(4, 10), 0xFFFFFFFFu);
}

TEST(FillVectorRegions, OutlinesWithTheRegionColour) {
  auto dst = gfx::Surface::MakeRaster(40, 40);
  FillVectorRegions({Region(0xFFFF0000, {Box(10, 10, 30, 30)})}, *dst, 4);
  gfx::Image out = dst->makeImageSnapshot();
  // A width of 4 is centred on the edge at x = 10 and covers 8 to 12: column 8 is inside, column 6
  // is not.
  EXPECT_EQ(out.getPMColor(8, 20), 0xFFFF0000u);
  EXPECT_EQ(out.getPMColor(6, 20), 0xFFFFFFFFu);
}

TEST(DrawFrameShadow, DarkensOutsideTheOpeningOnly) {
  auto draw = [](float strength) {
    auto s = gfx::Surface::MakeRaster(200, 200);
    s->clear(0xFFFFFFFF);
    DrawFrameShadow(s->canvas(), gfx::Rect::MakeLTRB(50, 50, 150, 150), strength);
    return s->makeImageSnapshot();
  };
  gfx::Image none = draw(0), full = draw(100), over = draw(150);
  EXPECT_EQ(none.getPMColor(160, 160), 0xFFFFFFFFu);
  EXPECT_EQ(full.getPMColor(100, 100), 0xFFFFFFFFu);  // inside the opening
  EXPECT_LT(gfx::PMGetR(full.getPMColor(151, 151)), 255u);
  // Strengths above 100 act as 100; every seventh pixel both ways is enough to compare.
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 200; x += 7) ASSERT_EQ(full.getPMColor(x, y), over.getPMColor(x, y));
}

}  // namespace
