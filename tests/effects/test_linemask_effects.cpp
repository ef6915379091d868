// Crosshatch and Comic print through the runner: registration, the fixed seed,
// the "Erase background" switch and the progress bar.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>

#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "effects/LineTestSupport.h"
#include "effects/RunnerTestSupport.h"
#include "effects/sketch/LineMaskEffects.h"

using namespace linetest;

namespace {

// Runs the two line mask effects the way the program does, by effect code through the runner: 103
// is Crosshatch and 203 is Comic print. The fixture registers them and supplies a headless host,
// on which tests set the erase switch and the displayed picture before a run. The fixed seed lives
// in the globals FixedSeed and FixedSeedActive, shared by the runs, so a change to them lasts
// until it is undone.
class LineMaskEffects
    : public runnertest::TRunnerTest<RegisterLineMaskEffects, THeadlessEffectHost> {
 protected:
  std::vector<uint32_t> Run(const gfx::Image& src, int code, const int (&p)[5]) {
    return runnertest::RunEffect(src, {code, {p[0], p[1], p[2], p[3], p[4]}});
  }
};

constexpr int kHatch[5] = {75, 50, 35, 25, 20};
constexpr int kComic[5] = {10, 0, 100, 50, 60};

}  // namespace

TEST_F(LineMaskEffects, BothAreRegisteredAndEndWithTheBarHidden) {
  EXPECT_TRUE(HasEffectRoutine(103));
  EXPECT_TRUE(HasEffectRoutine(203));
  host.SetEraseBackground(true);
  const gfx::Image src = Photo(120, 90);
  for (int code : {103, 203}) {
    // A new host for each effect keeps the recorded bar values apart, so back() below is the last
    // value of this run.
    THeadlessEffectHost h;
    h.SetEraseBackground(true);
    SetEffectHost(&h);
    const std::vector<uint32_t> out = Run(src, code, code == 103 ? kHatch : kComic);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](uint32_t c) { return c != 0xFFFFFFFFu; }))
        << code;
    const std::vector<int> bar = h.ProgressBarValues();
    ASSERT_FALSE(bar.empty()) << code;
    // 101 is the value that hides the bar, one step past a full 100.
    EXPECT_EQ(bar.back(), 101) << code;
  }
}

TEST_F(LineMaskEffects, FixedSeedZeroDrawsTheDefaultStrokes) {
  host.SetEraseBackground(true);
  const gfx::Image src = Photo(120, 90);
  // No fixed seed is active yet. This run is the reference that seed 0 has to reproduce and seed
  // 12345 has to differ from.
  const std::vector<uint32_t> free = Run(src, 103, kHatch);
  EXPECT_EQ(Run(src, 103, kHatch), free);
  FixedSeed.store(0);
  FixedSeedActive.store(true);
  EXPECT_EQ(Run(src, 103, kHatch), free);
  FixedSeed.store(12345);
  const std::vector<uint32_t> fixed = Run(src, 103, kHatch);
  EXPECT_NE(fixed, free);
  EXPECT_EQ(Run(src, 103, kHatch), fixed);
  // Comic print draws no random numbers.
  const std::vector<uint32_t> comic = Run(src, 203, kComic);
  // The first comic run had seed 12345 active and the next has none, so equal pixels show that the
  // seed plays no part.
  FixedSeedActive.store(false);
  EXPECT_EQ(Run(src, 203, kComic), comic);
}

TEST_F(LineMaskEffects, CrosshatchDrawsOverTheDisplayedPictureWhenNotErasing) {
  const uint32_t blue = sketch::PackBGRA(200, 90, 30, 255);
  host.SetDisplayedImage(Uniform(80, 60, blue));
  host.SetEraseBackground(false);
  const gfx::Image grey = Uniform(80, 60, Grey(90));
  // The source is neutral grey, so blue above red can come only from the displayed picture under
  // the strokes. With erasing on, further down, the same source gives equal channels.
  std::vector<uint32_t> out = Run(grey, 103, kHatch);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t c) {
    return sketch::ChB(c) > sketch::ChR(c) && sketch::ChA(c) == 255;
  }));
  host.SetEraseBackground(true);
  out = Run(grey, 103, kHatch);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(),
                          [](uint32_t c) { return sketch::ChB(c) == sketch::ChR(c); }));
}
