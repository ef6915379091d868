/*
 * Checks how five sliders become stamp settings, how a 256 x 256 plane yields a brush angle, and
 * how whole runs of the effect behave. The settings and angle tests call their functions directly,
 * while the fixture's tests run the effect and judge its pixels or what the host recorded. Those
 * runs draw on a global seed that SetUp fixes before each test, which is what lets a repeated run
 * be compared byte for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "brushes/Repository.h"
#include "effects/LineTestSupport.h"
#include "effects/RunnerTestSupport.h"
#include "effects/painting/PaintingEffects.h"
#include "effects/painting/WatercolourSplashes.h"
#include "platform/Exceptions.h"

using namespace runnertest;
using painting::SplashBrushAngle;
using painting::SplashSettings;

namespace {

// Smaller brushes than the defaults keep the runs quick.
constexpr TEffectCase kQuick{303, {10, 30, 50, 30, 80}};

// Averages the absolute difference of the three colour bytes, leaving alpha out. The words of a
// must be packed without row gaps, because i simply runs on from row to row while b is read
// through row32.
double MeanError(const std::vector<uint32_t>& a, const gfx::Image& b) {
  double sum = 0;
  size_t i = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x, ++i)
      for (int sh = 0; sh < 24; sh += 8)
        sum += std::abs(int((a[i] >> sh) & 0xFF) - int((b.row32(y)[x] >> sh) & 0xFF));
  return sum / double(i * 3);
}

class WatercolorSplashes : public TRunnerTest<RegisterPaintingEffects> {
 protected:
  void SetUp() override {
    TRunnerTest::SetUp();
    Repository();
    // Set anew for each test, so the 22 that one test stores does not carry over to the next.
    FixedSeed.store(21);
    FixedSeedActive.store(true);
  }
};

// Rotates each offset into the ellipse's own axes, where a is the half-length along angle and b
// the one across it. At pi / 2, u equals dy, so the long axis runs down the rows.
std::vector<uint8_t> Ellipse(double angle, double a, double b, uint8_t value) {
  std::vector<uint8_t> plane(256 * 256, 0);
  const double c = std::cos(angle), s = std::sin(angle);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // The centre lies between pixels 127 and 128, which keeps the unrotated shape symmetric.
      const double dx = x - 127.5, dy = y - 127.5;
      const double u = dx * c + dy * s, v = -dx * s + dy * c;
      if ((u * u) / (a * a) + (v * v) / (b * b) < 1) plane[size_t(y) * 256 + x] = value;
    }
  return plane;
}

}  // namespace

TEST(SplashSettings, SliderRules) {
  // 60% of 512 is 307.2, hence 307; the 20% maximum would be about 102, below the minimum.
  auto s = SplashSettings(60, 20, 50, 50, 80);  // P1 above P2 raises the maximum
  EXPECT_EQ(s.SMin, 307);
  EXPECT_EQ(s.SMax, 307);
  s = SplashSettings(0, 100, 0, 100, 0);
  // A slider at 0 still leaves a size of 3, not 0.
  EXPECT_EQ(s.SMin, 3);
  EXPECT_EQ(s.SMax, 512);
  EXPECT_EQ(s.Passes, 14);  // 15 passes run
  EXPECT_EQ(s.Trials, 8);
  EXPECT_EQ(s.Candidates, 30);
  EXPECT_FALSE(s.EarlyStop);
  EXPECT_EQ(s.FloorOffset, -7);
  EXPECT_FLOAT_EQ(s.Opacity, 0.1f);
  EXPECT_FLOAT_EQ(s.GridDivisor, 1.0f / 15 + 0.8f);
  s = SplashSettings(10, 70, 50, 50, 80);
  EXPECT_EQ(s.SMin, 51);
  EXPECT_EQ(s.SMax, 358);
  EXPECT_EQ(s.Passes, 12);
  EXPECT_EQ(s.Trials, 3);
  EXPECT_EQ(s.Candidates, 10);
  EXPECT_TRUE(s.EarlyStop);
  EXPECT_EQ(s.FloorOffset, 3);
  // Only the fourth slider differs from the call before, so the move from 3 trials to 1 or 5 comes
  // from it alone.
  EXPECT_EQ(SplashSettings(10, 70, 50, 19, 80).Trials, 1);
  EXPECT_EQ(SplashSettings(10, 70, 50, 89, 80).Trials, 5);
}

TEST(SplashBrushAngle, PrincipalDirection) {
  constexpr double pi = std::numbers::pi;
  EXPECT_NEAR(SplashBrushAngle(Ellipse(0, 100, 30, 200)), 0, 1e-3);
  EXPECT_NEAR(SplashBrushAngle(Ellipse(pi / 4, 100, 30, 200)), pi / 4, 1e-2);
  EXPECT_NEAR(SplashBrushAngle(Ellipse(pi / 2, 100, 30, 200)), pi / 2, 1e-2);
  // Below the visibility floor nothing counts; a small mass turns nothing.
  EXPECT_EQ(SplashBrushAngle(Ellipse(pi / 4, 100, 30, 20)), 0.0f);
  // These pixels lie on the diagonal and would give pi / 4 if they counted. At 255 they are
  // brighter than the 200 accepted above, so the 0 comes from their small sum.
  std::vector<uint8_t> dot(256 * 256, 0);
  for (int k = 0; k < 3; ++k) dot[size_t(100 + k) * 256 + 100 + k] = 255;  // 765 < 1000
  EXPECT_EQ(SplashBrushAngle(dot), 0.0f);
}

TEST_F(WatercolorSplashes, PaintsThePhotographWithTheWatercolourSheet) {
  const gfx::Image src = linetest::Photo(64, 48);
  const std::vector<uint32_t> out = RunEffect(src, kQuick);
  ASSERT_FALSE(host.WorkingSheetCopies().empty());
  EXPECT_EQ(host.WorkingSheetCopies().back(), TBrushSheet::Watercolor);
  const std::vector<uint32_t> white(out.size(), 0xFFFFFFFFu);
  // A blank white sheet is the yardstick: the painting must remove more than 40% of its error.
  EXPECT_LT(MeanError(out, src), 0.6 * MeanError(white, src));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t p) { return (p >> 24) == 255; }));
  // Repeats under its seed, differs under another.
  EXPECT_EQ(RunEffect(src, kQuick), out);
  FixedSeed.store(22);
  EXPECT_NE(RunEffect(src, kQuick), out);
}

TEST_F(WatercolorSplashes, TinySourcesAreRefused) {
  EXPECT_THROW(RunEffect(linetest::Photo(9, 40), kQuick), plat::Exception);
}

TEST_F(WatercolorSplashes, PreviewEndsWith101AndCancelAborts) {
  const gfx::Image src = linetest::Photo(64, 48);
  RunEffect(src, kQuick, true);
  const std::vector<int> box = host.PreviewBoxPercents();
  ASSERT_FALSE(box.empty());
  // The closing 101 lies past the 100 of a finished percentage, so it must come last.
  EXPECT_EQ(box.back(), 101);
  ExpectCancelledRunsAbort(src, kQuick, {0, 30, 300});
  ExpectSupersededPreviewsAbort(src, kQuick, {0, 30});
}

TEST_F(WatercolorSplashes, SameBytesOnAnyWorkerCount) {
  // Large stamps on a small picture: the banded stamp rows are in play.
  ExpectSameBytesOnAnyWorkerCount(linetest::Photo(120, 90), {303, {20, 40, 50, 20, 80}});
}
