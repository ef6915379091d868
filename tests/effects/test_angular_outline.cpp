#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "effects/painting/AngularChains.h"
#include "effects/painting/AngularChamfer.h"
#include "effects/painting/AngularOutline.h"
#include "effects/painting/AngularSimplify.h"

namespace {

using bl::TChain;
using bl::TDPt;
using bl::TPoint;

TEST(AngularChains, OneLabelGivesTheBorderCutAtTheCorners) {
  const int w = 3, h = 2;
  std::vector<TPoint> pts;
  std::vector<TChain> chains;
  bl::ExtractChains(std::vector<int>(w * h, 5), w, h, pts, chains);
  ASSERT_EQ(chains.size(), 4u);
  int points = 0;
  for (const TChain& c : chains) {
    EXPECT_FALSE(c.Closed);
    EXPECT_TRUE((c.Pos == 5 && c.Neg == -1) || (c.Pos == -1 && c.Neg == 5));
    points += c.Count;
    const TPoint a = pts[c.Start], b = pts[c.Start + c.Count - 1];
    EXPECT_TRUE((a.X == 0 || a.X == w) && (a.Y == 0 || a.Y == h));
    EXPECT_TRUE((b.X == 0 || b.X == w) && (b.Y == 0 || b.Y == h));
  }
  EXPECT_EQ(points, 2 * (w + h) + 4);  // every border edge once, plus the end points
  // The first chain runs right from the top-left corner: the picture lies below.
  EXPECT_EQ(pts[chains[0].Start], (TPoint{0, 0}));
  EXPECT_EQ(pts[chains[0].Start + 1], (TPoint{1, 0}));
  EXPECT_EQ(chains[0].Pos, 5);
  EXPECT_EQ(chains[0].Neg, -1);
}

TEST(AngularChains, AnIslandIsOneClosedChain) {
  const int w = 5, h = 5;
  std::vector<int> labels(w * h, 0);
  labels[2 * w + 2] = 1;
  labels[2 * w + 3] = 1;
  std::vector<TPoint> pts;
  std::vector<TChain> chains;
  bl::ExtractChains(labels, w, h, pts, chains);
  ASSERT_EQ(chains.size(), 5u);
  const TChain& c = chains[4];
  EXPECT_TRUE(c.Closed);
  EXPECT_EQ(c.Count, 7);  // six edges around a 2 x 1 piece, the first point again
  EXPECT_EQ(pts[c.Start], pts[c.Start + c.Count - 1]);
  EXPECT_EQ(pts[c.Start], (TPoint{2, 2}));
  EXPECT_EQ(std::set<int>({c.Pos, c.Neg}), std::set<int>({0, 1}));
  EXPECT_EQ(c.Pos, 1);  // travelling right along the top, the island lies below
}

TEST(AngularChains, JunctionsEndChains) {
  // Three labels meeting: 0 | 1 over 2 2.
  const std::vector<int> labels = {0, 1, 2, 2};
  std::vector<TPoint> pts;
  std::vector<TChain> chains;
  bl::ExtractChains(labels, 2, 2, pts, chains);
  for (const TChain& c : chains) EXPECT_FALSE(c.Closed);
  int inner = 0;
  for (const TChain& c : chains)
    if (c.Pos >= 0 && c.Neg >= 0) ++inner;
  EXPECT_EQ(inner, 3);  // 0|1, 0/2 and 1/2 all end at the centre vertex
}

std::vector<bool> Simplify(const std::vector<TPoint>& p, double tol, double cornerLen = 0,
                           const bl::TSimplifyMap& map = {}) {
  std::vector<bool> keep;
  bl::SimplifyChain(keep, p.data(), int(p.size()), tol, 2.0, 0.0, 1.0, cornerLen, map);
  return keep;
}

TEST(AngularSimplify, ShortAndStraightChainsKeepTheirEnds) {
  EXPECT_EQ(Simplify({{0, 0}, {1, 0}}, 3.0), (std::vector<bool>{true, true}));
  EXPECT_EQ(Simplify({{0, 0}, {1, 0}, {2, 0}}, 3.0), (std::vector<bool>{true, false, true}));
  // A staircase within the tolerance becomes one segment.
  std::vector<TPoint> stairs;
  for (int i = 0; i < 6; ++i) {
    stairs.push_back({2 * i, i});
    stairs.push_back({2 * i + 1, i});
    stairs.push_back({2 * i + 2, i});
    stairs.push_back({2 * i + 2, i + 1});
  }
  stairs.push_back({12, 6});
  const auto keep = Simplify(stairs, 2.0);
  EXPECT_EQ(std::count(keep.begin(), keep.end(), true), 2);
  EXPECT_TRUE(keep.front());
  EXPECT_TRUE(keep.back());
}

TEST(AngularSimplify, CornersSurviveWithCornerProtection) {
  std::vector<TPoint> ell;
  for (int x = 0; x <= 10; ++x) ell.push_back({x, 0});
  for (int y = 1; y <= 10; ++y) ell.push_back({10, y});
  const int corner = 10;
  EXPECT_FALSE(Simplify(ell, 8.0)[corner]);  // cut off by the large tolerance
  const auto keep = Simplify(ell, 8.0, 3.0);
  EXPECT_TRUE(keep[corner]);
  EXPECT_EQ(std::count(keep.begin(), keep.end(), true), 3);
  // Legs shorter than the corner length are not protected.
  EXPECT_FALSE(Simplify(ell, 8.0, 12.0)[corner]);
}

TEST(AngularSimplify, ShortcutsDoNotCrossAThirdLabel) {
  // A U-shaped chain whose shortcut from end to end runs along row 2, where a
  // piece of label 7 sits.
  const int w = 20, h = 12;
  std::vector<int> map(w * h, 0);
  for (int y = 1; y <= 3; ++y)
    for (int x = 9; x <= 11; ++x) map[y * w + x] = 7;
  std::vector<TPoint> u;
  for (int y = 2; y <= 10; ++y) u.push_back({2, y});
  for (int x = 3; x <= 18; ++x) u.push_back({x, 10});
  for (int y = 9; y >= 2; --y) u.push_back({18, y});
  const auto free = Simplify(u, 100.0);
  EXPECT_EQ(std::count(free.begin(), free.end(), true), 2);
  const auto kept = Simplify(u, 100.0, 0.0, bl::TSimplifyMap{map.data(), w, h, 0, 1});
  EXPECT_GT(std::count(kept.begin(), kept.end(), true), 2);
  EXPECT_TRUE(kept.front());
  EXPECT_TRUE(kept.back());
}

TEST(AngularSmoothing, ChaikinCutsCorners) {
  const auto q = bl::Chaikin({{0, 0}, {4, 0}, {4, 4}}, 1);
  const std::vector<std::pair<double, double>> want = {{0, 0}, {1, 0}, {3, 0},
                                                       {4, 1}, {4, 3}, {4, 4}};
  ASSERT_EQ(q.size(), want.size());
  for (size_t i = 0; i < q.size(); ++i) {
    EXPECT_DOUBLE_EQ(q[i].X, want[i].first) << i;
    EXPECT_DOUBLE_EQ(q[i].Y, want[i].second) << i;
  }
  EXPECT_EQ(bl::Chaikin({{0, 0}, {1, 1}}, 3).size(), 2u);
}

TEST(AngularSmoothing, GentleRunsAreRoundedEndsStay) {
  // An arc of six turns of 20 degrees, then a 90-degree corner.
  std::vector<TDPt> arc;
  double x = 0, y = 0, ang = 0;
  arc.push_back({x, y});
  for (int i = 0; i < 7; ++i) {
    x += 10 * std::cos(ang);
    y += 10 * std::sin(ang);
    arc.push_back({x, y});
    ang += 20 * M_PI / 180;
  }
  const auto out = bl::SmoothTurnRuns(arc, 3, 6.0, 66.0, 2);
  EXPECT_GT(out.size(), arc.size());
  EXPECT_DOUBLE_EQ(out.front().X, arc.front().X);
  EXPECT_DOUBLE_EQ(out.back().Y, arc.back().Y);
  // Right angles are not gentle; short polylines come back as they are.
  const std::vector<TDPt> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 20}, {10, 20}};
  const auto same = bl::SmoothTurnRuns(square, 3, 6.0, 66.0, 2);
  ASSERT_EQ(same.size(), square.size());
  const std::vector<TDPt> shortArc(arc.begin(), arc.begin() + 4);
  EXPECT_EQ(bl::SmoothTurnRuns(shortArc, 3, 6.0, 66.0, 2).size(), 4u);
}

