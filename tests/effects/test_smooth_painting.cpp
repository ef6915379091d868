/*
 * Tests smooth painting on two levels: the slider rules and the two clean-up steps are called
 * directly on small arrays with results worked out by hand, then the whole effect is run through
 * the runner. The whole runs share a fixture that sets seed 9, so pictures can be compared byte
 * for byte between worker counts, between preview and full run, and with AVX2 on and off. The
 * seed, its switch and the AVX2 setting are state outside the tests, so a test that needs other
 * values sets them itself after the fixture's set-up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "brushes/Repository.h"
#include "effects/LineTestSupport.h"
#include "effects/RunnerTestSupport.h"
#include "effects/painting/PaintingEffects.h"
#include "effects/painting/SmoothPainting.h"
#include "platform/CpuFeatures.h"
#include "platform/Random.h"

using namespace runnertest;

namespace {

constexpr TEffectCase kDefault{306, {35, 0, 0, 0, 0}};

// Mean absolute difference over the three colour channels, alpha left out. Expects a to hold b's
// pixels row after row without gaps, and b to have at least one pixel, since the sum is divided by
// the count.
double MeanError(const std::vector<uint32_t>& a, const gfx::Image& b) {
  double sum = 0;
  size_t i = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x, ++i)
      for (int sh = 0; sh < 24; sh += 8)
        sum += std::abs(int((a[i] >> sh) & 0xFF) - int((b.row32(y)[x] >> sh) & 0xFF));
  return sum / double(i * 3);
}

class SmoothPainting : public TRunnerTest<RegisterPaintingEffects> {
 protected:
  void SetUp() override {
    TRunnerTest::SetUp();
    Repository();
    FixedSeed.store(9);
    FixedSeedActive.store(true);
  }
};

uint32_t Grey(int g) { return 0xFF000000u | uint32_t(g) << 16 | uint32_t(g) << 8 | uint32_t(g); }

}  // namespace

TEST(SmoothPaintingSettings, SliderRules) {
  // 35 halves to 17 with the fraction dropped, yet 15 gives 8 and not 7, so the low end does not
  // follow plain halving.
  EXPECT_EQ(painting::SmoothPaintingSize(35), 17);
  EXPECT_EQ(painting::SmoothPaintingSize(15), 8);
  EXPECT_EQ(painting::SmoothPaintingSize(100), 50);
  // The values fit one pass for every 20 slider steps, fraction dropped, and never less than one:
  // 39 / 20 = 1, 40 / 20 = 2. The pair 39 and 40 pins the step.
  EXPECT_EQ(painting::SmoothPaintingIterations(0), 1);
  EXPECT_EQ(painting::SmoothPaintingIterations(39), 1);
  EXPECT_EQ(painting::SmoothPaintingIterations(40), 2);
  EXPECT_EQ(painting::SmoothPaintingIterations(100), 5);
}

TEST(SmoothPaintingGaps, FillsLightPatchesRegionByRegionWithTheirOwnMean) {
  // A 70 x 10 white canvas over a source dark on the left, mid-grey on the right:
  // wider than the radius, so several regions, each its own mean.
  constexpr int kW = 70, kH = 10;
  std::vector<uint32_t> src(kW * kH), dst(kW * kH, 0xFFFFFFFFu);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) src[y * kW + x] = Grey(x < 35 ? 40 : 120);
  // A faint corner of the source: alpha 10 counts as candidate but not in the mean.
  for (int y = 0; y < kH; ++y)
    for (int x = 66; x < kW; ++x) src[y * kW + x] = 0x0A050505u;
  painting::FillWhitePixels(src.data(), kW, dst.data(), kW, kW, kH);
  // The first region covers only the dark half of the source, so its mean is exactly 40.
  EXPECT_EQ(dst[0], Grey(40));
  EXPECT_EQ(dst[5 * kW + 10], Grey(40));
  // The first region, seeded at (0, 0), stops 25 pixels out; the next one starts at
  // column 26 and mixes both halves.
  EXPECT_EQ(dst[26], dst[30]);
  // The second region crosses column 35, so its mean takes in both 40 and 120. Its pixels must be
  // filled, but with neither the left half's tone nor the canvas white.
  EXPECT_NE(dst[26], Grey(40));
  EXPECT_NE(dst[26], 0xFFFFFFFFu);
  // Holds over the faint corner as well: the source's alpha of 10 must not reach the canvas.
  EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint32_t p) { return (p >> 24) == 255; }));

  // A region whose source is all faint keeps its light colour.
  std::vector<uint32_t> faint(9, 0x0A050505u), white(9, 0xFFFFFFFFu);
  painting::FillWhitePixels(faint.data(), 3, white.data(), 3, 3, 3);
  EXPECT_TRUE(std::all_of(white.begin(), white.end(), [](uint32_t p) { return p == 0xFFFFFFFFu; }));
}

TEST(SmoothPaintingGaps, CleansSpecksWithSixDarkerNeighbours) {
  // Five and six lie on either side of the limit: five leave the speck alone, six have it
  // replaced.
  for (int darker : {5, 6}) {
    std::vector<uint32_t> px(9, Grey(230));
    // The 230 neighbours are darker than the 250 speck too, but not by enough to count; otherwise
    // the case with five would have eight and be cleaned.
    px[4] = Grey(250);
    for (int i = 0, k = 0; i < 9 && k < darker; ++i)
      if (i != 4) {
        px[i] = Grey(100);
        ++k;
      }
    const std::vector<uint32_t> before = px;
    painting::CleanIsolatedPixels(px.data(), 3, 3, 3);
    for (int i = 0; i < 9; ++i) {
      if (i != 4) {
        EXPECT_EQ(px[i], before[i]);  // the border never changes
      }
    }
    if (darker == 5) {
      EXPECT_EQ(px[4], Grey(250));
    } else {
      // The mean takes all eight neighbours, not just the six dark ones: (600 + 460) / 8 = 132,
      // fraction dropped.
      EXPECT_EQ(px[4], Grey((6 * 100 + 2 * 230) / 8));
    }
  }
}

TEST(SmoothPaintingGaps, ASpeckCleanedMakesTheNextOneIsolated) {
  // 4 x 3: (2, 1) has five darker neighbours until (1, 1), a speck among eight darker
  // ones, takes their mean.
  std::vector<uint32_t> px = {Grey(100), Grey(100), Grey(100), Grey(100),  //
                              Grey(100), Grey(250), Grey(200), Grey(230),  //
                              Grey(100), Grey(100), Grey(100), Grey(230)};
  painting::CleanIsolatedPixels(px.data(), 4, 4, 3);
  // Seven neighbours of 100 and one of 200 give 900 / 8 = 112.
  EXPECT_EQ(px[5], Grey((7 * 100 + 200) / 8));
  // Cleaning works in place from left to right, so (2, 1) sees the new 112 on its left instead of
  // 250. That is its sixth darker neighbour, and it becomes (500 + 112 + 460) / 8 = 134. Reading
  // from an untouched copy would leave it at 200.
  EXPECT_EQ(px[6], Grey((5 * 100 + 112 + 2 * 230) / 8));
}

TEST_F(SmoothPainting, PaintsThePhotographOnAWhiteSilhouette) {
  const gfx::Image src = linetest::Photo(64, 64);
  const std::vector<uint32_t> out = RunEffect(src, kDefault);
  const std::vector<uint32_t> white(out.size(), 0xFFFFFFFFu);
  // A blank white sheet is the yardstick: the painting has to be less than half as far from the
  // photograph.
  EXPECT_LT(MeanError(out, src), 0.5 * MeanError(white, src));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t p) { return (p >> 24) == 255; }));
  const std::vector<int> bar = host.ProgressBarValues();
  ASSERT_GE(bar.size(), 2u);
  EXPECT_EQ(bar.back(), 101);
  EXPECT_EQ(bar[bar.size() - 2], 100);
  // 100 is reported once, just before the closing 101; a repeat would mean that two stages both
  // claim the end.
  EXPECT_EQ(std::count(bar.begin(), bar.end(), 100), 1);
}

TEST_F(SmoothPainting, TransparentSourcePaintsNothing) {
  const std::vector<uint32_t> out = RunEffect(linetest::Uniform(40, 40, 0), kDefault);
  // Not even white paper may appear where the source is fully transparent.
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t p) { return p == 0; }));
}

TEST_F(SmoothPainting, RepeatsWithTheSeedOnAnyWorkerCount) {
  const gfx::Image src = linetest::Photo(60, 50, 4);
  // A second slider of 40 gives two passes, so the repeatability check also covers what one pass
  // hands to the next.
  const TEffectCase twice{306, {20, 40, 0, 0, 0}};
  ExpectSameBytesOnAnyWorkerCount(src, twice);
  const std::vector<uint32_t> a = RunEffect(src, twice);
  FixedSeed.store(10);
  EXPECT_NE(RunEffect(src, twice), a);
}

TEST_F(SmoothPainting, WithoutAFixedSeedTheRunnersGeneratorDecides) {
  FixedSeedActive.store(false);
  const gfx::Image src = linetest::Photo(60, 50, 4);
  plat::SetRandSeed(77);
  const std::vector<uint32_t> a = RunEffect(src, kDefault);
  // Seeded again because the first run may have moved the generator on.
  plat::SetRandSeed(77);
  EXPECT_EQ(RunEffect(src, kDefault), a);
}

TEST_F(SmoothPainting, PreviewMatchesTheFullRun) {
  // Previews paint the same strokes; only the reports differ.
  const gfx::Image src = linetest::Photo(48, 48);
  // Both runs start from the fixture's seed, without which their strokes could not be compared.
  EXPECT_EQ(RunEffect(src, kDefault, true), RunEffect(src, kDefault));
}

TEST_F(SmoothPainting, CancelledAndSupersededRunsAbort) {
  const gfx::Image src = linetest::Photo(64, 64);
  ExpectCancelledRunsAbort(src, kDefault, {0, 2, 40});
  ExpectSupersededPreviewsAbort(src, kDefault, {0, 5});
}

TEST_F(SmoothPainting, SeededRunsKeepTheirBytes) {
  // Comparing two runs misses a change that alters both alike; a pinned value catches it. A
  // deliberate change to the strokes needs a new value here.
  ExpectPinnedBytes(linetest::Photo(160, 120, 5), {306, {35, 0, 0, 0, 0}}, 7665178908806517003ull);
}

TEST_F(SmoothPainting, LanesMatchThePlainLoopsOnFeatheredPictures) {
  // Alphas in diagonal bands of every level, some below the matching threshold, and
  // sizes that fit one, several or no eight-centre groups in a row.
  sketch::TPixelBuffer b = sketchtest::MakePhoto(130, 72, 3);
  for (int y = 0; y < 72; ++y)
    for (int x = 0; x < 130; ++x) {
      const uint32_t a = uint32_t(x * 7 + y * 3) % 256, c = b.View.Row(y)[x];
      // The colours are scaled by alpha because the pixels are premultiplied: at (10, 10) alpha is
      // 100, and a channel of 200 becomes 200 * 100 / 255 = 78.
      b.View.Row(y)[x] = sketch::PackBGRA(sketch::ChB(c) * a / 255, sketch::ChG(c) * a / 255,
                                          sketch::ChR(c) * a / 255, a);
    }
  const gfx::Image src = linetest::ImageOf(b);
  for (const int p1 : {16, 35, 100}) {
    const TEffectCase c{306, {p1, 0, 0, 0, 0}};
    // The plain loops run first and give the reference. Each round ends with AVX2 switched on
    // again, so the tests that follow do not stay on the plain path.
    plat::EnableAvx2(false);
    const std::vector<uint32_t> plain = RunEffect(src, c);
    plat::EnableAvx2(true);
    EXPECT_EQ(RunEffect(src, c), plain) << p1;
  }
}
