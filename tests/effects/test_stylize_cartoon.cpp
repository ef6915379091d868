// "Cartoon": the ink settings, the ink plane's edge rules, the line drawing, the kept
// picture and cancellation.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "effects/SketchTestSupport.h"
#include "effects/stylize/CartoonInk.h"
#include "effects/stylize/StylizeEffects.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

using namespace sketchtest;

namespace {

// Grey picture with a darker rectangle of the given size at (x, y).
gfx::Image Block(int w, int h, int x0, int y0, int bw, int bh) {
  // The greys are 200 and 32, a step of 168, far above the thresholds that the middle slider
  // settings give.
  TPixelBuffer p = MakeUniform(w, h, 0xFFC8C8C8);
  for (int y = y0; y < y0 + bh; ++y)
    for (int x = x0; x < x0 + bw; ++x) p.View.Row(y)[x] = 0xFF202020;
  return ImageOf(p);
}

// Counts ink of any strength, so one faint pixel is enough to fail a check for zero.
long InkCount(const std::vector<uint8_t>& ink) {
  long n = 0;
  for (uint8_t v : ink) n += v > 0;
  return n;
}

// Runs effect 501 through the ordinary entry point against a headless host. The preview generation
// is per-thread state and is set back to 0, so that a preview is not taken as superseded because
// of an earlier test.
class Cartoon : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStylizeEffects();
    SetEffectHost(&host);
    ThreadPreviewGeneration = 0;
  }
  void TearDown() override {
    // The host is a member of the fixture, so it is detached before it goes away. Events left by a
    // run that threw, which skipped the drain in Run, are delivered here.
    SetEffectHost(nullptr);
    QCoreApplication::sendPostedEvents();
  }
  std::vector<uint32_t> Run(const gfx::Image& src, int p1, int p2, int p3, int p4, int p5,
                            bool preview = false) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    ProcessEffectOnSurface(src, *dst, 501, p1, p2, p3, p4, p5, preview);
    QCoreApplication::sendPostedEvents();
    return Words(*dst);
  }
  THeadlessEffectHost host;
};

}  // namespace

TEST(CartoonInk, SettingsFromTheSliders) {
  const struct {
    // Lo is 0.3 of Hi, cut to a whole number: 182 gives 54.6, so 54. The Hi values at 50, 55 and
    // 100 lie on one line falling by 3.6 a step.
    int P2, Hi, Lo;
  } thresholds[] = {{0, 800, 240}, {50, 200, 60}, {55, 182, 54}, {100, 20, 6}};
  for (const auto& t : thresholds) {
    const TCartoonInkSettings s = CartoonInkSettings(t.P2, 85, 20, 800, 600);
    EXPECT_EQ(s.Hi, t.Hi) << t.P2;
    EXPECT_EQ(s.Lo, t.Lo) << t.P2;
  }
  EXPECT_FLOAT_EQ(CartoonInkSettings(0, 85, 20, 80, 80).HighContrast, 3.5f);
  EXPECT_FLOAT_EQ(CartoonInkSettings(100, 85, 20, 80, 80).LowContrast, 0.75f);
  // The pairs sit on both sides of the steps of slider / 20 rounded with ties to even: 10 gives
  // 0.5 and 0, 30 gives 1.5 and 2, 50 gives 2.5 and 2.
  const int radii[][2] = {{0, 0},  {10, 0}, {11, 1}, {29, 1}, {30, 2}, {50, 2},
                          {51, 3}, {69, 3}, {70, 4}, {90, 4}, {91, 5}, {100, 5}};
  for (const auto& r : radii)
    EXPECT_EQ(CartoonInkSettings(55, 85, r[0], 800, 600).LineRadius, r[1]) << r[0];
  // Slider 20 has a line radius of 1 and slider 0 one of 0; the largest radius is one more in
  // both.
  EXPECT_EQ(CartoonInkSettings(55, 85, 20, 800, 600).MaxLineRadius, 2);
  EXPECT_EQ(CartoonInkSettings(55, 85, 0, 800, 600).MaxLineRadius, 1);
  // The window and the shortest edge grow with the picture, so the same sliders are checked at two
  // sizes.
  const TCartoonInkSettings big = CartoonInkSettings(55, 85, 20, 4000, 3000);
  EXPECT_EQ(big.WindowRadius, 14);
  EXPECT_EQ(big.MinEdgeLength, 10);
  const TCartoonInkSettings small = CartoonInkSettings(55, 85, 20, 400, 300);
  EXPECT_EQ(small.WindowRadius, 6);
  EXPECT_EQ(small.MinEdgeLength, 4);
}