TEST(AngularChamfer, RoundingAndNearestLabels) {
  EXPECT_EQ(bl::RoundHalfEven(2.5), 2);
  EXPECT_EQ(bl::RoundHalfEven(3.5), 4);
  EXPECT_EQ(bl::RoundHalfEven(-0.5), 0);
  EXPECT_EQ(bl::RoundHalfEven(-1.5), -2);
  EXPECT_EQ(bl::RoundHalfEven(2.4999), 2);
  // A row: 1 . . . . . 2 ; the middle cell is as near to both and takes the left.
  std::vector<int> row = {1, 9, 9, 9, 9, 9, 2};
  const uint8_t mask[7] = {0, 1, 1, 1, 1, 1, 0};
  bl::ChamferFill(7, 1, mask, row);
  EXPECT_EQ(row, (std::vector<int>{1, 1, 1, 1, 2, 2, 2}));
  // Nothing masked: unchanged; everything masked: 0.
  std::vector<int> map = {3, 4, 5, 6};
  const uint8_t none[4] = {0, 0, 0, 0}, all[4] = {1, 1, 1, 1};
  bl::ChamferFill(2, 2, none, map);
  EXPECT_EQ(map, (std::vector<int>{3, 4, 5, 6}));
  bl::ChamferFill(2, 2, all, map);
  EXPECT_EQ(map, (std::vector<int>{0, 0, 0, 0}));
}

