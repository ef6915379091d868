#include <gtest/gtest.h>

#include <algorithm>

#include "brushes/Repository.h"
#include "effects/LineTestSupport.h"
#include "effects/PaintingTestSupport.h"
#include "effects/RunnerTestSupport.h"
#include "effects/painting/Brushstrokes2.h"
#include "effects/painting/PaintingEffects.h"
#include "platform/CpuFeatures.h"
#include "platform/Exceptions.h"

using namespace runnertest;
using painting::Brushstrokes2Settings;
using paintingtest::MeanError;

namespace {

// Most strokes per pass the sliders give, on small pictures.
constexpr TEffectCase kQuick{305, {50, 60, 25, 60, 70}};

class Brushstrokes2 : public TRunnerTest<RegisterPaintingEffects> {
 protected:
  void SetUp() override {
    TRunnerTest::SetUp();
    Repository();
    FixedSeed.store(41);
    FixedSeedActive.store(true);
  }
};

}  // namespace

TEST(Brushstrokes2Settings, SliderRules) {
  struct Case {
    int p[4];
    int d, i;
    float f;
    int a;
  } cases[] = {
      {{50, 30, 25, 60}, 23, 3, 1 + 25.0f / 256, 20},
      {{0, 0, 0, 50}, 28, 1, 1, 0},
      {{100, 100, 100, 0}, 18, 9, 1 + 100.0f / 256, -100},
      {{300, 100, 0, 100}, 1, 9, 1, 100},
  };
  for (const Case& c : cases) {
    const auto s = Brushstrokes2Settings(c.p[0], c.p[1], c.p[2], c.p[3]);
    EXPECT_EQ(s.D, c.d);
    EXPECT_EQ(s.I, c.i);
    EXPECT_FLOAT_EQ(s.F, c.f);
    EXPECT_EQ(s.A, c.a);
  }
}

TEST_F(Brushstrokes2, PaintsTowardsTheSourceOnWhite) {
  const gfx::Image src = linetest::Photo(120, 90);
  const std::vector<uint32_t> out = RunEffect(src, kQuick);
  const std::vector<uint32_t> white(out.size(), 0xFFFFFFFFu);
  EXPECT_LT(MeanError(out, src), 0.5 * MeanError(white, src));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t p) { return (p >> 24) == 255; }));
  ExpectTheBarHidden(host, 305);
  EXPECT_EQ(RunEffect(src, kQuick), out);
  FixedSeed.store(42);
  EXPECT_NE(RunEffect(src, kQuick), out);
}

TEST_F(Brushstrokes2, SmallestSizes) {
  // Below ten pixels the run is refused rather than left blank.
  EXPECT_THROW(RunEffect(linetest::Photo(9, 40), kQuick), plat::Exception);
  // Ten pixels are painted, the underpainting then at full size.
  const gfx::Image ten = linetest::Photo(10, 10);
  const std::vector<uint32_t> out = RunEffect(ten, kQuick);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t p) { return (p >> 24) == 255; }));
  EXPECT_LT(MeanError(out, ten), MeanError(std::vector<uint32_t>(100, 0xFFFFFFFFu), ten));
}

TEST_F(Brushstrokes2, KeepsTheSourceAlpha) {
  const gfx::Image src = paintingtest::TransparentLeft(linetest::Photo(120, 90), 50);
  const std::vector<uint32_t> out = RunEffect(src, kQuick);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) {
      const uint32_t p = out[size_t(y) * 120 + x];
      ASSERT_EQ(p >> 24, x < 50 ? 0u : 255u) << x << "," << y;
      if (x < 50) {
        ASSERT_EQ(p, 0u) << x << "," << y;  // premultiplied: no colour left
      }
    }
}

TEST_F(Brushstrokes2, PaintsOverTheKeptPicture) {
  const gfx::Image src = linetest::Photo(120, 90);
  const gfx::Image red = linetest::Uniform(120, 90, 0xFFFF0000u);
  host.SetEraseBackground(false);
  host.SetDisplayedImage(red);
  const std::vector<uint32_t> out = RunEffect(src, kQuick);
  EXPECT_LT(MeanError(out, src), MeanError(std::vector<uint32_t>(out.size(), 0xFFFF0000u), src));
}

TEST_F(Brushstrokes2, PreviewsAndCancellation) {
  const gfx::Image src = linetest::Photo(120, 90);
  RunEffect(src, kQuick, true);
  const std::vector<int> box = host.PreviewBoxPercents();
  ASSERT_FALSE(box.empty());
  EXPECT_EQ(box.back(), 101);
  ExpectCancelledRunsAbort(src, kQuick, {0, 3, 200});
  ExpectSupersededPreviewsAbort(src, kQuick, {0, 3, 200});
}

