// Region outlines and polygon geometry of the flat planes, and the cubist facets.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "PainterFixtures.h"
#include "engines/classicpainters/RegionGeometry.h"

namespace {

using namespace cpaint;

// Builds a row-major label plane, y * w + x, from a function of the pixel. The tests pass
// conditions, whose true and false become labels 1 and 0.
std::vector<int32_t> Labels(int w, int h, const std::function<int(int, int)>& f) {
  std::vector<int32_t> l(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) l[size_t(y * w + x)] = f(x, y);
  return l;
}

TEST(RegionGeometry, OnePixelOutline) {
  const auto l = Labels(5, 5, [](int x, int y) { return x == 2 && y == 2; });
  const TRegions g = LabelRegions(l, 5, 5);
  ASSERT_EQ(g.Count, 2);
  // Index 12 is pixel (2, 2) in a row of 5. Ids are looked up through a pixel because the
  // numbering of regions is not assumed.
  const int r = g.Id[12];
  const TPolygon p = TraceOutline(g, r, 0.5f);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].X, 2);
  EXPECT_EQ(p[0].Y, 2);
  // The corners of a unit square lie 0.707 from its diagonal: 0.5 keeps all four, while 0.71
  // exceeds that distance and leaves no outline.
  EXPECT_TRUE(TraceOutline(g, r, 0.71f).empty());
}

TEST(RegionGeometry, RectangleOutlineAndArea) {
  const auto l = Labels(12, 9, [](int x, int y) { return x >= 2 && x < 9 && y >= 3 && y < 7; });
  const TRegions g = LabelRegions(l, 12, 9);
  const TPolygon p = TraceOutline(g, g.Id[3 * 12 + 2], 0.5f);
  ASSERT_EQ(p.size(), 4u);
  // Outlines run along pixel edges, so columns 2 to 8 and rows 3 to 6 end at 9 and 7, and the area
  // is 7 * 4 = 28 pixels. The walk starts at the top left and follows the top edge first.
  const float expect[4][2] = {{2, 3}, {9, 3}, {9, 7}, {2, 7}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p[size_t(i)].X, expect[i][0]);
    EXPECT_EQ(p[size_t(i)].Y, expect[i][1]);
  }
  EXPECT_FLOAT_EQ(PolyArea(p), 28);
}

TEST(RegionGeometry, RingAndCorners) {
  const auto ring = Labels(10, 10, [](int x, int y) {
    return x >= 1 && x <= 8 && y >= 1 && y <= 8 && !(x >= 4 && x <= 5 && y >= 4 && y <= 5);
  });
  const TRegions g = LabelRegions(ring, 10, 10);
  const TPolygon p = TraceOutline(g, g.Id[11], 0.5f);
  // Only the outer border is traced: the area is 8 * 8 = 64, although the ring itself has 60
  // pixels.
  EXPECT_FLOAT_EQ(PolyArea(p), 64);
  int covered = 0;
  // Spans include both ends, hence the + 1.
  ScanPolygon(p, 10, 10, [&](int, int a, int b) { covered += b - a + 1; });
  EXPECT_EQ(covered, 64);  // the hole too
  const auto diag = Labels(2, 2, [](int x, int y) { return x == y; });
  // Pixels that touch only at a corner do not join, so each of the four is a region of its own.
  EXPECT_EQ(LabelRegions(diag, 2, 2).Count, 4);
}

