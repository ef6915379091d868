// Skew detection: the robust line fit, synthetic tilted line pictures of known angles,
// pictures without evidence, and the agreement rules of the two edge families.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "effects/photolab/Rotate.h"
#include "effects/photolab/SkewDetection.h"

using skewdetection::FitSkewLine;
using skewdetection::TSeg;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A grey picture from tone(x, y) in 0..255 (opaque).
gfx::Image Picture(int w, int h, const std::function<double(double, double)>& tone) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = uint32_t(std::clamp(std::lround(tone(x + 0.5, y + 0.5)), 0L, 255L));
      px[size_t(y) * w + x] = 0xFF000000u | v << 16 | v << 8 | v;
    }
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// Dark lines 3 px wide every `spacing` px, tilted `deg` clockwise from the vertical
// (vertical) or from the horizontal (otherwise), about the picture's centre.
double LineTone(double x, double y, int w, int h, double deg, bool vertical, double spacing) {
  const double a = deg * kPi / 180;
  const double dx = x - w / 2.0, dy = y - h / 2.0;
  // Distance across the lines.
  const double across =
      vertical ? dx * std::cos(a) + dy * std::sin(a) : -dx * std::sin(a) + dy * std::cos(a);
  const double m = std::fabs(across - spacing * std::round(across / spacing));
  const double cover = std::clamp(2.0 - m, 0.0, 1.0);  // 3 px core with soft edges
  return 220 - 180 * cover;
}

gfx::Image Lines(double deg, bool vertical, int w = 400, int h = 300, double spacing = 24) {
  return Picture(w, h,
                 [=](double x, double y) { return LineTone(x, y, w, h, deg, vertical, spacing); });
}

}  // namespace

TEST(SkewFit, EmptySingleAndRobustFits) {
  float angle = 9, total = 9, spread = 9;
  EXPECT_FALSE(FitSkewLine(nullptr, 0, angle, total, spread));
  EXPECT_EQ(angle, 0);
  EXPECT_EQ(spread, 5);
  const TSeg zero[2] = {{1, 0, 0}, {2, 5, 0}};
  EXPECT_FALSE(FitSkewLine(zero, 2, angle, total, spread));
  const TSeg one[1] = {{2.5f, 30, 400}};
  ASSERT_TRUE(FitSkewLine(one, 1, angle, total, spread));
  EXPECT_EQ(angle, 2.5f);
  EXPECT_EQ(total, 400);
  EXPECT_EQ(spread, 5);

  // Converging verticals: Dev rises with Pos; the fit reads the centre's tilt, and a
  // light outlier barely moves it.
  std::vector<TSeg> segs;
  for (int i = -5; i <= 5; ++i) segs.push_back({1.0f + 0.01f * (i * 30), float(i * 30), 100});
  segs.push_back({12, 40, 20});
  ASSERT_TRUE(FitSkewLine(segs.data(), int(segs.size()), angle, total, spread));
  EXPECT_NEAR(angle, 1.0, 0.15);
  EXPECT_EQ(total, 1120);
  EXPECT_LT(spread, 3);
}

TEST(SkewDetection, KnownTiltsOfVerticalAndHorizontalLines) {
  const struct {
    double Deg;
    bool Vertical;
  } cases[] = {{2, true}, {-3, true}, {0.7, true}, {1.5, false}, {-2.5, false}, {0, true}};
  for (const auto& c : cases) {
    const gfx::Image pic = Lines(c.Deg, c.Vertical);
    const float found = DetectSkewAngle(pic);
    EXPECT_NEAR(found, c.Deg, 0.3) << c.Deg << (c.Vertical ? " vertical" : " horizontal");
    // Turning by the negated answer straightens the picture.
    if (c.Deg != 0) {
      const gfx::Image straight = RotateImage(pic, -found, false, true);
      EXPECT_NEAR(DetectSkewAngle(straight), 0.0, 0.3) << c.Deg;
    }
  }
}

TEST(SkewDetection, AgreeingFamiliesAverageAndDisagreeingOnesPreferTheVerticals) {
  // Vertical lines on the left, horizontal ones on the right (crossings would join the
  // two families into corner regions).
  const int w = 400, h = 300;
  const auto halves = [&](const std::function<double(double, double)>& left, double hz) {
    return Picture(w, h, [=](double x, double y) {
      if (x < w / 2.0 - 10) return left(x, y);
      if (x > w / 2.0 + 10) return LineTone(x, y, w, h, hz, false, 24);
      return 220.0;
    });
  };
  const auto lines = [&](double v) {
    return [=](double x, double y) { return LineTone(x, y, w, h, v, true, 24); };
  };
  EXPECT_NEAR(DetectSkewAngle(halves(lines(1.5), 1.8)), 1.65, 0.3);
  EXPECT_NEAR(DetectSkewAngle(halves(lines(2.5), -1.0)), 2.5, 0.3);
  // Two vertical step edges are too few to outvote the horizontal lines.
  const auto band = [&](double x, double y) {
    const double a = 2.5 * kPi / 180, dx = x - w / 4.0, dy = y - h / 2.0;
    return std::fabs(dx * std::cos(a) + dy * std::sin(a)) < 40 ? 240.0 : 200.0;
  };
  EXPECT_NEAR(DetectSkewAngle(halves(band, -1.0)), -1.0, 0.3);
}

TEST(SkewDetection, WeakEvidenceGivesZero) {
  EXPECT_EQ(DetectSkewAngle(gfx::Image()), 0);
  EXPECT_EQ(DetectSkewAngle(Lines(2, true, 31, 1000)), 0);
  EXPECT_EQ(DetectSkewAngle(Lines(2, true, 1000, 31)), 0);
  EXPECT_EQ(DetectSkewAngle(Picture(200, 150, [](double, double) { return 128; })), 0);
  // Edges tilted more than 15 degrees from both axes are ignored.
  EXPECT_EQ(DetectSkewAngle(Lines(25, true)), 0);
  // One long step edge: a single segment never has a measured spread.
  EXPECT_EQ(
      DetectSkewAngle(Picture(300, 300,
                              [](double x, double y) {
                                return x - 150 + (y - 150) * std::tan(2 * kPi / 180) < 0 ? 60 : 200;
                              })),
      0);
  // Noise.
  uint32_t s = 17;
  EXPECT_EQ(DetectSkewAngle(Picture(320, 240,
                                    [&](double, double) {
                                      s = s * 1664525u + 1013904223u;
                                      return double(s >> 24);
                                    })),
            0);
}

TEST(SkewDetection, LargePicturesAreReducedFirst) {
  const gfx::Image big = Lines(-1.5, true, 2400, 1600, 60);
  EXPECT_NEAR(DetectSkewAngle(big), -1.5, 0.3);
}
