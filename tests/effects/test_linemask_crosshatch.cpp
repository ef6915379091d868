// Crosshatch: reproducible strokes and seeds, worker counts, tones, transparency,
// the paper, contours, reports and cancellation.
#include <gtest/gtest.h>

#include <algorithm>

#include "effects/LineTestSupport.h"
#include "effects/sketch/Crosshatch.h"

using namespace linetest;
using sketch::ChA;
using sketch::ChB;
using sketch::ChG;
using sketch::ChR;

namespace {

// Tests the crosshatch renderer on small generated pictures whose outcome can be predicted: flat
// tones, a vertical step and a photo. Hatch runs it with a chosen seed and returns the pixels, and
// MeanGrey turns these into one brightness figure, so tone tests can set bounds instead of fixing
// exact strokes. Tests of the paper, the reports and cancellation build their own TTestLineRun,
// set it up before Render and inspect it afterwards.
constexpr int kDefaults[5] = {75, 50, 35, 25, 20};

std::vector<uint32_t> Hatch(const gfx::Image& src, const int (&p)[5], int seed = -1) {
  TTestLineRun run;
  run.FixedSeed = seed;
  return Render(sketch::RenderCrosshatch, src, p, run);
}

double MeanGrey(const std::vector<uint32_t>& px) {
  double s = 0;
  for (uint32_t c : px) s += (ChR(c) + ChG(c) + ChB(c)) / 3.0;
  // An empty picture gives 0 instead of dividing by zero.
  return px.empty() ? 0 : s / px.size();
}

}  // namespace

TEST(Crosshatch, SameStrokesOnEveryRunAndSeedZeroIsTheDefault) {
  const gfx::Image src = Photo(150, 110);
  ExpectSeedsRepeat([&](int seed) { return Hatch(src, kDefaults, seed); }, 5);
}

TEST(Crosshatch, SameResultWithOneAndEightWorkers) {
  const gfx::Image src = Photo(400, 300);
  // The second set pushes four of the five values to 100 or close to it, to load the workers with
  // more than the defaults do.
  const int sets[2][5] = {{75, 50, 35, 25, 20}, {100, 100, 80, 100, 100}};
  for (const auto& p : sets) {
    const auto [one, eight] = sketchtest::OnOneAndEightWorkers([&] { return Hatch(src, p); });
    EXPECT_EQ(one, eight);
  }
}

TEST(Crosshatch, ToneDecidesHowManyLayersHatch) {
  const gfx::Image white = Uniform(90, 70, Grey(255)), black = Uniform(90, 70, Grey(0));
  // White must stay exactly 255 from contrast 30 up. At contrast 0 even white gets some strokes,
  // and the upper bound of 254.9 fails if none are drawn.
  struct {
    const gfx::Image* Src;
    int Contrast;
    double MinMean, MaxMean;
  } const cases[] = {{&white, 35, 255, 255},  {&white, 30, 255, 255}, {&white, 100, 255, 255},
                     {&white, 0, 230, 254.9}, {&black, 35, 0, 90},    {&black, 100, 0, 90}};
  for (const auto& c : cases) {
    // The second value is 0 to leave contours out, so the mean measures the strokes alone.
    const int p[5] = {75, 0, c.Contrast, 25, 20};
    const double mean = MeanGrey(Hatch(*c.Src, p));
    EXPECT_GE(mean, c.MinMean) << c.Contrast;
    EXPECT_LE(mean, c.MaxMean) << c.Contrast;
  }
}

TEST(Crosshatch, FaintAlphaBecomesTransparentTheRestOpaque) {
  ExpectFaintAlphaDropped(Hatch(FaintAlphaColumns(), kDefaults));
}

TEST(Crosshatch, WithoutEraseBackgroundDrawsOverTheBase) {
  const gfx::Image white = Uniform(80, 60, Grey(255));
  const uint32_t red = sketch::PackBGRA(40, 30, 220, 255);
  TTestLineRun run;
  // The first member says whether the background is erased, the second is the picture to draw
  // over.
  run.Paper = {false, Uniform(80, 60, red)};
  // A white source draws no strokes: the base shows unchanged.
  std::vector<uint32_t> out = Render(sketch::RenderCrosshatch, white, kDefaults, run);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](uint32_t c) { return c == red; }));
  // Strokes multiply over the base and keep its hue.
  TTestLineRun run2;
  run2.Paper = {false, Uniform(80, 60, red)};
  out = Render(sketch::RenderCrosshatch, Uniform(80, 60, Grey(60)), kDefaults, run2);
  int darker = 0;
  for (uint32_t c : out) {
    // Multiplying scales the channels by the same factor, so red, at 220 in the base, cannot drop
    // below blue, at 40. Strokes painted over the base in plain grey could make them equal but
    // would not keep the hue.
    ASSERT_GE(ChR(c), ChB(c));
    // The base has red at 220, so a lower value means that a stroke covers the pixel.
    darker += ChR(c) < 220;
  }
  EXPECT_GT(darker, 100);
  // No base to draw over: white paper.
  TTestLineRun run3;
  run3.Paper = {false, gfx::Image()};
  out = Render(sketch::RenderCrosshatch, white, kDefaults, run3);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t c) { return c == 0xFFFFFFFFu; }));
}

