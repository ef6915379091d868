// "Vectorize" (505) through the headless host: regions that cover the picture, the
// installed result with its stamps, backdrop and transparency, contours only, the
// masked-brush patch, previews with the whole-picture histogram, determinism and
// cancellation.
#include <gtest/gtest.h>

#include <cmath>

#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "effects/RunnerTestSupport.h"
#include "effects/SketchTestSupport.h"
#include "effects/VectorTestSupport.h"
#include "effects/vector/VectorDraw.h"
#include "effects/vector/VectorResult.h"
#include "effects/vector/VectorizeEffect.h"
#include "platform/Exceptions.h"

namespace {

using runnertest::TEffectCase;

// Runs effect 505 on small generated pictures and checks both the pixels it returns and the vector
// result it leaves in the module. The fixture registers the effect, installs a host and clears the
// histogram cache; Run then goes through the shared runner, and the tests look at VectorModule or
// CurrentVector afterwards. Host, path options, preview flags and cache outlive a single run, so
// they are set or cleared around each test. A normal run installs its result under a new stamp,
// while previews, cancelled runs and masked-brush runs leave the installed result empty.
constexpr TEffectCase kDefaults{505, {30, 15, 50, 35, 35}};

gfx::Image Photo(int w, int h) {
  const auto p = sketchtest::MakePhoto(w, h);
  return gfx::Image::MakeCopyBGRA(w, h, p.Words.data(), size_t(w) * 4);
}

// Black on the left, white on the right, optionally transparent at the top.
gfx::Image Halves(int w, int h, int clearRows = 0) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(y) * w + x] = y < clearRows ? 0u : x < w / 2 ? 0xFF000000u : 0xFFFFFFFFu;
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

class VectorizeTest : public vectortest::VectorModuleTest {
 protected:
  void SetUp() override {
    VectorModuleTest::SetUp();
    RegisterVectorize();
    SetEffectHost(&host);
    // These two belong to the thread, not to the fixture, so a value left by an earlier preview
    // would carry over into this test.
    ThreadIsPreview = false;
    ThreadPreviewGeneration = 0;
    ClearVectorizeHistogramCache();
  }
  // The host and the options source are taken away before the pump, so events still waiting run
  // without them. The base class cleans up last.
  void TearDown() override {
    SetEffectHost(nullptr);
    SetVectorizePathOptionsSource(nullptr);
    ClearVectorizeHistogramCache();
    runnertest::Pump();
    VectorModuleTest::TearDown();
  }
  std::vector<uint32_t> Run(const gfx::Image& src, bool preview = false,
                            const TEffectCase& c = kDefaults) {
    return runnertest::RunEffect(src, c, preview);
  }
  runnertest::TCueHost host;
};

// Summed in 64 bits, to compare with a pixel count computed in 64 bits.
int64_t AreaSum(const TVectorResult& r) {
  int64_t s = 0;
  for (const TVectorizeRegion& g : r.Regions) s += g.Area;
  return s;
}

