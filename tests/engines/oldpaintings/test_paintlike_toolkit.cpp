// The PaintLike toolkit's filters and colour moves, and the painting analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engines/oldpaintings/PaintLikeAnalysis.h"
#include "engines/oldpaintings/PaintLikeToolkit.h"

using namespace U_PaintLike;

namespace {

// Owns a team for one test and converts to TOPTeam&, so it can be passed directly wherever the
// filters expect a team.
struct Team {
  std::unique_ptr<TOPTeam> T = std::make_unique<TOPTeam>(0);
  operator TOPTeam&() { return *T; }
};

}  // namespace

TEST(PaintLikeToolkit, ConstantPlaneQuantilesAndMatch) {
  Team team;
  const TPlane flat(100, 7.5f);
  const auto q = QuantileTable(flat);
  for (float v : q) EXPECT_EQ(v, 7.5f);
  std::array<float, 257> target;
  // Entry j holds j, so the output tells which entry was used. All source quantiles are 7.5, which
  // leaves no width between them to interpolate over; the result must be entry 0, not 256 or NaN.
  for (int j = 0; j <= 256; ++j) target[j] = float(j);
  TPlane p = flat;
  MatchPlane(p, target, 1.0, team);
  for (float v : p) EXPECT_EQ(v, 0.0f);  // v <= Q[0] maps to T[0]
}

TEST(PaintLikeToolkit, BoxWithHugeRadiusAveragesEverything) {
  Team team;
  TPlane p(6 * 4);
  for (size_t i = 0; i < p.size(); ++i) p[i] = float(i);
  // The radius passes the picture on all sides, so each window is cut to the same 24 values, 0 to
  // 23, with the mean 11.5. Dividing by the uncut window's area would give far less.
  const TPlane b = BoxR(p, 6, 4, 50, team);
  for (float v : b) EXPECT_NEAR(v, 11.5f, 1e-4);
}

TEST(PaintLikeToolkit, DownSAveragesTheCutBlockOverItsRealWidth) {
  Team team;
  TPlane p(5 * 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) p[y * 5 + x] = float(x);
  int nw = 0, nh = 0;
  // Five columns by blocks of two give three blocks: columns 0 and 1, 2 and 3, and 4 alone.
  // Dividing the last by two would give 2 instead of 4.
  const TPlane d = DownS(p, 5, 2, 2, team, nw, nh);
  ASSERT_EQ(nw, 3);
  ASSERT_EQ(nh, 1);
  EXPECT_FLOAT_EQ(d[0], 0.5f);
  EXPECT_FLOAT_EQ(d[1], 2.5f);
  EXPECT_FLOAT_EQ(d[2], 4.0f);  // one real column
}

TEST(PaintLikeToolkit, UpApplyWithOneColumnInterpolatesRows) {
  Team team;
  // ca is the factor and cb the offset, so each pixel becomes 1 * 1 + cb. At v = 0.25 cb is 2.5
  // and the result 3.5. With one coarse column there is no right neighbour to read.
  const TPlane ca = {1, 1}, cb = {0, 10};
  TPlane j(3 * 4, 1.0f);
  UpApply(ca, cb, 1, 2, j, 3, 4, 2, team);
  // Rows at v = -0.25, 0.25, 0.75, 1.25 clamped to 0..1.
  const float expect[4] = {1, 3.5f, 8.5f, 11};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_NEAR(j[y * 3 + x], expect[y], 1e-5) << y;
}

TEST(PaintLikeToolkit, MoveColoursWithOwnStatisticsIsNearlyTheIdentity) {
  Team team;
  TLabImg lab;
  lab.W = 40;
  lab.H = 30;
  for (int i = 0; i < 1200; ++i) {
    lab.L.push_back(float(30 + 40 * std::sin(i * 0.37)));
    // A follows L in part, so the covariance has terms off the diagonal and the move must handle a
    // full matrix.
    lab.A.push_back(float(10 * std::cos(i * 0.11) + 0.3f * lab.L.back()));
    lab.B.push_back(float(-20 + 15 * std::sin(i * 0.071)));
  }
  TV3 mean;
  TM3 cov;
  PlaneStats3(lab.L, lab.A, lab.B, mean, cov);
  TLabImg moved = lab;
  // The target statistics are the picture's own, so at full strength the move should cancel out up
  // to rounding.
  MoveColours(moved, 1.0, mean, cov, team);
  for (size_t i = 0; i < lab.L.size(); ++i) {
    EXPECT_NEAR(moved.L[i], lab.L[i], 1e-2);
    EXPECT_NEAR(moved.A[i], lab.A[i], 1e-2);
    EXPECT_NEAR(moved.B[i], lab.B[i], 1e-2);
  }
}

