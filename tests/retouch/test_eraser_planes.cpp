#include <gtest/gtest.h>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"
#include "retouch/EraserPlanes.h"

TEST(EraserPlanes, ChamferValues) {
  // a single on-pixel at (3, 3) of 7 x 7
  TEraserMask m(49, 0);
  m[3 * 7 + 3] = 1;
  EXPECT_EQ(ChamferDist(m, 7, 7, true)[3 * 7 + 3], 3);
  const std::vector<int> off = ChamferDist(m, 7, 7, false);
  EXPECT_EQ(off[3 * 7 + 3], 0);
  EXPECT_EQ(off[3 * 7 + 5], 6);  // two steps along the row
  EXPECT_EQ(off[4 * 7 + 4], 4);  // one diagonal step
  EXPECT_EQ(off[0], 12);         // three diagonal steps
}

TEST(EraserPlanes, StrokeWidth) {
  EXPECT_EQ(StrokeWidth(TEraserMask(25, 0), 5, 5), 1);
  // a band 5 pixels high in a 20 x 9 plane: the centre row is 3 steps from the outside
  TEraserMask band(20 * 9, 0);
  for (int y = 2; y < 7; ++y)
    for (int x = 0; x < 20; ++x) band[size_t(y * 20 + x)] = 1;
  EXPECT_EQ(StrokeWidth(band, 20, 9), (2 * 9) / 3 + 1);
}

TEST(EraserPlanes, ReadPixelsRectAndLuma) {
  auto s = gfx::Surface::MakeRaster(8, 8);
  s->canvas()->clear(0xFF102030);
  s->row32(2)[3] = 0xFF0A0B0C;
  const gfx::Image img = s->makeImageSnapshot();
  const TEraserPixels px = ReadPixelsRect(img, {2, 2, 6, 6}, 4, 4);
  ASSERT_EQ(px.size(), 16u);
  EXPECT_EQ(px[1], 0xFF0A0B0Cu);
  EXPECT_EQ(ReadPixelsRect(img, {0, 0, 8, 8}, 2, 2).size(), 4u);
  EXPECT_EQ(EraserLuma(0xFF102030), 0x30 + 2 * 0x20 + 0x10);
  EXPECT_TRUE(StrokePainted(0x20000000));
  EXPECT_FALSE(StrokePainted(0x1F000000));
  EXPECT_TRUE(ErasedBefore(0x01000000));
}

TEST(EraserPlanes, WeightedChamferAndBounds) {
  TEraserMask m(49, 0);
  m[3 * 7 + 3] = 1;
  const std::vector<int> d = ChamferDistWeighted(m, 7, 7, false, 2, 3);
  EXPECT_EQ(d[3 * 7 + 5], 4);  // two straight steps
  EXPECT_EQ(d[5 * 7 + 5], 6);  // two diagonal steps
  EXPECT_EQ(MaskBounds(m, 7, 7), (gfx::IRect{3, 3, 4, 4}));
  EXPECT_TRUE(MaskBounds(TEraserMask(49, 0), 7, 7).isEmpty());
}
