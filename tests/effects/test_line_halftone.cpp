// The "Line halftone" effect through the headless host: unusable inputs, line shading,
// transparency, both looks, the vector hand-over, previews and cancellation.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

#include "core/EffectOptions.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "core/PendingVectorView.h"
#include "effects/PhotoLabTestSupport.h"
#include "effects/SketchTestSupport.h"
#include "effects/VectorTestSupport.h"
#include "effects/stylize/LineHalftone.h"
#include "effects/stylize/LineHalftoneRows.h"
#include "effects/vector/VectorResult.h"
#include "platform/CpuFeatures.h"
#include "platform/Exceptions.h"

namespace {

// pm goes unchanged into each pixel as a premultiplied 0xAARRGGBB word, so 0 is fully transparent.
// Rows are packed, w x 4 bytes apart.
gfx::Image Solid(int w, int h, uint32_t pm) {
  std::vector<uint32_t> px(size_t(w) * h, pm);
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

gfx::Image Photo(int w, int h) {
  const auto p = sketchtest::MakePhoto(w, h);
  return gfx::Image::MakeCopyBGRA(w, h, p.Words.data(), size_t(w) * 4);
}

// Dark on the left, white on the right.
gfx::Image Ramp(int w, int h) {
  // w must be at least 2, because the grey level divides by w - 1.
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The division rounds down and only the last column reaches 255. At w = 90, column 3 is 765
      // / 89 = 8 and column 88 is 22440 / 89 = 252, so the right edge is nearly, not exactly,
      // white.
      const uint32_t v = uint32_t(255 * x / (w - 1));
      px[size_t(y) * w + x] = 0xFF000000u | v << 16 | v << 8 | v;
    }
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// Runs the effect against a headless host. Each test gets its own host as a member, but the hooks,
// the pending vector result and the preview flags live outside the fixture, so SetUp and TearDown
// both reset them to keep one test from steering the next.
class LineHalftoneTest : public vectortest::VectorModuleTest {
 protected:
  void SetUp() override {
    VectorModuleTest::SetUp();
    SetEffectHost(&host);
    ThreadIsPreview = false;
    ThreadPreviewGeneration = 0;
    InstallVectorResultHook();
    ClearPendingVectorResult();
  }
  // Undoes whatever a test body may have installed: the run host, the look source and the kept
  // picture are set only by some tests but cleared after each one. The base class is torn down
  // last, mirroring SetUp.
  void TearDown() override {
    SetEffectHost(nullptr);
    SetEffectRunHost(nullptr);
    SetVectorLookSource(nullptr);
    SetVectorResultHook({});
    ClearPendingVectorResult();
    SetKeptPictureOverride(gfx::Image());
    ThreadIsPreview = false;
    // Events that the run posted are delivered here, after the hooks are gone and before the base
    // fixture is torn down, so that none reaches a later test.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    VectorModuleTest::TearDown();
  }
  // The defaults give a coloured run with flow and no waves. The surface is first filled with
  // 0xFF123456, a colour that the expectations can tell from paper and ink, so a run that draws
  // nothing is visible as that fill.
  gfx::Image Render(const gfx::Image& src, int p1 = 19, int p2 = 75, int p3 = 30, int p4 = 0,
                    int p5 = 100, bool preview = false) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    dst->clear(0xFF123456);
    LineHalftone(src, *dst, p1, p2, p3, p4, p5, preview);
    return dst->makeImageSnapshot();
  }
  THeadlessEffectHost host;
};

TEST(LineHalftoneParts, SettingsFromSliders) {
  TLineHalftoneState st;
  LineHalftoneSettings(st, 19, 75, 30, 0, 100);
  EXPECT_FLOAT_EQ(st.Spacing, 10.03f);
  EXPECT_NEAR(st.tx, std::cos(135 * M_PI / 180), 1e-6);
  EXPECT_NEAR(st.ny, std::cos(135 * M_PI / 180), 1e-6);
  EXPECT_NEAR(st.nx, -std::sin(135 * M_PI / 180), 1e-6);
  // 0.3 to the power 1.5 is about 0.1643, which makes KFlow about 16.48. A negative p3 has to be
  // clamped before the power, since pow of a negative base with a fractional exponent is NaN; the
  // later check with p3 = -5 expects plain 0.
  EXPECT_NEAR(st.KFlow, std::pow(0.3, 1.5) * 100.3, 1e-4);
  EXPECT_EQ(st.WaveA, 0);
  EXPECT_TRUE(st.UseColor);
  LineHalftoneSettings(st, 100, 150, -5, 100, 0);
  EXPECT_FLOAT_EQ(st.Spacing, 40);
  EXPECT_NEAR(st.tx, -1, 1e-6);  // angle clamped to 180 degrees
  EXPECT_EQ(st.KFlow, 0);
  EXPECT_FLOAT_EQ(st.WaveA, 50);
  EXPECT_NEAR(st.WaveK, 2 * M_PI / 240, 1e-7);
  EXPECT_FALSE(st.UseColor);
  LineHalftoneSettings(st, -30, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(st.Spacing, 1);  // never zero or negative
}

// With u = S + (A + B) / 2, the cases visit each branch of the coverage curve. For S = 0.5, A =
// 0.5, B = 1, u is 1.25 and the result 1 - 0.25^2 / 1 = 0.9375. A = 0 needs the linear branch,
// because the corner formulas divide by 2ab.
TEST(LineHalftoneParts, EdgeCoverage) {
  const struct {
    float S, A, B, Want;
  } cases[] = {
      {-1, 0.5f, 1, 0},           // u <= 0
      {1, 0.5f, 1, 1},            // u >= a + b
      {0, 0, 1.15f, 0.5f},        // axis-parallel: linear ramp
      {-0.5f, 0.5f, 1, 0.0625f},  // u = 0.25 < a: corner triangle
      {0, 0.5f, 1, 0.5f},         // a <= u <= b: (u - a / 2) / b
      {0.5f, 0.5f, 1, 0.9375f},   // 1 - (a + b - u)^2 / 2ab
  };
  for (const auto& c : cases) EXPECT_NEAR(LHEdgeCoverage(c.S, c.A, c.B), c.Want, 1e-6) << c.S;
}

// The eight-lane row shading against the plain loop on made-up planes: every output
// word and region field equal, across flow, waves, grey and colour inks, a preview
// offset, transparent pixels and widths that leave a tail.
TEST(LineHalftoneParts, VectorRowsMatchThePlainLoop) {
  // The widths leave tails of 1, 5, 0, 5, 2 and 3 pixels after groups of eight; 64 is the case
  // without a tail.
  const struct {
    int P1, P2, P3, P4, P5, Ox, Oy, W;
  } cases[] = {
      {19, 0, 0, 0, 100, 0, 0, 41},     {30, 37, 60, 40, 100, 7, 3, 37},
      {10, 90, 0, 70, 0, 0, 0, 64},     {50, 63, 25, 0, 45, 1000, 2000, 29},
      {0, 50, 100, 100, 100, 0, 0, 10}, {100, 25, 10, 5, 0, 3, 0, 11},
  };
  for (const auto& c : cases) {
    const int h = 5;
    // Builds a complete state from scratch and shades all rows, so the two runs share nothing but
    // the case's numbers.
    auto run = [&](bool lanes) {
      TLineHalftoneState st;
      LineHalftoneSettings(st, c.P1, c.P2, c.P3, c.P4, c.P5);
      BuildLineHalftoneTables(st);
      st.w = c.W;
      st.h = h;
      st.ox = c.Ox;
      st.oy = c.Oy;
      st.NeedG = true;
      const size_t n = size_t(c.W) * h;
      // The seed restarts in each run, which gives both the same pixels and planes. The order of
      // the next() calls below is part of that input.
      uint32_t seed = 12345;
      // Unsigned arithmetic wraps modulo 2^32 by definition. The callers shift the low bits away,
      // as these have short periods in a generator of this kind.
      auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
      st.Pixels.resize(n);
      st.Dark.resize(n);
      st.Flow.resize(n);
      st.InkR.resize(n);
      st.InkG.resize(n);
      st.InkB.resize(n);
      for (size_t i = 0; i < n; ++i) {
        // Transparency takes precedence over half alpha: i = 31 satisfies both tests and gets 0.
        // The colour bits stay random under every alpha, so a transparent pixel can still carry
        // colour.
        const uint32_t a = i % 7 == 3 ? 0 : (i % 5 == 1 ? 128 : 255);
        st.Pixels[i] = a << 24 | (next() >> 8 & 0xFFFFFF);
        // The shifted value has 24 bits and so converts to float exactly; the result runs from
        // -0.1 to just under 1.1, which exercises clamping at both ends.
        st.Dark[i] = float(next() >> 8) / float(1 << 24) * 1.2f - 0.1f;  // a little outside 0..1
        st.Flow[i] = float(next() >> 8) / float(1 << 24);
        st.InkR[i] = uint8_t(next() >> 24);
        st.InkG[i] = uint8_t(next() >> 24);
        st.InkB[i] = uint8_t(next() >> 24);
      }
      st.GF.resize(n);
      st.QF.resize(n);
      st.SPF.resize(n);
      // The switch outlives this call, so it is turned on again after the rows for whatever runs
      // next.
      plat::EnableAvx2(lanes);
      for (int y = 0; y < h; ++y) LineHalftoneRow(st, y);
      plat::EnableAvx2(true);
      return st;
    };
    const TLineHalftoneState plain = run(false), lanes = run(true);
    // The float planes are compared without tolerance as well: the lanes must round exactly like
    // the plain loop, not merely come close.
    EXPECT_EQ(lanes.Pixels, plain.Pixels) << c.P1 << " " << c.W;
    EXPECT_EQ(lanes.GF, plain.GF) << c.P1 << " " << c.W;
    EXPECT_EQ(lanes.QF, plain.QF) << c.P1 << " " << c.W;
    EXPECT_EQ(lanes.SPF, plain.SPF) << c.P1 << " " << c.W;
  }
}

TEST(LineHalftoneParts, BoxBlurRepeatsTheEdges) {
  std::vector<float> p = {0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // 4 x 3
  LHBoxBlur(p, 4, 3, 1);
  // Horizontally (0 0 9 0) -> (0 3 3 3); vertically the first row is repeated.
  EXPECT_FLOAT_EQ(p[1], 2);
  // Column 1 is 3, 0, 0 after the horizontal pass. Row 0 counts itself twice, (3 + 3 + 0) / 3 = 2,
  // and row 1 gives (3 + 0 + 0) / 3 = 1.
  EXPECT_FLOAT_EQ(p[5], 1);
  EXPECT_FLOAT_EQ(p[9], 0);
  EXPECT_FLOAT_EQ(p[0], 0);
  std::vector<float> q = p;
  LHBoxBlur(q, 4, 3, 0);
  EXPECT_EQ(q, p);
  // Rows in groups and blocks of columns, in eight-lane registers or not, give exactly the
  // sums of a pass along each single row and then down each single column; the sizes leave
  // rows past the last whole group, and a radius wider than the picture.
  struct TCase {
    int w, h, r;
  };
  for (const TCase t : {TCase{300, 7, 2}, TCase{300, 19, 3}, TCase{13, 17, 20}}) {
    const int w = t.w, h = t.h, r = t.r;
    std::vector<float> big(size_t(w) * h);
    // Most of these sevenths have no exact float form, so a different order of additions would
    // show up in the last bits.
    for (size_t i = 0; i < big.size(); ++i) big[i] = float((i * 37) % 11) / 7;
    std::vector<float> tmp(big.size()), want(big.size());
    for (int y = 0; y < h; ++y) {
      const float* in = big.data() + size_t(y) * w;
      float sum = 0;
      // Clamping the index repeats the edge pixel: with r = 2 the first window holds pixel 0 three
      // times, then pixels 1 and 2.
      for (int i = -r; i <= r; ++i) sum += in[std::clamp(i, 0, w - 1)];
      for (int x = 0; x < w; ++x) {
        tmp[size_t(y) * w + x] = sum / (2 * r + 1);
        // Slides the window on by adding the pixel that enters and dropping the one that leaves,
        // both clamped. The difference is formed before it is added to the sum; regrouping the
        // terms could change the rounding and break the exact comparison below.
        sum += in[std::min(x + r + 1, w - 1)] - in[std::max(x - r, 0)];
      }
    }
    for (int x = 0; x < w; ++x) {
      float sum = 0;
      for (int i = -r; i <= r; ++i) sum += tmp[size_t(std::clamp(i, 0, h - 1)) * w + x];
      for (int y = 0; y < h; ++y) {
        want[size_t(y) * w + x] = sum / (2 * r + 1);
        sum += tmp[size_t(std::min(y + r + 1, h - 1)) * w + x] -
               tmp[size_t(std::max(y - r, 0)) * w + x];
      }
    }
    for (bool lanes : {true, false}) {
      std::vector<float> blurred = big;
      plat::EnableAvx2(lanes);
      LHBoxBlur(blurred, w, h, r);
      plat::EnableAvx2(true);
      EXPECT_EQ(blurred, want) << lanes << " " << w << "x" << h << " r" << r;
    }
  }
}

TEST_F(LineHalftoneTest, TooSmallDrawsNothing) {
  // A side of 2 is too small in either direction, and the fill colour must survive. An empty image
  // raises an error instead, and none of the three calls may report progress.
  for (auto [w, h] : {std::pair{2, 100}, std::pair{100, 2}}) {
    const gfx::Image out = Render(Solid(w, h, 0xFF000000));
    EXPECT_EQ(out.getPMColor(1, 1), 0xFF123456u);
  }
  auto dst = gfx::Surface::MakeRaster(10, 10);
  EXPECT_THROW(LineHalftone(gfx::Image(), *dst, 19, 75, 30, 0, 100, false), plat::EInOutError);
  EXPECT_TRUE(host.ProgressBarValues().empty());
}

TEST_F(LineHalftoneTest, WhiteStaysWhiteAndBlackTakesTheInk) {
  const gfx::Image white = Render(Solid(60, 40, 0xFFFFFFFF));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(white.getPMColor(x, y), 0xFFFFFFFFu);
  // p5 = 0 selects the fixed dark ink. On solid black the lines must close up completely, so each
  // pixel is exactly the ink, with no paper or antialiased edge between.
  const gfx::Image black = Render(Solid(60, 40, 0xFF000000), 19, 75, 30, 0, 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(black.getPMColor(x, y), 0xFF191919u);
  ASSERT_FALSE(host.ProgressBarValues().empty());
  EXPECT_EQ(host.ProgressBarValues().back(), 101);
}

TEST_F(LineHalftoneTest, StraightLinesWithoutFlowAndWaves) {
  // Angle 0: the lines run along x, so every row of a flat picture is uniform.
  const gfx::Image out = Render(Solid(80, 60, 0xFF808080), 10, 0, 0, 0, 0);
  bool lines = false;
  for (int y = 0; y < 60; ++y) {
    for (int x = 1; x < 80; ++x) ASSERT_EQ(out.getPMColor(x, y), out.getPMColor(0, y)) << y;
    // Uniform rows alone would also pass for a flat tone, so at least one row has to differ from
    // row 0.
    lines = lines || out.getPMColor(0, y) != out.getPMColor(0, 0);
  }
  EXPECT_TRUE(lines);
  // Waves bend them.
  const gfx::Image wavy = Render(Solid(80, 60, 0xFF808080), 10, 0, 0, 100, 0);
  int bent = 0;
  for (int x = 1; x < 80; ++x) bent += wavy.getPMColor(x, 30) != wavy.getPMColor(0, 30);
  EXPECT_GT(bent, 0);
}

TEST_F(LineHalftoneTest, SlidersOutsideTheirRangeStillDraw) {
  SetVectorLookSource([] { return true; });
  const gfx::Image out = Render(Ramp(40, 30), -30, 200, 300, -5, 300);
  EXPECT_EQ(gfx::PMGetA(out.getPMColor(20, 15)), 255u);
}

TEST_F(LineHalftoneTest, ColourInksFollowThePicture) {
  const gfx::Image out = Render(Solid(60, 40, 0xFFC00000), 19, 75, 0, 0, 100);
  int reddish = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      // White paper has equal red and green: it passes the assertion but is not counted as
      // reddish.
      const uint32_t p = out.getPMColor(x, y);
      ASSERT_GE(gfx::PMGetR(p), gfx::PMGetG(p));
      reddish += gfx::PMGetR(p) > gfx::PMGetG(p) + 40;
    }
  EXPECT_GT(reddish, 100);
}

// The raster look keeps transparent pixels transparent, while the vector look lays opaque white
// paper under its regions.
TEST_F(LineHalftoneTest, TransparencyInBothLooks) {
  const gfx::Image clear = Solid(40, 30, 0);
  const gfx::Image raster = Render(clear);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(raster.getPMColor(x, y), 0u);
  SetVectorLookSource([] { return true; });
  const gfx::Image vec = Render(clear);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(vec.getPMColor(x, y), 0xFFFFFFFFu);
}

TEST_F(LineHalftoneTest, VectorLookBecomesTheVectorResult) {
  SetVectorLookSource([] { return true; });
  const gfx::Image src = Ramp(90, 60);
  const gfx::Image out = Render(src, 19, 75, 30, 0, 0);
  const TVectorResult& r = CurrentVector();
  ASSERT_FALSE(r.Regions.empty());
  for (const TVectorizeRegion& reg : r.Regions) {
    ASSERT_EQ(reg.Color, 0xFF191919u);
    ASSERT_FALSE(reg.Loops.empty());
  }
  EXPECT_EQ(r.Width, 90);
  EXPECT_EQ(r.Backdrop, 0xFFFFFFFFu);
  EXPECT_EQ(r.Stroke, 0);
  EXPECT_GT(r.BaseStamp, 0);
  // Dark on the left: ink; the white right edge stays paper.
  EXPECT_EQ(out.getPMColor(88, 30), 0xFFFFFFFFu);
  // Column 3 has grey level 8, nearly black, so more than half of its 60 rows must be dark.
  int ink = 0;
  for (int y = 0; y < 60; ++y) ink += gfx::PMGetR(out.getPMColor(3, y)) < 100;
  EXPECT_GT(ink, 30);
  // The regions already exist after a run in the vector look, so the hand-over carries vector mode
  // and no builder.
  const TPendingVectorResult pending = PendingVectorResult();
  EXPECT_TRUE(pending.PendingVectorMode);
  EXPECT_FALSE(pending.PendingVectorSource);
  EXPECT_EQ(pending.PendingVectorBackdrop.width(), 90);
}

TEST_F(LineHalftoneTest, RasterLookLeavesADeferredBuilder) {
  const gfx::Image src = Ramp(90, 60);
  const gfx::Image raster = Render(src, 19, 75, 30, 0, 100);
  TPendingVectorResult pending = PendingVectorResult();
  EXPECT_FALSE(pending.PendingVectorMode);
  EXPECT_TRUE(pending.PendingVectorRegions.empty());
  // The raster look hands over a builder in place of regions; the regions stay empty until the
  // vector view is requested.
  ASSERT_TRUE(pending.PendingVectorSource);
  ASSERT_FALSE(pending.PendingVectorBackdrop.isNull());
  EXPECT_EQ(pending.PendingVectorBackdrop.getPMColor(10, 10), raster.getPMColor(10, 10));
  EXPECT_TRUE(CurrentVector().Regions.empty());

  // The window's switch asks for the vector form later: the builder runs once.
  const gfx::Image view = RenderPendingVectorView(true);
  ASSERT_FALSE(view.isNull());
  EXPECT_TRUE(IsVectorizeOutput(view));
  ASSERT_FALSE(CurrentVector().Regions.empty());
  bool gradient = false;
  for (const auto& reg : CurrentVector().Regions) gradient = gradient || reg.Color2 != 0;
  EXPECT_TRUE(gradient);
  // The same regions as a run in the vector look.
  const std::vector<TVectorizeRegion> built = CurrentVector().Regions;
  SetVectorLookSource([] { return true; });
  Render(src, 19, 75, 30, 0, 100);
  ASSERT_EQ(CurrentVector().Regions.size(), built.size());
  EXPECT_EQ(CurrentVector().Regions[0].Loops.size(), built[0].Loops.size());
}

TEST_F(LineHalftoneTest, PreviewsAndTileRunsLeaveTheHandOver) {
  TPendingVectorResult before;
  // A single box serves as a marker: if a run replaced the hand-over, the count of one would
  // change.
  before.PendingVectorRegions = {vectortest::Box(1, 0, 0, 1, 1)};
  SetPendingVectorResult(before);
  ThreadIsPreview = true;
  ThreadPreviewGeneration = host.PreviewGeneration();
  Render(Ramp(60, 40), 19, 75, 30, 0, 100, true);
  ThreadIsPreview = false;
  ThreadPreviewGeneration = 0;
  EXPECT_EQ(PendingVectorResult().PendingVectorRegions.size(), 1u);
  // The preview flags are cleared by now, so the kept picture alone must hold back the hand-over.
  SetKeptPictureOverride(Solid(4, 4, 0xFFFFFFFF));
  Render(Ramp(60, 40));
  EXPECT_EQ(PendingVectorResult().PendingVectorRegions.size(), 1u);
}

TEST_F(LineHalftoneTest, PreviewLinesUpWithTheFullRun) {
  const gfx::Image full = Solid(160, 120, 0xFF707070);
  const gfx::Image whole = Render(full, 19, 60, 0, 40, 0);
  phototest::TPreviewWindow rh;
  // The window starts where the subset is cut. Neither 37 nor 21 is a multiple of the 10.03
  // spacing, so lines counted from the window's own corner would not match. Flow is 0 and the grey
  // flat, so the cut edges cannot alter the result.
  rh.Start = {37, 21};
  SetEffectRunHost(&rh);
  const gfx::Image part = full.makeSubset(gfx::IRect::MakeXYWH(37, 21, 80, 60));
  ThreadIsPreview = true;
  ThreadPreviewGeneration = host.PreviewGeneration();
  const gfx::Image prev = Render(part, 19, 60, 0, 40, 0, true);
  ThreadIsPreview = false;
  ThreadPreviewGeneration = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x)
      ASSERT_EQ(prev.getPMColor(x, y), whole.getPMColor(x + 37, y + 21)) << x << "," << y;
}

TEST_F(LineHalftoneTest, CancellationRaisesTheAbort) {
  auto dst = gfx::Surface::MakeRaster(50, 40);
  // Cancelling before the call makes the run abort; SetUp has emptied the hand-over, so a null
  // backdrop shows that the aborted run left nothing there.
  host.SetCancel(true);
  EXPECT_THROW(LineHalftone(Photo(50, 40), *dst, 19, 75, 30, 0, 100, false), plat::EAbort);
  host.SetCancel(false);
  EXPECT_TRUE(PendingVectorResult().PendingVectorBackdrop.isNull());
}

TEST_F(LineHalftoneTest, RegisteredUnderItsCode) {
  RegisterLineHalftone();
  EXPECT_TRUE(HasEffectRoutine(506));
}

}  // namespace
