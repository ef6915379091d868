// "Mosaic", "Circles" and "Triangles" through the runner: coverage, progress, fixed
// seeds and worker counts, the ground, transparency, contours and cancellation.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdlib>

#include "core/EffectOptions.h"
#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "effects/RunnerTestSupport.h"
#include "effects/SketchTestSupport.h"
#include "effects/stylize/ShapeContours.h"
#include "effects/stylize/SpaceFillingRun.h"
#include "effects/stylize/StylizeEffects.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

using namespace sketchtest;
using runnertest::TCueHost;

namespace {

using TCase = runnertest::TEffectCase;
// An effect code with its five sliders, in the order mosaic, circles, triangles. Tests that index
// kQuick rely on this order.
const TCase kDefaults[] = {
    {500, {20, 20, 80, 35, 25}}, {502, {20, 30, 80, 35, 25}}, {503, {10, 30, 50, 35, 25}}};
// The defaults with the fewest trials, which keeps the runs short.
const TCase kQuick[] = {
    {500, {0, 20, 80, 35, 25}}, {502, {0, 30, 80, 35, 25}}, {503, {0, 30, 50, 35, 25}}};

// A clearBorder above 0 makes a frame of that width transparent, which the transparency test
// needs.
gfx::Image Photo(int w, int h, int clearBorder = 0) {
  TPixelBuffer p = MakePhoto(w, h);
  if (clearBorder > 0) ClearBorder(p, clearBorder);
  return ImageOf(p);
}

gfx::Image Uniform(int w, int h, uint32_t word) { return ImageOf(MakeUniform(w, h, word)); }

class StylizeEffects : public runnertest::TRunnerTest<RegisterStylizeEffects> {
 protected:
  void TearDown() override {
    // The contour source is global and tests replace it with their own function, so it is taken
    // out before the base class tears down the rest.
    SetShapeContourSource(nullptr);
    runnertest::TRunnerTest<RegisterStylizeEffects>::TearDown();
  }
  std::vector<uint32_t> Run(const gfx::Image& src, const TCase& c, bool preview = false) {
    return runnertest::RunEffect(src, c, preview);
  }
};

// Shift 0 reads blue, 8 green, 16 red and 24 alpha.
int Channel(uint32_t p, int shift) { return int((p >> shift) & 255); }

}  // namespace

TEST_F(StylizeEffects, EachCoversThePictureWithItsColoursAndEndsTheBar) {
  const gfx::Image src = Photo(120, 90);
  for (const TCase& c : kDefaults) {
    // A fresh host for each effect, so the bar values read below belong to one run.
    TCueHost h;
    SetEffectHost(&h);
    const std::vector<uint32_t> out = Run(src, c);
    long opaque = 0, white = 0;
    double diff = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      opaque += (out[i] >> 24) == 255;
      white += (out[i] & 0xFFFFFF) == 0xFFFFFF;
      // Turns the running index into a row and a column of the 120 wide picture: 250 is row 2,
      // column 10.
      const uint32_t s = src.row32(int(i / 120))[i % 120];
      for (int sh : {0, 8, 16}) diff += std::abs(Channel(out[i], sh) - Channel(s, sh));
    }
    EXPECT_EQ(opaque, long(out.size())) << c.Code;  // white ground under the shapes
    EXPECT_LT(white, long(out.size()) / 4) << c.Code;
    // The mean difference per colour channel. Shapes cannot match a photo exactly, but plain
    // ground or colours from the wrong place should push it up.
    EXPECT_LT(diff / (3.0 * out.size()), 40.0) << c.Code;  // the shapes carry the photo's colours
    const std::vector<int> bar = h.ProgressBarValues();
    ASSERT_FALSE(bar.empty()) << c.Code;
    EXPECT_EQ(bar.front(), 0) << c.Code;
    // The bar ends on 101, past the full 100, which is the value that closes it.
    EXPECT_EQ(bar.back(), 101) << c.Code;
    EXPECT_TRUE(h.Failures().empty());
  }
}

