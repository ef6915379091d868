#include <gtest/gtest.h>

#include <algorithm>

#include "brushes/Repository.h"
#include "core/EffectProgress.h"
#include "effects/LineTestSupport.h"
#include "effects/PaintingTestSupport.h"
#include "effects/RunnerTestSupport.h"
#include "effects/painting/PaintingEffects.h"
#include "effects/painting/StochasticPainting.h"
#include "platform/CpuFeatures.h"

using namespace runnertest;
using painting::StochasticSettings;
using paintingtest::MeanError;

namespace {

constexpr TEffectCase kQuick{307, {5, 10, 20, 50, 90}};

class StochasticPainting : public TRunnerTest<RegisterPaintingEffects> {
 protected:
  void SetUp() override {
    TRunnerTest::SetUp();
    Repository();
    FixedSeed.store(31);
    FixedSeedActive.store(true);
  }
};

bool AllOpaque(const std::vector<uint32_t>& px) {
  return std::all_of(px.begin(), px.end(), [](uint32_t p) { return (p >> 24) == 255; });
}

}  // namespace

TEST(StochasticSettings, SliderRules) {
  auto s = StochasticSettings(10, 50, 20, 50, 90, 400, 300);
  EXPECT_EQ(s.MinSize, 20);
  EXPECT_EQ(s.MaxSize, 100);
  EXPECT_EQ(s.Alpha, 229);  // 2.55 * 90 lies just below 229.5
  EXPECT_DOUBLE_EQ(s.Density, 35);
  EXPECT_EQ(s.Strokes, 300 * 35);
  EXPECT_EQ(s.Step, 5);
  EXPECT_EQ(s.Attempts, 6);
  EXPECT_EQ(s.ProgressInterval, 105);
  EXPECT_EQ(s.LapInterval, 2625);
  // Minimum above maximum: the two swapped; the bounds of each range.
  const auto swapped = StochasticSettings(50, 10, 20, 50, 90, 400, 300);
  EXPECT_EQ(swapped.MinSize, 20);
  EXPECT_EQ(swapped.MaxSize, 100);
  s = StochasticSettings(0, 0, 100, 100, 0, 400, 300);
  EXPECT_EQ(s.MinSize, 5);
  EXPECT_EQ(s.MaxSize, 10);
  EXPECT_EQ(s.Alpha, 20);
  EXPECT_DOUBLE_EQ(s.Density, 155 * 0.75);            // precision above 80
  EXPECT_EQ(s.Step, 3);                               // iterations above 85
  EXPECT_EQ(s.Attempts, 2);                           // iterations above 80
  s = StochasticSettings(10, 50, 70, 0, 90, 19, 21);  // 399 pixels
  EXPECT_EQ(s.Precision, 1);
  EXPECT_EQ(s.Step, 10);
  EXPECT_EQ(s.Attempts, 1);
  EXPECT_EQ(s.Strokes, 0);
  EXPECT_EQ(s.LapInterval, 1);
}

TEST_F(StochasticPainting, PaintsTowardsTheSourceOnWhite) {
  const gfx::Image src = linetest::Photo(64, 48);
  const std::vector<uint32_t> out = RunEffect(src, kQuick);
  const std::vector<uint32_t> white(out.size(), 0xFFFFFFFFu);
  EXPECT_LT(MeanError(out, src), 0.7 * MeanError(white, src));
  EXPECT_TRUE(AllOpaque(out));
  ExpectTheBarHidden(host, 307);
  // Repeats under its seed, differs under another; swapped sizes are the same run.
  EXPECT_EQ(RunEffect(src, kQuick), out);
  EXPECT_EQ(RunEffect(src, {307, {10, 5, 20, 50, 90}}), out);
  FixedSeed.store(32);
  EXPECT_NE(RunEffect(src, kQuick), out);
}

TEST_F(StochasticPainting, BelowFourHundredPixelsOnlyTheBackground) {
  const std::vector<uint32_t> out = RunEffect(linetest::Photo(19, 21), kQuick);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t p) { return p == 0xFFFFFFFFu; }));
  ExpectTheBarHidden(host, 307);
}

TEST_F(StochasticPainting, PaintsOverTheKeptPicture) {
  const gfx::Image src = linetest::Photo(64, 48);
  const gfx::Image red = linetest::Uniform(64, 48, 0xFFFF0000u);
  host.SetEraseBackground(false);
  host.SetDisplayedImage(red);
  const std::vector<uint32_t> out = RunEffect(src, kQuick);
  const auto reds = std::count(out.begin(), out.end(), 0xFFFF0000u);
  EXPECT_LT(reds, long(out.size()) / 2);
  EXPECT_LT(MeanError(out, src), MeanError(std::vector<uint32_t>(out.size(), 0xFFFF0000u), src));
}

