// Denoise and its plane filters: stage progress, the filters' edge cases, neutral
// sliders, previews, cancellation and worker-count independence.
#include "effects/PhotoLabTestSupport.h"
#include "effects/photolab/DenoiseFilters.h"
#include "platform/Exceptions.h"

using namespace phototest;
using namespace photolab;

namespace {

// The callback holds this object's address, so a recorder must not be copied or moved: the copy
// would still write to the first one's Values.
struct TRecorder {
  std::vector<int> Values;
  TStageProgress Progress{[this](int v) { Values.push_back(v); }};
};

// The sequence depends only on the seed, so failures repeat exactly. The 32-bit product wraps on
// purpose, and the top byte is used because the low bits of such a generator repeat after short
// periods.
TBytePlane Noise(int w, int h, uint32_t seed) {
  TBytePlane p(size_t(w) * h);
  for (auto& v : p) {
    seed = seed * 1664525u + 1013904223u;
    v = uint8_t(seed >> 24);
  }
  return p;
}

}  // namespace

// Beginning a stage reports its start, and each loop then makes eight steps of one. Four loops
// from 20 would reach 52, but the stage stops at 34, one below the next. The 15 values, 20 to 34,
// show that the capped value is not reported again.
TEST_F(PhotoLab, StageProgressStopsBelowTheNextStage) {
  TRecorder r;
  r.Progress.BeginStage(20, 35);
  for (int i = 0; i < 4; ++i) r.Progress.SlicedFor(100, [](int) {});
  EXPECT_EQ(r.Values.front(), 20);
  EXPECT_EQ(r.Values.back(), 34);
  EXPECT_EQ(r.Values.size(), 15u);
  // Fewer than 8 rows: still one step a slice.
  TRecorder s;
  s.Progress.BeginStage(0, 50);
  int rows = 0;
  // Three rows still give eight steps, some of them with no row to do, while each row runs exactly
  // once.
  s.Progress.SlicedFor(3, [&](int) { ++rows; });
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(s.Values, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(PhotoLab, BoxBlurAndGuidedChromaOnPlanes) {
  TRecorder r;
  const int w = 13, h = 9;
  const TBytePlane src = Noise(w, h, 3);
  TBytePlane dst(src.size(), 77);
  // Radius 0 returns without writing, not even a copy of the source, so a caller must not rely on
  // dst being filled.
  BoxBlurPlane(r.Progress, src, dst, w, h, 0);
  EXPECT_EQ(dst, TBytePlane(src.size(), 77));
  // A range table of ones: two rounded box means, rows then columns.
  const std::vector<float> ones(256, 1.0f);
  // With all range weights equal, the guide plane no longer matters and only the averaging over 2
  // * 2 + 1 = 5 samples is left, which the plain loops below can reproduce.
  GuidedChromaPlane(r.Progress, src, dst, Noise(w, h, 9), w, h, 2, ones);
  TBytePlane rows(src.size()), expected(src.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int s = 0;
      // Positions outside the plane repeat the edge pixel: at x = 0 the sum takes columns 0, 0, 0,
      // 1 and 2.
      for (int j = -2; j <= 2; ++j) s += src[y * w + std::clamp(x + j, 0, w - 1)];
      // Rounding to a byte between the passes is part of the expected result. A sum divided by 5
      // never ends in one half, so the rounding mode for ties has no influence.
      rows[y * w + x] = uint8_t(std::nearbyint(s / 5.0f));
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int s = 0;
      for (int j = -2; j <= 2; ++j) s += rows[std::clamp(y + j, 0, h - 1) * w + x];
      expected[y * w + x] = uint8_t(std::nearbyint(s / 5.0f));
    }
  EXPECT_EQ(dst, expected);
}

// Index 12 is the centre of the 5 x 5 planes. A bright luma outlier takes its chroma with it, so
// all three planes fall back to the values around it.
TEST_F(PhotoLab, DespeckleReplacesOnlyTrueOutliers) {
  TRecorder r;
  const int w = 5, h = 5;
  TBytePlane y(25, 0), cb(25, 100), cr(25, 140);
  y[12] = 255;
  cb[12] = 10;
  cr[12] = 250;
  DespecklePlanes(r.Progress, y, cb, cr, w, h, 10);
  EXPECT_EQ(y[12], 0);
  EXPECT_EQ(cb[12], 100);
  EXPECT_EQ(cr[12], 140);
  // Brightest of its 3 x 3 but within the threshold of the seventh value.
  TBytePlane y2(25, 50), cb2(25, 128), cr2(25, 128);
  // 58 is only 8 above its neighbours, less than the threshold of 10, so it counts as detail and
  // stays.
  y2[12] = 58;
  const TBytePlane before = y2;
  DespecklePlanes(r.Progress, y2, cb2, cr2, w, h, 10);
  EXPECT_EQ(y2, before);
}

TEST_F(PhotoLab, FlowSmoothLeavesAFlatPlaneAndUnblurKeepsTheLocalRange) {
  TRecorder r;
  const int w = 20, h = 16;
  const TBytePlane flat(size_t(w) * h, 90);
  TBytePlane out(flat.size(), 0);
  // The output starts at 0 and the input is 90, so equality also shows that each pixel was
  // written, borders included.
  FlowSmoothPlane(r.Progress, flat, out, w, h, 4, std::vector<float>(256, 1.0f), 392, false, {});
  EXPECT_EQ(out, flat);
  const TBytePlane noisy = Noise(w, h, 5);
  // UnblurPlane works in place, so the untouched noisy plane is kept to measure the allowed range.
  TBytePlane un = noisy;
  UnblurPlane(r.Progress, un, w, h, 50.0f, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Sharpening may not overshoot: each result has to lie between the lowest and highest input
      // of its 3 x 3 neighbourhood, with edge pixels repeated outside the plane.
      int lo = 255, hi = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int v = noisy[std::clamp(y + dy, 0, h - 1) * w + std::clamp(x + dx, 0, w - 1)];
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      ASSERT_GE(un[y * w + x], lo);
      ASSERT_LE(un[y * w + x], hi);
    }
}

TEST_F(PhotoLab, FlatMaskSparesGreenAndMarksFlatGrey) {
  TRecorder r;
  const int w = 80, h = 60;
  TBytePlane y(size_t(w) * h, 120), cb(y.size(), 128), cr(y.size(), 128);
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w / 2; ++x) {
      // Green, textured: both chroma values well below neutral.
      cb[row * w + x] = 100;
      cr[row * w + x] = 100;
      y[row * w + x] = uint8_t(100 + ((x * 7 + row * 13) % 40));
    }
  TBytePlane mask(y.size(), 0);
  FlatMaskPlane(r.Progress, y, cb, cr, mask, w, h, 8, 392);
  // Both probes are in the middle row and 30 columns from the border between the halves at x = 40,
  // so neither result depends on how the mask behaves there.
  EXPECT_EQ(mask[30 * w + 10], 0);
  EXPECT_GE(mask[30 * w + 70], 250);
}

TEST_F(PhotoLab, DenoiseAllZeroIsTheRoundTrip) {
  const gfx::Image src = PhotoWithAlpha(70, 50);
  const std::vector<uint32_t> in = PixelsOf(src);
  const std::vector<uint32_t> out = Run(src, 405, {{0, 0, 0, 0, 0}});
  EXPECT_TRUE(ColourWithinAlpha(out));
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(ChA(out[i]), ChA(in[i]));
    // Opaque pixels may move by up to 2 levels even with all sliders at zero. Translucent ones are
    // held only to their alpha and to colour not exceeding it.
    if (ChA(in[i]) == 255) {
      ASSERT_NEAR(int(ChR(out[i])), int(ChR(in[i])), 2) << i;
      ASSERT_NEAR(int(ChG(out[i])), int(ChG(in[i])), 2) << i;
      ASSERT_NEAR(int(ChB(out[i])), int(ChB(in[i])), 2) << i;
    }
  }
}