TEST(CartoonInk, EdgesGetInkFlatAreasAndTinyPicturesNone) {
  const TCartoonInkSettings s = CartoonInkSettings(55, 85, 20, 60, 60);
  EXPECT_EQ(InkCount(CartoonInkPlane(ImageOf(MakeUniform(60, 60, 0xFF5080A0)), s, {}, {})), 0);
  // The picture does have a dark pixel, so it is its size and not a lack of contrast that leaves
  // it without ink.
  EXPECT_EQ(InkCount(CartoonInkPlane(Block(2, 2, 0, 0, 1, 1), s, {}, {})), 0);
  const std::vector<uint8_t> ink = CartoonInkPlane(Block(60, 60, 20, 20, 20, 20), s, {}, {});
  // The block's own outline has 76 pixels.
  EXPECT_GT(InkCount(ink), 60);
  EXPECT_EQ(ink[5 * 60 + 5], 0);    // far from the block
  EXPECT_GT(ink[30 * 60 + 20], 0);  // on its left side
  // No darkness, no ink.
  EXPECT_EQ(InkCount(CartoonInkPlane(Block(60, 60, 20, 20, 20, 20),
                                     CartoonInkSettings(55, 0, 20, 60, 60), {}, {})),
            0);
  // A one-pixel dot makes too short an edge; thin stamps (r = 0) stay 3 x 3.
  const TCartoonInkSettings thin = CartoonInkSettings(100, 85, 0, 60, 60);
  const std::vector<uint8_t> dot = CartoonInkPlane(Block(60, 60, 30, 30, 1, 1), thin, {}, {});
  EXPECT_LT(InkCount(dot), InkCount(CartoonInkPlane(Block(60, 60, 20, 20, 20, 20), thin, {}, {})));
}

TEST(CartoonInk, HysteresisKeepsWeakEdgesJoinedToStrongOnesAndLongComponents) {
  // Vertical steps between columns 9 | 10 and 29 | 30 of a 40 x 40 luminance plane:
  // a step of 100 gives magnitudes of 400 (strong at hi 182), one of 20 gives 80 (weak:
  // above lo 54, below hi).
  const int W = 40, H = 40;
  // With 8 strong and 16 weak rows, the step of 100 covers rows 5 to 12 and the step of 20 rows 13
  // to 28 right below it. The lone weak step covers rows 5 to 34 and touches neither.
  auto plane = [&](int strongRows, int weakRows, bool loneWeak) {
    std::vector<int> luma(W * H, 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (x >= 10 && x < 25 && y >= 5 && y < 5 + strongRows) luma[y * W + x] = 100;
        if (x >= 10 && x < 25 && y >= 5 + strongRows && y < 5 + strongRows + weakRows)
          luma[y * W + x] = 20;
        if (loneWeak && x >= 30 && y >= 5 && y < 35) luma[y * W + x] = 20;
      }
    return luma;
  };
  TCartoonInkSettings s = CartoonInkSettings(55, 85, 0, W, H);
  auto inkAt = [&](const std::vector<uint8_t>& ink, int x, int y) { return int(ink[y * W + x]); };
  const std::vector<uint8_t> ink = CartoonInkFromLuma(plane(8, 16, true), W, H, s, {}, {});
  EXPECT_GT(inkAt(ink, 9, 8), 0);    // strong step
  // Row 22 lies ten rows below the last strong one, too far for a thin stroke to reach, so the ink
  // there must come from following the weak edge.
  EXPECT_GT(inkAt(ink, 9, 22), 0);   // weak step joined to it
  EXPECT_EQ(inkAt(ink, 29, 20), 0);  // weak step alone
  EXPECT_EQ(inkAt(ink, 30, 20), 0);
  // The strong step alone makes a component of some tens of pixels: inked at the
  // minimum length 4, not at 200.
  EXPECT_GT(inkAt(CartoonInkFromLuma(plane(8, 0, false), W, H, s, {}, {}), 9, 8), 0);
  // Changes the shared settings, so the checks at the ordinary length have to come before it.
  s.MinEdgeLength = 200;
  EXPECT_EQ(InkCount(CartoonInkFromLuma(plane(8, 0, false), W, H, s, {}, {})), 0);
}

