// The three sketch effects through the runner: dispatch, progress, cancellation,
// superseded previews, seeds and worker counts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <memory>

#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "effects/RunnerTestSupport.h"
#include "effects/SketchTestSupport.h"
#include "effects/sketch/SketchEffects.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

using namespace runnertest;
using namespace sketchtest;
using sketch::ChA;
using sketch::ChG;

namespace {

// Each row is an effect code and its five sliders; the seed test relies on the pencil sketch being
// first.
const TEffectCase kDefaults[] = {
    {100, {20, 50, 65, 5, 80}}, {200, {50, 50, 0, 0, 0}}, {201, {50, 0, 0, 0, 0}}};

gfx::Image PhotoImage(int w, int h) { return ImageOf(MakePhoto(w, h)); }

using SketchEffects = TRunnerTest<RegisterSketchEffects>;

}  // namespace

TEST_F(SketchEffects, EachDrawsAPictureAndHidesTheBarAtTheEnd) {
  const gfx::Image src = PhotoImage(160, 420);
  // A flat copy of the source, row after row, so that index i means the same pixel here and in the
  // result.
  std::vector<uint32_t> in(src.row32(0), src.row32(0) + 160 * 420);
  for (const TEffectCase& c : kDefaults) {
    TCueHost h;
    SetEffectHost(&h);
    const std::vector<uint32_t> out = RunEffect(src, c);
    long changed = 0, dark = 0, light = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      changed += out[i] != in[i];
      // Transparent pixels are kept out of both counts, as their green of 0 would pass for dark.
      // Asking for dark and light together rules out an evenly filled sheet.
      if (ChA(out[i]) == 255) {
        dark += ChG(out[i]) < 80;
        light += ChG(out[i]) > 180;
      }
    }
    // Of the 67200 pixels more than 50400 must differ, so an effect that hands back its source
    // fails.
    EXPECT_GT(changed, long(out.size()) * 3 / 4) << c.Code;
    EXPECT_GT(dark, 1000) << c.Code;
    EXPECT_GT(light, 1000) << c.Code;
    ExpectTheBarHidden(h, c.Code);
    EXPECT_TRUE(h.Failures().empty());
  }
}

TEST_F(SketchEffects, CancelledFullRunsAndSupersededPreviewsRaiseAbort) {
  const gfx::Image src = PhotoImage(120, 420);
  for (const TEffectCase& c : kDefaults) {
    ExpectCancelledRunsAbort(src, c, {0, 2, 5});
    ExpectSupersededPreviewsAbort(src, c, {2});
  }
}

TEST_F(SketchEffects, PreviewsShowTheirPictureAndClose) {
  const gfx::Image src = PhotoImage(100, 80);
  for (const TEffectCase& c : kDefaults) {
    TCueHost h;
    SetEffectHost(&h);
    // Set again for each case, so that every preview starts from the same generation.
    ThreadPreviewGeneration = 0;
    RunEffect(src, c, true);
    const std::vector<int> box = h.PreviewBoxPercents();
    // An empty list ends the test here, before back() is called on it.
    ASSERT_FALSE(box.empty()) << c.Code;
    EXPECT_EQ(box.back(), 101) << c.Code;
  }
}

TEST_F(SketchEffects, SameSeedSameBytesForAnyWorkerCount) {
  const gfx::Image src = PhotoImage(230, 170);
  for (const TEffectCase& c : kDefaults) ExpectSameBytesOnAnyWorkerCount(src, c);
  // A fixed seed replaces the pencil sketch's own and repeats.
  const std::vector<uint32_t> own = RunEffect(src, kDefaults[0]);
  // The seed is stored before the switch is set, so the switch never turns on an older seed. The
  // run kept in own was made before either.
  FixedSeed.store(4242);
  FixedSeedActive.store(true);
  const std::vector<uint32_t> fixed = RunEffect(src, kDefaults[0]);
  EXPECT_NE(fixed, own);
  // The second run matches only if the seed is applied afresh at its start; going on from where
  // the first run ended would give other strokes.
  EXPECT_EQ(RunEffect(src, kDefaults[0]), fixed);
}
