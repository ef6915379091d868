/*
 * Runs the impasto brushstroke effect, code 304, through the shared runner and checks its slider
 * mapping and its relief shading directly. The picture tests derive from one fixture that loads
 * the brushes and fixes the seed, so two runs can be compared word for word. Most of them paint a
 * small synthetic photograph with the same quick settings and look at the returned premultiplied
 * pixels. Seed, worker limit and host settings are shared state, so a test sets them before the
 * run that depends on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "brushes/Repository.h"
#include "core/EffectOptions.h"
#include "effects/LineTestSupport.h"
#include "effects/RunnerTestSupport.h"
#include "effects/SketchTestSupport.h"
#include "effects/painting/ImpastoBrushstrokes.h"
#include "effects/painting/PaintingEffects.h"
#include "platform/Random.h"

using namespace runnertest;
using painting::ImpastoSettings;

namespace {

// Stamps of 10 to 31 pixels, one grid layer, nine passes.
constexpr TEffectCase kQuick{304, {2, 6, 0, 0, 100}};

// Averages the absolute difference over the three colour bytes and leaves alpha out. The index i
// runs on across rows, so a must be tightly packed and hold at least width times height words; an
// empty b would divide zero by zero.
double MeanError(const std::vector<uint32_t>& a, const gfx::Image& b) {
  double sum = 0;
  size_t i = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x, ++i)
      for (int sh = 0; sh < 24; sh += 8)
        sum += std::abs(int((a[i] >> sh) & 0xFF) - int((b.row32(y)[x] >> sh) & 0xFF));
  return sum / double(i * 3);
}

class Impasto : public TRunnerTest<RegisterPaintingEffects> {
 protected:
  void SetUp() override {
    TRunnerTest::SetUp();
    Repository();
    FixedSeed.store(5);
    FixedSeedActive.store(true);
  }
};

}  // namespace

// The expected sizes follow 512 * P / 100, rounded, with a floor of 3: P1 = 30 gives 153.6, hence
// 154, and P1 = 0 gives 3.
TEST(ImpastoSettings, SliderRules) {
  struct Case {
    int p[5];
    int minSize, maxSize, passes, candidates;
    float opacity;
  } cases[] = {
      {{10, 50, 50, 50, 100}, 51, 256, 16, 7, 1.0f},
      {{0, 0, 0, 12, 0}, 3, 3, 8, 3, 0.05f},         // P4 up to 12: 8 passes; P5 0: 0.05
      {{30, 10, 0, 63, 50}, 154, 154, 18, 8, 0.5f},  // P2 below P1 raised to it
      {{40, 40, 0, 100, 100}, 205, 205, 18, 12, 1.0f},
  };
  for (const Case& c : cases) {
    const auto s = ImpastoSettings(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4]);
    EXPECT_EQ(s.MinBrushSize, c.minSize);
    EXPECT_EQ(s.MaxBrushSize, c.maxSize);
    EXPECT_EQ(s.PassCount, c.passes);
    EXPECT_EQ(s.BaseCandidates, c.candidates);
    EXPECT_FLOAT_EQ(s.Opacity, c.opacity);
  }
  // The first two calls have an area one above 1600 * 1200 and differ only in the last argument,
  // where 98 brings the factor back to 1. The third sits exactly on that area and still gives 1.
  EXPECT_EQ(painting::ImpastoScaleFactor(1920001, 1, 97), 2);
  EXPECT_EQ(painting::ImpastoScaleFactor(1920001, 1, 98), 1);
  EXPECT_EQ(painting::ImpastoScaleFactor(1600, 1200, 0), 1);
}

TEST(ImpastoRelief, ShadesATinyStrokeAlongItsAlphaSlope) {
  // A 21 x 21 window, a 9 x 9 stroke in the middle whose alpha falls to the right.
  constexpr int kC = 10;
  painting::TStampWindow w;
  w.Reset(0, 20, kC);
  for (int r = 6; r <= 14; ++r)
    for (int c = 6; c <= 14; ++c) {
      // Alpha drops by 25 a column, from 255 at column 6 to 55 at column 14. The colour is half
      // the alpha, which keeps the words validly premultiplied and leaves room to lighten as well
      // as darken.
      const uint32_t a = uint32_t(255 - (c - 6) * 25);
      const uint32_t v = a / 2;
      w.At(r, c) = a << 24 | v << 16 | v << 8 | v;
    }
  w.At(10, 5) = 0x05020202u;  // alpha 5: never changed
  const painting::TStampWindow before = w;
  painting::ApplyImpastoRelief(w, 16);
  EXPECT_EQ(w.At(10, 5), before.At(10, 5));
  for (size_t i = 0; i < w.Px.size(); ++i) EXPECT_EQ(w.Px[i] >> 24, before.Px[i] >> 24);
  // Along the middle row alpha falls to the right (hx < 0): darkened; at the bottom
  // left corner alpha rises to the right and falls downwards: lightened.
  for (int c = 7; c <= 13; ++c) EXPECT_LT(w.At(10, c) & 0xFF, before.At(10, c) & 0xFF) << c;
  EXPECT_GT(w.At(14, 6) & 0xFF, before.At(14, 6) & 0xFF);
  // At the top-left corner the two slopes cancel.
  EXPECT_EQ(w.At(6, 6), before.At(6, 6));
}

TEST_F(Impasto, PaintsThePhotographWithTheDefaultSheet) {
  const gfx::Image src = linetest::Photo(100, 100);
  const std::vector<uint32_t> out = RunEffect(src, kQuick);
  ASSERT_FALSE(host.WorkingSheetCopies().empty());
  EXPECT_EQ(host.WorkingSheetCopies().back(), TBrushSheet::Default);
  EXPECT_EQ(host.GlobalBrushCount(), 40);
  const std::vector<uint32_t> white(out.size(), 0xFFFFFFFFu);
  // An untouched white canvas is the yardstick: the painting must bring the error below 60 percent
  // of what white alone gives.
  EXPECT_LT(MeanError(out, src), 0.6 * MeanError(white, src));
  const std::vector<int> bar = host.ProgressBarValues();
  EXPECT_TRUE(bar.empty() || bar.back() == 101);
}

TEST_F(Impasto, RepeatsWithTheSeedOnAnyWorkerCount) {
  const gfx::Image src = linetest::Photo(90, 80, 3);
  ExpectSameBytesOnAnyWorkerCount(src, kQuick);
  const std::vector<uint32_t> a = RunEffect(src, kQuick);
  // The fixture's seed 5 painted a; another seed must change the picture, otherwise the equality
  // above would also hold for a run that ignored its seed.
  FixedSeed.store(6);
  EXPECT_NE(RunEffect(src, kQuick), a);
}

TEST_F(Impasto, CanvasStart) {
  // Too narrow: only the prepared background, white for an opaque source...
  const gfx::Image narrow = linetest::Photo(49, 80);
  host.SetSourceImage(narrow);
  std::vector<uint32_t> out = RunEffect(narrow, kQuick);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t p) { return p == 0xFFFFFFFFu; }));
  // ...transparent when one pixel is translucent.
  std::vector<uint32_t> words;
  for (int y = 0; y < 80; ++y) words.insert(words.end(), narrow.row32(y), narrow.row32(y) + 49);
  words[17] = 0x80404040u;
  const gfx::Image translucent = gfx::Image::MakeCopyBGRA(49, 80, words.data(), 49 * 4);
  host.SetSourceImage(translucent);
  out = RunEffect(translucent, kQuick);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t p) { return p == 0; }));
  // Erase background off: painted over the displayed picture, some of it left.
  const gfx::Image src = linetest::Photo(100, 100);
  host.SetSourceImage(src);
  host.SetEraseBackground(false);
  host.SetDisplayedImage(linetest::Uniform(100, 100, 0xFFFF0000u));
  out = RunEffect(src, kQuick);
  // Only untouched pixels are counted as exactly this red, so the two bounds together demand that
  // some canvas survives and some is painted over.
  const auto reds = std::count(out.begin(), out.end(), 0xFFFF0000u);
  EXPECT_GT(reds, 0);
  EXPECT_LT(reds, long(out.size()));
}

TEST_F(Impasto, PreviewPaintsOnAClearedCanvas) {
  const gfx::Image src = linetest::Photo(100, 100);
  const std::vector<uint32_t> out = RunEffect(src, kQuick, true);
  const auto painted =
      std::count_if(out.begin(), out.end(), [](uint32_t p) { return (p >> 24) > 0; });
  EXPECT_GT(painted, long(out.size()) / 2);
}

TEST_F(Impasto, CancelledAndSupersededRunsAbort) {
  const gfx::Image src = linetest::Photo(100, 100);
  ExpectCancelledRunsAbort(src, kQuick, {0, 3, 200});
  ExpectSupersededPreviewsAbort(src, kQuick, {0, 3});
}

TEST_F(Impasto, ManyBandsRepeatOnAnyWorkerCount) {
  // Tall enough for several bands of the small stamps; one core allowed, then all.
  const gfx::Image src = linetest::Photo(120, 260, 4);
  SetEffectWorkerLimit(1);
  std::vector<uint32_t> one;
  sketchtest::WithWorkers(1, [&] { one = RunEffect(src, kQuick); });
  // Lifts the limit of one before the second run, which would otherwise be held to a single worker
  // and prove nothing.
  SetEffectWorkerLimit(0);
  std::vector<uint32_t> all;
  sketchtest::WithWorkers(8, [&] { all = RunEffect(src, kQuick); });
  EXPECT_EQ(one, all);
}

TEST_F(Impasto, WithoutAFixedSeedTheRunnersGeneratorDecides) {
  FixedSeedActive.store(false);
  const gfx::Image src = linetest::Photo(90, 80, 3);
  plat::SetRandSeed(1234);
  const std::vector<uint32_t> a = RunEffect(src, kQuick);
  // Seeded again because the first run may have advanced the generator.
  plat::SetRandSeed(1234);
  EXPECT_EQ(RunEffect(src, kQuick), a);
}