TEST(AngularChamfer, KnightMovesCostMoreThanTwoSteps) {
  // Seen from (2, 2): label 1 two steps away (2.0), labels 2 and 3 a knight's move
  // away (2.1969 each).
  const int w = 5, h = 5;
  std::vector<int> map(w * h, 0);
  std::vector<uint8_t> mask(w * h, 1);
  auto seed = [&](int x, int y, int label) {
    map[y * w + x] = label;
    mask[y * w + x] = 0;
  };
  seed(0, 2, 1);
  seed(4, 3, 2);
  seed(3, 0, 3);
  bl::ChamferFill(w, h, mask.data(), map);
  EXPECT_EQ(map[2 * w + 2], 1);
  EXPECT_EQ(map[1 * w + 3], 3);
  EXPECT_EQ(map[3 * w + 3], 2);
}

std::vector<int> Square(int w, int h, int x0, int y0, int side) {
  std::vector<int> m(w * h, 0);
  for (int y = y0; y < y0 + side; ++y)
    for (int x = x0; x < x0 + side; ++x) m[y * w + x] = 1;
  return m;
}

TEST(AngularDespike, SpikesLeaveTheirPiece) {
  const int w = 30, h = 24;
  std::vector<int> m = Square(w, h, 4, 4, 12);
  for (int x = 16; x < 26; ++x) m[9 * w + x] = 1;  // a spike one pixel wide
  const std::vector<int> out = bl::DespikeLabels(m, w, h, 2.0);
  for (int x = 17; x < 26; ++x) EXPECT_EQ(out[9 * w + x], 0) << x;
  // The square keeps all but the corners the digital disc cannot reach.
  int kept = 0;
  for (int y = 4; y < 16; ++y)
    for (int x = 4; x < 16; ++x) kept += out[y * w + x] == 1;
  EXPECT_GE(kept, 144 - 8);
  for (int y = 5; y < 15; ++y)
    for (int x = 5; x < 15; ++x) EXPECT_EQ(out[y * w + x], 1) << x << "," << y;
  // Below radius 1 nothing changes.
  EXPECT_EQ(bl::DespikeLabels(m, w, h, 0.9), m);
}

TEST(AngularDespike, PiecesTheDiscDoesNotFitStayWhole) {
  const int w = 20, h = 10;
  std::vector<int> m(w * h, 0);
  for (int x = 2; x < 18; ++x) m[5 * w + x] = 1;  // a line: the disc fits nowhere
  std::vector<int> out = bl::DespikeLabels(m, w, h, 2.0);
  for (int x = 2; x < 18; ++x) EXPECT_EQ(out[5 * w + x], 1) << x;
  // A small square with a spike longer than the square: the opening would keep
  // less than 60 %, so the piece stays whole.
  std::vector<int> s = Square(w, h, 1, 1, 5);
  for (int x = 6; x < 19; ++x) s[3 * w + x] = 1;
  out = bl::DespikeLabels(s, w, h, 2.0);
  for (int i = 0; i < w * h; ++i)
    if (s[i] == 1) {
      EXPECT_EQ(out[i], 1) << i;
    }
}

TEST(AngularOutline, HashAndLine) {
  EXPECT_EQ(bl::ChainHash(1, 2, 3, 4), bl::ChainHash(1, 2, 3, 4));
  EXPECT_NE(bl::ChainHash(1, 2, 3, 4), bl::ChainHash(1, 2, 4, 3));
  EXPECT_EQ(bl::ChainHash(0, 0, -1, 5), bl::ChainHash(0, 0, -2, 5));  // -1 counts as -2
  const int stride = 11;
  std::vector<uint8_t> g(stride * 3, 0);
  bl::DrawLine(g.data(), stride, 10, 1, 0, 0);  // drawn from the left end
  int set = 0;
  for (uint8_t v : g) set += v == 255;
  EXPECT_EQ(set, 11);
  for (int x = 0; x <= 5; ++x) EXPECT_EQ(g[x], 255) << x;
  for (int x = 6; x <= 10; ++x) EXPECT_EQ(g[stride + x], 255) << x;
  std::vector<uint8_t> v(4 * 6, 0);
  bl::DrawLine(v.data(), 4, 1, 0, 2, 5);  // steep: one cell a row
  for (int y = 0; y <= 5; ++y) EXPECT_EQ(v[y * 4 + (y < 3 ? 1 : 2)], 255) << y;
}