TEST_F(StochasticPainting, KeptPictureBeyondTheFirstLargePageStaysWhole) {
  // A canvas of 2.4 MB is painted on a copy made in 2 MB pieces, the last one short;
  // no stroke starts on the transparent left, so the kept picture stays there exactly.
  constexpr int w = 1000, h = 600, edge = 300;
  const gfx::Image src = paintingtest::TransparentLeft(linetest::Photo(w, h), edge);
  host.SetSourceImage(src);
  host.SetEraseBackground(false);
  host.SetDisplayedImage(linetest::Uniform(w, h, 0xFFFF0000u));
  const std::vector<uint32_t> out = RunEffect(src, kQuick);
  ASSERT_EQ(out.size(), size_t(w) * h);
  // Strokes reach at most 15 pixels from their centres.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < edge - 16; ++x)
      ASSERT_EQ(out[size_t(y) * w + x], 0xFFFF0000u) << x << "," << y;
}

TEST_F(StochasticPainting, TransparentSourceAreasStayClear) {
  const gfx::Image src = paintingtest::TransparentLeft(linetest::Photo(80, 48), 40);
  host.SetSourceImage(src);
  const std::vector<uint32_t> out = RunEffect(src, kQuick);
  // Strokes start only on the opaque half and reach at most 15 pixels across.
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 24; ++x) ASSERT_EQ(out[size_t(y) * 80 + x], 0u) << x << "," << y;
    for (int x = 40; x < 80; ++x) ASSERT_EQ(out[size_t(y) * 80 + x] >> 24, 255u) << x << "," << y;
  }
}

TEST_F(StochasticPainting, PreviewsPaintAsFullRuns) {
  const gfx::Image src = linetest::Photo(64, 48);
  const std::vector<uint32_t> preview = RunEffect(src, kQuick, true);
  const std::vector<int> box = host.PreviewBoxPercents();
  ASSERT_FALSE(box.empty());
  EXPECT_EQ(box.back(), 101);
  // A preview that keeps no picture paints the same strokes on white.
  EXPECT_EQ(preview, RunEffect(src, kQuick));
}

TEST_F(StochasticPainting, SameBytesOnAnyWorkerCount) {
  // Stamps of 250 pixels: their rows go across the pool.
  ExpectSameBytesOnAnyWorkerCount(linetest::Photo(64, 48), {307, {60, 125, 20, 50, 90}});
}

TEST_F(StochasticPainting, CancelledAndSupersededRunsAbort) {
  const gfx::Image src = linetest::Photo(64, 48);
  ExpectCancelledRunsAbort(src, kQuick, {0, 2, 3});
  ExpectSupersededPreviewsAbort(src, kQuick, {0, 2});
}

TEST_F(StochasticPainting, SeededRunsKeepTheirBytes) {
  // Large and small strokes (sampled on a grid and at every pixel), opaque and with
  // transparent areas.
  ExpectPinnedBytes(linetest::Photo(160, 120, 5), {307, {8, 60, 20, 50, 90}},
                    13707723427796258471ull);
  host.SetSourceImage(paintingtest::TransparentLeft(linetest::Photo(120, 90, 3), 50));
  ExpectPinnedBytes(paintingtest::TransparentLeft(linetest::Photo(120, 90, 3), 50),
                    {307, {3, 12, 70, 90, 60}}, 7987655197966073523ull);
}

TEST_F(StochasticPainting, KeptPictureRunsKeepTheirBytes) {
  // The strokes score against the kept picture from the first one on; the wide and the
  // plain loops paint the same bytes over it. A finished run shows its result, which
  // the next run would keep: each starts from the same picture.
  struct TCase {
    TEffectCase Run;
    uint64_t Expected;
  };
  const TCase cases[] = {
      {{307, {8, 60, 20, 50, 90}}, 93542872101376801ull},
      // Strokes from 5 to 250 pixels, sampled at every pixel and on grids of 3.
      {{307, {2, 125, 90, 95, 40}}, 7866518808246513947ull},
  };
  const gfx::Image kept = linetest::Photo(160, 120, 9), src = linetest::Photo(160, 120, 5);
  host.SetEraseBackground(false);
  for (const TCase& c : cases)
    for (const int lanes : {512, 256, 0}) {
      plat::EnableAvx2(lanes > 0);
      plat::EnableAvx512(lanes == 512);
      host.SetDisplayedImage(kept);
      EXPECT_EQ(Fingerprint(RunEffect(src, c.Run)), c.Expected) << c.Run.P[0]
                                                                << (lanes == 512 ? " AVX-512"
                                                                    : lanes      ? " AVX2"
                                                                                 : " plain");
    }
  plat::EnableAvx2(true);
  plat::EnableAvx512(true);
}

TEST_F(StochasticPainting, UnseenRunsShowNoPartialPicture) {
  const gfx::Image src = linetest::Photo(64, 48);
  host.SetDisplayedImage(src);
  const std::vector<uint32_t> seen = RunEffect(src, kQuick);
  EXPECT_FALSE(host.DisplayedImage() == src);  // the finished picture is shown
  host.SetDisplayedImage(src);
  SetIntermediateResultsShown(false);
  const std::vector<uint32_t> unseen = RunEffect(src, kQuick);
  SetIntermediateResultsShown(true);
  EXPECT_EQ(unseen, seen);
  EXPECT_TRUE(host.DisplayedImage() == src);
  ExpectTheBarHidden(host, 307);
}
