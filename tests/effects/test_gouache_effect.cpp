// "Gouache Painting" (308) through the runner: coverage, tiny pictures, seeds and
// worker counts, blobs filled while earlier stamps are laid, the vector and plain stamp loops,
// transparency, painting over the displayed picture, cancellation.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/EffectOptions.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "effects/RunnerTestSupport.h"
#include "effects/SketchTestSupport.h"
#include "effects/painting/GouacheEffects.h"
#include "effects/painting/GouacheRun.h"
#include "platform/CpuFeatures.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

using namespace sketchtest;
using runnertest::TCueHost;

namespace {

using TCase = runnertest::TEffectCase;
const TCase kDefault = {308, {70, 25, 25, 50, 30}};
const TCase kFlat = {308, {0, 25, 25, 0, 0}};  // three passes, no strokes, no contours

int Channel(uint32_t p, int shift) { return int((p >> shift) & 255); }

class Gouache : public runnertest::TRunnerTest<RegisterGouacheEffects> {
 protected:
  void SetUp() override {
    runnertest::TRunnerTest<RegisterGouacheEffects>::SetUp();
    oldWorkers_ = GouachePoolMaxWorkers.load();
  }
  void TearDown() override {
    GouachePoolMaxWorkers.store(oldWorkers_);
    runnertest::TRunnerTest<RegisterGouacheEffects>::TearDown();
  }
  int oldWorkers_ = 1;
};

}  // namespace

TEST_F(Gouache, PaintsThePhotoOpaqueInItsColoursAndEndsTheBar) {
  const gfx::Image src = ImageOf(MakePhoto(96, 72));
  for (const TCase& c : {kDefault, kFlat}) {
    TCueHost h;
    SetEffectHost(&h);
    const std::vector<uint32_t> out = runnertest::RunEffect(src, c);
    long opaque = 0, changed = 0;
    double diff = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      const uint32_t s = src.row32(int(i / 96))[i % 96];
      opaque += (out[i] >> 24) == 255;
      changed += out[i] != s;
      for (int sh : {0, 8, 16}) diff += std::abs(Channel(out[i], sh) - Channel(s, sh));
    }
    EXPECT_EQ(opaque, long(out.size())) << c.P[3];
    EXPECT_GT(changed, long(out.size()) / 2) << c.P[3];
    EXPECT_LT(diff / (3.0 * out.size()), 40.0) << c.P[3];
    const std::vector<int> bar = h.ProgressBarValues();
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.back(), 101);
    EXPECT_TRUE(h.Failures().empty());
  }
}

TEST_F(Gouache, AThreeByThreeSourceIsRefusedAFourByFourIsPainted) {
  EXPECT_THROW(runnertest::RunEffect(ImageOf(MakePhoto(3, 3)), kDefault), plat::Exception);
  EXPECT_EQ(runnertest::RunEffect(ImageOf(MakePhoto(4, 9)), kDefault).size(), 36u);
  const std::vector<uint32_t> four = runnertest::RunEffect(ImageOf(MakePhoto(4, 4)), kDefault);
  for (uint32_t p : four) EXPECT_EQ(p >> 24, 255u);
}

TEST_F(Gouache, AFixedSeedRepeatsOnAnyWorkerCount) {
  const gfx::Image src = ImageOf(MakePhoto(160, 120));
  auto runWith = [&](int seed, int workers) {
    FixedSeed.store(seed);
    FixedSeedActive.store(true);
    GouachePoolMaxWorkers.store(workers);
    return runnertest::RunEffect(src, kDefault);
  };
  const std::vector<uint32_t> one = runWith(4242, 1);
  EXPECT_EQ(runWith(4242, 8), one);
  EXPECT_EQ(runWith(4242, 3), one);
  EXPECT_NE(runWith(99, 8), one);
}

TEST_F(Gouache, BlobsFilledBesideTheStampsStillBeingLaidPaintAsOneWorkerDoes) {
  // Small radii on a wider picture: most blobs lie away from the last blob's stamps
  // and are filled and stroked while those are laid.
  const TCase cases[] = {{308, {70, 0, 25, 100, 0}}, {308, {40, 10, 60, 50, 0}}};
  const gfx::Image src = ImageOf(MakePhoto(480, 360));
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "P2 " << c.P[1]);
    auto runWith = [&](int workers) {
      FixedSeed.store(77);
      FixedSeedActive.store(true);
      GouachePoolMaxWorkers.store(workers);
      return runnertest::RunEffect(src, c);
    };
    const std::vector<uint32_t> one = runWith(1);
    EXPECT_EQ(runWith(8), one);
    EXPECT_EQ(runWith(4), one);
  }
}