TEST_F(StylizeEffects, TheBottomAndRightBordersAreCoveredLikeTheTopAndLeft) {
  // Sizes that the gap-closing grid does not divide evenly.
  constexpr int kW = 123, kH = 97;
  const gfx::Image src = Photo(kW, kH);
  for (const TCase& c : kQuick) {
    const std::vector<uint32_t> out = Run(src, c);
    auto white = [&](int x, int y) { return (out[size_t(y) * kW + x] & 0xFFFFFF) == 0xFFFFFF; };
    int top = 0, bottom = 0, left = 0, right = 0;
    // Adds up both opposite sides in one pass. The top and left counts are not tested; they are
    // printed to show whether a failure concerns one side or the whole picture.
    for (int x = 0; x < kW; ++x) top += white(x, 0), bottom += white(x, kH - 1);
    for (int y = 0; y < kH; ++y) left += white(0, y), right += white(kW - 1, y);
    EXPECT_LT(bottom, kW / 2) << c.Code << " top " << top;
    EXPECT_LT(right, kH / 2) << c.Code << " left " << left;
  }
}

TEST_F(StylizeEffects, SameSeedSameBytesForAnyWorkerCount) {
  const gfx::Image src = Photo(110, 80);
  for (const TCase& c : kQuick) {
    std::vector<uint32_t> one, eight, again;
    WithWorkers(1, [&] { one = Run(src, c); });
    // The second run on eight workers tells plain lack of repetition apart from a dependence on
    // the worker count.
    WithWorkers(8, [&] {
      eight = Run(src, c);
      again = Run(src, c);
    });
    EXPECT_EQ(one, eight) << c.Code;
    EXPECT_EQ(eight, again) << c.Code;
    FixedSeed.store(4242);
    FixedSeedActive.store(true);
    const std::vector<uint32_t> fixed = Run(src, c);
    // Shows that the seed is really used; without this the equalities would also hold for an
    // effect that ignores it.
    EXPECT_NE(fixed, one) << c.Code;
    EXPECT_EQ(Run(src, c), fixed) << c.Code;
    // Switched off again before the next effect, whose first runs must not use the fixed seed.
    FixedSeedActive.store(false);
  }
}

TEST_F(StylizeEffects, SameSeedSameBytesForAnyCoresLimit) {
  // One core allowed, then all of them: the trials are split the same way.
  const gfx::Image src = Photo(110, 80);
  for (const TCase& c : kQuick) {
    SetEffectWorkerLimit(1);
    std::vector<uint32_t> one;
    WithWorkers(1, [&] { one = Run(src, c); });
    // A limit of 0 lifts the restriction, so the second run may use all eight workers.
    SetEffectWorkerLimit(0);
    std::vector<uint32_t> all;
    WithWorkers(8, [&] { all = Run(src, c); });
    EXPECT_EQ(one, all) << c.Code;
  }
}

TEST_F(StylizeEffects, CirclesIgnoreTheFifthSlider) {
  const gfx::Image src = Photo(100, 70);
  EXPECT_EQ(Run(src, {502, {0, 30, 80, 35, 0}}), Run(src, {502, {0, 30, 80, 35, 100}}));
  // The counterpart: the mosaic does react to the same slider, so the two ends of its range are
  // far enough apart to show a difference.
  EXPECT_NE(Run(src, {500, {0, 20, 80, 35, 0}}), Run(src, {500, {0, 20, 80, 35, 100}}));
}

TEST_F(StylizeEffects, PicturesBelowFourPixelsAreRefused) {
  for (const TCase& c : kQuick)
    for (const auto& [w, h] : {std::pair{3, 3}, std::pair{3, 60}, std::pair{60, 3}}) {
      // A new host for each size, so an empty list of bar values means that this very run stopped
      // before opening the bar.
      TCueHost quiet;
      SetEffectHost(&quiet);
      EXPECT_THROW(Run(Photo(w, h), c), plat::Exception) << c.Code << " " << w << "x" << h;
      EXPECT_TRUE(quiet.ProgressBarValues().empty()) << c.Code;
    }
}