TEST(PaintLikeToolkit, MatPowInvertsSquareRoot) {
  // Symmetric, with each diagonal entry larger than the sum of the others in its row (4 > 1.5, 3 >
  // 1.2, 2 > 0.7). All eigenvalues are therefore positive, which the powers 0.5 and -0.5 need.
  const TM3 s = {4, 1, 0.5, 1, 3, 0.2, 0.5, 0.2, 2};
  const TM3 h = Mat3Pow(s, 0.5);
  const TM3 back = Mat3Mul(h, h);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], s[i], 1e-9);
  const TM3 id = Mat3Mul(Mat3Pow(s, -0.5), h);
  // Indices 0, 4 and 8 are the diagonal of the 3 x 3 matrix.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(id[i], i % 4 == 0 ? 1 : 0, 1e-9);
}

TEST(PaintLikeAnalysis, HealCracksLeavesACrackFreePictureBitForBit) {
  Team team;
  const int w = 64, h = 48;
  TPixels px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[y * w + x] = 0xFF000000u | uint32_t(100 + x) << 16 | uint32_t(80 + y) << 8 | 120u;
  // A slow ramp of one step per pixel holds no thin dark line, so healing works on a copy that
  // must come back identical.
  TPixels healed = px;
  HealCracks(healed, w, h, team);
  EXPECT_EQ(healed, px);
}

TEST(PaintLikeAnalysis, HealCracksFillsAThinDarkLineOnASmoothGround) {
  Team team;
  const int w = 64, h = 48;
  TPixels px(size_t(w) * h, 0xFFB4A08Cu);
  // A line one pixel wide whose green is 0x32 on a ground of 0xA0. The check below wants more than
  // 0x90, so a faint lightening is not enough.
  for (int y = 0; y < h; ++y) px[y * w + 30] = 0xFF3C3228u;
  HealCracks(px, w, h, team);
  EXPECT_GT(int((px[20 * w + 30] >> 8) & 0xFF), 0x90);  // filled toward the ground
  EXPECT_EQ(px[20 * w + 5], 0xFFB4A08Cu);               // far from the crack
  EXPECT_EQ(px[20 * w + 30] >> 24, 0xFFu);
}

TEST(PaintLikeAnalysis, FlatPaintingHasNoTextureAndOnlyItsColour) {
  Team team;
  TPixels px(size_t(40) * 30, 0xFF6080A0u);
  const TLabImg lab = ToLabImg(px, 40, 30, team);
  TDecomposition d = DecomposeLab(lab, 2.0, team, true, true);
  TPlane hes, cor;
  Curvature(lab.L, d.Base.L, 40, 30, 1.66, 1.0, team, hes, cor);
  const TPlane f = PackF(d.Base, d.Coarse, d.Act, d.Ori, hes, cor, team);
  for (size_t i = 0; i < 1200; ++i) {
    // Entries 4 and 5 are left out since they are not expected to be zero on a coloured ground;
    // entry 3 is checked below as 1.5 times L.
    for (int k : {0, 1, 2, 6, 7, 8, 9, 10, 11, 12}) EXPECT_NEAR(f[13 * i + k], 0.0f, 1e-3) << k;
    EXPECT_NEAR(f[13 * i + 3], 1.5f * lab.L[0], 1e-2);
  }
}

TEST(PaintLikeAnalysis, DecomposeWithoutFeaturesGivesOnlyTheBase) {
  Team team;
  TPixels px(size_t(20) * 20, 0xFF336699u);
  const TLabImg lab = ToLabImg(px, 20, 20, team);
  // With both flags false the planes used only for features stay empty, so callers must not read
  // them.
  const TDecomposition d = DecomposeLab(lab, 1.0, team, false, false);
  EXPECT_EQ(d.Base.L.size(), 400u);
  EXPECT_TRUE(d.Coarse.L.empty());
  EXPECT_TRUE(d.Act.empty());
  EXPECT_TRUE(d.Rough.empty());
  EXPECT_TRUE(d.Ori.empty());
}

TEST(PaintLikeToolkit, ResamplePixelsKeepsAFlatColour) {
  const TPixels px(size_t(30) * 20, 0xFF336699u);
  // One size halves the picture; the other enlarges it by 1.5 across and 1.55 down, so the two
  // axes use different ratios.
  for (const auto& size : {std::pair{15, 10}, std::pair{45, 31}}) {
    const TPixels out = ResamplePixels(px, 30, 20, size.first, size.second);
    ASSERT_EQ(out.size(), size_t(size.first) * size.second);
    // Exact equality, alpha included: weights that did not sum to one, or a read past the edge,
    // would change the colour.
    for (uint32_t c : out) ASSERT_EQ(c, 0xFF336699u);
  }
}
