// The sanguine drawing's resampling, area filter, grain and equalisation on tiny
// planes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/toolkit/Parallel.h"
#include "engines/EngineSliders.h"
#include "engines/labstyle/SanguineGrain.h"
#include "engines/labstyle/SanguineResample.h"

namespace {

using namespace U_Sanguine;

TEST(SliderOrDefault, OutsideTheRangeIsFifty) {
  // Both ends of the range are kept. A value outside becomes 50 and not the nearer end, so 101
  // does not give 100.
  const int cases[][2] = {{0, 0}, {100, 100}, {37, 37}, {-1, 50}, {101, 50}, {-1000, 50}};
  for (const auto& c : cases) EXPECT_EQ(SliderOrDefault(c[0]), c[1]) << c[0];
}

TEST(SanguineResize, LinearWidensWithHalfPixelCentres) {
  // Output i samples at (i + 0.5) * 2 / 4 - 0.5, that is -0.25, 0.25, 0.75 and 1.25. The outer two
  // clamp to the end values; the inner two give 1 + 0.25 * 4 = 2 and 1 + 0.75 * 4 = 4.
  const TSingleArray r = ResizeLin({1.0f, 5.0f}, 2, 1, 4, 1);
  const float expect[] = {1.0f, 2.0f, 4.0f, 5.0f};
  ASSERT_EQ(r.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r[size_t(i)], expect[i]) << i;
}

TEST(SanguineResize, ReduceAreaAveragesUnevenBlocks) {
  TSingleArray a(25);
  for (int i = 0; i < 25; ++i) a[size_t(i)] = float(i);
  const TSingleArray r = ReduceArea(a, 5, 5, 2, 2);
  // Blocks of rows 0-1 / 2-4 and columns 0-1 / 2-4.
  const auto mean = [&](int y0, int y1, int x0, int x1) {
    double s = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) s += a[size_t(y * 5 + x)];
    return float(s / ((y1 - y0) * (x1 - x0)));
  };
  // Each block divides by its own cell count: cells 0, 1, 5 and 6 average 3, while the nine cells
  // of the last block average 18.
  EXPECT_FLOAT_EQ(r[0], mean(0, 2, 0, 2));
  EXPECT_FLOAT_EQ(r[1], mean(0, 2, 2, 5));
  EXPECT_FLOAT_EQ(r[2], mean(2, 5, 0, 2));
  EXPECT_FLOAT_EQ(r[3], mean(2, 5, 2, 5));
}

TEST(SanguineResize, ReduceAreaWithOneSideGrowingIsLinear) {
  TSingleArray a(100 * 50);
  for (size_t i = 0; i < a.size(); ++i) a[i] = float((i * 37) % 101);
  // The width halves but the height grows from 50 to 60, so area averaging does not apply and the
  // result must equal ResizeLin exactly.
  EXPECT_EQ(ReduceArea(a, 100, 50, 50, 60), ResizeLin(a, 100, 50, 50, 60));
}

TEST(SanguineAreaFilter, OpeningRemovesSpecksKeepsBlocks) {
  std::vector<uint16_t> speck(36, 100);
  // Cell 14 is row 2, column 2. Its bright region has one pixel, below the area of 2, so the
  // opening lowers it to the surrounding 100.
  speck[14] = 900;
  AreaOpen(speck, 6, 6, 2, false);
  EXPECT_EQ(speck, std::vector<uint16_t>(36, 100));

  std::vector<uint16_t> block(36, 100);
  // These cells form a 2 x 2 block; its four pixels reach the area of 2, so it keeps its height.
  for (int i : {14, 15, 20, 21}) block[size_t(i)] = 900;
  const std::vector<uint16_t> before = block;
  AreaOpen(block, 6, 6, 2, false);
  EXPECT_EQ(block, before);

  std::vector<uint16_t> flat(36, 1234);
  AreaOpenClose(flat, 6, 6, 100);
  EXPECT_EQ(flat, std::vector<uint16_t>(36, 1234));
}

