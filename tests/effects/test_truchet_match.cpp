// Orientation matching: tile patterns per quarter turn and the choice of a turn for a
// darkness patch.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "effects/TruchetTestSupport.h"

using namespace truchettest;
using K = TTruchetKind;

namespace {

constexpr int N = 6;

std::vector<float> Scaled(const TTruchetPattern& p, float gain, float offset) {
  std::vector<float> v(p.size());
  for (size_t i = 0; i < p.size(); ++i) v[i] = offset + gain * p[i];
  return v;
}

TEST(TruchetMatch, PatternsAreNormalisedAndTurnClockwise) {
  const TTruchetTileSet tri = MakeTruchetTile("", K::tkTriangle, 1, 0, 0.5f, 1);
  const TTruchetPatterns p = TruchetTileCoverage(tri, N);
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(p[k].size(), size_t(N * N));
    EXPECT_NEAR(std::accumulate(p[k].begin(), p[k].end(), 0.0), 0, 1e-5);
    double sq = 0;
    for (float v : p[k]) sq += v * v;
    EXPECT_NEAR(sq, 1, 1e-5);
  }
  // Pattern k is the tile drawn with turn k.
  for (int turn = 0; turn < 4; ++turn) {
    auto s = Raster(8 * N, 8 * N, gfx::kColorWhite);
    DrawTruchetTile(*s->canvas(), gfx::Rect::MakeWH(8 * N, 8 * N), tri, turn, gfx::kColorBlack,
                    gfx::kColorWhite);
    std::vector<double> v(N * N, 0);
    for (int y = 0; y < 8 * N; ++y)
      for (int x = 0; x < 8 * N; ++x) v[(y / 8) * N + x / 8] += Dark(*s, x, y) / 64;
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / v.size();
    double norm = 0;
    for (double& c : v) norm += (c - mean) * (c - mean);
    norm = std::sqrt(norm);
    for (int i = 0; i < N * N; ++i) EXPECT_NEAR((v[i] - mean) / norm, p[turn][i], 2e-3) << turn;
  }
}

TEST(TruchetMatch, PatchesFindTheirTurn) {
  const TTruchetPatterns p =
      TruchetTileCoverage(MakeTruchetTile("", K::tkTriangle, 1, 0, 0.5f, 1), N);
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(BestTruchetOrientation(p, Scaled(p[k], 0.8f, 0.4f), 0.03, 0.12), k);
}

TEST(TruchetMatch, OneBandDiagonalNeverGivesHalfTurns) {
  const TTruchetPatterns p =
      TruchetTileCoverage(MakeTruchetTile("", K::tkDiagonal, 1, 0.12f, 0, 0), N);
  for (int i = 0; i < N * N; ++i) {
    EXPECT_EQ(p[0][i], p[2][i]);
    EXPECT_EQ(p[1][i], p[3][i]);
  }
  uint32_t st = 11;
  int found[4] = {0, 0, 0, 0};
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<float> patch(N * N);
    for (float& v : patch) {
      st = st * 1664525u + 1013904223u;
      v = float(st >> 8) / float(1 << 24);
    }
    const int k = BestTruchetOrientation(p, patch, 0.03, 0.0);
    ASSERT_GE(k, -1);
    ++found[k < 0 ? 0 : k];
    EXPECT_TRUE(k <= 1) << k;
  }
  EXPECT_GT(found[1], 0);
}

TEST(TruchetMatch, FlatOrAmbiguousPatchesGiveMinusOne) {
  const TTruchetPatterns p =
      TruchetTileCoverage(MakeTruchetTile("", K::tkTriangle, 1, 0, 0.5f, 1), N);
  EXPECT_EQ(BestTruchetOrientation(p, std::vector<float>(N * N, 0.4f), 0.03, 0.12), -1);
  // Standard deviation 0.029 (the unit pattern scaled by 0.029 * 6) is below the contrast.
  EXPECT_EQ(BestTruchetOrientation(p, Scaled(p[1], 0.029f * 6, 0.5f), 0.03, 0.12), -1);
  EXPECT_EQ(BestTruchetOrientation(p, Scaled(p[1], 0.031f * 6, 0.5f), 0.03, 0.12), 1);
  // Four equal patterns: the margin is 0.
  const TTruchetPatterns same{p[0], p[0], p[0], p[0]};
  EXPECT_EQ(BestTruchetOrientation(same, Scaled(p[0], 1, 0.5f), 0.03, 0.12), -1);
  // Lengths that do not fit, empty patches and empty patterns.
  EXPECT_EQ(BestTruchetOrientation(p, std::vector<float>(16, 0.5f), 0.03, 0.12), -1);
  EXPECT_EQ(BestTruchetOrientation(p, std::vector<float>{}, 0.03, 0.12), -1);
  EXPECT_EQ(BestTruchetOrientation(TTruchetPatterns{}, Scaled(p[0], 1, 0.5f), 0.03, 0.12), -1);
}

TEST(TruchetMatch, UniformTilesGiveEmptyPatterns) {
  // A triangle tile with curvature 1 pushes the bend point beyond the corner: the tile
  // is inked everywhere.
  TTruchetTileSet full = MakeTruchetTile("", K::tkTriangle, 1, 0, 1, 1);
  const TTruchetPatterns p = TruchetTileCoverage(full, N);
  // Either empty (uniform) or a valid set; never a set of mixed lengths.
  for (int k = 1; k < 4; ++k) EXPECT_EQ(p[k].size(), p[0].size());
  // A tile without ink: a fill of 0 and no strokes (weight 0 draws a hairline, so use a
  // zero-sized fill shape family with nothing else).
  const TTruchetPatterns none =
      TruchetTileCoverage(MakeTruchetTile("", K::tkPetal, 1, 0, 0.5f, 0), N);
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(none[k].empty());
}

TEST(TruchetMatch, SmallGrids) {
  const TTruchetTileSet tri = MakeTruchetTile("", K::tkTriangle, 1, 0, 0.5f, 1);
  EXPECT_EQ(TruchetTileCoverage(tri, 1)[0].size(), 4u);
  EXPECT_EQ(TruchetTileCoverage(tri, -5)[3].size(), 4u);
}

}  // namespace
