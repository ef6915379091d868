// The iso-contour tracer on tiny grids and the line halftone's region builder.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/stylize/IsoContour.h"
#include "effects/stylize/LHRegions.h"

namespace {

// gw x gh grid of -1 with the given inside points set to value.
std::vector<float> Grid(int gw, int gh, std::initializer_list<std::pair<int, int>> inside,
                        float value = 1) {
  std::vector<float> g(size_t(gw) * gh, -1);
  for (auto [x, y] : inside) g[size_t(y) * gw + x] = value;
  return g;
}

double Area(const TVectorizeLoop& l) {
  std::vector<gfx::Point> p = {l.Start};
  for (const auto& s : l.Segments) p.push_back(s.P);
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const auto& u = p[i];
    const auto& v = p[(i + 1) % p.size()];
    a += double(u.x) * v.y - double(v.x) * u.y;
  }
  return a / 2;
}

TEST(TraceIsoLoops, EmptyAndTooSmall) {
  EXPECT_TRUE(TraceIsoLoops(Grid(4, 4, {}), 4, 4, 0, 0, 1).empty());
  EXPECT_TRUE(TraceIsoLoops(std::vector<float>{1, 1}, 1, 2, 0, 0, 1).empty());
  EXPECT_TRUE(TraceIsoLoops(std::vector<float>{1, 1}, 2, 1, 0, 0, 1).empty());
}

TEST(TraceIsoLoops, SinglePointDiamond) {
  const std::vector<float> g = Grid(3, 3, {{1, 1}});
  EXPECT_TRUE(TraceIsoLoops(g, 3, 3, 0, 0, 0.5f).empty());  // |S| = 0.25
  const auto loops = TraceIsoLoops(g, 3, 3, 10, 20, 1);
  ASSERT_EQ(loops.size(), 1u);
  const TVectorizeLoop& l = loops[0];
  EXPECT_EQ(l.Segments.size(), 3u);
  EXPECT_NEAR(std::fabs(Area(l)), 0.5, 1e-6);
  // The diamond's corners lie half a step around the point (11.5, 21.5).
  std::vector<gfx::Point> pts = {l.Start};
  for (const auto& s : l.Segments) {
    EXPECT_FALSE(s.IsCurve);
    pts.push_back(s.P);
  }
  for (const gfx::Point& p : pts)
    EXPECT_NEAR(std::fabs(p.x - 11.5f) + std::fabs(p.y - 21.5f), 0.5f, 1e-6f);
}

TEST(TraceIsoLoops, SaddleFollowsTheMean) {
  // Inside corners on one diagonal of the middle cell.
  std::vector<float> g = Grid(4, 4, {{1, 1}, {2, 2}}, 3);
  EXPECT_EQ(TraceIsoLoops(g, 4, 4, 0, 0, 1).size(), 1u);  // mean > 0: joined
  g = Grid(4, 4, {{1, 1}, {2, 2}}, 0.5f);
  EXPECT_EQ(TraceIsoLoops(g, 4, 4, 0, 0, 1).size(), 2u);  // separated
}

TEST(TraceIsoLoops, HoleGivesTwoLoopsOfOppositeOrientation) {
  std::vector<float> g(7 * 7, -1);
  for (int y = 1; y <= 5; ++y)
    for (int x = 1; x <= 5; ++x)
      if (x != 3 || y != 3) g[y * 7 + x] = 1;
  const auto loops = TraceIsoLoops(g, 7, 7, 0, 0, 1);
  ASSERT_EQ(loops.size(), 2u);
  EXPECT_LT(Area(loops[0]) * Area(loops[1]), 0);
  EXPECT_GT(std::fabs(Area(loops[0])), std::fabs(Area(loops[1])));
  // A straight run collapses to its corners.
  EXPECT_LE(loops[0].Segments.size(), 8u);
}

class LHRegionsTest : public ::testing::Test {
 protected:
  // Horizontal lines of half width 2.5 centred on rows 0, 10 and 20 (line coordinate q = y / 10).
  void SetUp() override {
    hw.assign(size_t(w) * h, 0);
    q.assign(size_t(w) * h, 0);
    sp.assign(size_t(w) * h, 10);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        q[size_t(y) * w + x] = y / 10.0f;
        hw[size_t(y) * w + x] = 2.5f;
      }
  }
  int w = 40, h = 20;
  TLHPlane<float> hw, q, sp;
};

TEST_F(LHRegionsTest, NoInkNoRegions) {
  std::fill(hw.begin(), hw.end(), -1.0f);
  EXPECT_TRUE(LHRegions(hw, q, sp, w, h, 10, 1, 0, 0, 0, {}, {}, {}, 1, false).empty());
}

TEST_F(LHRegionsTest, SectionsAlongTheLine) {
  // Lines 0, 1 and 2 (q rounds to 0 near y = 0, 1 near y = 10, 2 at the bottom).
  const auto flat = LHRegions(hw, q, sp, w, h, 10, 1, 0, 0, 0, {}, {}, {}, 1, false);
  // Without colour, sections are 40 pixels long: one per line.
  ASSERT_FALSE(flat.empty());
  for (const auto& r : flat) {
    EXPECT_EQ(r.Color, 0xFF191919u);
    EXPECT_EQ(r.Color2, 0u);
    EXPECT_FALSE(r.Loops.empty());
  }
  // The section of line 1 reaches 2.5 pixels around the centre of row 10.
  const auto& mid = flat[1];
  float y0 = 1e9f, y1 = -1e9f;
  for (const auto& l : mid.Loops)
    for (const auto& s : l.Segments) {
      y0 = std::min(y0, s.P.y);
      y1 = std::max(y1, s.P.y);
    }
  EXPECT_NEAR(y0, 8.0f, 0.1f);
  EXPECT_NEAR(y1, 13.0f, 0.1f);
  EXPECT_EQ(mid.Area, 40 * 5);  // rows 8..12 carry ink

  // With colour, 15-pixel sections with gradients blended with their neighbours.
  TLHPlane<uint8_t> r(size_t(w) * h, 0), g(size_t(w) * h, 0), b(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r[size_t(y) * w + x] = x < 15 ? 225 : 25;
  const auto col = LHRegions(hw, q, sp, w, h, 10, 1, 0, 0, 0, r, g, b, 1, false);
  ASSERT_GE(col.size(), 6u);
  // First section of a line: its own mean on the left, the blend with the next on the right.
  const TVectorizeRegion& first = col[0];
  EXPECT_EQ(first.GradFrom.x, 0);
  EXPECT_EQ(first.GradTo.x, 15);
  EXPECT_EQ(gfx::ColorGetR(first.Color), 225u);
  EXPECT_EQ(gfx::ColorGetR(first.Color2), 125u);
  EXPECT_EQ(gfx::ColorGetA(first.Color), 255u);
  // ColorMix 0.5 pulls towards 25.
  const auto half = LHRegions(hw, q, sp, w, h, 10, 1, 0, 0, 0, r, g, b, 0.5f, false);
  EXPECT_EQ(gfx::ColorGetR(half[0].Color), 125u);
  EXPECT_EQ(gfx::ColorGetG(half[0].Color), 12u);  // (0 - 25) x 0.5 + 25 = 12.5, to even
}

}  // namespace
