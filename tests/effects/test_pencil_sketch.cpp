#include <gtest/gtest.h>

#include "effects/SketchTestSupport.h"
#include "effects/sketch/PencilSketch.h"
#include "platform/Random.h"

using namespace sketch;
using namespace sketchtest;

namespace {

struct TSliders {
  int P1 = 20, P2 = 50, P3 = 65, P4 = 5, P5 = 80;
};

TPixelBuffer Render(const TPixelBuffer& src, TTestRun& run, TSliders s = {},
                    const TGreyTable* tex = &EmbeddedPencilTexture()) {
  TPixelBuffer dst(src.View.Width, src.View.Height);
  RenderPencilSketch(src.View, dst.View, s.P1, s.P2, s.P3, s.P4, s.P5, tex, run);
  return dst;
}

TGreyTable FlatTexture() {
  TGreyTable t;
  t.Width = t.Height = 100;
  t.Values.assign(100 * 100, 128);
  return t;
}

}  // namespace

TEST(PencilSketch, EmbeddedTextureIsTheHatchingStrip) {
  const TGreyTable& t = EmbeddedPencilTexture();
  ASSERT_EQ(t.Width, 512);
  ASSERT_EQ(t.Height, 166);
  // Darkest at the left, lightest at the right.
  long left = 0, right = 0;
  for (int y = 0; y < t.Height; ++y) {
    left += t.Row(y)[2];
    right += t.Row(y)[509];
  }
  EXPECT_LT(left / t.Height, 20);
  EXPECT_GT(right / t.Height, 235);
}

TEST(PencilSketch, DrawsASketchNotTheSourceAndRepeatsForAnyWorkerCount) {
  const TPixelBuffer src = MakePhoto(180, 130);
  TPixelBuffer one, many, again;
  WithWorkers(1, [&] {
    TTestRun run;
    one = Render(src, run);
  });
  WithWorkers(8, [&] {
    TTestRun run;
    many = Render(src, run);
    TTestRun run2;
    again = Render(src, run2);
  });
  EXPECT_EQ(one.Words, many.Words);
  EXPECT_EQ(many.Words, again.Words);
  // Not blank, not the picture: the inside is opaque, varied and differs from the source.
  long differing = 0, dark = 0, light = 0;
  for (int y = 10; y < 120; ++y)
    for (int x = 10; x < 170; ++x) {
      const uint32_t c = one.View.Row(y)[x];
      EXPECT_EQ(ChA(c), 255u);
      differing += c != src.View.Row(y)[x];
      dark += ChG(c) < 100;
      light += ChG(c) > 200;
    }
  EXPECT_GT(differing, 110 * 160 * 9 / 10);
  EXPECT_GT(dark, 100);
  EXPECT_GT(light, 100);
}

TEST(PencilSketch, UserSeedGivesAnotherRepeatablePicture) {
  const TPixelBuffer src = MakePhoto(120, 90);
  TTestRun a, b, c;
  a.FixedSeed = b.FixedSeed = 42;
  const TPixelBuffer x = Render(src, a), y = Render(src, b), z = Render(src, c);
  EXPECT_EQ(x.Words, y.Words);
  EXPECT_NE(x.Words, z.Words);
  // The seed is set whatever state the generator was left in.
  plat::SetRandSeed(12345);
  TTestRun d;
  EXPECT_EQ(Render(src, d).Words, z.Words);
}

TEST(PencilSketch, NoColourMixGivesGreys) {
  const TPixelBuffer src = MakePhoto(100, 80);
  TTestRun run;
  TSliders s;
  s.P5 = 0;
  const TPixelBuffer out = Render(src, run, s);
  for (uint32_t c : out.Words) {
    ASSERT_EQ(ChR(c), ChG(c));
    ASSERT_EQ(ChG(c), ChB(c));
  }
}

TEST(PencilSketch, ZeroThresholdMakesEveryPixelAnEdgeWithoutTexture) {
  const TPixelBuffer src = MakePhoto(100, 80);
  TSliders s;
  s.P1 = 0;
  const TGreyTable flat = FlatTexture();
  TTestRun a, b;
  EXPECT_EQ(Render(src, a, s).Words, Render(src, b, s, &flat).Words);
  TTestRun c, d;
  EXPECT_NE(Render(src, c).Words, Render(src, d, {}, &flat).Words);
}

TEST(PencilSketch, TransparentBorderStaysTransparent) {
  TPixelBuffer src = MakePhoto(140, 100);
  ClearBorder(src, 16);
  TTestRun run;
  const TPixelBuffer out = Render(src, run);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 140; ++x)
      if (x < 8 || y < 8 || x >= 132 || y >= 92) {
        ASSERT_EQ(out.View.Row(y)[x], 0u) << x << "," << y;
      }
  EXPECT_EQ(ChA(out.View.Row(50)[70]), 255u);
}

TEST(PencilSketch, ReportsFiveInAFullRunAndClosesOnce) {
  const TPixelBuffer src = MakePhoto(60, 420);
  TTestRun full;
  Render(src, full);
  ASSERT_FALSE(full.Reports.empty());
  EXPECT_EQ(full.Reports.front(), 5);
  EXPECT_EQ(full.Closed, 1);
  TTestRun preview(true);
  Render(src, preview);
  ASSERT_FALSE(preview.Reports.empty());
  EXPECT_NE(preview.Reports.front(), 5);  // rows only
  EXPECT_EQ(preview.Closed, 1);
}

TEST(PencilSketch, CancellationStopsTheRun) {
  const TPixelBuffer src = MakePhoto(60, 420);
  // Superseded or cancelled at the first row report: the abort passes through.
  for (bool preview : {false, true}) {
    TTestRun run(preview);
    run.CancelAfterReports = preview ? 0 : 1;
    EXPECT_THROW(Render(src, run), plat::EAbort) << preview;
  }
  // The main window's flag stops the scan quietly; the closing report then aborts.
  TTestRun flagged;
  flagged.CancelFlag = true;
  EXPECT_THROW(Render(src, flagged), plat::EAbort);
  EXPECT_EQ(flagged.Reports, std::vector<int>{5});
}

TEST(PencilSketch, TinyAndEmptyPictures) {
  TTestRun run;
  TPixelBuffer one = MakeUniform(1, 1, 0xFF808080u);
  EXPECT_EQ(Render(one, run).Words, std::vector<uint32_t>{0u});
  EXPECT_EQ(run.Closed, 1);
  TTestRun none;
  TPixelBuffer empty(0, 0);
  Render(empty, none);
  EXPECT_TRUE(none.Reports.empty());
  EXPECT_EQ(none.Closed, 0);
}
