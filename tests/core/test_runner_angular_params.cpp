#include <gtest/gtest.h>

#include <cmath>

#include "core/AngularRemap.h"

namespace {

TEST(AngularParams, FollowTheLevel) {
  struct Case {
    int level;
    float scale, lambda, reach;
    int r, n;
  } cases[] = {
      {25, 1.0f, 0.05f, 3.0f, 10, 16},
      {50, 2.0f, 0.05f * std::pow(2.0f, 1.5f), 6.0f, 20, 26},
      {100, 8.0f, 1.1314f, 24.0f, 80, 86},
      {1, 0.04f, 0.05f * std::pow(0.04f, 0.8f), 0.12f, 10, 16},
  };
  for (const auto& c : cases) {
    TAngularParams p = AngularParamsForLevel(c.level);
    EXPECT_NEAR(p.Scale, c.scale, 1e-5) << c.level;
    EXPECT_NEAR(p.Lambda, c.lambda, 1e-3) << c.level;
    EXPECT_NEAR(p.Reach, c.reach, 1e-4) << c.level;
    EXPECT_EQ(p.R, c.r) << c.level;
    EXPECT_EQ(p.N, c.n) << c.level;
  }
}

TEST(AngularParams, OffsetsRunByDistanceThenRowThenColumn) {
  auto offs = AngularOffsets(2);
  // 4 at distance 1, 4 at 2, 4 at 4, 8 at 5 (dx^2 + dy^2 <= 4 excludes 5).
  ASSERT_EQ(offs.size(), 12u);
  std::vector<std::pair<int, int>> first = {{0, -1},  {-1, 0}, {1, 0},  {0, 1},
                                            {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(offs[i], first[i]) << i;
  EXPECT_EQ(offs[8], std::make_pair(0, -2));
  EXPECT_EQ(offs[11], std::make_pair(0, 2));
}

}  // namespace

namespace {

// 10 x 10 working picture at the source's size: labels split at column 5, the fine
// map at working column 6, so column 5 belongs to the left region in the fine map.
TEST(AngularRemap, PixelsTakeTheColourOfTheirFineRegion) {
  const int w = 10, h = 10;
  std::vector<uint8_t> src(w * h * 4), work(w * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &src[(y * w + x) * 4];
      p[0] = uint8_t(y);  // blue tells the row
      p[1] = 0;
      p[2] = uint8_t(x * 20);  // red tells the column
      p[3] = 255;
    }
  work = src;
  std::vector<int> labels(w * h), fine(16 * w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) labels[y * w + x] = x < 5 ? 0 : 1;
  for (int y = 0; y < 4 * h; ++y)
    for (int x = 0; x < 4 * w; ++x) fine[y * 4 * w + x] = x < 24 ? 0 : 1;
  const std::vector<uint8_t> before = src;
  AngularRemap(src.data(), w, h, work.data(), w, h, labels, fine, 1.0f);
  for (int y = 1; y < h - 1; ++y) {
    // The nearest inner pixel of the left region outside the band is column 1.
    EXPECT_EQ(src[(y * w + 5) * 4 + 2], 20) << y;
    EXPECT_EQ(src[(y * w + 5) * 4 + 0], y) << y;
    for (int x = 0; x < w; ++x)
      if (x != 5) {
        EXPECT_EQ(src[(y * w + x) * 4 + 2], before[(y * w + x) * 4 + 2]) << x << "," << y;
      }
  }
}

}  // namespace
