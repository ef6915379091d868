// Pencil Sketch 2 and 3 and Felt-tip pen through the runner: the closing of the
// bar, cancellation and superseded previews, seeds and worker counts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>

#include "core/EffectOptions.h"
#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "effects/RunnerTestSupport.h"
#include "effects/Sketch3TestSupport.h"
#include "effects/sketch/SketchEffects.h"

using namespace runnertest;
using namespace sketch3test;
using sketchtest::MakePhoto;
using sketchtest::WithWorkers;

namespace {

// Each row is an effect code and its five sliders. Codes 101 and 102 come twice, the second time
// with one slider raised from 0 to 60. Tests below pick rows 0 and 2 by position, so new rows
// belong at the end.
const TEffectCase kCases[] = {{101, {10, 40, 30, 0, 30}},
                              {102, {20, 80, 30, 25, 0}},
                              {202, {65, 70, 30, 5, 40}},
                              {101, {10, 40, 30, 60, 30}},
                              {102, {20, 80, 30, 25, 60}}};

// Runs every test from seed 77, so that two runs differ only by what the test itself changes. The
// stored seed counts only while FixedSeedActive is set.
class Sketch3Runs : public TRunnerTest<RegisterSketchEffects> {
 protected:
  void SetUp() override {
    TRunnerTest::SetUp();
    FixedSeed.store(77);
    FixedSeedActive.store(true);
  }
};

}  // namespace

TEST_F(Sketch3Runs, FullRunsDrawAndHideTheBar) {
  const gfx::Image src = ImageOf(MakePhoto(150, 120));
  for (const TEffectCase& c : kCases) {
    // A fresh host for each case keeps one effect's bar values and failures out of the next one's
    // checks.
    TCueHost h;
    SetEffectHost(&h);
    const std::vector<uint32_t> out = RunEffect(src, c);
    long dark = 0, light = 0;
    // Only opaque pixels count, since a transparent one has a green of 0 and would pass for dark.
    // Tones from 140 to 200 count for neither side, so an even sheet of any tone fails at least
    // one of the checks.
    for (uint32_t w : out) {
      dark += sketch::ChA(w) == 255 && sketch::ChG(w) < 140;
      light += sketch::ChA(w) == 255 && sketch::ChG(w) > 200;
    }
    EXPECT_GT(dark, 500) << c.Code;
    EXPECT_GT(light, 500) << c.Code;
    ExpectTheBarHidden(h, c.Code);
    EXPECT_TRUE(h.Failures().empty());
  }
}

TEST_F(Sketch3Runs, CancelledRunsAndSupersededPreviewsRaiseAbort) {
  const gfx::Image src = ImageOf(MakePhoto(90, 70));
  for (const TEffectCase& c : kCases) {
    ExpectCancelledRunsAbort(src, c, {0, 3, 40});
    ExpectSupersededPreviewsAbort(src, c, {0, 3, 40});
  }
}

TEST_F(Sketch3Runs, SameSeedSameBytesForAnyWorkerCount) {
  const gfx::Image src = ImageOf(MakePhoto(210, 160));
  for (const TEffectCase& c : kCases) ExpectSameBytesOnAnyWorkerCount(src, c);
  // Another seed, another drawing.
  const std::vector<uint32_t> first = RunEffect(src, kCases[0]);
  // The sliders and the source stay the same, so the seed alone must account for the different
  // bytes.
  FixedSeed.store(78);
  EXPECT_NE(RunEffect(src, kCases[0]), first);
}

TEST_F(Sketch3Runs, PreviewsClose) {
  const gfx::Image src = ImageOf(MakePhoto(80, 60));
  for (const TEffectCase& c : kCases) {
    if (c.Code == 101) continue;  // shows nothing until the runner takes its result
    TCueHost h;
    SetEffectHost(&h);
    RunEffect(src, c, true);
    const std::vector<int> box = h.PreviewBoxPercents();
    // Stops here on an empty list, because back() needs an element.
    ASSERT_FALSE(box.empty()) << c.Code;
    EXPECT_EQ(box.back(), 101) << c.Code;
  }
}

TEST_F(Sketch3Runs, FeltTipReadsEraseBackgroundAndDrawsOverTheDisplayedPicture) {
  const gfx::Image white = ImageOf(sketchtest::MakeUniform(40, 30, sketch::kOpaqueWhite));
  const gfx::Image red = ImageOf(sketchtest::MakeUniform(40, 30, 0xFFFF0000u));
  const gfx::Image blue = ImageOf(sketchtest::MakeUniform(40, 30, 0xFF0000FFu));
  const TEffectCase felt = kCases[2];
  // Red is on display from the start, so the white result of the first run shows that the
  // displayed picture was not used.
  host.SetDisplayedImage(red);
  // "Erase background" on: white paper, and a white picture draws nothing.
  for (uint32_t w : RunEffect(white, felt)) ASSERT_EQ(w, sketch::kOpaqueWhite);
  // The white source still draws no strokes, so from here on each output pixel is the background
  // itself and its colour tells which picture it came from.
  host.SetEraseBackground(false);
  for (uint32_t w : RunEffect(white, felt)) ASSERT_EQ(w, 0xFFFF0000u);
  // The masked brush's tile picture stands in for the displayed one.
  SetKeptPictureOverride(blue);
  // Red is still the displayed picture; the override has to win over it.
  for (uint32_t w : RunEffect(white, felt)) ASSERT_EQ(w, 0xFF0000FFu);
  // An empty picture takes the override away, so that the preview below reads the displayed
  // picture again.
  SetKeptPictureOverride({});
  // A preview draws over the displayed picture's part under the preview.
  TPixelBuffer halves = sketchtest::MakeUniform(80, 30, 0xFFFF0000u);
  for (int y = 0; y < 30; ++y)
    for (int x = 40; x < 80; ++x) halves.View.Row(y)[x] = 0xFF0000FFu;
  host.SetDisplayedImage(ImageOf(halves));
  // The rectangle covers the blue right half, columns 40 to 79. A preview that read the displayed
  // picture from its top left corner would come out red.
  ThreadPreviewRect = gfx::IRect::MakeXYWH(40, 0, 40, 30);
  for (uint32_t w : RunEffect(white, felt, true)) ASSERT_EQ(w, 0xFF0000FFu);
  // The rectangle outlives the run, so it is cleared for whatever runs next.
  ThreadPreviewRect = {};
}
