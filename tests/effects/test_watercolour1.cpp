// "Watercolor 1" (300) through the runner: the painting resembles its source, the
// seed, the background for opaque and transparent sources, painting over the kept
// picture, the end of the progress display and cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/EffectServices.h"
#include "effects/RunnerTestSupport.h"
#include "effects/SketchTestSupport.h"
#include "effects/painting/WatercolourEffects.h"
#include "platform/gfx/Canvas.h"

using namespace sketchtest;
using runnertest::RunEffect;
using runnertest::TEffectCase;

namespace {

// The fixture registers the watercolour effects for the runner. The tests below pass five numbers
// after the effect id, of which the fourth is the opacity and the fifth controls the edge lines.
class Watercolour1 : public runnertest::TRunnerTest<RegisterWatercolourEffects> {
 protected:
  std::vector<uint32_t> Seeded(const gfx::Image& src, const TEffectCase& c, int seed,
                               bool preview = false) {
    // The seed is stored before the flag is raised, so no run can see the flag with a previous
    // seed. The flag is lowered again at the end because a plain RunEffect later in the same test
    // has to run unseeded.
    FixedSeed.store(seed);
    FixedSeedActive.store(true);
    std::vector<uint32_t> v = RunEffect(src, c, preview);
    FixedSeedActive.store(false);
    return v;
  }
};

// Mean of the per-channel differences.
double MeanDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // Shifts 0, 8 and 16 cover the colour bytes, and alpha is left out. One channel off by 30 in a
  // ten-pixel picture gives 30 / (3 * 10) = 1.0. The vectors must not be empty, and b must be at
  // least as long as a.
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int sh = 0; sh < 24; sh += 8)
      sum += std::abs(int((a[i] >> sh) & 255) - int((b[i] >> sh) & 255));
  return sum / (3.0 * double(a.size()));
}

std::vector<uint32_t> WordsOf(const gfx::Image& im) {
  // Drawing the image onto a raster surface gives its pixels in the same word layout as the
  // runner's output, so the two can be compared directly.
  auto s = gfx::Surface::MakeRaster(im.width(), im.height());
  s->canvas()->drawImage(im, 0, 0);
  return Words(*s);
}

}  // namespace

TEST_F(Watercolour1, PaintsAPictureCloseToItsSource) {
  const gfx::Image src = ImageOf(MakePhoto(96, 72));
  const std::vector<uint32_t> source = WordsOf(src);
  // Blank paper serves as the yardstick: if white lies 120 away from the source on average, the
  // painting must come closer than 30.
  const std::vector<uint32_t> white(source.size(), 0xFFFFFFFF);
  for (bool preview : {false, true}) {
    const std::vector<uint32_t> out = Seeded(src, {300, {10, 40, 10, 100, 20}}, 11, preview);
    for (uint32_t p : out) ASSERT_EQ(p >> 24, 255u);
    EXPECT_LT(MeanDifference(out, source), 0.25 * MeanDifference(white, source)) << preview;
  }
}

TEST_F(Watercolour1, AFixedSeedRepeatsOnAnyWorkerCount) {
  const gfx::Image src = ImageOf(MakePhoto(64, 48));
  const TEffectCase c{300, {0, 40, 20, 80, 20}};
  std::vector<uint32_t> one, eight;
  WithWorkers(1, [&] { one = Seeded(src, c, 5); });
  WithWorkers(8, [&] { eight = Seeded(src, c, 5); });
  EXPECT_EQ(one, eight);
  EXPECT_NE(Seeded(src, c, 6), one);
  // Without a fixed seed the stream starts from the clock.
  EXPECT_NE(RunEffect(src, c), RunEffect(src, c));
}

TEST_F(Watercolour1, InvisiblePatchesLeaveTheBackground) {
  // Opacity 0 and no edge lines: opaque sources stay white, transparent ones clear.
  const gfx::Image opaque = ImageOf(MakePhoto(48, 40));
  for (uint32_t p : RunEffect(opaque, {300, {0, 40, 10, 0, 0}})) ASSERT_EQ(p, 0xFFFFFFFFu);
  TPixelBuffer t = MakePhoto(48, 40);
  // Only the border is cleared, yet the loop below expects zero everywhere. The choice between
  // white and clear background is therefore made for the whole picture, not pixel by pixel.
  ClearBorder(t, 6);
  for (uint32_t p : RunEffect(ImageOf(t), {300, {0, 40, 10, 0, 0}})) ASSERT_EQ(p, 0u);
}