TEST_F(StylizeEffects, TransparentPartsGetNoShapes) {
  const gfx::Image src = Photo(100, 80, 12);
  for (const TCase& c : kQuick) {
    const std::vector<uint32_t> out = Run(src, c);
    long inside = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 100; ++x) {
        const uint32_t p = out[size_t(y) * 100 + x];
        // The transparent frame is 12 wide but the check starts at 10, which leaves shapes two
        // pixels to reach over the edge.
        const bool far = x < 10 || y < 10 || x >= 90 || y >= 70;  // two pixels off the picture
        if (far) {
          ASSERT_EQ(p >> 24, 0u) << c.Code << " at " << x << "," << y;
        }
        if (x > 14 && y > 14 && x < 85 && y < 65) inside += (p >> 24) == 255;
      }
    // The inner area is columns 15 to 84 and rows 15 to 64, 70 x 50 pixels, and 60 percent of it,
    // 2100, must be covered.
    EXPECT_GT(inside, 70L * 50 * 6 / 10) << c.Code;
  }
}

TEST_F(StylizeEffects, ContoursTakeTheContourColour) {
  const gfx::Image src = Photo(100, 80);
  // The limits are tight enough that the photo's own colours do not count as contour, which the
  // run without contours confirms with a count of 0.
  auto green = [](const std::vector<uint32_t>& v) {
    long n = 0;
    for (uint32_t p : v) n += Channel(p, 8) > 200 && Channel(p, 16) < 40 && Channel(p, 0) < 40;
    return n;
  };
  for (const TCase& c : kQuick) {
    SetShapeContourSource(nullptr);
    EXPECT_EQ(green(Run(src, c)), 0) << c.Code;
    // Contours are switched on with opaque green. The source is a function, so it has to be set
    // before the run that should see it.
    SetShapeContourSource([] { return TShapeContours{true, 0xFF00FF00}; });
    EXPECT_GT(green(Run(src, c)), 300) << c.Code;
    // A transparent contour colour leaves the outlines invisible.
    SetShapeContourSource([] { return TShapeContours{true, 0x0000FF00}; });
    EXPECT_EQ(green(Run(src, c)), 0) << c.Code;
  }
}

TEST_F(StylizeEffects, WithoutEraseBackgroundTheShapesLieOverTheDisplayedPicture) {
  const gfx::Image src = Photo(100, 80);
  const uint32_t magenta = 0xFFFF00FF;
  for (const TCase& c : kQuick) {
    // Intermediate pictures of a full run replace the displayed one.
    host.SetDisplayedImage(Uniform(100, 80, magenta));
    host.SetEraseBackground(true);
    const std::vector<uint32_t> erased = Run(src, c);
    // The erased run has replaced the displayed picture with its own, so the magenta ground must
    // be set again.
    host.SetDisplayedImage(Uniform(100, 80, magenta));
    host.SetEraseBackground(false);
    const std::vector<uint32_t> over = Run(src, c);
    EXPECT_EQ(std::count(erased.begin(), erased.end(), magenta), 0) << c.Code;
    // Magenta shows through the gaps that the shapes leave, so a few pixels are enough.
    EXPECT_GT(std::count(over.begin(), over.end(), magenta), 20) << c.Code;
    // A displayed picture of another size is fitted under the shapes.
    host.SetDisplayedImage(Uniform(50, 40, magenta));
    // 50 x 40 is exactly half of 100 x 80 and has one colour, so enlarging it gives the same
    // ground and the bytes must match.
    EXPECT_EQ(Run(src, c), over) << c.Code;
  }
}

TEST_F(StylizeEffects, PreviewsWorkEnlargedAndCloseTheirReports) {
  const gfx::Image src = Photo(90, 60);
  for (const TCase& c : kQuick) {
    TCueHost h;
    SetEffectHost(&h);
    // Previews compare generations, so the thread's value is reset to go with the new host.
    ThreadPreviewGeneration = 0;
    const std::vector<uint32_t> out = Run(src, c, true);
    long opaque = 0;
    for (uint32_t p : out) opaque += (p >> 24) == 255;
    EXPECT_EQ(opaque, long(out.size())) << c.Code;
    const std::vector<int> box = h.PreviewBoxPercents();
    ASSERT_FALSE(box.empty()) << c.Code;
    EXPECT_EQ(box.back(), 101) << c.Code;
    // A preview reports through its own box and leaves the main progress bar alone.
    EXPECT_TRUE(h.ProgressBarValues().empty()) << c.Code;
  }
}

