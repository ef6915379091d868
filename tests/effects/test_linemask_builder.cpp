// The line mask builder and its two rule sets: derived quantities, empty and
// tiny pictures, where the dab sits on a step edge, the stroke widths, the
// double threshold with hysteresis, dropped short segments, transparency,
// cancellation and worker counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "effects/LineTestSupport.h"
#include "effects/sketch/LineMask.h"

using namespace linetest;
using sketch::ComicContourRules;
using sketch::DetectLines;
using sketch::LineMaskRules;
using sketch::TLineMaskRules;

namespace {

std::vector<uint8_t> Mask(const gfx::Image& src, const TLineMaskRules& rules) {
  std::vector<uint8_t> m;
  DetectLines(src, src.width(), src.height(), rules, m);
  return m;
}

int NonZero(const std::vector<uint8_t>& m) {
  return static_cast<int>(std::count_if(m.begin(), m.end(), [](uint8_t v) { return v > 0; }));
}

// Columns holding the row's largest value.
std::vector<int> PeakColumns(const std::vector<uint8_t>& m, int w, int y) {
  const uint8_t* row = m.data() + size_t(y) * w;
  const uint8_t top = *std::max_element(row, row + w);
  std::vector<int> cols;
  for (int x = 0; x < w; ++x)
    if (top > 0 && row[x] == top) cols.push_back(x);
  return cols;
}

}  // namespace

TEST(LineMaskRules, ThresholdPairsFollowDetail) {
  struct {
    int Detail, Th, Tl;
  } const cases[] = {{0, 800, 240}, {25, 500, 150}, {50, 200, 60},
                     {51, 196, 58}, {75, 110, 33},  {100, 20, 6}};
  for (const auto& c : cases) {
    const TLineMaskRules r = LineMaskRules(800, 600, c.Detail, 20);
    EXPECT_EQ(r.Th, c.Th) << c.Detail;
    EXPECT_EQ(r.Tl, c.Tl) << c.Detail;
    EXPECT_FLOAT_EQ(r.KH, 3.5f - 0.02f * c.Detail) << c.Detail;
    EXPECT_FLOAT_EQ(r.KL, r.KH * 0.5f) << c.Detail;
  }
}

TEST(LineMaskRules, WidthLengthAndWindowFollowWeightAndSize) {
  struct {
    int Weight, W0, WMax;
  } const widths[] = {{0, 0, 1}, {16, 0, 1}, {17, 1, 2}, {49, 1, 2}, {50, 2, 3}, {100, 2, 3}};
  for (const auto& c : widths) {
    const TLineMaskRules r = LineMaskRules(800, 600, 50, c.Weight);
    EXPECT_EQ(r.W0, c.W0) << c.Weight;
    EXPECT_EQ(r.WMax, c.WMax) << c.Weight;
  }
  struct {
    int W, H, MinLength, Radius;
  } const sizes[] = {{1499, 4000, 4, 12},
                     {4000, 1500, 5, 12},
                     {600, 400, 4, 6},
                     {2400, 1200, 4, 10},
                     {6000, 6000, 20, 14}};
  for (const auto& c : sizes) {
    const TLineMaskRules r = LineMaskRules(c.W, c.H, 50, 20);
    EXPECT_EQ(r.MinLength, c.MinLength) << c.W << "x" << c.H;
    EXPECT_EQ(r.Radius, c.Radius) << c.W << "x" << c.H;
  }
}

TEST(LineMaskRules, ComicContoursTieToThePitch) {
  struct {
    int Pitch, P5, Th, Tl, Radius, MinLength, W0, WMax;
  } const cases[] = {{8, 60, 164, 49, 8, 5, 2, 3},
                     {40, 100, 20, 6, 40, 24, 12, 18},
                     {4, 25, 500, 150, 6, 5, 0, 1},
                     {40, 1, 788, 236, 40, 24, 0, 1},
                     {12, 26, 488, 146, 12, 7, 0, 1}};
  for (const auto& c : cases) {
    const TLineMaskRules r = ComicContourRules(c.Pitch, c.P5);
    EXPECT_EQ(r.Th, c.Th) << c.Pitch << "/" << c.P5;
    EXPECT_EQ(r.Tl, c.Tl) << c.Pitch << "/" << c.P5;
    EXPECT_EQ(r.Radius, c.Radius) << c.Pitch << "/" << c.P5;
    EXPECT_EQ(r.MinLength, c.MinLength) << c.Pitch << "/" << c.P5;
    EXPECT_EQ(r.W0, c.W0) << c.Pitch << "/" << c.P5;
    EXPECT_EQ(r.WMax, c.WMax) << c.Pitch << "/" << c.P5;
  }
  EXPECT_FLOAT_EQ(ComicContourRules(8, 60).BlurSigma, 1.6f);
}

