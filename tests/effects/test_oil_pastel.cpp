#include <gtest/gtest.h>

#include <algorithm>

#include "brushes/Repository.h"
#include "core/EffectOptions.h"
#include "effects/LineTestSupport.h"
#include "effects/RunnerTestSupport.h"
#include "effects/SketchTestSupport.h"
#include "effects/painting/OilPastel.h"
#include "effects/painting/PaintingEffects.h"
#include "platform/CpuFeatures.h"
#include "platform/Exceptions.h"

using namespace runnertest;
using painting::OilPastelSettings;

namespace {

// Quick sliders: one sweep pair per pass and one orientation trial.
constexpr TEffectCase kQuick{302, {10, 20, 1, 1, 100}};

double MeanError(const std::vector<uint32_t>& a, const gfx::Image& b) {
  double sum = 0;
  size_t i = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x, ++i) {
      const uint32_t p = a[i], q = b.row32(y)[x];
      for (int sh = 0; sh < 24; sh += 8)
        sum += std::abs(int((p >> sh) & 0xFF) - int((q >> sh) & 0xFF));
    }
  return sum / double(i * 3);
}

class OilPastel : public TRunnerTest<RegisterPaintingEffects> {
 protected:
  void SetUp() override {
    TRunnerTest::SetUp();
    Repository();  // installs the working sheet's copier
    FixedSeed.store(11);
    FixedSeedActive.store(true);
  }
};

}  // namespace

TEST(OilPastelSettings, SliderRules) {
  struct Case {
    int p[5];
    int q, sMin, sMax, n, trials;
    float opacity;
  } cases[] = {
      {{10, 70, 30, 30, 100}, 750, 43, 283, 30, 3, 1.0f},
      {{50, 50, 30, 30, 100}, 750, 183, 203, 30, 3, 1.0f},  // P1 >= P2: P2 - 5
      {{80, 3, 0, 0, 5}, 25, 3, 15, 1, 1, 0.1f},            // below 5: 0; P4 = 0 as 1
      {{0, 100, 5, 100, 55}, 2500, 3, 403, 5, 7, 0.55f},
  };
  for (const Case& c : cases) {
    const auto s = OilPastelSettings(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4]);
    EXPECT_EQ(s.Q, c.q);
    EXPECT_EQ(s.SMin, c.sMin);
    EXPECT_EQ(s.SMax, c.sMax);
    EXPECT_EQ(s.N, c.n);
    EXPECT_EQ(s.OrientationTrials, c.trials);
    EXPECT_FLOAT_EQ(s.Opacity, c.opacity);
  }
}

TEST_F(OilPastel, PaintsThePhotographWithThePastelSheet) {
  const gfx::Image src = linetest::Photo(100, 100);
  const std::vector<uint32_t> out = RunEffect(src, kQuick);
  // The runner copied the pastel sheet into the working sheet.
  ASSERT_FALSE(host.WorkingSheetCopies().empty());
  EXPECT_EQ(host.WorkingSheetCopies().back(), TBrushSheet::Pastel);
  EXPECT_TRUE(Repository().Brushes() == Repository().PastelBrushes);
  // On a white canvas the strokes bring the picture near the photograph, all opaque.
  const std::vector<uint32_t> white(out.size(), 0xFFFFFFFFu);
  EXPECT_LT(MeanError(out, src), 0.5 * MeanError(white, src));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t p) { return (p >> 24) == 255; }));
  const std::vector<int> bar = host.ProgressBarValues();
  ASSERT_FALSE(bar.empty());
  EXPECT_EQ(bar.back(), 101);
}