TEST_F(VectorizeTest, RegionsCoverAPhotograph) {
  const int w = 64, h = 48;
  const std::vector<uint32_t> px = Run(Photo(w, h));
  const TVectorModule& m = VectorModule();
  const TVectorResult& r = m.Result;
  ASSERT_FALSE(r.Regions.empty());
  // Together the areas give exactly the pixel count, 64 x 48 = 3072, so no pixel is missing or
  // counted twice.
  EXPECT_EQ(AreaSum(r), int64_t(w) * h);
  EXPECT_EQ(r.Width, w);
  EXPECT_EQ(r.Height, h);
  EXPECT_FLOAT_EQ(r.Stroke, 1.25f);
  EXPECT_EQ(m.VectStampCounter, 1);
  EXPECT_EQ(r.BaseStamp, 1);
  EXPECT_EQ(m.CurrentVectStamp, 1);
  // Regions are ordered by falling area, so the first is the largest, and its colour becomes the
  // backdrop.
  EXPECT_EQ(r.Backdrop, r.Regions[0].Color);
  for (size_t i = 1; i < r.Regions.size(); ++i) EXPECT_LE(r.Regions[i].Area, r.Regions[i - 1].Area);
  for (const TVectorizeRegion& g : r.Regions) {
    EXPECT_EQ(g.Color >> 24, 0xFFu);
    EXPECT_EQ(g.Color2, 0u);
    EXPECT_FALSE(g.Loops.empty());
  }
  for (uint32_t p : px) ASSERT_EQ(p >> 24, 0xFFu);
  // The filled loops enclose about the picture's area.
  double enclosed = 0;
  for (const TVectorizeRegion& g : r.Regions) {
    const gfx::Path path = BuildVectorRegionPath(g);
    (void)path;
    double largest = 0, sum = 0;
    for (const TVectorizeLoop& l : g.Loops) {
      // Shoelace sum over the segment ends. Curves count as their chords, which is one reason for
      // the wide tolerance below.
      double a = 0;
      gfx::Point prev = l.Start;
      for (const TVectorizeSegment& s : l.Segments) {
        a += double(prev.x) * s.P.y - double(s.P.x) * prev.y;
        prev = s.P;
      }
      a += double(prev.x) * l.Start.y - double(l.Start.x) * prev.y;
      largest = std::max(largest, std::fabs(a / 2));
      sum += std::fabs(a / 2);
    }
    // The largest loop is taken as the outer one and the rest as holes. An outer loop of 100 with
    // a hole of 10 gives 2 x 100 - 110 = 90.
    enclosed += 2 * largest - sum;
  }
  EXPECT_NEAR(enclosed, w * h, 0.1 * w * h);
}

TEST_F(VectorizeTest, TwoFlatHalvesGiveTwoExactRegions) {
  const int w = 40, h = 30;
  const std::vector<uint32_t> px = Run(Halves(w, h));
  const TVectorResult& r = CurrentVector();
  ASSERT_EQ(r.Regions.size(), 2u);
  // Each half is 20 x 30 = 600 pixels. With equal areas the order is open, so the colours are
  // checked on the pixels instead of on the regions.
  EXPECT_EQ(r.Regions[0].Area, 600);
  EXPECT_EQ(r.Regions[1].Area, 600);
  EXPECT_EQ(px[size_t(10) * w + 5], 0xFF000000u);
  EXPECT_EQ(px[size_t(10) * w + 35], 0xFFFFFFFFu);
  for (const TVectorizeRegion& g : r.Regions) {
    ASSERT_EQ(g.Loops.size(), 1u);
    for (const TVectorizeSegment& s : g.Loops[0].Segments) EXPECT_FALSE(s.IsCurve);
  }
}

TEST_F(VectorizeTest, TransparentPartsAreLeftOut) {
  const int w = 40, h = 30;
  const std::vector<uint32_t> px = Run(Halves(w, h, 10));
  const TVectorResult& r = CurrentVector();
  // With transparent pixels in the picture there is no backdrop colour, since one would show
  // through the cleared rows.
  EXPECT_EQ(r.Backdrop, 0u);
  // Ten of the thirty rows are clear, which leaves 40 x 20 = 800 pixels for the regions.
  EXPECT_EQ(AreaSum(r), int64_t(w) * (h - 10));
  EXPECT_EQ(px[size_t(3) * w + 5], 0u);
  EXPECT_EQ(px[size_t(20) * w + 5], 0xFF000000u);
}

TEST_F(VectorizeTest, TooSmallPicturesAreLeftAlone) {
  for (auto [w, h] : {std::pair{1, 20}, std::pair{20, 1}}) {
    auto dst = gfx::Surface::MakeRaster(w, h);
    // A marker colour: if it is still there afterwards, the effect has drawn nothing.
    dst->clear(0xFF123456);
    Vectorize(Photo(w, h), dst.get(), 30, 15, 50, 35, 35, false);
    for (uint32_t p : sketchtest::Words(*dst)) EXPECT_EQ(p, 0xFF123456u);
    EXPECT_EQ(CurrentVector().BaseStamp, 0);
    // Not even a stamp number is used up.
    EXPECT_EQ(VectorModule().VectStampCounter, 0);
  }
}

