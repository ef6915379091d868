// Crosshatch 2: reproducible strokes for a seed and any worker count, paper, base
// picture, colour, transparency, reports, cancellation and the runner binding.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>

#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "effects/BallpointTestSupport.h"
#include "effects/RunnerTestSupport.h"
#include "effects/sketch/BallpointEffects.h"
#include "effects/sketch/BallpointMaps.h"
#include "effects/sketch/Crosshatch2.h"

using namespace linetest;
using namespace pentest;
using sketch::ChA;
using sketch::ChB;
using sketch::ChG;
using sketch::ChR;

namespace {

// The tests pick values by position: slot 0 is the colour intensity, slot 1 the line strength and
// slot 2 the shading.
constexpr int kDefaults[5] = {60, 50, 60, 40, 45};

// Taking the array by reference fixes its length, so a parameter set that does not hold five
// values will not compile.
std::vector<uint32_t> Hatch(const gfx::Image& src, const int (&p)[5], int seed = -1) {
  return Render(sketch::RenderCrosshatch2, src, p, seed);
}

// The expected blank paper. The hash of the position modulo 7, less 3, gives a grain of -3 to 3
// that is added alike to blue, green and red, so green lies between 240 and 246.
uint32_t Paper(int x, int y) {
  const int k = int(sketch::CellHash(x, y, 0) % 7u) - 3;
  return sketch::PackBGRA(236 + k, 243 + k, 247 + k, 255);
}

// Counts inked pixels by comparing each green byte with the paper at the same position, so w must
// be the picture's real width. With paper green 243, a green of 212 counts and 213 does not; the
// grain of at most 3 is far too small to count as ink.
int Darker(const std::vector<uint32_t>& px, int w) {
  int n = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    const int x = int(i % w), y = int(i / w);
    n += ChG(px[i]) + 30 < ChG(Paper(x, y));
  }
  return n;
}

}  // namespace

TEST(Crosshatch2, SameStrokesOnEveryRunAndASeedChangesThem) {
  const gfx::Image src = Photo(160, 120);
  const std::vector<uint32_t> a =
      ExpectSeedsRepeat([&](int seed) { return Hatch(src, kDefaults, seed); }, 99);
  // Repeating runs would also agree on a blank sheet, so at least 501 of the 19200 pixels must
  // carry ink.
  EXPECT_GT(Darker(a, 160), 500);
}

TEST(Crosshatch2, SameResultWithOneAndEightWorkers) {
  const gfx::Image src = Photo(420, 300);
  // After the defaults, the two other sets push slots 0, 3 and 4 to opposite ends of their
  // sliders.
  const int sets[3][5] = {{60, 50, 60, 40, 45}, {100, 100, 100, 0, 100}, {0, 20, 40, 100, 0}};
  for (const auto& p : sets) {
    const auto [one, eight] = sketchtest::OnOneAndEightWorkers([&] { return Hatch(src, p); });
    EXPECT_EQ(one, eight) << p[0];
  }
}

TEST(Crosshatch2, FlatLightPicturesGiveThePaper) {
  const gfx::Image white = Uniform(90, 60, Grey(255));
  // Each shading must give the paper byte for byte. This also ties Paper() to the renderer, which
  // the counts made by Darker() depend on.
  for (int shading : {0, 60, 100}) {
    const int p[5] = {60, 50, shading, 40, 45};
    const std::vector<uint32_t> out = Hatch(white, p);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 90; ++x) ASSERT_EQ(out[y * 90 + x], Paper(x, y)) << shading;
  }
}

TEST(Crosshatch2, ShadingZeroLeavesOnlyTheLineTone) {
  const gfx::Image src = Photo(160, 120);
  const int none[5] = {60, 50, 0, 40, 45};
  const std::vector<uint32_t> lines = Hatch(src, none);
  const std::vector<uint32_t> hatched = Hatch(src, kDefaults);
  // Only a lower count is asked for, since the line tone still darkens pixels when the hatching is
  // gone.
  EXPECT_LT(Darker(lines, 160), Darker(hatched, 160));
  // Without hatching the seed plays no part.
  EXPECT_EQ(Hatch(src, none, 5), lines);
}