TEST_F(PhotoLab, DenoisePreviewEndsWithTheResult) {
  const gfx::Image src = Photo(60, 40);
  ResetProgressThrottle(0);
  const std::vector<uint32_t> preview = Run(src, 405, {{20, 40, 60, 50, 25}}, true);
  const std::vector<uint32_t> full = Run(src, 405, {{20, 40, 60, 50, 25}});
  // A preview must give the same pixels as the full run, not a cheaper approximation.
  EXPECT_EQ(preview, full);
  const std::vector<int> box = host.PreviewBoxPercents();
  ASSERT_FALSE(box.empty());
  // The last report has to be 101, a value that ordinary progress from 0 to 100 does not reach.
  EXPECT_EQ(box.back(), 101);
  EXPECT_NE(full, PixelsOf(src));
}

TEST_F(PhotoLab, DenoiseCancelledOrSupersededRaisesAbort) {
  const gfx::Image src = Photo(40, 30);
  auto dst = gfx::Surface::MakeRaster(40, 30);
  host.SetCancel(true);
  EXPECT_THROW(ProcessEffectOnSurface(src, *dst, 405, 20, 40, 60, 50, 25, false), plat::EAbort);
  // The cancel flag is cleared first, so the second abort can come only from the preview
  // generation, which differs from the host's by one.
  host.SetCancel(false);
  ThreadIsPreview = true;
  ThreadPreviewGeneration = host.PreviewGeneration() + 1;
  EXPECT_THROW(ProcessEffectOnSurface(src, *dst, 405, 20, 40, 60, 50, 25, true), plat::EAbort);
  ThreadIsPreview = false;
  ThreadPreviewGeneration = 0;
  Pump();
}

TEST_F(PhotoLab, DenoiseSameWithOneAndEightWorkers) {
  const gfx::Image src = PhotoWithAlpha(160, 120);
  for (const P5& p : {P5{{20, 40, 60, 50, 25}}, P5{{100, 100, 0, 100, 100}}}) {
    std::vector<uint32_t> one, eight;
    sketchtest::WithWorkers(1, [&] { one = Run(src, 405, p); });
    sketchtest::WithWorkers(8, [&] { eight = Run(src, 405, p); });
    EXPECT_EQ(one, eight) << p.v[1];
    // Checking one result is enough, because the line above compares it with the other.
    EXPECT_TRUE(ColourWithinAlpha(one));
  }
}