TEST(LineMask, UniformPicturesGiveEmptyMasks) {
  for (uint32_t word : {Grey(0), Grey(128), Grey(255), 0x00000000u, 0x80402010u}) {
    const gfx::Image src = Uniform(50, 40, word);
    EXPECT_EQ(NonZero(Mask(src, LineMaskRules(50, 40, 100, 100))), 0) << std::hex << word;
    EXPECT_EQ(NonZero(Mask(src, ComicContourRules(8, 100))), 0) << std::hex << word;
  }
}

TEST(LineMask, TinyPicturesGiveZeroMasksWithoutChecks) {
  struct {
    int W, H;
  } const sizes[] = {{2, 2}, {40, 2}, {2, 40}, {1, 1}};
  for (const auto& s : sizes) {
    std::vector<uint8_t> m(7, 9);  // stale content must not survive
    int checks = 0;
    DetectLines(Photo(s.W, s.H), s.W, s.H, LineMaskRules(s.W, s.H, 100, 100), m, [&] { ++checks; });
    EXPECT_EQ(m.size(), size_t(s.W) * s.H);
    EXPECT_EQ(NonZero(m), 0);
    EXPECT_EQ(checks, 0);
  }
}

TEST(LineMask, DabSitsWhereEachRuleSetSays) {
  // Black left of column 32, white from it on: the suppressed maxima are columns 31
  // and 32. The line mask moves its dabs one pixel to the dark side; the comic
  // contours keep them on the maximum.
  struct {
    bool DarkLeft;
    bool Comic;
    std::vector<int> Peaks;
  } const cases[] = {{true, false, {30, 31}},
                     {false, false, {32, 33}},
                     {true, true, {31, 32}},
                     {false, true, {31, 32}}};
  for (const auto& c : cases) {
    const gfx::Image src = c.DarkLeft ? VerticalStep(64, 40, 32, Grey(0), Grey(255))
                                      : VerticalStep(64, 40, 32, Grey(255), Grey(0));
    const TLineMaskRules r = c.Comic ? ComicContourRules(8, 20) : LineMaskRules(64, 40, 50, 0);
    const std::vector<uint8_t> m = Mask(src, r);
    for (int y : {5, 20, 34}) EXPECT_EQ(PeakColumns(m, 64, y), c.Peaks) << c.DarkLeft << c.Comic;
  }
}

TEST(LineMask, WeightSetsTheStrokeWidth) {
  // One row across the step edge: the columns drawn, and the cross of the
  // one-pixel stroke (40 % beside the line).
  struct {
    int Weight;
    int First, Last;  // nonzero columns
  } const cases[] = {{0, 29, 32}, {16, 29, 32}, {20, 29, 32}, {50, 28, 33}, {100, 28, 33}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> m =
        Mask(VerticalStep(64, 40, 32, Grey(0), Grey(255)), LineMaskRules(64, 40, 50, c.Weight));
    const uint8_t* row = m.data() + 20 * 64;
    std::vector<int> drawn;
    for (int x = 0; x < 64; ++x)
      if (row[x]) drawn.push_back(x);
    ASSERT_FALSE(drawn.empty()) << c.Weight;
    EXPECT_EQ(drawn.front(), c.First) << c.Weight;
    EXPECT_EQ(drawn.back(), c.Last) << c.Weight;
    if (c.Weight <= 16) {
      EXPECT_EQ(row[29], static_cast<int>(std::nearbyint(0.4 * row[30]))) << c.Weight;
      EXPECT_EQ(row[32], static_cast<int>(std::nearbyint(0.4 * row[31]))) << c.Weight;
    }
  }
  // Comic contours below 26 draw the one-pixel cross of 65 %.
  const std::vector<uint8_t> m =
      Mask(VerticalStep(64, 40, 32, Grey(0), Grey(255)), ComicContourRules(40, 20));
  const uint8_t* row = m.data() + 20 * 64;
  EXPECT_EQ(row[30], static_cast<int>(std::nearbyint(0.65 * row[31])));
  EXPECT_EQ(row[29], 0);
}

TEST(LineMask, DetailSetsWhichEdgesSurvive) {
  // A step of 100 grey levels has a suppressed magnitude of a few hundred: Detail
  // 100 (strong from 20) keeps it, Detail 0 (strong from 800) does not.
  struct {
    int Low, High, Detail;
    bool Drawn;
  } const cases[] = {{100, 200, 100, true}, {100, 200, 90, true}, {100, 200, 25, false},
                     {100, 200, 0, false},  {0, 255, 0, false},   {0, 255, 50, true},
                     {100, 103, 100, false}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> m = Mask(VerticalStep(64, 40, 32, Grey(c.Low), Grey(c.High)),
                                        LineMaskRules(64, 40, c.Detail, 0));
    EXPECT_EQ(NonZero(m) > 0, c.Drawn) << c.Low << "-" << c.High << " detail " << c.Detail;
  }
}

