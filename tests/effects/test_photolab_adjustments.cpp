// Adjustments: neutral sliders, the colour matrix, the structure step and its
// progress, strip mode, cancellation and worker-count independence.
#include <cmath>

#include "effects/PhotoLabTestSupport.h"
#include "effects/photolab/Adjustments.h"
#include "platform/CpuFeatures.h"
#include "platform/Exceptions.h"
#include "platform/gfx/ColorFilters.h"

using namespace phototest;

TEST_F(PhotoLab, AdjustmentsNeutralSlidersLeaveThePicture) {
  const gfx::Image src = Photo(70, 50);
  EXPECT_EQ(Run(src, 401, {{50, 50, 50, 0, 50}}), PixelsOf(src));
}

TEST_F(PhotoLab, AdjustmentsZeroContrastIsFlatGrey) {
  const std::vector<uint32_t> out = Run(Photo(70, 50), 401, {{50, 0, 50, 0, 50}});
  for (uint32_t c : out) {
    EXPECT_EQ(ChR(c), ChG(c));
    EXPECT_EQ(ChG(c), ChB(c));
    EXPECT_NEAR(int(ChR(c)), 128, 1);
  }
}

TEST_F(PhotoLab, AdjustmentsColourMatrixOfTheDefaults) {
  // b = 0.01, k = 1.04, t = 1.1
  const std::array<float, 20> m = AdjustmentsColorMatrix(0.01f, 1.04f, 1.1f);
  const float s00 = 0.213f * (1 - 1.1f) + 1.1f, s01 = 0.715f * (1 - 1.1f);
  EXPECT_NEAR(m[0], s00 * 1.04f, 1e-5);
  EXPECT_NEAR(m[1], s01 * 1.04f, 1e-5);
  // Rows of the saturation matrix sum to 1, so every translation is (1 - k) / 2 + b.
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(m[r * 5 + 4], -0.01f, 1e-6) << r;
  for (int c = 0; c < 5; ++c) EXPECT_EQ(m[15 + c], c == 3 ? 1.0f : 0.0f);
  // Neutral values: the identity.
  EXPECT_EQ(AdjustmentsColorMatrix(0, 1, 1), gfx::IdentityColorMatrix());
}

TEST_F(PhotoLab, StructureStepReportsInOrderAndSparesBlack) {
  const int w = 300, h = 600;
  sketch::TPixelBuffer p = sketchtest::MakePhoto(w, h);
  for (int x = 0; x < w; ++x) p.View.Row(100)[x] = 0xFF000000u;
  std::vector<uint32_t> px = p.Words;
  std::vector<int> reports;
  StructureStep(px, w, h, 15, 3.0f, 1.0f, [&](int v) { reports.push_back(v); });
  EXPECT_EQ(reports, (std::vector<int>{5, 15, 15, 21, 27, 30, 30, 38, 40, 40, 58, 76, 90}));
  for (int x = 0; x < w; ++x) EXPECT_EQ(px[100 * w + x], 0xFF000000u);
  EXPECT_NE(px, p.Words);
}

// Eight pixels at a time against the plain loop: a photograph with translucent,
// transparent, black and over-bright pixels, gains and strengths both ways, a tail.
TEST_F(PhotoLab, StructureStepLanesMatchThePlainLoop) {
  const int w = 203, h = 61;
  sketch::TPixelBuffer p = sketchtest::MakePhoto(w, h);
  std::vector<uint32_t> src = p.Words;
  for (size_t i = 0; i < src.size(); i += 37) src[i] = i % 2 ? 0xFF000000u : 0x80402010u;
  for (size_t i = 5; i < src.size(); i += 101) src[i] = 0;
  for (size_t i = 9; i < src.size(); i += 53) src[i] = 0xFFFFFFFFu;
  for (auto [g, l] : {std::pair{3.0f, 1.0f}, std::pair{0.4f, 0.35f}, std::pair{6.0f, 1.7f}}) {
    std::vector<uint32_t> plain = src, lanes = src;
    plat::EnableAvx2(false);
    StructureStep(plain, w, h, 7, g, l, [](int) {});
    plat::EnableAvx2(true);
    StructureStep(lanes, w, h, 7, g, l, [](int) {});
    EXPECT_EQ(lanes, plain) << g << " " << l;
  }
}

