// Ballpoint pen: reproducible strokes for a seed and any worker count, paper and
// base picture, transparency, reports and cancellation, and the runner binding.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>

#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "effects/BallpointTestSupport.h"
#include "effects/RunnerTestSupport.h"
#include "effects/sketch/Ballpoint.h"
#include "effects/sketch/BallpointEffects.h"
#include "effects/sketch/BallpointMaps.h"

using namespace linetest;
using namespace pentest;
using sketch::ChA;
using sketch::ChB;
using sketch::ChG;
using sketch::ChR;

namespace {

// Index 2 is the darkening that tests below set to 0 or 100. The runner test spells out the same
// five numbers, and its preview comparison holds only while both agree.
constexpr int kDefaults[5] = {40, 80, 60, 50, 60};

std::vector<uint32_t> Pen(const gfx::Image& src, const int (&p)[5], int seed = -1) {
  return Render(sketch::RenderBallpoint, src, p, seed);
}

// The warm paper of an opaque pixel.
uint32_t Paper(int x, int y, int cell) {
  // The unsigned remainder is 0 to 6, so k is -3 to 3. One k shifts the three channels together:
  // red stays between 245 and 251 and always 5 above blue.
  const int k = int(sketch::CellHash(x / cell, y / cell, 0) % 7u) - 3;
  return sketch::PackBGRA(243 + k, 247 + k, 248 + k, 255);
}

// Paper has blue 5 below red, greys have them equal and an empty pixel is 0, so none of these
// counts as ink.
bool IsInk(uint32_t c) { return ChB(c) > ChR(c) + 10; }

}  // namespace

TEST(Ballpoint, SameStrokesOnEveryRunAndASeedChangesThem) {
  const gfx::Image src = Photo(160, 120);
  const std::vector<uint32_t> a =
      ExpectSeedsRepeat([&](int seed) { return Pen(src, kDefaults, seed); }, 7);
  EXPECT_GT(std::count_if(a.begin(), a.end(), IsInk), 500);
}

TEST(Ballpoint, SameResultWithOneAndEightWorkers) {
  const gfx::Image src = Photo(420, 300);
  // Besides the defaults, the sets push values to 0 and 100. Their first numbers differ, so p[0]
  // in a failure message tells the set.
  const int sets[3][5] = {{40, 80, 60, 50, 60}, {100, 100, 100, 100, 0}, {0, 0, 30, 0, 100}};
  for (const auto& p : sets) {
    const auto [one, eight] = sketchtest::OnOneAndEightWorkers([&] { return Pen(src, p); });
    EXPECT_EQ(one, eight) << p[0];
  }
}

TEST(Ballpoint, PreviewAndFeedbackRoundsDrawTheSamePicture) {
  const gfx::Image src = Photo(200, 150);
  TTestPenRun full, feedback(false), preview(true);
  // A full run that also sends intermediate pictures, the first at 30 percent; sending them must
  // not change the final pixels.
  feedback.Answer.Feedback = true;
  const std::vector<uint32_t> a = Render(sketch::RenderBallpoint, src, kDefaults, full);
  EXPECT_EQ(Render(sketch::RenderBallpoint, src, kDefaults, feedback), a);
  EXPECT_EQ(Render(sketch::RenderBallpoint, src, kDefaults, preview), a);
  EXPECT_EQ(feedback.Percents(TEvent::Intermediate).front(), 30);
  EXPECT_TRUE(full.Percents(TEvent::Intermediate).empty());
  EXPECT_TRUE(preview.Percents(TEvent::Intermediate).empty());
}