TEST_F(Watercolour1, TransparentSourcesKeepTheirEmptyParts) {
  TPixelBuffer t = MakePhoto(64, 64);
  ClearBorder(t, 16);
  const std::vector<uint32_t> out = Seeded(ImageOf(t), {300, {0, 40, 5, 100, 20}}, 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // The two checks mirror each other through the centre: x = y = 0 looks at words 0 and 4095.
      // With a 16-pixel clear border, these 4x4 corners stay 12 pixels away from the picture,
      // which leaves room for strokes that spill over its rim.
      EXPECT_EQ(out[size_t(y) * 64 + x], 0u);
      EXPECT_EQ(out[size_t(63 - y) * 64 + 63 - x], 0u);
    }
  int opaque = 0;
  for (int y = 24; y < 40; ++y)
    for (int x = 24; x < 40; ++x) opaque += (out[size_t(y) * 64 + x] >> 24) == 255;
  // The central square has 256 pixels, and a few may stay less than fully opaque where strokes
  // leave gaps.
  EXPECT_GT(opaque, 200);
}

TEST_F(Watercolour1, PaintingOverTheKeptPictureJudgesEveryStroke) {
  const gfx::Image src = ImageOf(MakePhoto(64, 48));
  const gfx::Image kept = ImageOf(MakeUniform(64, 48, 0xFF8090A0));
  host.SetEraseBackground(false);
  host.SetDisplayedImage(kept);
  // Invisible strokes are never kept: the seed does not matter.
  const std::vector<uint32_t> a = Seeded(src, {300, {0, 40, 10, 0, 20}}, 1);
  // The displayed picture is set again before each run, so every run starts from the same one
  // whatever the previous run left there.
  host.SetDisplayedImage(kept);
  const std::vector<uint32_t> b = Seeded(src, {300, {0, 40, 10, 0, 20}}, 2);
  EXPECT_EQ(a, b);
  // Visible ones move the kept picture towards the source.
  host.SetDisplayedImage(kept);
  const std::vector<uint32_t> painted = Seeded(src, {300, {10, 40, 10, 100, 20}}, 1);
  const std::vector<uint32_t> source = WordsOf(src);
  EXPECT_LT(MeanDifference(painted, source), MeanDifference(a, source));
  // A preview keeps the picture too.
  host.SetDisplayedImage(kept);
  // The preview rectangle covers the whole picture, so the preview can be compared word for word
  // with the full run. It is emptied afterwards to keep it out of later tests.
  ThreadPreviewRect = gfx::IRect::MakeWH(64, 48);
  EXPECT_EQ(Seeded(src, {300, {0, 40, 10, 0, 20}}, 1, true), a);
  ThreadPreviewRect = {};
}

TEST_F(Watercolour1, RunsEndTheProgressDisplay) {
  const gfx::Image src = ImageOf(MakePhoto(48, 36));
  RunEffect(src, {300, {0, 40, 10, 100, 20}});
  runnertest::ExpectTheBarHidden(host, 300);
  // The bar values are copied before the preview run below, so they come from the full run alone.
  const std::vector<int> bar = host.ProgressBarValues();
  // The smoothing passes report 80, 85 and 90.
  for (int v : {80, 85, 90}) EXPECT_NE(std::find(bar.begin(), bar.end(), v), bar.end()) << v;
  RunEffect(src, {300, {0, 40, 10, 100, 20}}, true);
  const std::vector<int> box = host.PreviewBoxPercents();
  ASSERT_FALSE(box.empty());
  EXPECT_EQ(box.back(), 101);
}

TEST_F(Watercolour1, NothingToPaint) {
  auto dst = gfx::Surface::MakeRaster(8, 8);
  // The surface is handed over directly, since an empty image has no size from which to derive
  // one.
  ProcessEffectOnSurface(gfx::Image(), *dst, 300, 30, 40, 40, 100, 20, false);
  for (uint32_t p : Words(*dst)) EXPECT_EQ(p, 0u);
  // A one-pixel picture still paints.
  const gfx::Image dot = ImageOf(MakeUniform(1, 1, 0xFF336699));
  EXPECT_EQ(RunEffect(dot, {300, {0, 40, 10, 100, 0}}).size(), 1u);
}

TEST_F(Watercolour1, CancelledAndSupersededRunsAbort) {
  const gfx::Image src = ImageOf(MakePhoto(48, 36));
  runnertest::ExpectCancelledRunsAbort(src, {300, {0, 40, 10, 100, 20}}, {0, 1, 40, 700});
  runnertest::ExpectSupersededPreviewsAbort(src, {300, {0, 40, 10, 100, 20}}, {0, 1, 40, 150});
}