TEST(SanguineAreaFilter, ClosingFillsDarkHolesSmallerThanTheArea) {
  std::vector<uint16_t> p(64, 5000);
  // Rows are 8 wide, so 9, 10 and 17 touch in an L shape and count as one region; 45 lies apart at
  // row 5, column 5.
  for (int i : {9, 10, 17}) p[size_t(i)] = 10;  // 3 dark pixels
  p[45] = 20;                                   // one more
  std::vector<uint16_t> small = p;
  AreaOpen(small, 8, 8, 4, true);
  EXPECT_EQ(small, std::vector<uint16_t>(64, 5000));
  std::vector<uint16_t> kept = p;
  AreaOpen(kept, 8, 8, 3, true);
  EXPECT_EQ(kept[9], 10);  // three pixels reach the area
  EXPECT_EQ(kept[45], 5000);
}

// Areas past 16 bits take the wide node store; any area beyond the picture's own
// size must give the same result there.
TEST(SanguineAreaFilter, HugeAreasMatchAreasOfThePictureSize) {
  for (const bool closing : {false, true}) {
    const int w = 7, h = 5;
    std::vector<uint16_t> p(size_t(w) * h);
    // The product peaks at 4000 * 13 = 52000, so the cast to 16 bits loses nothing.
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint16_t((i * 7919u) % 4001u * 13u);
    std::vector<uint16_t> narrow = p, wide = p;
    AreaOpen(narrow, w, h, w * h, closing);
    AreaOpen(wide, w, h, 100000, closing);
    EXPECT_EQ(narrow, wide) << closing;
    // Rules out that the two runs agree merely because neither changed the plane.
    EXPECT_NE(narrow, p) << closing;
  }
}

// Filtering in tiles must give the whole plane's result: planes with plateaus, with
// noise, and with thin ridges and valleys winding across many tiles.
TEST(SanguineAreaFilter, TilesGiveTheWholePlanesResult) {
  const int w = 150, h = 110;
  std::vector<std::vector<uint16_t>> planes;
  uint32_t s = 11;
  // The fixed seed makes the planes the same in each run. The high 16 bits are used, as the low
  // bits of such a generator repeat after short periods.
  auto next = [&] { return (s = s * 1664525u + 1013904223u) >> 16; };
  {
    std::vector<uint16_t> p(size_t(w) * h);
    for (uint16_t& v : p) v = uint16_t(next());
    planes.push_back(p);
  }
  {
    std::vector<uint16_t> p(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        p[size_t(y) * w + x] = uint16_t(((x / 7 + y / 5) % 4) * 9000 + (next() % 3) * 3000);
    planes.push_back(p);
  }
  {
    std::vector<uint16_t> p(size_t(w) * h, 20000);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Later writes win: the end-column marks override ridges and valleys, and roughly one cell
        // in 17 is then replaced by noise.
        if (y % 6 == 2) p[size_t(y) * w + x] = 50000;  // ridges joined at alternate ends
        if (y % 6 == 5) p[size_t(y) * w + x] = 3000;   // valleys
        if ((y % 12 < 6 && x == w - 1) || (y % 12 >= 6 && x == 0)) p[size_t(y) * w + x] = 50000;
        if (next() % 17 == 0) p[size_t(y) * w + x] = uint16_t(next());
      }
    planes.push_back(p);
  }
  for (size_t k = 0; k < planes.size(); ++k)
    for (const int lambda : {2, 6, 17, 60})
      for (const bool closing : {false, true})
        for (const auto& grid : {std::pair{3, 2}, std::pair{5, 4}}) {
          // Both filters work in place, so each gets its own copy. A region cut by a tile edge has
          // only part of its area in one tile, so a pass that judged tiles alone would flatten
          // regions the whole pass keeps.
          std::vector<uint16_t> whole = planes[k], tiled = planes[k];
          AreaOpen(whole, w, h, lambda, closing);
          AreaOpenTiled(tiled, w, h, lambda, closing, grid.first, grid.second);
          EXPECT_EQ(tiled, whole) << k << " " << lambda << " " << closing << " " << grid.first;
        }
}