TEST_F(OilPastel, TheGroundIsWhiteUnderAnOpaqueSourceAndClearUnderAnother) {
  // Nothing to paint on either: a white photograph has no error on white paper, and
  // clear pixels are never probed. Tall enough for the ground's rows to go in bands.
  struct Case {
    uint32_t source, ground;
  } cases[] = {{0xFFFFFFFFu, 0xFFFFFFFFu}, {0x00000000u, 0x00000000u}};
  for (const Case& c : cases) {
    const gfx::Image src = linetest::Uniform(150, 300, c.source);
    host.SetSourceImage(src);
    const std::vector<uint32_t> out = RunEffect(src, kQuick);
    ASSERT_EQ(out.size(), size_t(150 * 300));
    EXPECT_EQ(std::count(out.begin(), out.end(), c.ground), long(out.size())) << c.source;
  }
}

TEST_F(OilPastel, SmallSourcesAreRefused) {
  EXPECT_THROW(RunEffect(linetest::Photo(99, 120), kQuick), plat::Exception);
  EXPECT_TRUE(host.ProgressBarValues().empty() || host.ProgressBarValues().back() != 101);
}

TEST_F(OilPastel, AFixedSeedRepeats) {
  const gfx::Image src = linetest::Photo(100, 100, 3);
  const std::vector<uint32_t> a = RunEffect(src, kQuick);
  EXPECT_EQ(RunEffect(src, kQuick), a);
  FixedSeed.store(12);
  EXPECT_NE(RunEffect(src, kQuick), a);
}

TEST_F(OilPastel, KeepsTheDisplayedPictureWithEraseBackgroundOff) {
  const gfx::Image src = linetest::Photo(100, 100);
  std::vector<uint32_t> red(100 * 100, 0xFFFF0000u);
  const gfx::Image shown = gfx::Image::MakeCopyBGRA(100, 100, red.data(), 400);
  host.SetEraseBackground(false);
  host.SetDisplayedImage(shown);
  const std::vector<uint32_t> out = RunEffect(src, kQuick);
  // Painted over the red picture: some red stays, some strokes landed.
  const auto reds = std::count(out.begin(), out.end(), 0xFFFF0000u);
  EXPECT_GT(reds, 0);
  EXPECT_LT(reds, long(out.size()));
}

TEST_F(OilPastel, CancelledAndSupersededRunsAbort) {
  const gfx::Image src = linetest::Photo(100, 100);
  ExpectCancelledRunsAbort(src, kQuick, {0, 40, 400});
  ExpectSupersededPreviewsAbort(src, kQuick, {0, 40});
}

TEST_F(OilPastel, SeededRunsKeepTheirBytes) {
  ExpectPinnedBytes(linetest::Photo(160, 120, 5), kQuick, 18079218458472189036ull);
}

TEST_F(OilPastel, LanesMatchThePlainLoopsOverAKeptPicture) {
  // Painting over the source itself: every probe starts without error, so the scores
  // take the penalty and the kept-picture floor.
  const gfx::Image src = linetest::Photo(120, 100, 6);
  host.SetEraseBackground(false);
  auto run = [&](bool lanes) {
    plat::EnableAvx2(lanes);
    host.SetDisplayedImage(src);  // a run shows its result
    return RunEffect(src, kQuick);
  };
  const std::vector<uint32_t> plain = run(false);
  EXPECT_EQ(run(true), plain);
  plat::EnableAvx2(true);
}

TEST_F(OilPastel, LargeStampsMatchThePlainLoopsOnAnyWorkerCount) {
  // Stamps above 60 pixels score every fourth pixel, and the tallest are laid across the
  // pool in bands.
  const gfx::Image src = linetest::Photo(300, 270, 4);
  const TEffectCase large{302, {10, 40, 1, 1, 100}};
  auto run = [&](bool lanes, int workers) {
    plat::EnableAvx2(lanes);
    std::vector<uint32_t> out;
    sketchtest::WithWorkers(workers, [&] { out = RunEffect(src, large); });
    return out;
  };
  const std::vector<uint32_t> plain = run(false, 1);
  EXPECT_EQ(run(true, 1), plain);
  EXPECT_EQ(run(true, 8), plain);
  plat::EnableAvx2(true);
}
