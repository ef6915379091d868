/*
 * Checks the options that act around an effect routine: angularity before it, the kept picture,
 * brush work and texture. Values come from the host's parameter table unless the calling thread
 * has set an override. RunOnWorker and ProcessEffectOnSurface take a picture through the whole
 * path, while other tests call the single steps. Overrides, texture hooks, brush work and the
 * preview rectangle stay set until they are replaced, so the tests reset them after use.
 */
#include <gtest/gtest.h>

#include "core/SharedRaster.h"
#include "core/WorkerTeam.h"
#include "runner_test_support.h"

namespace runner_test {
namespace {

using OptionsTest = RunnerTest;

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

TParameters AngularEntry(bool on, int level, bool smooth = false) {
  TParameters p;
  p.Angular = on;
  p.AngularLevel = level;
  p.SmoothEdges = smooth;
  return p;
}

TEST_F(OptionsTest, OptionValuesComeFromTheTableOrTheThreadOverride) {
  host.SetParameters(ParameterSlot(100), AngularEntry(true, 25));
  host.SetParameters(ParameterSlot(510), AngularEntry(false, 70, true));
  EXPECT_EQ(GetEffectOptionValue(100), 25);
  // The level of 70 does not count while Angular is off; the value reads as 0. The smooth flag is
  // independent of that switch.
  EXPECT_EQ(GetEffectOptionValue(510), 0);
  EXPECT_TRUE(GetEffectOptionFlag(510));
  EXPECT_FALSE(GetEffectOptionFlag(100));
  EXPECT_FALSE(SplitEffectId(120).Ok);
  EXPECT_TRUE(SplitEffectId(119).Ok);

  // The override replaces the value and the flag for every code read here: 25 becomes 0 for code
  // 100, and the set flag of 510 reads false.
  SetThreadOptionOverride(true, 0, false);
  EXPECT_EQ(GetEffectOptionValue(100), 0);
  EXPECT_FALSE(GetEffectOptionFlag(510));
  // Other threads keep reading the table.
  int other = -1;
  std::thread([&] { other = GetEffectOptionValue(100); }).join();
  EXPECT_EQ(other, 25);
  SetThreadOptionOverride(false, 0, false);

  // Without a host there is no table: values read as 0 and even a valid code does not split.
  SetEffectHost(nullptr);
  EXPECT_EQ(GetEffectOptionValue(100), 0);
  EXPECT_FALSE(SplitEffectId(100).Ok);
}

// Scanning every code below 800 also catches a code added to a list by mistake, which probing the
// known ones would miss.
TEST(EffectOptionLists, AngularityAndKeptPictureCodes) {
  std::vector<int> angular;
  for (int code = 0; code < 800; ++code)
    if (HasAngularity(code)) angular.push_back(code);
  EXPECT_EQ(angular, (std::vector<int>{100, 101, 102, 103, 104, 200, 202, 203, 204, 300, 301, 306,
                                       307, 308, 309, 500, 501, 502, 503}));
  std::vector<int> kept;
  for (int code = 0; code < 800; ++code)
    if (KeepsPicture(code)) kept.push_back(code);
  EXPECT_EQ(kept, (std::vector<int>{100, 101, 102, 200, 201}));
}

// Left half red, right half blue; the stand-in segmentation puts the region edge a
// few working columns further left in its fine map than in its working labels.
TEST_F(OptionsTest, AngularityPrePassRunsBeforeTheRoutine) {
  std::vector<std::string> order;
  std::vector<int> labellerArgs;
  // This labeller records its arguments as rounded whole numbers, so that they can be compared
  // exactly. It returns the fine map, four times the working size each way, and fills the coarse
  // labels through the reference.
  SetAngularLabeller([&](const TOPImage& img, float scale, float lambda, float reach, int workers,
                         int32_t seed, std::vector<int>& labels) {
    order.push_back("labels");
    labellerArgs = {
        img.W,   img.H, int(scale * 100 + 0.5f), int(lambda * 1000 + 0.5f), int(reach * 10 + 0.5f),
        workers, seed};
    labels.assign(size_t(img.W) * img.H, 0);
    // The source is 40 wide and the working picture 133, so label column 67 falls at source column
    // 20.1, the true colour edge. The fine map's edge, 240 / 4 = 60, falls at 18.0. Source columns
    // 18 and 19 therefore lie between the two edges.
    for (int y = 0; y < img.H; ++y)
      for (int x = 67; x < img.W; ++x) labels[y * img.W + x] = 1;
    std::vector<int> fine(size_t(16) * img.W * img.H, 0);
    for (int y = 0; y < 4 * img.H; ++y)
      for (int x = 240; x < 4 * img.W; ++x) fine[size_t(y) * 4 * img.W + x] = 1;
    return fine;
  });
  std::vector<uint32_t> row;
  Register(100, [&](const gfx::Image& src, gfx::Surface&, int, int, int, int, int, bool) {
    order.push_back("routine");
    for (int x = 0; x < src.width(); ++x) row.push_back(src.getPMColor(x, 15));
  });
  host.SetParameters(ParameterSlot(100), AngularEntry(true, 25));
  host.SetSourceImage(SolidImage(400, 300, kRed));  // the whole picture's size counts
  std::vector<uint32_t> px(40 * 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) px[y * 40 + x] = x < 20 ? kRed : kBlue;
  gfx::Image src = gfx::Image::MakeCopyBGRA(40, 30, px.data(), 160);

  auto run = RunOnWorker(100, src, false, 0);
  ASSERT_EQ(run.Outcome.Outcome, TEffectOutcome::Done) << run.Outcome.FailureText;
  EXPECT_EQ(order, (std::vector<std::string>{"labels", "routine"}));
  // The seed is built from the host's 400 x 300 source image, not from the 40 x 30 picture passed
  // to the run.
  const int32_t seed = int32_t((400u << 16) ^ 300u ^ 0x9E3779B9u);
  // Working size 133 x 100, then level 25 as scale 1.00, lambda 0.050 and reach 3.0.
  EXPECT_EQ(labellerArgs, (std::vector<int>{133, 100, 100, 50, 30, DefaultWorkerCount(), seed}));
  ASSERT_EQ(row.size(), 40u);
  for (int x = 0; x < 40; ++x) {
    // Column 18 has its centre at 18.5 * 133 / 40 = 61.5 working columns: left of 67 but right of
    // 60, so it turns blue. Column 17, at 58.2, stays red.
    const uint32_t want = (x < 18) ? kRed : kBlue;  // columns 18 and 19 follow the fine map
    EXPECT_EQ(row[x], want) << x;
  }

  // Switched off for the thread (a scripted command), the routine gets the source.
  order.clear();
  row.clear();
  RunThread([&] {
    // The table still says level 25; the override's 0 alone must keep the labeller from being
    // called.
    SetThreadOptionOverride(true, 0, false);
    auto dst = gfx::Surface::MakeRaster(40, 30);
    ProcessEffectOnSurface(src, *dst, 100, 0, 0, 0, 0, 0, false);
  });
  EXPECT_EQ(order, (std::vector<std::string>{"routine"}));
  EXPECT_EQ(row[18], kRed);
}

TEST_F(OptionsTest, AngularSourceLeavesThinPicturesAndOtherEffectsAlone) {
  // Any call fails the test. The three cases avoid it for different reasons: a picture one row
  // high, a code without angularity despite its entry, and an entry switched off.
  SetAngularLabeller([](auto&&...) -> std::vector<int> {
    ADD_FAILURE() << "no segmentation expected";
    return {};
  });
  host.SetParameters(ParameterSlot(100), AngularEntry(true, 80));
  host.SetParameters(ParameterSlot(401), AngularEntry(true, 80));
  gfx::Image thin = SolidImage(50, 1, kRed);
  EXPECT_TRUE(AngularSource(100, thin) == thin);
  gfx::Image pic = SolidImage(8, 8, kRed);
  EXPECT_TRUE(AngularSource(401, pic) == pic);
  host.SetParameters(ParameterSlot(100), AngularEntry(false, 80));
  EXPECT_TRUE(AngularSource(100, pic) == pic);
}

TEST_F(OptionsTest, KeptPictureIsMultipliedUnderTheStrokes) {
  // Strokes: a grey half, transparent elsewhere.
  Register(100, [](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
    for (int y = 0; y < dst.height(); ++y)
      for (int x = 0; x < dst.width() / 2; ++x) dst.row32(y)[x] = 0xFF808080;
  });
  host.SetDisplayedImage(SolidImage(4, 2, 0xFFFF8000));
  host.SetEraseBackground(false);
  auto on = RunOnWorker(100, SolidImage(4, 2, 0xFF000000), false, 0);
  gfx::Image out = on.Dst->makeImageSnapshot();
  // Multiplying by grey 0x80 gives 255 * 128 / 255 = 0x80 for red and 128 * 128 / 255 = 0x40 for
  // green.
  EXPECT_EQ(out.getPMColor(0, 0), 0xFF804000u);  // previous picture darkened by the stroke
  EXPECT_EQ(out.getPMColor(3, 1), 0xFFFF8000u);  // previous picture where nothing was drawn

  host.SetEraseBackground(true);
  auto off = RunOnWorker(100, SolidImage(4, 2, 0xFF000000), false, 0);
  // Erasing the background leaves the undrawn half fully transparent, with nothing of the
  // displayed picture under it.
  EXPECT_EQ(off.Dst->makeImageSnapshot().getPMColor(3, 1), 0u);  // the strokes alone
}

TEST_F(OptionsTest, PreviewKeepsThePartOfTheDisplayedPictureItRenders) {
  std::vector<uint32_t> px(6 * 4);
  // Each pixel's low byte holds its index, row * 6 + column, so a crop shows where it was taken
  // from.
  for (int i = 0; i < 24; ++i) px[i] = 0xFF000000u | uint32_t(i);
  host.SetDisplayedImage(gfx::Image::MakeCopyBGRA(6, 4, px.data(), 24));
  host.SetEraseBackground(false);
  EXPECT_TRUE(PreviewKeepsPicture(true));
  EXPECT_FALSE(PreviewKeepsPicture(false));
  gfx::Image part = DisplayedImageCrop(true, gfx::IRect::MakeLTRB(4, 2, 10, 10));
  ASSERT_EQ(part.width(), 2);
  ASSERT_EQ(part.height(), 2);
  // The rectangle is cut to the 6 x 4 picture, leaving columns 4 to 5 and rows 2 to 3; its first
  // pixel is 2 * 6 + 4 = 16.
  EXPECT_EQ(part.getPMColor(0, 0), 0xFF000000u | 16u);
  // Column 7 lies beyond the picture's width of 6, so nothing remains and the result is null.
  EXPECT_TRUE(DisplayedImageCrop(true, gfx::IRect::MakeLTRB(7, 0, 9, 2)).isNull());
  ThreadPreviewRect = gfx::IRect::MakeLTRB(1, 1, 3, 2);
  gfx::Image kept = KeptPictureFor(201, true);
  ASSERT_EQ(kept.width(), 2);
  // The thread's preview rectangle starts at column 1, row 1: 1 * 6 + 1 = 7.
  EXPECT_EQ(kept.getPMColor(0, 0), 0xFF000000u | 7u);
  // The masked brush's override stands in for the displayed picture.
  gfx::Image tile = SolidImage(2, 1, 0xFF00FF00);
  SetKeptPictureOverride(tile);
  EXPECT_TRUE(KeptPictureFor(201, true) == tile);
  SetKeptPictureOverride({});
  // 401 is not among the codes that keep the picture, so it gets none although erasing is off.
  EXPECT_TRUE(KeptPictureFor(401, false).isNull());
  ThreadPreviewRect = {};
}

TEST(BrushWork, BelongsToTheThreadThatStoredIt) {
  TBrushWork work;
  work.Cols = 3;
  work.Rows = 2;
  // Distances are stored row by row, three to a row.
  work.Dist = {0, 16, 32, 22, 38, 54};
  SetBrushWork(work);
  EXPECT_TRUE(GetBrushWork().Active());
  TBrushWork other;
  std::thread([&] { other = GetBrushWork(); }).join();
  EXPECT_FALSE(other.Active());
  EXPECT_EQ(other.Cols, 0);
  const TBrushWork w = GetBrushWork();
  // The limit is inclusive: distance 0 passes a limit of 0, as 54 does below.
  EXPECT_TRUE(w.Near(0, 0, 0));
  EXPECT_FALSE(w.Near(40, 0, 31));    // cell 2: distance 32
  EXPECT_TRUE(w.Near(500, 500, 54));  // clamped to the last cell
  EXPECT_FALSE(w.Near(-5, 20, 21));   // column 0, row 1: 22
  // The distances 0, 16 and 22 are within the limit, 3 of the 6 cells.
  EXPECT_FLOAT_EQ(w.Fraction(22), 3.0f / 6.0f);
  SetBrushWork({});
  EXPECT_FALSE(GetBrushWork().Active());
  // Without a stored grid every place counts as near and the fraction is 1, so callers need no
  // special case for ordinary work.
  EXPECT_TRUE(TBrushWork().Near(1, 1, 0));
  EXPECT_FLOAT_EQ(TBrushWork().Fraction(0), 1.0f);
}

TEST_F(OptionsTest, TextureStepUsesTheHooksOnlyWhenATableExists) {
  TTextureStep none = PrepareTextureStep();  // "Add texture" off
  EXPECT_TRUE(none.Table.Empty());
  EXPECT_EQ(none.Strength, 0);
  EXPECT_FLOAT_EQ(none.Scale, 1.0f);
  int applied = 0;
  SetTextureHooks({nullptr, [&](gfx::Image&, const THeightTable&, int, int, float) { ++applied; }});
  gfx::Image result = SolidImage(2, 2, kRed);
  ApplyTextureStep(result, none);
  // An empty table must return before the hook is called; the filled one below calls it once.
  EXPECT_EQ(applied, 0);
  TTextureStep step;
  step.Table = {1, 2, {10, 20}};
  ApplyTextureStep(result, step);
  EXPECT_EQ(applied, 1);
  SetTextureHooks({});
}

TEST(ContentRect, KeptPerPictureIdentity) {
  // The two pictures have equal pixels but separate identities. A rectangle kept for one must not
  // show up for the other, while a copy of the handle shares it.
  gfx::Image a = SolidImage(800, 600, kRed);
  gfx::Image b = SolidImage(800, 600, kRed);
  // Until a rectangle is kept, the whole picture counts as content.
  EXPECT_EQ(KeptContentRect(a), gfx::IRect::MakeWH(800, 600));
  KeepContentRect(a, gfx::IRect::MakeLTRB(10, 20, 790, 580));
  EXPECT_EQ(KeptContentRect(a), gfx::IRect::MakeLTRB(10, 20, 790, 580));
  EXPECT_EQ(KeptContentRect(gfx::Image(a)), gfx::IRect::MakeLTRB(10, 20, 790, 580));
  EXPECT_EQ(KeptContentRect(b), gfx::IRect::MakeWH(800, 600));
  EXPECT_EQ(KeptContentRect(gfx::Image()), gfx::IRect());
  // Keeping a rectangle for an empty image has to be tolerated; nothing is checked afterwards.
  KeepContentRect(gfx::Image(), gfx::IRect::MakeWH(1, 1));
}

}  // namespace
}  // namespace runner_test