bl::TOutlineParams Plain(double tol) {
  bl::TOutlineParams p;
  bl::OutlineDefaults(p);
  p.Tol = tol;
  p.TolJitter = 0;
  p.SmoothRun = 0;
  p.DespikeRadius = 0;
  return p;
}

TEST(AngularOutline, OneLabelFillsTheFineMap) {
  const std::vector<int> fine =
      bl::TraceOutlines(std::vector<int>(6 * 4, 3), 6, 4, bl::TOutlineParams{}, {}, {});
  EXPECT_EQ(fine, std::vector<int>(16 * 6 * 4, 3));
}

// A staircase border of slope 1/2 between labels 0 (above) and 1.
std::vector<int> Staircase(int w, int h) {
  std::vector<int> m(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m[y * w + x] = x < 2 * y + 2 ? 1 : 0;
  return m;
}

int BorderColumn(const std::vector<int>& fine, int fw, int row) {
  for (int x = 0; x < fw; ++x)
    if (fine[row * fw + x] == 0) return x;
  return fw;
}

TEST(AngularOutline, SimplifiedBordersAreStraight) {
  const int w = 40, h = 18;
  const std::vector<int> m = Staircase(w, h);
  const int fw = 4 * w;
  const std::vector<int> stairs = bl::TraceOutlines(m, w, h, Plain(0.0), {}, {});
  const std::vector<int> line = bl::TraceOutlines(m, w, h, Plain(3.0), {}, {});
  ASSERT_EQ(line.size(), size_t(16 * w * h));
  int worstStairs = 0, worstLine = 0;
  for (int y = 0; y < 4 * h; ++y) {
    // The border chain runs from (2, 0) to (36, 18): in fine cells from (8, 0) to (144, 72).
    const int ideal = 8 + y * 136 / 72;
    worstStairs = std::max(worstStairs, std::abs(BorderColumn(stairs, fw, y) - ideal));
    worstLine = std::max(worstLine, std::abs(BorderColumn(line, fw, y) - ideal));
  }
  EXPECT_GE(worstStairs, 3);
  EXPECT_LE(worstLine, 2);
  // Block centres keep their labels either way.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(stairs[(4 * y + 2) * fw + 4 * x + 2], m[y * w + x]) << x << "," << y;
}

TEST(AngularOutline, LowContrastBordersStayOnTheCracks) {
  const int w = 20, h = 10;
  const std::vector<int> m = Staircase(w, h);
  bl::TOutlineParams p = Plain(5.0);
  p.ContrastLow = 4;
  p.ContrastHigh = 10;
  const std::vector<float> nearColours = {50, 0, 0, 52, 0, 0};  // contrast below 4
  const std::vector<int> a = bl::TraceOutlines(m, w, h, p, nearColours, {});
  const std::vector<int> b = bl::TraceOutlines(m, w, h, Plain(0.0), {}, {});
  EXPECT_EQ(a, b);
  const std::vector<float> farColours = {20, 0, 0, 80, 0, 0};
  EXPECT_NE(bl::TraceOutlines(m, w, h, p, farColours, {}), b);
}

TEST(AngularOutline, ASharpnessOfZeroKeepsBordersOnTheCracks) {
  const int w = 20, h = 10;
  const std::vector<int> m = Staircase(w, h);
  const std::vector<int> cracks = bl::TraceOutlines(m, w, h, Plain(0.0), {}, {});
  EXPECT_EQ(bl::TraceOutlines(m, w, h, Plain(5.0), {}, std::vector<float>(w * h, 0.0f)), cracks);
  EXPECT_NE(bl::TraceOutlines(m, w, h, Plain(5.0), {}, std::vector<float>(w * h, 1.0f)), cracks);
  // A plane of another size is ignored.
  EXPECT_NE(bl::TraceOutlines(m, w, h, Plain(5.0), {}, std::vector<float>(7, 0.0f)), cracks);
}

TEST(AngularOutline, EveryCellHoldsAnInputLabel) {
  const int w = 30, h = 20;
  std::vector<int> m(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m[y * w + x] = ((x / 7) + 2 * (y / 6) + (x * y) % 3 / 2) % 5;
  bl::TOutlineParams p;  // defaults: jitter, rounding and despiking on
  p.Tol = 4;
  const std::vector<int> fine = bl::TraceOutlines(m, w, h, p, {}, {});
  const std::set<int> in(m.begin(), m.end());
  for (int v : fine) ASSERT_TRUE(in.count(v)) << v;
  EXPECT_EQ(fine, bl::TraceOutlines(m, w, h, p, {}, {}));
}

}  // namespace
