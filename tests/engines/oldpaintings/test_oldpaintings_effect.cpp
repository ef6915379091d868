// Effects 309 to 312 through the runner's synchronous entry.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdint>
#include <vector>

#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "core/PendingVectorView.h"
#include "engines/oldpaintings/OldPaintingsEffect.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// Colour ramps with a disc of radius h / 3 in the middle. With holes, the left quarter is clear in
// the upper half and half transparent (128) below, so a run meets alpha 0, 128 and 255.
gfx::Image Photo(int w, int h, bool holes) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2;
      const bool disc = dx * dx + dy * dy < (h / 3) * (h / 3);
      const uint32_t r = disc ? 200 : uint32_t(20 + 200 * x / w);
      const uint32_t g = disc ? 90 : uint32_t(30 + 180 * y / h);
      const uint32_t b = disc ? 60 : uint32_t(220 - 150 * x / w);
      const uint32_t a = holes && x < w / 4 ? (y < h / 2 ? 0u : 128u) : 255u;
      // Premultiplied.
      px[size_t(y * w + x)] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
    }
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// Runs one effect with fixed settings and returns the result's words row by row, without padding
// between rows.
std::vector<uint32_t> RunEffect(const gfx::Image& src, int code, bool preview = false) {
  auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
  const int p[4][5] = {
      {8, 31, 25, 100, 12}, {20, 20, 50, 51, 51}, {35, 43, 5, 55, 20}, {4, 78, 20, 12, 75}};
  // Valid for codes 309 to 312 only; 311 takes p[2], the row beginning 35, 43.
  const int* q = p[code - 309];
  ProcessEffectOnSurface(src, *dst, code, q[0], q[1], q[2], q[3], q[4], preview);
  // Work posted to this thread's event queue during the run is carried out before the snapshot is
  // taken.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  const gfx::Image out = dst->makeImageSnapshot();
  std::vector<uint32_t> words;
  for (int y = 0; y < out.height(); ++y)
    words.insert(words.end(), out.row32(y), out.row32(y) + out.width());
  return words;
}

class OldPaintingsEffect : public ::testing::Test {
 protected:
  // Host, preview generation and pending strokes outlive a single run, so each test starts from
  // known values.
  void SetUp() override {
    RegisterOldPaintingEffects();
    SetEffectHost(&host);
    ThreadPreviewGeneration = 0;
    ClearPendingVectorResult();
  }
  // Runs after a failed ASSERT too. The host pointer is dropped before the fixture, which owns
  // host, is destroyed.
  void TearDown() override {
    SetEffectHost(nullptr);
    SetVectorLookSource(nullptr);
    ClearPendingVectorResult();
  }
  THeadlessEffectHost host;
};

TEST_F(OldPaintingsEffect, OpaqueSourcesGiveOpaquePaintings) {
  const gfx::Image src = Photo(84, 64, false);
  for (int code = 309; code <= 312; ++code) {
    const std::vector<uint32_t> out = RunEffect(src, code);
    ASSERT_EQ(out.size(), size_t(84 * 64)) << code;
    int differ = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i] >> 24, 255u) << code;
      // Both words are opaque here, so a difference is one of colour; more than 1344 of the 5376
      // pixels must change.
      differ += out[i] != src.row32(int(i / 84))[i % 84];
    }
    EXPECT_GT(differ, 84 * 64 / 4) << code;
  }
}

TEST_F(OldPaintingsEffect, ResultsCarryTheSourceAlpha) {
  const gfx::Image src = Photo(84, 64, true);
  for (int code = 309; code <= 312; ++code) {
    const std::vector<uint32_t> out = RunEffect(src, code);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 84; ++x)
        ASSERT_EQ(out[size_t(y) * 84 + x] >> 24, src.row32(y)[x] >> 24) << code;
  }
}

// Order matters: the preview run must leave no regions, so it comes before the full run that fills
// them.
TEST_F(OldPaintingsEffect, PaletteKnifeKeepsItsStrokesAfterAFullRunOnly) {
  const gfx::Image src = Photo(96, 72, false);
  RunEffect(src, 309, true);
  EXPECT_TRUE(PendingVectorResult().PendingVectorRegions.empty());
  RunEffect(src, 309);
  // A copy, because the pending result is cleared before the vector run and its count is needed
  // afterwards.
  TPendingVectorResult raster = PendingVectorResult();
  EXPECT_FALSE(raster.PendingVectorRegions.empty());
  EXPECT_FALSE(raster.PendingVectorMode);
  EXPECT_FALSE(raster.PendingVectorBackdrop.isNull());
  for (const TVectorizeRegion& r : raster.PendingVectorRegions) {
    // A stroke is one loop of three segments in an opaque colour.
    ASSERT_EQ(r.Loops.size(), 1u);
    ASSERT_EQ(r.Loops[0].Segments.size(), 3u);
    ASSERT_EQ(r.Color >> 24, 255u);
  }

  // The vector look: the strokes on white, and the same shapes kept.
  SetVectorLookSource([] { return true; });
  ClearPendingVectorResult();
  const std::vector<uint32_t> vec = RunEffect(src, 309);
  const TPendingVectorResult kept = PendingVectorResult();
  EXPECT_TRUE(kept.PendingVectorMode);
  EXPECT_EQ(kept.PendingVectorRegions.size(), raster.PendingVectorRegions.size());
  for (uint32_t c : vec) ASSERT_EQ(c >> 24, 255u);
}

TEST_F(OldPaintingsEffect, AMissingPictureFailsTheRun) {
  auto dst = gfx::Surface::MakeRaster(8, 8);
  // RunOldPainting is called directly, so its own exception is what the test sees.
  EXPECT_THROW(RunOldPainting(gfx::Image(), *dst, false, 311, 90, 110, 5, 140, 50, {}, false),
               plat::EInOutError);
}

}  // namespace