TEST_F(StylizeEffects, CancelledRunsAndSupersededPreviewsRaiseAbort) {
  const gfx::Image src = Photo(100, 70);
  for (const TCase& c : kQuick) {
    // Cancels at the very start, soon after it and well into the work, so that different stages
    // have to notice it.
    for (int after : {0, 3, 40}) {
      TCueHost h;
      h.CancelAfterPolls = after;
      SetEffectHost(&h);
      EXPECT_THROW(Run(src, c), plat::EAbort) << c.Code << " after " << after;
      const std::vector<int> bar = h.ProgressBarValues();
      ASSERT_FALSE(bar.empty()) << c.Code;
      // An aborted run must close the bar as well, or it would stay visible after the exception.
      EXPECT_EQ(bar.back(), 101) << c.Code;
    }
    for (int after : {0, 5}) {
      TCueHost p;
      p.SupersedeAfterPolls = after;
      SetEffectHost(&p);
      EXPECT_THROW(Run(src, c, true), plat::EAbort) << c.Code << " after " << after;
    }
  }
}

TEST_F(StylizeEffects, BrushWorkLimitsOnlyTheMosaic) {
  // 96 x 64 pixels: cells of 16 x 16, the left three columns painted, the right three
  // far away.
  TBrushWork work;
  // 96 / 16 = 6 columns and 64 / 16 = 4 rows; Dist is filled row by row to match.
  work.Cols = 6;
  work.Rows = 4;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c) work.Dist.push_back(c < 3 ? 0 : 100000);
  SetBrushWork(work);
  const gfx::Image src = Photo(96, 64);
  const std::vector<uint32_t> mosaic = Run(src, kQuick[0]);
  const std::vector<uint32_t> circles = Run(src, kQuick[1]);
  // The brush work is global, so it is cleared as soon as both pictures exist and before any
  // check.
  SetBrushWork({});
  long mosaicRight = 0, mosaicLeft = 0, circlesRight = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      const bool white = mosaic[size_t(y) * 96 + x] == 0xFFFFFFFFu;
      // Painted cells end at column 48. Counting from 56 allows tiles to reach 8 pixels over, and
      // leaves 40 columns on the right, as many as are counted on the left.
      if (x >= 56) mosaicRight += !white;
      if (x < 40) mosaicLeft += !white;
      if (x >= 56) circlesRight += circles[size_t(y) * 96 + x] != 0xFFFFFFFFu;
    }
  EXPECT_EQ(mosaicRight, 0);
  EXPECT_GT(mosaicLeft, 40L * 64 / 2);
  EXPECT_GT(circlesRight, 40L * 64 / 2);
}

TEST(SpaceFillingSoften, AveragesTwoByTwoBlocks) {
  TPixelBuffer p = MakePhoto(8, 6, 3);
  const gfx::Image soft = SpaceFillingSoften(gfx::Image::MakeCopyBGRA(8, 6, p.Words.data(), 32));
  ASSERT_FALSE(soft.isNull());
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      for (int sh : {0, 8, 16}) {
        // Halving and doubling finds the block's upper left corner: pixel (5, 3) belongs to the
        // block at (4, 2), whose four values are averaged. The tolerance of 1 leaves the rounding
        // open.
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            sum += Channel(p.View.Row(y / 2 * 2 + dy)[x / 2 * 2 + dx], sh);
        EXPECT_NEAR(Channel(soft.row32(y)[x], sh), sum / 4.0, 1.0) << x << "," << y;
      }
}

TEST_F(StylizeEffects, OnlyTheMosaicWritesStageTimings) {
  const gfx::Image src = Photo(80, 60);
  StartTimingLog();
  Run(src, kQuick[0]);
  const std::string mosaic = EndTimingLog();
  for (const char* stage :
       {"setup=", "edgemap=", "init=", "islands=", "lv0(h", "levels=", "rescue="})
    EXPECT_NE(mosaic.find(stage), std::string::npos) << stage << " in " << mosaic;
  for (const TCase& c : {kQuick[1], kQuick[2]}) {
    // A new log for each effect, so that stages written by the mosaic cannot be found in it.
    StartTimingLog();
    Run(src, c);
    EXPECT_EQ(EndTimingLog().find("setup="), std::string::npos) << c.Code;
  }
}