TEST_F(PhotoLab, AdjustmentsKeepAlphaAndColourWithinIt) {
  const gfx::Image src = PhotoWithAlpha(90, 70);
  for (const P5& p :
       {P5{{52, 52, 55, 15, 52}}, P5{{80, 90, 100, 100, 0}}, P5{{20, 70, 0, 60, 100}}}) {
    const std::vector<uint32_t> out = Run(src, 401, p);
    EXPECT_TRUE(ColourWithinAlpha(out)) << p.v[4];
  }
}

TEST_F(PhotoLab, AdjustmentsSameWithOneAndEightWorkers) {
  const gfx::Image src = PhotoWithAlpha(200, 150);
  for (bool smooth : {false, true}) {
    SetThreadOptionOverride(true, 0, smooth);
    std::vector<uint32_t> one, eight;
    sketchtest::WithWorkers(1, [&] { one = Run(src, 401, {{52, 52, 55, 100, 20}}); });
    sketchtest::WithWorkers(8, [&] { eight = Run(src, 401, {{52, 52, 55, 100, 20}}); });
    EXPECT_EQ(one, eight) << smooth;
  }
}

TEST_F(PhotoLab, AdjustmentsSmoothEdgesChangesTheResult) {
  // A jagged diagonal edge.
  sketch::TPixelBuffer p(60, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) p.View.Row(y)[x] = (x / 3) * 3 < y ? Grey(30) : Grey(220);
  const gfx::Image src = ImageOf(p);
  const std::vector<uint32_t> plain = Run(src, 401, {{50, 50, 50, 0, 50}});
  SetThreadOptionOverride(true, 0, true);
  const std::vector<uint32_t> smooth = Run(src, 401, {{50, 50, 50, 0, 50}});
  EXPECT_EQ(plain, PixelsOf(src));
  EXPECT_NE(smooth, plain);
}

TEST_F(PhotoLab, AdjustmentsCancelledFullRunRaisesAbort) {
  host.SetCancel(true);
  const gfx::Image src = Photo(60, 40);
  auto dst = gfx::Surface::MakeRaster(60, 40);
  EXPECT_THROW(ProcessEffectOnSurface(src, *dst, 401, 52, 52, 55, 15, 52, false), plat::EAbort);
  // A preview has no cancellation point.
  ThreadIsPreview = true;
  ThreadPreviewGeneration = 5;
  EXPECT_NO_THROW(ProcessEffectOnSurface(src, *dst, 401, 52, 52, 55, 15, 52, true));
  Pump();
}

TEST_F(PhotoLab, AdjustmentsStripModeFromTwentyMillionPixels) {
  // Strip mode scales the steps to 60 %: 92 is reported as 55.
  for (int w : {20000000, 19999999}) {
    THeadlessEffectHost h;
    SetEffectHost(&h);
    const gfx::Image src = Uniform(w, 1, Grey(100));
    auto dst = gfx::Surface::MakeRaster(w, 1);
    ResetProgressThrottle(0);
    ProcessEffectOnSurface(src, *dst, 401, 60, 50, 50, 0, 50, false);
    Pump();
    const std::vector<int> bar = h.ProgressBarValues();
    ASSERT_FALSE(bar.empty()) << w;
    EXPECT_EQ(bar.front(), w == 20000000 ? 55 : 92) << w;
    // b = 0.05: 12.75 levels lighter. (The single draw of the narrower picture is left
    // out: the drawing layer's coordinates are floats, exact only up to 2^24.)
    SetEffectHost(&host);
    if (w != 20000000) continue;
    int wrong = 0, first = -1;
    for (int x = 0; x < w; ++x)
      if (dst->row32(0)[x] != Grey(113)) {
        ++wrong;
        if (first < 0) first = x;
      }
    EXPECT_EQ(wrong, 0) << w << " first " << first;
  }
}