TEST(RegionGeometry, CornerCutClipAndScan) {
  const TPolygon sq = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Each edge gives points at a quarter and three quarters of its length. Every corner loses a
  // triangle of 0.25 * 0.25 / 2 = 0.03125, and four of them leave 0.875.
  const TPolygon c = CornerCut(sq);
  ASSERT_EQ(c.size(), 8u);
  EXPECT_FLOAT_EQ(c[0].X, 0.25f);
  EXPECT_FLOAT_EQ(c[1].X, 0.75f);
  EXPECT_FLOAT_EQ(c[2].X, 1);
  EXPECT_FLOAT_EQ(c[2].Y, 0.25f);
  EXPECT_FLOAT_EQ(PolyArea(c), 0.875f);
  const TPolygon big = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  // A vertical line through the middle: sin 90 = 1, cos 90 = 0.
  const TPolygon a = ClipHalfPlane(big, 2, 0, 1, 0, true),
                 b = ClipHalfPlane(big, 2, 0, 1, 0, false);
  EXPECT_FLOAT_EQ(PolyArea(a), 8);
  EXPECT_FLOAT_EQ(PolyArea(b), 8);
  // The line x = 10 lies right of the square: false keeps the side of smaller x, here everything,
  // and true leaves no polygon.
  EXPECT_FLOAT_EQ(PolyArea(ClipHalfPlane(big, 10, 0, 1, 0, false)), 16);
  EXPECT_LT(ClipHalfPlane(big, 10, 0, 1, 0, true).size(), 3u);
  std::set<std::pair<int, int>> px;
  ScanPolygon({{2, 3}, {5, 3}, {5, 6}, {2, 6}}, 20, 20, [&](int y, int x0, int x1) {
    for (int x = x0; x <= x1; ++x) px.insert({x, y});
  });
  EXPECT_EQ(px.size(), 9u);
  EXPECT_TRUE(px.count({2, 3}) && px.count({4, 5}));
  // Right and bottom edges are exclusive: columns 2 to 4 and rows 3 to 5 make the 9 pixels.
  EXPECT_FALSE(px.count({5, 3}) || px.count({2, 6}));
}

std::unique_ptr<TPainter> Analyse(const TOPImage& img, const TCPStyle& s, bool shapes) {
  return std::make_unique<TPainter>(img, s, 0, true, 0, 0, 0, 0, nullptr, shapes);
}

// Collects the distinct scene colours as 0xRRGGBB, the form the palette is compared in. Rounding
// matters, since a byte stored as a fraction may come back slightly below its value and truncation
// would lose one.
std::set<uint32_t> SceneColours(const TPainter& p) {
  std::set<uint32_t> c;
  for (int i = 0; i < p.N; ++i)
    c.insert(uint32_t(std::lround(p.Scene[0][size_t(i)] * 255)) << 16 |
             uint32_t(std::lround(p.Scene[1][size_t(i)] * 255)) << 8 |
             uint32_t(std::lround(p.Scene[2][size_t(i)] * 255)));
  return c;
}

TEST(Cubist, FacetsTakePaletteColours) {
  TCPStyle s;
  StylePreset(s, "modern");
  const TOPImage img = cptest::Scene(160, 120);
  auto p = Analyse(img, s, true);
  const std::set<uint32_t> pal(s.Palette, s.Palette + s.PaletteCount);
  for (uint32_t c : SceneColours(*p)) EXPECT_TRUE(pal.count(c)) << std::hex << c;
  EXPECT_FALSE(p->Shapes.empty());
  for (const TCPShape& sh : p->Shapes) {
    EXPECT_TRUE(pal.count(sh.Color));
    EXPECT_GE(sh.Pts.size(), 3u);
  }
  // The same style and seed give the same facets.
  auto q = Analyse(img, s, false);
  // Collecting shapes must not alter the scene, so the run without them has to match.
  EXPECT_EQ(p->Scene[0], q->Scene[0]);
  EXPECT_TRUE(q->Shapes.empty());
}

TEST(Cubist, FiftyFacetsBehaveAsForty) {
  TCPStyle s;
  StylePreset(s, "abstract");
  s.Facets = 40;
  const TOPImage img = cptest::Scene(120, 90);
  auto a = Analyse(img, s, false);
  s.Facets = 50;
  auto b = Analyse(img, s, false);
  // Counts above 40 act as 40, the value the slider also ends at.
  EXPECT_EQ(a->Scene[1], b->Scene[1]);
  // Without cuts every plane label is one facet of one colour.
  s.Facets = 0;
  s.LocalCuts = 0;
  auto c = Analyse(img, s, false);
  // Several planes may share a palette colour, so the palette size is an upper bound and not an
  // exact count.
  EXPECT_LE(SceneColours(*c).size(), size_t(s.PaletteCount));
}

}  // namespace