TEST_F(VectorizeTest, ContoursOnlyStrokesOnATransparentGround) {
  // In this order: contours only, the path colour, the path width. TearDown removes the source
  // again, so later tests get fills.
  SetVectorizePathOptionsSource([] { return TVectorizePathOptions{true, 0xFFFF0000u, 2.0f}; });
  const int w = 40, h = 30;
  const std::vector<uint32_t> px = Run(Halves(w, h));
  const TVectorResult& r = CurrentVector();
  EXPECT_TRUE(r.PathsOnly);
  EXPECT_EQ(r.PathColor, 0xFFFF0000u);
  EXPECT_FLOAT_EQ(r.PathWidth, 2.0f);
  EXPECT_EQ(px[size_t(15) * w + 8], 0u);            // inside a region
  // The border lies at x = 20, and a stroke 2 wide covers 19 to 21, so this pixel is fully covered
  // and shows the pure colour.
  EXPECT_EQ(px[size_t(15) * w + 20], 0xFFFF0000u);  // on the shared border
}

TEST_F(VectorizeTest, MaskedBrushRunFillsThePendingPatch) {
  // With this flag the outcome goes to PendingVectorPatch, and the installed result stays as it
  // was.
  VectorModule().KeepVectorPatch = true;
  Run(Halves(40, 30));
  const TVectorModule& m = VectorModule();
  EXPECT_EQ(m.Result.BaseStamp, 0);
  EXPECT_TRUE(m.Result.Regions.empty());
  EXPECT_EQ(m.PendingVectorPatch.Regions.size(), 2u);
  EXPECT_EQ(m.PendingVectorPatch.Width, 40);
  EXPECT_FLOAT_EQ(m.PendingVectorPatch.Stroke, 1.25f);
}

TEST_F(VectorizeTest, PreviewsShareTheWholePictureHistogram) {
  const gfx::Image whole = Photo(96, 72);
  host.SetSourceImage(whole);
  const gfx::Image crop = whole.makeSubset(gfx::IRect::MakeXYWH(10, 10, 48, 40));
  // The passes are counted as differences from here, so the count need not start at zero.
  const int before = VectorizeHistogramPasses();
  Run(crop, true);
  EXPECT_EQ(VectorizeHistogramPasses(), before + 1);
  Run(crop, true);
  EXPECT_EQ(VectorizeHistogramPasses(), before + 1);  // found in the cache
  Run(crop, true, {505, {10, 15, 80, 60, 60}});       // other sliders but P2
  EXPECT_EQ(VectorizeHistogramPasses(), before + 1);
  // Compared with the defaults just P2 changes, from 15 to 40, and that alone makes the cached
  // histogram unusable.
  Run(crop, true, {505, {30, 40, 50, 35, 35}});
  EXPECT_EQ(VectorizeHistogramPasses(), before + 2);
  Run(whole, true);  // the whole picture needs no cache
  EXPECT_EQ(VectorizeHistogramPasses(), before + 2);
  EXPECT_EQ(CurrentVector().BaseStamp, 0);  // previews install nothing
  EXPECT_TRUE(CurrentVector().Regions.empty());
}

TEST_F(VectorizeTest, SameBytesOnAnyWorkerCount) {
  runnertest::ExpectSameBytesOnAnyWorkerCount(Photo(56, 40), kDefaults);
}

TEST_F(VectorizeTest, CancelledRunsInstallNothing) {
  runnertest::ExpectCancelledRunsAbort(Photo(48, 36), kDefaults, {0, 2, 5, 12});
  // Whatever host the helper leaves behind, the fixture's own is current again from here on.
  SetEffectHost(&host);
  EXPECT_EQ(CurrentVector().BaseStamp, 0);
  EXPECT_TRUE(CurrentVector().Regions.empty());
  runnertest::ExpectSupersededPreviewsAbort(Photo(48, 36), kDefaults, {0, 3});
  SetEffectHost(&host);
}

TEST_F(VectorizeTest, RegisteredUnderItsCode) { EXPECT_TRUE(HasEffectRoutine(505)); }

}  // namespace