TEST(Ballpoint, ReportsInOrderAndEnds) {
  const gfx::Image src = Photo(160, 120);
  for (bool preview : {false, true}) {
    TTestPenRun run(preview);
    Render(sketch::RenderBallpoint, src, kDefaults, run);
    const std::vector<int> p = run.Percents(TEvent::Report);
    // The first seven percentages are fixed. Later ones may climb to 88, then come 90 and, in a
    // full run only, 95.
    const std::vector<int> head(p.begin(), p.begin() + 7);
    EXPECT_EQ(head, (std::vector<int>{5, 12, 20, 28, 30, 32, 40}));
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    for (int v : p) EXPECT_TRUE(v <= 88 || v == 90 || v == 95) << v;
    EXPECT_NE(std::find(p.begin(), p.end(), 90), p.end());
    EXPECT_EQ(std::find(p.begin(), p.end(), 95) != p.end(), !preview);
    ASSERT_FALSE(run.Events.empty());
    EXPECT_EQ(run.Events.back().What, preview ? TEvent::Close : TEvent::Finish);
    // Comparing the whole list checks the count too: setup runs once, with true.
    EXPECT_EQ(run.SetupArgs, std::vector<bool>{true});
  }
}

TEST(Ballpoint, CancellationRaisesTheAbortAndLeavesTheDestination) {
  ExpectCancellationLeavesTheDestination(sketch::RenderBallpoint, Photo(160, 120), kDefaults, 12);
}

TEST(Ballpoint, NoStrokesLeaveThePaper) {
  // A uniform light picture: no lines, and "darkening" 0 hatches nothing.
  const gfx::Image white = Uniform(90, 60, Grey(255));
  const int p[5] = {40, 80, 0, 50, 60};
  const std::vector<uint32_t> out = Pen(white, p);
  // Cell size 1 hashes each pixel by itself. The assertion stops at the first wrong pixel instead
  // of listing up to 5400.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 90; ++x) ASSERT_EQ(out[y * 90 + x], Paper(x, y, 1)) << x << "," << y;
}

TEST(Ballpoint, DarkeningZeroDrawsOnlyContours) {
  // A dark disc on light ground: the contour strokes follow its rim, its inside stays paper.
  const int w = 200, h = 200;
  sketch::TPixelBuffer b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - 100, dy = y - 100;
      b.View.Row(y)[x] = dx * dx + dy * dy < 60 * 60 ? Grey(40) : Grey(230);
    }
  const int p[5] = {40, 80, 0, 50, 60};
  const std::vector<uint32_t> out = Pen(ImageOf(b), p);
  int rim = 0, inside = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The ring reaches 10 pixels to either side of the rim at 60, whose length is about 377
      // pixels, so 200 needs ink along a good part of it. Ink between 35 and 50 is not counted,
      // which leaves room for strokes that stray inwards.
      const double r = std::hypot(x - 100.0, y - 100.0);
      if (!IsInk(out[y * w + x])) continue;
      if (r > 50 && r < 70) ++rim;
      if (r < 35) ++inside;
    }
  EXPECT_GT(rim, 200);
  EXPECT_EQ(inside, 0);
  const int hatched[5] = {40, 80, 100, 50, 60};
  const std::vector<uint32_t> more = Pen(ImageOf(b), hatched);
  int dark = 0;
  // The corners of this 40 by 40 square lie about 28 from the centre, within the radius of 35 that
  // held no ink before, so ink found here comes from the darkening of 100.
  for (int y = 80; y < 120; ++y)
    for (int x = 80; x < 120; ++x) dark += IsInk(more[y * w + x]);
  EXPECT_GT(dark, 400);
}

TEST(Ballpoint, TransparentAreasStayTransparent) {
  sketch::TPixelBuffer b = sketchtest::MakePhoto(120, 90);
  sketchtest::ClearBorder(b, 20);
  const std::vector<uint32_t> out = Pen(ImageOf(b), kDefaults);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) {
      const bool border = x < 20 || y < 20 || x >= 100 || y >= 70;
      // A cleared pixel must be 0 in full, colour bytes as well as alpha; the 80 by 50 middle must
      // come out opaque.
      if (border)
        ASSERT_EQ(out[y * 120 + x], 0u) << x << "," << y;
      else
        ASSERT_EQ(ChA(out[y * 120 + x]), 255u);
    }
  const std::vector<uint32_t> none = Pen(Uniform(50, 40, 0), kDefaults);
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](uint32_t c) { return c == 0; }));
}

TEST(Ballpoint, StrokesGoOverTheBasePictureUnlessErasing) {
  ExpectStrokesOverTheBasePicture(sketch::RenderBallpoint, Photo(120, 90), kDefaults);
}

