// The comic book's stages on small synthetic planes: line cleaning, thinning and
// clutter pruning, the network's padded input, regions, colours, render and the
// work pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/toolkit/LabAndNpy.h"
#include "engines/labstyle/ComicBook.h"
#include "engines/labstyle/ComicBookClean.h"
#include "engines/labstyle/ComicBookClutter.h"
#include "engines/labstyle/ComicBookColours.h"
#include "engines/labstyle/ComicBookLines.h"
#include "engines/labstyle/ComicBookRegions.h"
#include "engines/labstyle/ComicBookRender.h"
#include "engines/labstyle/ComicBookWork.h"

using namespace U_ComicBook;

namespace {

// One value per plane, used for RGB in 0 to 1 as well as for Lab. Pixel (x, y) is entry y * w + x,
// as in all planes and masks here.
TPlanes Flat(int w, int h, float a, float b, float c) {
  return {TSingleArray(size_t(w * h), a), TSingleArray(size_t(w * h), b),
          TSingleArray(size_t(w * h), c)};
}

// The rows are joined without keeping a width, so they must all have the same length.
TByteArray MaskOf(const std::vector<std::string>& rows) {
  TByteArray m;
  for (const std::string& r : rows)
    for (char c : r) m.push_back(c == '#');
  return m;
}

std::vector<std::string> RowsOf(const TByteArray& m, int w, int h) {
  std::vector<std::string> rows;
  for (int y = 0; y < h; ++y) {
    std::string r;
    for (int x = 0; x < w; ++x) r += m[size_t(y * w + x)] ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

TEST(ComicHelpers, SeededUnitIsSplitMix64) {
  // Fixed outputs for a seed and an index, with a negative and the largest int seed among them.
  // Grain and pruning are compared by seed further down, so the sequence has to stay the same.
  EXPECT_DOUBLE_EQ(SeededUnit(1, 0), 0.7577736973762512);
  EXPECT_DOUBLE_EQ(SeededUnit(1, 77), 0.2503078579902649);
  EXPECT_DOUBLE_EQ(SeededUnit(-5, 12345), 0.8514912128448486);
  EXPECT_DOUBLE_EQ(SeededUnit(2147483647, 3), 0.9754630923271179);
}

TEST(ComicHelpers, ResizeLinearUsesPixelCentresAndClampsEdges) {
  const TSingleArray a = {0, 10, 20, 30};  // 4 x 1
  EXPECT_EQ(ResizeLinear(a, 4, 1, 4, 1), a);
  const TSingleArray up = ResizeLinear(a, 4, 1, 8, 1);
  // Output x reads the input at (x + 0.5) / 2 - 0.5. So x = 1 reads 0.25 and gives 2.5, while x =
  // 0 and x = 7 fall outside at -0.25 and 3.25 and are clamped to 0 and 30.
  EXPECT_EQ(up, (TSingleArray{0, 2.5f, 7.5f, 12.5f, 17.5f, 22.5f, 27.5f, 30}));
  // Halving reads at 0.5 and 2.5, midway between two pixels, which gives 5 and 25.
  EXPECT_EQ(ResizeLinear(a, 4, 1, 2, 1), (TSingleArray{5, 25}));
}

TEST(ComicWorkSize, LongSideAndSmallPictures) {
  struct Case {
    int w, h, refW, refH, ww, wh;
  };
  // Small pictures are doubled, as 500 x 300 to 1000 x 600, but 6 x 6 gives 16 and not 12. A long
  // side of 3000 comes down to 1536. The crop takes its scale from its whole picture: 1536 / 3072
  // = 0.5, so 400 x 300 becomes 200 x 150.
  const Case cases[] = {
      {6, 6, 0, 0, 16, 16},        {10, 10, 0, 0, 20, 20},           {3000, 2000, 0, 0, 1536, 1024},
      {500, 300, 0, 0, 1000, 600}, {400, 300, 3072, 2048, 200, 150},  // a crop of a large picture
  };
  for (const Case& c : cases) {
    int ww, wh;
    double t;
    ComicWorkSize(c.w, c.h, c.refW, c.refH, ww, wh, t);
    EXPECT_EQ(ww, c.ww) << c.w << "x" << c.h;
    EXPECT_EQ(wh, c.wh) << c.w << "x" << c.h;
  }
}

TEST(ComicLines, PaddingReflectsWithoutRepeatingTheEdge) {
  const int w = 16, h = 21;
  TPlanes rgb = Flat(w, h, 0, 0, 0);
  // Every entry gets a value of its own: row and column give at most 20 * 16 + 15 = 335, below the
  // 1000 between planes. A misplaced pixel therefore shows where it came from.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) rgb[c][size_t(y * w + x)] = float(c * 1000 + y * 16 + x);
  const std::vector<float> in = PaddedInput(rgb, w, h, 16, 24);
  ASSERT_EQ(in.size(), size_t(3 * 16 * 24));
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 24; ++y) {
      // Mirrors about the last row, 20, as 2 * 20 - y. The edge row itself appears once only.
      const int sy = y < 21 ? y : 40 - y;  // rows 21, 22, 23 repeat 19, 18, 17
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(in[size_t((c * 24 + y) * 16 + x)], float(c * 1000 + sy * 16 + x)) << y;
    }
  // Columns reflect the same way.
  const std::vector<float> wide = PaddedInput(rgb, w, h, 19, 21);
  EXPECT_EQ(wide[16], rgb[0][14]);
  EXPECT_EQ(wide[18], rgb[0][12]);
}

TEST(ComicLines, FlatPictureIsNotCalmedAndGetsAFlatLayer) {
  const int w = 32, h = 24;
  const TPlanes rgb = Flat(w, h, 0.4f, 0.5f, 0.6f);
  const TPlanes lab = RgbPlanesToLab(rgb, w, h);
  // Exact equality: without texture not even rounding may touch the planes.
  EXPECT_EQ(CalmTexture(rgb, lab, w, h, 0.05), rgb);
  int lw = 0, lh = 0;
  const TSingleArray layer = ComicLines(rgb, w, h, lw, lh);
  EXPECT_EQ(lw, 64);
  EXPECT_EQ(lh, 48);
  ASSERT_EQ(layer.size(), size_t(64 * 48));
  const auto [lo, hi] = std::minmax_element(layer.begin(), layer.end());
  // Checks the spread only. The level the network settles on for a flat picture is left open.
  EXPECT_LT(*hi - *lo, 1e-3f);
}

TEST(ComicClean, GateKeepsEverythingAtFullContours) {
  const int w = 24, h = 24;
  TSingleArray dark(size_t(w * h), 0.7f);
  const TPlanes lab = Flat(w, h, 50, 0, 0);
  GateLines(dark, lab, w, h, 1.0, 100);
  for (float v : dark) EXPECT_EQ(v, 0.7f);
  // Uses the same plane again, which is valid because the call at full contours left it unchanged.
  GateLines(dark, lab, w, h, 1.0, 50);  // no colour edge anywhere: all ink goes
  for (float v : dark) EXPECT_EQ(v, 0.0f);
}

TEST(ComicClean, StepsAreSquaresAndCrosses) {
  // One lit pixel in the middle and one in a corner of a 5 x 4 plane.
  TSingleArray a(20, 0.0f);
  // Pixel (2, 1) is set to 1 and the last corner, (4, 3), to 0.5.
  a[size_t(1 * 5 + 2)] = 1;
  a[19] = 0.5f;
  // 1 works with a cross of four neighbours and 2 with a 3 x 3 square; true grows the ink and
  // false shrinks it.
  const TSingleArray cross = CleanStep(a, 5, 4, 1, true), square = CleanStep(a, 5, 4, 2, true);
  const TSingleArray wantCross = {0, 0, 1, 0, 0,    0, 1, 1, 1,    0,
                                  0, 0, 1, 0, 0.5f, 0, 0, 0, 0.5f, 0.5f};
  // Both squares reach pixel (3, 2), and the larger value, 1, wins over 0.5.
  const TSingleArray wantSquare = {0, 1, 1, 1,    0,    0, 1, 1, 1,    0,
                                   0, 1, 1, 1.0f, 0.5f, 0, 0, 0, 0.5f, 0.5f};
  EXPECT_EQ(cross, wantCross);
  EXPECT_EQ(square, wantSquare);
  // Erosion removes lone pixels; a full plane stays.
  EXPECT_EQ(CleanStep(a, 5, 4, 2, false), TSingleArray(20, 0.0f));
  // A full plane keeps its border too, so what lies outside must not count as clear when
  // shrinking.
  EXPECT_EQ(CleanStep(TSingleArray(20, 0.7f), 5, 4, 1, false), TSingleArray(20, 0.7f));
}

TEST(ComicClean, SolidDiscIsBackgroundNotLine) {
  const int w = 80, h = 80;
  TSingleArray dark(size_t(w * h), 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x - 40) * (x - 40) + (y - 40) * (y - 40) <= 25 * 25) dark[size_t(y * w + x)] = 1;
  // A thin line beside the disc survives.
  for (int x = 5; x < 75; ++x) dark[size_t(74 * w + x)] = 1;
  CleanLines(dark, w, h, 1.0, 0);
  for (int y = 30; y <= 50; ++y)
    for (int x = 30; x <= 50; ++x) ASSERT_EQ(dark[size_t(y * w + x)], 0.0f) << x << "," << y;
  EXPECT_GT(dark[size_t(74 * w + 40)], 0.9f);
}

TEST(ComicClean, ShortStrokesGoLongOnesStay) {
  // u = 1, s = 0: L = 22, so strokes shorter than 11 go, those shorter than 22 need a
  // peak of 0.9 and every stroke a peak of 0.3.
  struct Case {
    int length;
    float value;
    bool kept;
  };
  // Length 8 goes even at full ink. Length 16 lies between 11 and 22, so a peak of 1.0 stays and
  // 0.6 goes. Length 30 only has to reach 0.3, so 0.6 stays and 0.25 goes.
  const Case cases[] = {
      {8, 1.0f, false}, {16, 1.0f, true}, {16, 0.6f, false}, {30, 0.6f, true}, {30, 0.25f, false}};
  for (const Case& c : cases) {
    const int w = 60, h = 20;
    TSingleArray dark(size_t(w * h), 0.0f);
    for (int x = 10; x < 10 + c.length; ++x) dark[size_t(10 * w + x)] = c.value;
    dark[size_t(3 * w + 3)] = 0.12f;  // faint: never part of a stroke, keeps a small value
    CleanLines(dark, w, h, 1.0, 0);
    // The middle pixel stands for the whole stroke; a length of 16 starting at x = 10 is read at x
    // = 18.
    const float mid = dark[size_t(10 * w + 10 + c.length / 2)];
    EXPECT_EQ(mid > 0, c.kept) << c.length << " " << c.value << " -> " << mid;
    EXPECT_GT(dark[size_t(3 * w + 3)], 0.0f);
    EXPECT_LT(dark[size_t(3 * w + 3)], 0.15f);
  }
}

TEST(ComicClutter, ThinningMatchesTheZhangSuenSkeleton) {
  const std::vector<std::string> shape = {
      "............................", "............................",
      "...................######...", "...#####...........######...",
      "...#####...........######...", "...#####...........######...",
      "...#####...........######...", "...#####...........######...",
      "...######################...", "...######################...",
      "...######################...", "...######################...",
      "...#####.....#.....######...", "...#####...#####...######...",
      "...#####...#####...######...", "...#####..#######..######...",
      "...#####...#####...######...", "...........#####...######...",
      ".............#..............", "............................"};
  // The published two sub-pass rules, outside counting as clear.
  const std::vector<std::string> zhangSuen = {
      "............................", "............................",
      "............................", "............................",
      "............................", ".....#...............#......",
      ".....#...............#......", ".....#...............#......",
      ".....#...............#......", ".....#################......",
      ".....#.......#.......#......", ".....#.......#.......#......",
      ".....#.......#.......#......", ".....#.......#.......#......",
      ".............#.......#......", ".............#..............",
      "............................", "............................",
      "............................", "............................"};
  // skimage.morphology.skeletonize(method='zhang'): its table keeps other pixels at
  // the stroke ends (rows 4, 14 and 15), elsewhere the same skeleton.
  const std::vector<std::string> skimage = {
      "............................", "............................",
      "............................", "............................",
      "......#...............#.....", ".....#...............#......",
      ".....#...............#......", ".....#...............#......",
      ".....#...............#......", ".....#################......",
      ".....#.......#.......#......", ".....#.......#.......#......",
      ".....#.......#.......#......", ".....#.......#.......#......",
      "....#........#.......#......", "....#.......#.......#.......",
      "............................", "............................",
      "............................", "............................"};
  TByteArray m = MaskOf(shape);
  ThinMask(m, 28, 20);
  // Turned back into text so that a failure prints the skeleton as a picture.
  const std::vector<std::string> rows = RowsOf(m, 28, 20);
  EXPECT_EQ(rows, zhangSuen);
  // Rows 5 to 13 leave out the stroke ends, where the two expected skeletons differ.
  for (int y = 5; y <= 13; ++y) EXPECT_EQ(rows[size_t(y)], skimage[size_t(y)]) << y;
}

TEST(ComicClutter, PruningIsSeededAndOnlyWhereCluttered) {
  // Forty separate short strokes, each one branch.
  const int w = 84, h = 44;
  TSingleArray dark(size_t(w * h), 0.0f);
  for (int k = 0; k < 40; ++k) {
    // Ten strokes to a row, 8 columns and 10 rows apart, so that none touch. Stroke 23 stands at x
    // = 26 in rows 22 to 27; the last one ends in row 37 of 44.
    const int x0 = 2 + (k % 10) * 8, y0 = 2 + (k / 10) * 10;
    for (int y = y0; y < y0 + 6; ++y) dark[size_t(y * w + x0)] = 1;
  }
  const auto removed = [&](float clutter, int seed) {
    // Works on a copy, so each call prunes the same forty strokes.
    TSingleArray d = dark;
    PruneClutter(d, TSingleArray(size_t(w * h), clutter), w, h, 1.0, seed);
    std::vector<int> gone;
    for (int k = 0; k < 40; ++k) {
      const int x0 = 2 + (k % 10) * 8, y0 = 2 + (k / 10) * 10;
      int left = 0;
      for (int y = y0; y < y0 + 6; ++y) left += d[size_t(y * w + x0)] > 0;
      // A branch goes or stays as a whole: of its 6 pixels either none or all are left.
      EXPECT_TRUE(left == 0 || left == 6) << "stroke " << k << " cut in part";
      if (left == 0) gone.push_back(k);
    }
    return gone;
  };
  const std::vector<int> a = removed(1.0f, 1);
  // With clutter everywhere a part of the strokes must go, but not all: between 5 and 23 of the
  // 40.
  EXPECT_GT(a.size(), 4u);
  EXPECT_LT(a.size(), 24u);
  EXPECT_EQ(removed(1.0f, 1), a);
  // Another seed has to choose other strokes, or the seed would have no part in the choice.
  EXPECT_NE(removed(1.0f, 2), a);
  EXPECT_TRUE(removed(0.4f, 1).empty());  // not cluttered: nothing goes
  // No ink at all: unchanged.
  TSingleArray faint(size_t(w * h), 0.2f);
  PruneClutter(faint, TSingleArray(size_t(w * h), 1.0f), w, h, 1.0, 1);
  for (float v : faint) ASSERT_EQ(v, 0.2f);
}

TEST(ComicRegions, UniformPictureIsOneRegion) {
  const int w = 30, h = 20;
  const TPlanes lab = Flat(w, h, 60, 5, -5);
  const TSingleArray noInk(size_t(w * h), 0.0f);
  int n = 0;
  const TIntArray seg = SegmentRegions(lab, noInk, w, h, 40, 60, 4, n);
  EXPECT_EQ(n, 1);
  int n2 = 0;
  // The limit of 1000 is above the 600 pixels of the picture, so the only region counts as too
  // small and still has to survive.
  EXPECT_EQ(AbsorbColour(seg, lab, w, h, 1000, n2), seg);  // no neighbour to join
  EXPECT_EQ(n2, 1);
  EXPECT_EQ(VoteShapes(seg, w, h), seg);
  EXPECT_EQ(SplitOutliers(seg, n, lab, noInk, w, h, 18, 4, n2), seg);
}

TEST(ComicRegions, InkLineSeparatesEqualColours) {
  const int w = 30, h = 20;
  const TPlanes lab = Flat(w, h, 60, 5, -5);
  TSingleArray ink(size_t(w * h), 0.0f);
  // A full-height line in column 15 is all that parts the two halves, since their colours are
  // equal.
  for (int y = 0; y < h; ++y) ink[size_t(y * w + 15)] = 1;
  int n = 0;
  const TIntArray seg = SegmentRegions(lab, ink, w, h, 40, 60, 4, n);
  EXPECT_NE(seg[0], seg[size_t(w - 1)]);
  // The line pixels join a side; the sides stay apart.
  EXPECT_EQ(n, 2);
}

TEST(ComicRegions, VoteKeepsACheckerboard) {
  const int w = 9, h = 7;
  TIntArray board(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) board[size_t(y * w + x)] = (x + y) % 2;
  // Inside the board a pixel has its own label at the four corners and the other at the four
  // sides. Such a tie must not flip it.
  EXPECT_EQ(VoteShapes(board, w, h), board);
  // A lone pixel inside another label goes.
  TIntArray speck(size_t(w * h), 3);
  // Pixel (4, 3) has eight neighbours of label 3 and none of its own.
  speck[size_t(3 * w + 4)] = 7;
  EXPECT_EQ(VoteShapes(speck, w, h), TIntArray(size_t(w * h), 3));
}

TEST(ComicRegions, SmallPieceJoinsTheNearestColour) {
  // Left half L 20, right half L 80, and a 2-pixel piece of L 70 on their border.
  const int w = 12, h = 6;
  TPlanes lab = Flat(w, h, 20, 0, 0);
  TIntArray labels(size_t(w * h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 6; x < w; ++x) lab[0][size_t(y * w + x)] = 80, labels[size_t(y * w + x)] = 1;
  // The piece takes one pixel from each half, (5, 2) and (6, 2), so it touches both and only
  // colour can decide.
  for (int x : {5, 6}) lab[0][size_t(2 * w + x)] = 70, labels[size_t(2 * w + x)] = 2;
  int n = 0;
  // With a limit of 4 the 2 pixels are too few to stay. L 70 is 10 away from the right half and 50
  // from the left, so they join the right.
  const TIntArray out = AbsorbColour(labels, lab, w, h, 4, n);
  EXPECT_EQ(n, 2);
  // Compared through pixels known to lie in each half, because the labels may be numbered anew.
  EXPECT_EQ(out[size_t(2 * w + 5)], out[size_t(w - 1)]);
  EXPECT_NE(out[size_t(2 * w + 5)], out[0]);
}

TEST(ComicRegions, LinePixelsTakeTheNearestLabel) {
  const int w = 9, h = 3;
  TIntArray labels(size_t(w * h), 0);
  TSingleArray ink(size_t(w * h), 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      labels[size_t(y * w + x)] = x < 4 ? 1 : 2;
      // Pixels under the ink start with a label of 9 that must not survive; only the labels beside
      // the ink count.
      if (x >= 3 && x <= 5) ink[size_t(y * w + x)] = 1, labels[size_t(y * w + x)] = 9;
    }
  FillLineLabels(labels, ink, w, h);
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(labels[size_t(y * w + 3)], 1);
    EXPECT_EQ(labels[size_t(y * w + 5)], 2);
    // Column 4 is equally far from columns 2 and 6, so either label is allowed there.
    EXPECT_NE(labels[size_t(y * w + 4)], 9);
  }
}

TEST(ComicColours, GreyWithoutColourAndPaperForNearWhite) {
  const int w = 40, h = 20;
  TPlanes lab = Flat(w, h, 40, 30, 20);
  TIntArray labels(size_t(w * h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 20; x < w; ++x) {
      labels[size_t(y * w + x)] = 1;
      lab[0][size_t(y * w + x)] = 96;  // very light, almost grey
      lab[1][size_t(y * w + x)] = 2;
      lab[2][size_t(y * w + x)] = 3;
    }
  const double area = w * h;
  // The colour setting is 0 here and 1 in the next call. At 0 the reddish region must end with R =
  // G = B.
  const TPlanes grey = RegionColours(lab, labels, 2, w, h, 0, 1, 0.04, area, 10, 90);
  EXPECT_NEAR(grey[0][0], grey[1][0], 1e-3);
  EXPECT_NEAR(grey[1][0], grey[2][0], 1e-3);
  const TPlanes coloured = RegionColours(lab, labels, 2, w, h, 1, 1, 0.04, area, 10, 90);
  EXPECT_GT(coloured[0][0], coloured[2][0] + 0.05);  // a reddish region stays reddish
  // The light region comes out as the paper colour itself, not as a tint near it.
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(coloured[c][size_t(w - 1)], float(kPaper[c]));
}

TEST(ComicColours, SimilarSmallRegionJoinsItsBigNeighbourAndLightZeroNeverLightens) {
  // A grey field of L 50 with two 3 x 3 pieces (under 1 % of the area): L 67 is too far
  // to merge with the field (0.7 * 17 >= 11) but close once styled; L 90 is not.
  const int w = 40, h = 40;
  TPlanes lab = Flat(w, h, 50, 0, 0);
  TIntArray labels(size_t(w * h), 0);
  for (int y = 5; y < 8; ++y)
    for (int x = 5; x < 8; ++x) {
      lab[0][size_t(y * w + x)] = 67, labels[size_t(y * w + x)] = 1;
      lab[0][size_t(y * w + x + 20)] = 90, labels[size_t(y * w + x + 20)] = 2;
    }
  // Each piece has 9 of 1600 pixels, about 0.56 %, which is small enough for the joining step.
  const TPlanes out = RegionColours(lab, labels, 3, w, h, 1, 1, 0.04, w * h, 0, 100);
  // One pixel in each region: (20, 20) in the field, (6, 6) in the L 67 piece and (26, 6) in the L
  // 90 piece.
  const size_t field = 20 * w + 20, near = 6 * w + 6, far = 6 * w + 26;
  // Exact equality, as a joined piece takes the field's colour and not one close to it.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c][near], out[c][field]);
  EXPECT_GT(out[0][far], out[0][field] + 0.1);
  // Light 0: no region ends lighter than its mean.
  const TPlanes dim = RegionColours(lab, labels, 3, w, h, 1, 0, 0.04, w * h, 0, 100);
  for (size_t i : {field, far}) {
    double l, a, b;
    // The result is RGB, so it goes back to Lab to compare L with L. The 0.05 allows for rounding
    // on the way there and back.
    U_WC4Base::RgbToLab(dim[0][i], dim[1][i], dim[2][i], l, a, b);
    EXPECT_LE(l, lab[0][i] + 0.05) << i;
  }
}

TEST(ComicRender, SameSizeGainZeroIsTheGrainedWash) {
  TComicWork wk;
  // Work size equals output size, so no resizing can blur the grain that is measured below.
  wk.W = wk.wW = 64;
  wk.H = wk.wH = 48;
  wk.Wash = Flat(64, 48, 0.5f, 0.4f, 0.3f);
  wk.Dark.assign(64 * 48, 0.0f);
  wk.Gain = 0;
  wk.Seed = 3;
  const TPlanes out = RenderComic(wk);
  double sum = 0, sq = 0;
  for (float v : out[0]) sum += v, sq += double(v) * v;
  // Spread as the root of the mean square less the squared mean. One per cent of 0.5 gives the
  // 0.005 expected below.
  const double mean = sum / out[0].size(), sd = std::sqrt(sq / out[0].size() - mean * mean);
  EXPECT_NEAR(mean, 0.5, 0.002);
  EXPECT_NEAR(sd, 0.005, 0.001);  // 1 % of the colour per unit of normalised noise
  // Rendering draws its grain from the seed alone and keeps no state, so a second call gives the
  // same floats.
  EXPECT_EQ(RenderComic(wk), out);
  wk.Seed = 4;
  EXPECT_NE(RenderComic(wk), out);
  // Full ink where Dark is 1 (gain at least 1).
  wk.Seed = 3;
  wk.Gain = 1.7;
  // Entry 100 is pixel (36, 1). At full ink neither wash nor grain may show through.
  wk.Dark[100] = 1;
  const TPlanes inked = RenderComic(wk);
  EXPECT_FLOAT_EQ(inked[0][100], float(kInk[0]));
  EXPECT_FLOAT_EQ(inked[2][100], float(kInk[2]));
}

TEST(ComicRender, GrainOfACropMatchesTheWholePicture) {
  const auto render = [](int w, int h, int x0, int y0, int stride) {
    TComicWork wk;
    wk.W = wk.wW = w;
    wk.H = wk.wH = h;
    wk.Wash = Flat(w, h, 0.5f, 0.5f, 0.5f);
    wk.Dark.assign(size_t(w * h), 0.0f);
    // GrainX and GrainY are the crop's corner in the whole picture and GrainStride is the whole
    // picture's width, so each pixel finds the noise of its place there. With a flat wash and no
    // ink, grain is the only thing that can differ.
    wk.GrainX = x0, wk.GrainY = y0, wk.GrainStride = stride;
    return RenderComic(wk);
  };
  const TPlanes whole = render(128, 96, 0, 0, 128);
  const TPlanes crop = render(64, 48, 40, 30, 128);
  double worst = 0;
  // Leaves out six pixels on each side of the crop. Crop pixel (6, 6) is compared with (46, 36) of
  // the whole picture.
  for (int y = 6; y < 42; ++y)
    for (int x = 6; x < 58; ++x)
      worst = std::max(worst, std::abs(double(crop[0][size_t(y * 64 + x)]) -
                                       whole[0][size_t((y + 30) * 128 + x + 40)]));
  EXPECT_LT(worst, 0.002);  // the same grain; only its normalisation differs a little
}

TEST(ComicPipeline, OpacityContoursAndProgress) {
  const int w = 48, h = 40;
  TPlanes rgb = Flat(w, h, 0.8f, 0.3f, 0.2f);
  for (int y = 0; y < h; ++y)
    for (int x = 24; x < w; ++x) rgb[1][size_t(y * w + x)] = 0.7f;
  TComicSettings s = ComicDefaults();
  std::vector<int> seen;
  int shown = 0;
  TComicWork wk = ComicWork(
      rgb, w, h, s, [&](int p) { seen.push_back(p); },
      [&](const TPlanes&, int ww, int wh) {
        EXPECT_EQ(ww, 96);
        EXPECT_EQ(wh, 80);
        ++shown;
      });
  // Fixes both the values and their order. The list ends at 90, so the work itself never reports
  // 100.
  EXPECT_EQ(seen, (std::vector<int>{5, 35, 40, 45, 50, 65, 73, 81, 90}));
  // Two intermediate pictures are shown, each at the work size of 96 x 80, twice the 48 x 40
  // input.
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(wk.wW, 96);
  EXPECT_DOUBLE_EQ(wk.Gain, 1.7);
  EXPECT_EQ(wk.Soft.size(), size_t(96 * 80));
  s.Contours = 0;
  s.Opacity = 0;
  // Both callbacks may be null.
  wk = ComicWork(rgb, w, h, s, nullptr, nullptr);
  EXPECT_EQ(wk.Gain, 0);
  // Without contours no soft line layer is kept, the gain is 0 and the dark plane holds no ink.
  EXPECT_TRUE(wk.Soft.empty());
  for (float v : wk.Dark) ASSERT_EQ(v, 0.0f);
  for (int c = 0; c < 3; ++c)
    for (float v : wk.Wash[c]) ASSERT_FLOAT_EQ(v, float(kPaper[c]));
}