TEST_F(Brushstrokes2, SameBytesOnAnyWorkerCount) {
  ExpectSameBytesOnAnyWorkerCount(linetest::Photo(120, 90), kQuick);
}

TEST_F(Brushstrokes2, StrokesTakeNoColourFromTheFarSideOfThePicture) {
  // Grey, with red only in the bottom 40 rows: no stroke near the top may carry red.
  constexpr int kW = 160, kH = 200;
  std::vector<uint32_t> px(size_t(kW) * kH, 0xFF808080u);
  for (int y = kH - 40; y < kH; ++y)
    for (int x = 0; x < kW; ++x) px[size_t(y) * kW + x] = 0xFFE01010u;
  const gfx::Image src = gfx::Image::MakeCopyBGRA(kW, kH, px.data(), size_t(kW) * 4);
  const std::vector<uint32_t> out = RunEffect(src, kQuick);
  int tinted = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t p = out[size_t(y) * kW + x];
      tinted += int((p >> 16) & 0xFF) - int((p >> 8) & 0xFF) > 12;
    }
  EXPECT_EQ(tinted, 0);
}

TEST_F(Brushstrokes2, SeededRunsKeepTheirBytes) {
  // The underpainting and the strokes lay the same bytes in wide and plain loops.
  for (const bool lanes : {true, false}) {
    plat::EnableAvx2(lanes);
    ExpectPinnedBytes(linetest::Photo(160, 120, 5), kQuick, 11927594610657946837ull);
  }
  plat::EnableAvx2(true);
  // Strokes over a kept picture are tested from the first pass; a transparent source
  // keeps its clear pixels out of the tips and the scores.
  const gfx::Image clear = paintingtest::TransparentLeft(linetest::Photo(160, 120, 5), 60);
  host.SetEraseBackground(false);
  for (const bool lanes : {true, false}) {
    plat::EnableAvx2(lanes);
    host.SetDisplayedImage(linetest::Photo(160, 120, 9));  // a run shows its result
    EXPECT_EQ(Fingerprint(RunEffect(clear, kQuick)), 951630293572943846ull) << lanes;
  }
  plat::EnableAvx2(true);
  host.SetEraseBackground(true);
  ExpectPinnedBytes(clear, kQuick, 5414137914657085466ull);
}

TEST_F(Brushstrokes2, WideAndPlainLoopsAgreeAtThePictureEdges) {
  // The wide rows end on whole stores where the row leaves room for them and on masked
  // ones at the right edge; tips wider than the picture are clipped on both sides. A
  // store past a row's end would reach the next row's first pixels.
  for (const int w : {10, 13, 37, 61, 84}) {
    const gfx::Image src = linetest::Photo(w, 29, uint32_t(w));
    plat::EnableAvx2(false);
    const std::vector<uint32_t> plain = RunEffect(src, kQuick);
    plat::EnableAvx2(true);
    EXPECT_EQ(RunEffect(src, kQuick), plain) << w;
  }
}

TEST_F(Brushstrokes2, StrokesLaidAtOnceMatchOnePainter) {
  // On a picture some tips wide, strokes whose boxes lie apart are laid by several
  // painters at once: the canvas, the strokes kept and taken back and the block errors
  // they leave for the next passes must be one painter's. The wide rows store past a
  // tip row's end; a transparent source takes the masked rows; a kept picture is
  // tested from the first pass.
  constexpr int kW = 520, kH = 380;
  const gfx::Image photo = linetest::Photo(kW, kH, 3);
  struct Case {
    const char* Name;
    gfx::Image Src;
    bool Erase, Lanes;
  } cases[] = {
      {"fresh", photo, true, true},
      {"plain rows", photo, true, false},
      {"transparent", paintingtest::TransparentLeft(photo, 170), true, true},
      {"kept picture", photo, false, true},
  };
  for (const Case& c : cases) {
    plat::EnableAvx2(c.Lanes);
    host.SetEraseBackground(c.Erase);
    std::vector<uint32_t> one, many;
    for (const int workers : {1, 8})
      sketchtest::WithWorkers(workers, [&] {
        host.SetDisplayedImage(linetest::Photo(kW, kH, 9));  // a run shows its result
        (workers == 1 ? one : many) = RunEffect(c.Src, kQuick);
      });
    EXPECT_EQ(one, many) << c.Name;
  }
  plat::EnableAvx2(true);
  host.SetEraseBackground(true);
}