TEST(Ballpoint, APreviewIsScaledLikeTheWholePicture) {
  // A part of a 3000 pixel picture strokes at S = 2, unlike the part on its own.
  const gfx::Image part = Photo(200, 150);
  TTestPenRun whole(true), alone(true);
  // PenScale gives 3000 / 1500 = 2 for the whole picture, while a side of 200 is held at the lower
  // bound of 0.5.
  whole.Answer.FullW = 3000;
  whole.Answer.FullH = 2000;
  EXPECT_NE(Render(sketch::RenderBallpoint, part, kDefaults, whole),
            Render(sketch::RenderBallpoint, part, kDefaults, alone));
}

TEST(Ballpoint, TinyPicturesAreLeftAlone) {
  // At a width of 1 nothing is drawn, not even paper, so the pixels stay 0. A picture of 2 by 2 is
  // already handled and comes out opaque.
  const std::vector<uint32_t> out = Pen(Uniform(1, 30, Grey(0)), kDefaults);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t c) { return c == 0; }));
  const std::vector<uint32_t> two = Pen(Uniform(2, 2, Grey(0)), kDefaults);
  EXPECT_TRUE(std::all_of(two.begin(), two.end(), [](uint32_t c) { return ChA(c) == 255; }));
}

using runnertest::Pump;

TEST(PenEffects, RegisteredAndDrivenThroughTheRunner) {
  RegisterPenEffects();
  EXPECT_TRUE(HasEffectRoutine(104));
  EXPECT_TRUE(HasEffectRoutine(204));
  THeadlessEffectHost host;
  host.SetEraseBackground(true);
  // The global host pointer refers to a local object, so it is set back to null at the end, before
  // host goes out of scope.
  SetEffectHost(&host);
  ThreadPreviewGeneration = 0;
  const gfx::Image src = Photo(120, 90);
  // Every call draws on a new surface, so no stroke of an earlier run can show in the pixels it
  // returns.
  auto run = [&] {
    auto dst = gfx::Surface::MakeRaster(120, 90);
    ProcessEffectOnSurface(src, *dst, 204, 40, 80, 60, 50, 60, false);
    Pump();
    return Pixels(*dst);
  };
  runnertest::ExpectAFixedSeedRepeats(run, 4321);
  const std::vector<int> bar = host.ProgressBarValues();
  ASSERT_FALSE(bar.empty());
  EXPECT_EQ(bar.back(), 101);
  // Erase background off: the strokes go over the displayed picture.
  const uint32_t green = sketch::PackBGRA(40, 200, 60, 255);
  host.SetDisplayedImage(Uniform(120, 90, green));
  host.SetEraseBackground(false);
  const std::vector<uint32_t> over = run();
  int greenish = 0;
  // The base colour has green 140 above red and paper has it 1 below, so this counts pixels where
  // the base still shows; more than half must.
  for (uint32_t c : over) greenish += ChG(c) > ChR(c) + 60;
  EXPECT_GT(greenish, 120 * 90 / 2);
  // A preview is scaled like the whole source picture.
  host.SetEraseBackground(true);
  host.SetSourceImage(Uniform(3000, 2000, Grey(128)));
  auto previewDst = gfx::Surface::MakeRaster(120, 90);
  ProcessEffectOnSurface(src, *previewDst, 204, 40, 80, 60, 50, 60, true);
  Pump();
  TTestPenRun whole(true);
  whole.Answer.FullW = 3000;
  whole.Answer.FullH = 2000;
  // The runner has to find the size of the source picture through the host; the direct call gets
  // the same 3000 by 2000 through Answer, and the pixels must match.
  EXPECT_EQ(Pixels(*previewDst), Render(sketch::RenderBallpoint, src, kDefaults, whole));
  // This flag belongs to the thread, not to host, so it is reset by hand before the full run
  // below.
  ThreadIsPreview = false;
  // A cancelled run raises the abort exception.
  host.SetCancel(true);
  auto dst = gfx::Surface::MakeRaster(120, 90);
  EXPECT_THROW(ProcessEffectOnSurface(src, *dst, 204, 40, 80, 60, 50, 60, false), plat::EAbort);
  host.SetCancel(false);
  SetEffectHost(nullptr);
  Pump();
}
