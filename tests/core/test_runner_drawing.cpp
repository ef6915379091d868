#include <gtest/gtest.h>

#include "core/U_SharedRaster.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

TVectorizeRegion Square(gfx::Color c, float x0, float y0, float x1, float y1) {
  TVectorizeRegion r;
  r.Color = c;
  TVectorizeLoop loop;
  loop.Start = {x0, y0};
  // A curve segment is drawn as a straight line to its end point.
  loop.Segments = {{false, {}, {}, {x1, y0}},
                   {true, {x1 + 50, y0}, {x1 + 50, y1}, {x1, y1}},
                   {false, {}, {}, {x0, y1}}};
  r.Loops.push_back(loop);
  // Further loops are not drawn.
  TVectorizeLoop hole;
  hole.Start = {0, 0};
  hole.Segments = {{false, {}, {}, {40, 0}}, {false, {}, {}, {40, 40}}};
  r.Loops.push_back(hole);
  return r;
}

TEST(DrawVectorRegions, FillsFirstLoopsInOrderOverWhite) {
  auto dst = gfx::Surface::MakeRaster(40, 40);
  DrawVectorRegions({Square(0xFFFF0000, 5, 5, 25, 25), Square(0xFF0000FF, 15, 15, 35, 35)}, *dst);
  gfx::Image out = dst->makeImageSnapshot();
  EXPECT_EQ(out.getPMColor(1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(out.getPMColor(10, 10), 0xFFFF0000u);
  EXPECT_EQ(out.getPMColor(20, 20), 0xFF0000FFu);  // the later region on top
  EXPECT_EQ(out.getPMColor(30, 10), 0xFFFFFFFFu);  // no curve bulge, no second loop
  EXPECT_EQ(out.getPMColor(38, 2), 0xFFFFFFFFu);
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
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 200; x += 7) ASSERT_EQ(full.getPMColor(x, y), over.getPMColor(x, y));
}

}  // namespace