TEST_F(Gouache, TheVectorStampsPaintTheBytesOfThePlainOnes) {
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 here";
  // Strokes at the tip's size and at twice to four times it, so that stamps reach
  // past the picture's edges and the widest rows span several groups of pixels.
  const TCase cases[] = {kDefault, {308, {70, 100, 25, 100, 0}}, {308, {40, 80, 60, 75, 30}}};
  const gfx::Image src = ImageOf(MakePhoto(160, 120));
  for (const TCase& c : cases) {
    for (int workers : {1, 8}) {
      SCOPED_TRACE(testing::Message() << "P2 " << c.P[1] << ", workers " << workers);
      GouachePoolMaxWorkers.store(workers);
      auto run = [&](bool lanes, bool wide) {
        plat::EnableAvx2(lanes);
        plat::EnableAvx512(wide);
        FixedSeed.store(31);
        FixedSeedActive.store(true);
        std::vector<uint32_t> out = runnertest::RunEffect(src, c);
        plat::EnableAvx2(true);
        plat::EnableAvx512(true);
        return out;
      };
      const std::vector<uint32_t> plain = run(false, false);
      EXPECT_EQ(run(true, false), plain);
      // The AVX-512 row scan, where the processor has it.
      if (plat::Avx512Enabled()) {
        EXPECT_EQ(run(true, true), plain);
      }
    }
  }
}

TEST_F(Gouache, TransparentPixelsStayUnpaintedAndTheAlphaIsCarried) {
  TPixelBuffer p = MakePhoto(80, 60);
  ClearBorder(p, 6);
  p.View.Row(30)[40] = 0x80402010u;  // half transparent, premultiplied
  const gfx::Image src = ImageOf(p);
  const std::vector<uint32_t> out = runnertest::RunEffect(src, kDefault);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const uint32_t o = out[size_t(y) * 80 + x];
      const uint32_t s = p.View.Row(y)[x];
      ASSERT_EQ(o >> 24, s >> 24) << x << "," << y;
      if ((s >> 24) == 0) {
        ASSERT_EQ(o, 0u) << x << "," << y;
      }
      for (int sh : {0, 8, 16}) ASSERT_LE(Channel(o, sh), int(o >> 24)) << x << "," << y;
    }
}

TEST_F(Gouache, OverTheDisplayedPictureOnlyImprovingBlobsArePainted) {
  // The displayed picture is the source itself: no blob improves on it, so only
  // the vibrance and contours change it; with contours off the colours barely move.
  const gfx::Image src = ImageOf(MakePhoto(96, 72));
  host.SetEraseBackground(false);
  host.SetDisplayedImage(src);
  const std::vector<uint32_t> over = runnertest::RunEffect(src, kFlat);
  host.SetEraseBackground(true);
  const std::vector<uint32_t> fresh = runnertest::RunEffect(src, kFlat);
  double dOver = 0, dFresh = 0;
  for (size_t i = 0; i < over.size(); ++i) {
    const uint32_t s = src.row32(int(i / 96))[i % 96];
    for (int sh : {0, 8, 16}) {
      dOver += std::abs(Channel(over[i], sh) - Channel(s, sh));
      dFresh += std::abs(Channel(fresh[i], sh) - Channel(s, sh));
    }
  }
  EXPECT_LT(dOver, dFresh / 2);
}

TEST_F(Gouache, CancelledRunsAndSupersededPreviewsAbort) {
  const gfx::Image src = ImageOf(MakePhoto(96, 72));
  runnertest::ExpectCancelledRunsAbort(src, kDefault, {0, 1, 3, 8});
  runnertest::ExpectSupersededPreviewsAbort(src, kDefault, {0, 2, 6});
}

TEST_F(Gouache, StrengthUpToTwoLaysNoStrokesAndContoursFollowTheirSlider) {
  const gfx::Image src = ImageOf(MakePhoto(120, 90));
  FixedSeed.store(7);
  FixedSeedActive.store(true);
  auto run = [&](int p4, int p5) {
    return runnertest::RunEffect(src, {308, {70, 25, 25, p4, p5}});
  };
  const std::vector<uint32_t> none = run(0, 0);
  EXPECT_EQ(run(1, 0), none);
  EXPECT_EQ(run(2, 0), none);
  EXPECT_NE(run(3, 0), none);
  // Contours only darken.
  const std::vector<uint32_t> lined = run(0, 60);
  long darker = 0;
  for (size_t i = 0; i < none.size(); ++i) {
    for (int sh : {0, 8, 16}) ASSERT_LE(Channel(lined[i], sh), Channel(none[i], sh) + 1) << i;
    darker += lined[i] != none[i];
  }
  EXPECT_GT(darker, 0);
}

TEST_F(Gouache, AMaskedBrushPaintsOnlyNearItsCells) {
  // One painted cell in the top left corner of a 20 x 15 cell grid; pixels far
  // beyond the reach stay white.
  const gfx::Image src = ImageOf(MakePhoto(320, 240));
  TBrushWork work;
  work.Cols = 20;
  work.Rows = 15;
  work.Dist.resize(size_t(work.Cols) * work.Rows);
  for (int r = 0; r < work.Rows; ++r)
    for (int c = 0; c < work.Cols; ++c) work.Dist[size_t(r) * work.Cols + c] = 16 * (r + c);
  SetBrushWork(work);
  const std::vector<uint32_t> out = runnertest::RunEffect(src, kFlat);
  SetBrushWork(TBrushWork());
  long nearPainted = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint32_t o = out[size_t(y) * 320 + x];
      if (x >= 300 && y >= 220) {
        ASSERT_EQ(o, 0xFFFFFFFFu) << x << "," << y;
      }
      if (x < 16 && y < 16) nearPainted += o != 0xFFFFFFFFu;
    }
  EXPECT_EQ(nearPainted, 256);
}