TEST_F(Cartoon, ColourIntensityZeroDrawsALineDrawingWithTheSourceAlpha) {
  TPixelBuffer p = MakePhoto(80, 60);
  ClearBorder(p, 3);
  const std::vector<uint32_t> out = Run(ImageOf(p), 30, 55, 85, 0, 20);
  long dark = 0, white = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const uint32_t o = out[size_t(y) * 80 + x];
      // The cleared border must stay zero in all four bytes, not just in alpha.
      if (x < 3 || y < 3 || x >= 77 || y >= 57) {
        ASSERT_EQ(o, 0u);
        continue;
      }
      ASSERT_EQ(o >> 24, 255u);
      const uint32_t g = o & 255;
      ASSERT_EQ((o >> 8) & 255, g);
      ASSERT_EQ((o >> 16) & 255, g);
      dark += g < 100;
      white += g == 255;
    }
  EXPECT_GT(dark, 30);
  // Half of the 74 x 54 pixels inside the border.
  EXPECT_GT(white, 74 * 54 / 2);
  // Without edge darkness the picture is plain white.
  const std::vector<uint32_t> blank = Run(ImageOf(p), 30, 55, 0, 0, 20);
  for (int y = 3; y < 57; ++y) EXPECT_EQ(blank[size_t(y) * 80 + 40], 0xFFFFFFFFu);
}

TEST_F(Cartoon, KeptSourceGetsOnlyTheInkLines) {
  const gfx::Image src = ImageOf(MakePhoto(80, 60));
  // The displayed picture is the source itself, so pixels that differ from the source afterwards
  // are those the effect painted.
  host.SetEraseBackground(false);
  host.SetDisplayedImage(src);
  const std::vector<uint32_t> out = Run(src, 30, 55, 85, 40, 20);
  long same = 0, changed = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const uint32_t o = out[size_t(y) * 80 + x], s = src.row32(y)[x];
      (o == s ? same : changed)++;
    }
  EXPECT_GT(changed, 20);
  EXPECT_GT(same, 80 * 60 / 2);
  // Erase background on: the flattened colours everywhere.
  host.SetEraseBackground(true);
  // Same sliders as before; what changes is the ground, which now takes the flattened colours, so
  // more than half of the pixels must differ.
  const std::vector<uint32_t> flat = Run(src, 30, 55, 85, 40, 20);
  long differ = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) differ += flat[size_t(y) * 80 + x] != src.row32(y)[x];
  EXPECT_GT(differ, 80 * 60 / 2);
}

TEST_F(Cartoon, NarrowPicturesAreRefusedAndCancellationAborts) {
  EXPECT_THROW(Run(Block(1, 30, 0, 0, 1, 5), 30, 55, 85, 40, 20), plat::Exception);
  // The refusal comes before the progress bar is touched.
  EXPECT_TRUE(host.ProgressBarValues().empty());
  const gfx::Image src = ImageOf(MakePhoto(60, 40));
  const std::vector<uint32_t> out = Run(src, 30, 55, 85, 40, 20);
  EXPECT_EQ(host.ProgressBarValues().back(), 100);
  host.SetCancel(true);
  EXPECT_THROW(Run(src, 30, 55, 85, 40, 20), plat::EAbort);
  // Cancel is lifted first; otherwise the next run could abort for that reason and would prove
  // nothing about superseded previews.
  host.SetCancel(false);
  // The host's generation moves past the thread's 0, which marks the following preview as
  // outdated.
  host.AdvancePreviewGeneration();
  EXPECT_THROW(Run(src, 30, 55, 85, 40, 20, true), plat::EAbort);
}