TEST(Crosshatch2, ColourIntensityZeroDrawsBlackInk) {
  const gfx::Image red = Uniform(120, 90, sketch::PackBGRA(40, 40, 170, 255));
  // Paper has red only 4 above green and black ink has none to spare, so the margin of 40 counts
  // coloured ink alone.
  auto reddish = [](const std::vector<uint32_t>& px) {
    int n = 0;
    for (uint32_t c : px) n += ChR(c) > ChG(c) + 40;
    return n;
  };
  const int black[5] = {0, 50, 100, 0, 45}, colour[5] = {100, 50, 100, 0, 45};
  EXPECT_EQ(reddish(Hatch(red, black)), 0);
  EXPECT_GT(reddish(Hatch(red, colour)), 1000);
}

TEST(Crosshatch2, FaintAlphaBecomesTransparentTheRestOpaque) {
  ExpectFaintAlphaDropped(Hatch(FaintAlphaColumns(), kDefaults));
}

TEST(Crosshatch2, LineStrengthZeroStillDraws) {
  const gfx::Image src = Photo(160, 120);
  const int zero[5] = {60, 0, 60, 40, 45}, low[5] = {60, 30, 60, 40, 45};
  const std::vector<uint32_t> a = Hatch(src, zero), b = Hatch(src, low);
  // The first check shows that slot 1 changes the picture, the second that its lowest value still
  // leaves ink on the paper.
  EXPECT_NE(a, b);
  EXPECT_GT(Darker(a, 160), 300);
}

TEST(Crosshatch2, StrokesGoOverTheBasePictureUnlessErasing) {
  ExpectStrokesOverTheBasePicture(sketch::RenderCrosshatch2, Photo(120, 90), kDefaults);
}

TEST(Crosshatch2, ReportsInOrderAndEnds) {
  const gfx::Image src = Photo(160, 120);
  std::vector<uint32_t> results[2];
  for (bool preview : {false, true}) {
    TTestPenRun run(preview);
    // The flag doubles as the index: results[0] holds the full run and results[1] the preview,
    // compared after the loop.
    results[preview] = Render(sketch::RenderCrosshatch2, src, kDefaults, run);
    const std::vector<int> p = run.Percents(TEvent::Report);
    const std::vector<int> head(p.begin(), p.begin() + 6);
    EXPECT_EQ(head, (std::vector<int>{5, 15, 25, 30, 32, 40}));
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    for (int v : p) EXPECT_TRUE(v <= 88 || v == 90 || v == 95) << v;
    // Only the full run reports 95; a preview goes without that step and ends in Close instead of
    // Finish.
    EXPECT_EQ(std::find(p.begin(), p.end(), 95) != p.end(), !preview);
    EXPECT_TRUE(run.Percents(TEvent::Intermediate).empty());
    ASSERT_FALSE(run.Events.empty());
    EXPECT_EQ(run.Events.back().What, preview ? TEvent::Close : TEvent::Finish);
    EXPECT_EQ(run.SetupArgs, std::vector<bool>{false});
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST(Crosshatch2, CancellationRaisesTheAbortAndLeavesTheDestination) {
  ExpectCancellationLeavesTheDestination(sketch::RenderCrosshatch2, Photo(160, 120), kDefaults, 14);
}

TEST(Crosshatch2, DrivenThroughTheRunnerWithAFixedSeed) {
  RegisterPenEffects();
  THeadlessEffectHost host;
  host.SetEraseBackground(true);
  SetEffectHost(&host);
  ThreadPreviewGeneration = 0;
  const gfx::Image src = Photo(120, 90);
  auto run = [&] {
    auto dst = gfx::Surface::MakeRaster(120, 90);
    ProcessEffectOnSurface(src, *dst, 104, 60, 50, 60, 40, 45, false);
    // Delivers the events the run has posted before the pixels are read.
    QCoreApplication::sendPostedEvents();
    return Pixels(*dst);
  };
  runnertest::ExpectAFixedSeedRepeats(run, 777);
  const std::vector<int> bar = host.ProgressBarValues();
  ASSERT_FALSE(bar.empty());
  EXPECT_EQ(bar.back(), 101);
  // The host lives on this test's stack, so the global pointer to it is cleared before it goes out
  // of scope; the events still queued are then drained so that none reaches a later test.
  SetEffectHost(nullptr);
  QCoreApplication::sendPostedEvents();
}