TEST(Crosshatch, ContoursDarkenTheEdges) {
  const gfx::Image step = VerticalStep(80, 60, 40, Grey(150), Grey(255));
  // The sets differ in the second value alone, the contour strength.
  const int without[5] = {75, 0, 35, 25, 20}, with[5] = {75, 100, 35, 25, 20};
  const std::vector<uint32_t> a = Hatch(step, without), b = Hatch(step, with);
  double da = 0, db = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 36; x < 40; ++x) da += ChG(a[y * 80 + x]), db += ChG(b[y * 80 + x]);
  EXPECT_LT(db, da - 60 * 4 * 20);
  // Away from the edge nothing changes.
  for (int y = 0; y < 60; ++y)
    for (int x = 60; x < 80; ++x) ASSERT_EQ(a[y * 80 + x], b[y * 80 + x]);
}

TEST(Crosshatch, ReportsOfFullRunsAndPreviews) {
  const gfx::Image src = Photo(70, 50);
  TTestLineRun full(false);
  Render(sketch::RenderCrosshatch, src, kDefaults, full);
  EXPECT_EQ(full.Percents(TEvent::Report), (std::vector<int>{15, 30, 95}));
  // A full run sends these six steps as intermediate pictures, one snapshot for each. A preview
  // sends the same percentages as plain reports, without snapshots, skips 95 and ends with Close
  // instead of Finish.
  EXPECT_EQ(full.Percents(TEvent::Intermediate), (std::vector<int>{40, 50, 60, 70, 80, 90}));
  EXPECT_EQ(full.Events.back().What, TEvent::Finish);
  ASSERT_EQ(full.Snapshots.size(), 6u);
  EXPECT_EQ(full.Snapshots[0].width(), 70);

  TTestLineRun preview(true);
  Render(sketch::RenderCrosshatch, src, kDefaults, preview);
  EXPECT_EQ(preview.Percents(TEvent::Report), (std::vector<int>{15, 30, 40, 50, 60, 70, 80, 90}));
  EXPECT_TRUE(preview.Snapshots.empty());
  EXPECT_EQ(preview.Events.back().What, TEvent::Close);
}

TEST(Crosshatch, CancelledRunLeavesTheDestinationUntouched) {
  const gfx::Image src = Photo(70, 50);
  TTestLineRun probe;
  Render(sketch::RenderCrosshatch, src, kDefaults, probe);
  // Guarantees that the three cancellation points below are different: the first check, an early
  // one and the last.
  ASSERT_GT(probe.Checks, 10);
  for (int at : {0, 3, probe.Checks - 1}) {
    TTestLineRun run;
    run.CancelAtCheck = at;
    auto dst = gfx::Surface::MakeRaster(70, 50);
    // The values repeat kDefaults written out, so the check count from the probe run holds here
    // too.
    EXPECT_THROW(sketch::RenderCrosshatch(src, *dst, 75, 50, 35, 25, 20, run), plat::EAbort) << at;
    const std::vector<uint32_t> px = Pixels(*dst);
    EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](uint32_t c) { return c == 0; })) << at;
  }
}

TEST(Crosshatch, NarrowPictures) {
  // One pixel wide or high: untouched. Two wide: hatched, without contours.
  for (auto [w, h] : {std::pair{1, 30}, std::pair{30, 1}}) {
    TTestLineRun run;
    const std::vector<uint32_t> out =
        Render(sketch::RenderCrosshatch, Uniform(w, h, Grey(0)), kDefaults, run);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t c) { return c == 0; }));
    EXPECT_TRUE(run.Events.empty());
  }
  const int dense[5] = {100, 50, 35, 25, 20};  // cells narrow enough for two columns
  const std::vector<uint32_t> out = Hatch(Uniform(2, 40, Grey(0)), dense);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t c) { return ChA(c) == 255; }));
  // Blank paper would give 255, so a mean below 200 shows that strokes landed even in two columns.
  EXPECT_LT(MeanGrey(out), 200);
}