TEST(SanguineLevelsOf, MeasureOnAReducedPicture) {
  const int w = 512, h = 256;
  TSingleArray r(size_t(w) * h), g(r.size()), b(r.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      r[size_t(y * w + x)] = g[size_t(y * w + x)] = b[size_t(y * w + x)] = x < w / 2 ? 0.0f : 1.0f;
  // The planes run from 0 to 1, but the levels come back on a scale where black is 0 and white is
  // 100.
  const auto [lo, hi] = SanguineLevels(r, g, b, w, h);
  EXPECT_NEAR(lo, 0.0, 1e-3);
  EXPECT_NEAR(hi, 100.0, 1e-3);
}

TEST(SanguineGrain, FlatTextureGivesZero) {
  const TSingleArray tex(256, 128.0f);
  const TSingleArray g = Grain(tex, 16, 16, 1.0, 20, 10, 3, 4);
  ASSERT_EQ(g.size(), 200u);
  for (float v : g) EXPECT_EQ(v, 0.0f);
}

TEST(SanguineGrain, TilesMirroredAndShifted) {
  // A 4 x 4 texture is first enlarged to 8 x 8; a gradient across columns keeps
  // its order through the high pass, so columns can be told apart.
  TSingleArray tex(8 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) tex[size_t(y * 8 + x)] = float(x * 30);
  const TSingleArray shifted = Grain(tex, 8, 8, 1.0, 16, 1, -3, 0);
  const TSingleArray plain = Grain(tex, 8, 8, 1.0, 16, 1, 0, 0);
  // Column -3 of the whole picture mirrors onto texture column 2.
  EXPECT_EQ(shifted[0], plain[2]);
  // The mirrored copy: columns 8..15 read 7..0.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(plain[size_t(8 + x)], plain[size_t(7 - x)]) << x;

  const TSingleArray small(16, 0.0f);
  EXPECT_EQ(Grain(small, 4, 4, 1.0, 8, 8, 0, 0).size(), 64u);
}

TEST(SanguineEqualise, SpreadsAndLeavesConstantsAlone) {
  TSingleArray a = {0, 1, 2, 3};
  Equalise(a);
  // Each value becomes the share of values ranked below it: 3 has three of four below it, hence
  // 0.75, and the top value does not reach 1.
  const float expect[] = {0.0f, 0.25f, 0.5f, 0.75f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[size_t(i)], expect[i], 1e-6) << i;
  TSingleArray c(10, 0.4f);
  Equalise(c);
  // A constant plane has nothing to spread, so it must keep 0.4 and not drop to 0.
  EXPECT_EQ(c, TSingleArray(10, 0.4f));
}

TEST(SanguineSobel, GradientsOfARamp) {
  TSingleArray a(5 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) a[size_t(y * 5 + x)] = float(x + 10 * y);
  TSingleArray gx, gy;
  Sobel(a, 5, 4, gx, gy);
  EXPECT_FLOAT_EQ(gx[size_t(1 * 5 + 2)], 8.0f);  // 4 * 2 columns apart
  EXPECT_FLOAT_EQ(gx[size_t(1 * 5 + 0)], 4.0f);  // clamped left neighbour
  // Values grow by 10 a row, so the rows above and below differ by 20, and the weight sum 4 gives
  // 80. On the top row the missing neighbour is the row itself, which leaves 10 * 4 = 40.
  EXPECT_FLOAT_EQ(gy[size_t(1 * 5 + 2)], 80.0f);
  EXPECT_FLOAT_EQ(gy[size_t(0 * 5 + 2)], 40.0f);
}

TEST(SanguineHatch, FlatPictureFallsBackToMinusSixty) {
  const TSingleArray flat(30 * 20, 0.5f);
  const TSingleArray t = HatchAngle(flat, 30, 20, 2.0);
  for (float v : t) EXPECT_NEAR(v, -M_PI / 3, 1e-5);
}

TEST(SanguineStreaks, SameOnAnyTeamAndFollowOffsets) {
  const int w = 64, h = 48;
  const TSingleArray theta(size_t(w) * h, 0.3f);
  const TSingleArray a = Streaks(theta, w, h, 5, 7, 11);
  TSingleArray b;
  {
    // The team scope ends with this block, so only this run has it. The result must match the
    // earlier run exactly.
    U_WC4Base::TWC4TeamScope team;
    b = Streaks(theta, w, h, 5, 7, 11);
  }
  EXPECT_EQ(a, b);
  EXPECT_NE(a, Streaks(theta, w, h, 5, 7, 12));
  for (float v : a) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

}  // namespace
