#include <gtest/gtest.h>

#include <random>

#include "retouch/SourcePreferences.h"

namespace {

constexpr int kW = 120, kH = 120;

uint32_t Rgb(int r, int g, int b) {
  return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// A disk hole of radius 15 in the middle of the scene.
TEraserMask Disk(int cx = 60, int cy = 60, int r = 15) {
  TEraserMask m(size_t(kW * kH), 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) m[size_t(y * kW + x)] = 1;
  return m;
}

TEraserPixels Scene(const std::function<uint32_t(int, int)>& colour) {
  std::mt19937 rng(11);
  TEraserPixels px(size_t(kW * kH));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t c = colour(x, y);
      const int n = int(rng() % 5) - 2;
      auto ch = [&](int s) { return std::clamp(int((c >> s) & 0xFF) + n, 0, 255); };
      px[size_t(y * kW + x)] = Rgb(ch(16), ch(8), ch(0));
    }
  return px;
}

}  // namespace

TEST(Regions, SplitsOnlyWhereTwoClassesMeetAcrossTheHole) {
  struct TCase {
    const char* name;
    std::function<uint32_t(int, int)> colour;
    bool split;
  } cases[] = {
      {"horizon", [](int, int y) { return y < 60 ? Rgb(150, 190, 235) : Rgb(20, 80, 90); }, true},
      {"plain wall", [](int, int) { return Rgb(200, 190, 170); }, false},
      {"checkerboard",
       [](int x, int y) { return ((x / 8 + y / 8) & 1) ? Rgb(230, 40, 40) : Rgb(30, 30, 200); },
       false},
  };
  const TEraserMask hole = Disk();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> p0, lab;
    TClassCentre c1, c2;
    const bool ok = Regions(Scene(c.colour), hole, kW, kH, 30, {}, p0, lab, c1, c2);
    ASSERT_EQ(ok, c.split);
    if (!ok) continue;
    // the sky's class is favoured above the horizon, the sea's below it
    const int sky = lab[size_t(10 * kW + 60)];
    ASSERT_LT(sky, 2);
    EXPECT_EQ(lab[size_t(110 * kW + 60)], 1 - sky);
    const int above = p0[size_t(50 * kW + 60)], below = p0[size_t(70 * kW + 60)];
    if (sky == 0) {
      EXPECT_GT(above, 170);
      EXPECT_LT(below, 85);
    } else {
      EXPECT_LT(above, 85);
      EXPECT_GT(below, 170);
    }
  }
}

TEST(RareMap, ColoursFarFromTheRingAreRare) {
  // a plain wall with a red spot beside the hole and a blue one far from any ring block
  TEraserPixels px(size_t(kW * kH), Rgb(200, 190, 170));
  for (int y = 52; y < 60; ++y)
    for (int x = 84; x < 92; ++x) px[size_t(y * kW + x)] = Rgb(230, 20, 20);
  const TEraserMask hole = Disk(30, 30, 8);
  const std::vector<float> rare = RareMap(px, hole, kW, kH, 16);
  EXPECT_FLOAT_EQ(rare[size_t(40 * kW + 30)], 0.0f);    // the wall beside the hole
  EXPECT_FLOAT_EQ(rare[size_t(55 * kW + 88)], 1.0f);    // red: far from every kept bin
  EXPECT_FLOAT_EQ(rare[size_t(115 * kW + 115)], 1.0f);  // no ring block within reach
}

TEST(ClassifyLevel, LabelsByTheNearerCentre) {
  const TClassCentre c1 = ColourFeatures(Rgb(150, 190, 235)), c2 = ColourFeatures(Rgb(20, 80, 90));
  const uint32_t colours[4] = {Rgb(150, 190, 235), Rgb(20, 80, 90), Rgb(85, 135, 162),
                               Rgb(150, 190, 235)};
  const uint8_t hole[4] = {0, 0, 0, 1};
  EXPECT_EQ(ClassifyLevel(colours, hole, 4, c1, c2), (std::vector<uint8_t>{0, 1, 255, 255}));
}