TEST(LineMask, WeakEdgesShowOnlyWhenJoinedToAStrongOne) {
  // Detail 50: strong from 200, weak from 60. The upper part of the edge is strong,
  // the lower part weak; alone, the weak part draws nothing.
  sketch::TPixelBuffer joined(64, 60), weakOnly(64, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 64; ++x) {
      joined.View.Row(y)[x] = x < 32 ? Grey(100) : Grey(y < 30 ? 200 : 140);
      weakOnly.View.Row(y)[x] = x < 32 ? Grey(100) : Grey(140);
    }
  const TLineMaskRules r = LineMaskRules(64, 60, 50, 0);
  const std::vector<uint8_t> a = Mask(ImageOf(joined), r);
  EXPECT_GT(NonZero(std::vector<uint8_t>(a.begin() + 45 * 64, a.begin() + 55 * 64)), 0);
  EXPECT_EQ(NonZero(Mask(ImageOf(weakOnly), r)), 0);
}

TEST(LineMask, ShortSegmentsAreDropped) {
  // A dark bar a few pixels long leaves a small contour: kept while it has at
  // least the minimum length, dropped below it. Coarse comic screens need 24.
  sketch::TPixelBuffer p = sketchtest::MakeUniform(120, 120, Grey(255));
  for (int x = 0; x < 3; ++x) p.View.Row(60)[58 + x] = Grey(0);
  const gfx::Image bar = ImageOf(p);
  TLineMaskRules r = LineMaskRules(120, 120, 100, 0);
  EXPECT_GT(NonZero(Mask(bar, r)), 0);
  r.MinLength = 1000;
  EXPECT_EQ(NonZero(Mask(bar, r)), 0);
  EXPECT_GT(NonZero(Mask(bar, ComicContourRules(8, 100))), 0);
  EXPECT_EQ(NonZero(Mask(bar, ComicContourRules(40, 100))), 0);
  // A long edge survives the coarse screen.
  EXPECT_GT(
      NonZero(Mask(VerticalStep(120, 120, 60, Grey(0), Grey(255)), ComicContourRules(40, 100))), 0);
}

TEST(LineMask, TransparentGroundCountsAsBlack) {
  sketch::TPixelBuffer p(60, 60);  // transparent
  for (int y = 20; y < 40; ++y)
    for (int x = 20; x < 40; ++x) p.View.Row(y)[x] = Grey(255);
  const std::vector<uint8_t> m = Mask(ImageOf(p), LineMaskRules(60, 60, 50, 20));
  // The blur spreads the subject's alpha a few pixels out; the contour runs where
  // the alpha reaches 0, outside the subject.
  const uint8_t* row = m.data() + 30 * 60;
  EXPECT_GT(*std::max_element(row + 12, row + 20), 0);
  EXPECT_EQ(m[30 * 60 + 30], 0);
  EXPECT_EQ(m[5 * 60 + 5], 0);
}

TEST(LineMask, ChecksTwiceAndLetsTheAbortPass) {
  const gfx::Image src = Photo(90, 70);
  std::vector<uint8_t> m;
  int checks = 0;
  DetectLines(src, 90, 70, LineMaskRules(90, 70, 60, 30), m, [&] { ++checks; });
  EXPECT_EQ(checks, 2);
  for (int at : {0, 1}) {
    int n = 0;
    EXPECT_THROW(DetectLines(src, 90, 70, LineMaskRules(90, 70, 60, 30), m,
                             [&] {
                               if (n++ == at) throw plat::EAbort();
                             }),
                 plat::EAbort);
  }
}

TEST(LineMask, SameMaskWithOneAndEightWorkers) {
  const gfx::Image src = Photo(700, 530);
  for (const TLineMaskRules& r : {LineMaskRules(700, 530, 80, 100), ComicContourRules(20, 90)}) {
    const auto [one, eight] = sketchtest::OnOneAndEightWorkers([&] { return Mask(src, r); });
    EXPECT_GT(NonZero(one), 1000);
    EXPECT_EQ(one, eight);
  }
}

TEST(LineMask, PictureLargerThanTheMaskIsCutAtItsOwnSize) {
  const gfx::Image src = Photo(80, 60);
  std::vector<uint8_t> whole, part;
  DetectLines(src, 80, 60, LineMaskRules(80, 60, 70, 20), whole);
  DetectLines(src, 50, 60, LineMaskRules(50, 60, 70, 20), part);
  ASSERT_EQ(part.size(), 50u * 60);
  // Away from the cut the two agree.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(part[y * 50 + x], whole[y * 80 + x]) << x << "," << y;
}
