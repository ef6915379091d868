// Tile drawing: every family inside its cell, the stroke taper, turns, tile grids,
// ramp ink and the coverage measure.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/TruchetTestSupport.h"

using namespace truchettest;
using K = TTruchetKind;

namespace {

TTruchetTileSet Tile(K kind, int bands, float weight, float curvature, float fill) {
  return MakeTruchetTile("", kind, bands, weight, curvature, fill);
}

TEST(TruchetDraw, EveryFamilyDrawsInsideItsCell) {
  // Each family, plain and tapered, in the middle cell of a transparent 3 x 3 raster:
  // ink must appear in the cell and nowhere beyond its half-pixel margin.
  constexpr int S = 40;
  for (int kind = 0; kind < kTruchetKindCount; ++kind)
    for (float edge : {0.0f, 0.04f}) {
      TTruchetTileSet t = Tile(K(kind), 2, 0.12f, 0.7f, 0.6f);
      t.EdgeWeight = edge;
      for (int turn = 0; turn < 4; ++turn) {
        auto s = Raster(3 * S, 3 * S, gfx::kColorTransparent);
        DrawTruchetTile(*s->canvas(), gfx::Rect::MakeXYWH(S, S, S, S), t, turn, gfx::kColorBlack,
                        gfx::kColorTransparent);
        int inside = 0, outside = 0;
        for (int y = 0; y < 3 * S; ++y)
          for (int x = 0; x < 3 * S; ++x) {
            const bool in = x >= S - 1 && x <= 2 * S && y >= S - 1 && y <= 2 * S;
            (in ? inside : outside) += Alpha(*s, x, y) > 0;
          }
        EXPECT_GT(inside, S) << TruchetFamilyName(kind) << " turn " << turn << " edge " << edge;
        EXPECT_EQ(outside, 0) << TruchetFamilyName(kind) << " turn " << turn;
      }
    }
}

TEST(TruchetDraw, PaperFillsTheGrownCell) {
  auto s = Raster(30, 30, gfx::kColorTransparent);
  DrawTruchetTile(*s->canvas(), gfx::Rect::MakeXYWH(10, 10, 10, 10),
                  Tile(K::tkHatch, 1, 0.1f, 0, 0), 0, gfx::kColorBlack, 0xFF00FF00);
  EXPECT_EQ(s->row32(11)[11], 0xFF00FF00u);  // paper (the hatch lies on the diagonal)
  EXPECT_GT(Alpha(*s, 9, 15), 0);            // half a pixel beyond the cell
  EXPECT_LT(Alpha(*s, 9, 15), 255);
  EXPECT_EQ(Alpha(*s, 8, 15), 0);
}

TEST(TruchetDraw, TaperIsNarrowAtTheBorderAndFullInside) {
  // The horizontal weave strand of a 90-pixel tile, W = 22.5 and E = 9: 15 passes, the
  // last one inside the square inset by 25.2 pixels.
  TTruchetTileSet t = Tile(K::tkWeave, 1, 0.25f, 0, 0);
  t.EdgeWeight = 0.1f;
  auto s = Raster(90, 90, gfx::kColorWhite);
  auto draw = [&] {
    s = Raster(90, 90, gfx::kColorWhite);
    DrawTruchetTile(*s->canvas(), gfx::Rect::MakeWH(90, 90), t, 0, gfx::kColorBlack,
                    gfx::kColorWhite);
  };
  auto run = [&](int x) {
    double ink = 0;
    for (int y = 0; y < 90; ++y) ink += Dark(*s, x, y);
    return ink;
  };
  draw();
  EXPECT_NEAR(run(0), 9, 0.6);
  EXPECT_NEAR(run(26), 22.5, 0.6);
  // Without the taper, one width everywhere.
  t.EdgeWeight = 0;
  draw();
  EXPECT_NEAR(run(0), 22.5, 0.6);
  EXPECT_NEAR(run(26), 22.5, 0.6);
}

TEST(TruchetDraw, ThinStrokesBecomeHairlines) {
  auto s = Raster(100, 100, gfx::kColorWhite);
  DrawTruchetTile(*s->canvas(), gfx::Rect::MakeWH(100, 100), Tile(K::tkHatch, 1, 0.005f, 0, 0), 0,
                  gfx::kColorBlack, gfx::kColorWhite);
  double ink = 0;
  for (int x = 0; x < 100; ++x) ink += Dark(*s, x, 50);
  EXPECT_GT(ink, 0.6);  // about one pixel, not half of one
  EXPECT_LT(ink, 1.6);
}

TEST(TruchetDraw, TriangleWithoutWeightOrFillStillPaintsItsCorner) {
  auto s = Raster(40, 40, gfx::kColorTransparent);
  DrawTruchetTile(*s->canvas(), gfx::Rect::MakeWH(40, 40), Tile(K::tkTriangle, 1, 0, 0.5f, 0), 0,
                  gfx::kColorBlack, gfx::kColorTransparent);
  EXPECT_EQ(Alpha(*s, 3, 3), 5);
  EXPECT_EQ(Alpha(*s, 36, 36), 0);
}

TEST(TruchetDraw, RingsFillEveryOtherRing) {
  // c = 0.5: nested squares turned by 45 degrees; even-odd leaves the inner one empty.
  auto s = Raster(80, 80, gfx::kColorWhite);
  DrawTruchetTile(*s->canvas(), gfx::Rect::MakeWH(80, 80), Tile(K::tkDiamond, 2, 0, 0.5f, 1), 0,
                  gfx::kColorBlack, gfx::kColorWhite);
  EXPECT_LT(Dark(*s, 40, 40), 0.05);
  EXPECT_LT(Dark(*s, 50, 40), 0.05);  // inside the inner diamond (radius 20)
  EXPECT_GT(Dark(*s, 70, 40), 0.95);  // between the two rings
  EXPECT_LT(Dark(*s, 78, 78), 0.05);  // outside the outer one
}

TEST(TruchetDraw, BeadsOfOneBandSitAtTheBorderMidpoints) {
  auto s = Raster(60, 60, gfx::kColorWhite);
  DrawTruchetTile(*s->canvas(), gfx::Rect::MakeWH(60, 60), Tile(K::tkBeads, 1, 0.2f, 0, 1), 0,
                  gfx::kColorBlack, gfx::kColorWhite);
  for (auto [x, y] : {std::pair{30, 1}, {1, 30}, {30, 58}, {58, 30}})
    EXPECT_GT(Dark(*s, x, y), 0.9) << x << "," << y;
  EXPECT_LT(Dark(*s, 30, 30), 0.05);
}

TEST(TruchetDraw, WideRectangleDrawsItsLeftSquare) {
  const TTruchetTileSet t = Tile(K::tkTriangle, 1, 0, 0.5f, 1);
  auto s = Raster(80, 60, gfx::kColorTransparent);
  DrawTruchetTile(*s->canvas(), gfx::Rect::MakeLTRB(10, 10, 70, 50), t, 1, gfx::kColorBlack,
                  gfx::kColorTransparent);
  // Turned a quarter clockwise about (30, 30): the inked corner moves to the top right.
  EXPECT_EQ(Alpha(*s, 47, 13), 255);
  EXPECT_EQ(Alpha(*s, 12, 20), 0);
  for (int y = 0; y < 60; ++y)
    for (int x = 51; x < 80; ++x) ASSERT_EQ(Alpha(*s, x, y), 0) << x << "," << y;
}

TEST(TruchetDraw, EmptyRectanglesDrawNothing) {
  auto s = Raster(20, 20, gfx::kColorTransparent);
  DrawTruchetTile(*s->canvas(), gfx::Rect::MakeLTRB(5, 5, 5, 15), Tile(K::tkArc, 1, 0.2f, 0.5f, 1),
                  0, gfx::kColorBlack, gfx::kColorWhite);
  DrawTruchetTileGrid(*s->canvas(), gfx::Rect::MakeLTRB(5, 5, 15, 5),
                      Tile(K::tkArc, 1, 0.2f, 0.5f, 1), 3, 3, gfx::kColorBlack, gfx::kColorWhite);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(s->row32(y)[x], 0u);
  EXPECT_EQ(s->canvas()->getSaveCount(), 1);
}

TEST(TruchetDraw, InkCoverage) {
  EXPECT_NEAR(TruchetInkCoverage(Tile(K::tkTriangle, 1, 0, 0.5f, 1), 40), 0.5, 0.03);
  EXPECT_NEAR(TruchetInkCoverage(Tile(K::tkArc, 1, 0, 0.46f, 1), 96), 2 * 0.25 * M_PI * 0.25, 0.03);
  // Sizes are clamped to 8..96.
  EXPECT_EQ(TruchetInkCoverage(Tile(K::tkTriangle, 1, 0, 0.5f, 1), 1),
            TruchetInkCoverage(Tile(K::tkTriangle, 1, 0, 0.5f, 1), 8));
  EXPECT_EQ(TruchetInkCoverage(Tile(K::tkArc, 2, 0.3f, 0.5f, 0), 500),
            TruchetInkCoverage(Tile(K::tkArc, 2, 0.3f, 0.5f, 0), 96));
}

TEST(TruchetDraw, RampInk) {
  const gfx::Color ink = 0xFF204060, paper = 0xFFFFFFFF;
  EXPECT_EQ(TruchetRampInk(ink, paper, 1, 0.5), ink);
  // Density 0, coverage >= 0.2: halfway to the paper, rounded half to even.
  EXPECT_EQ(TruchetRampInk(ink, paper, 0, 0.3), gfx::ColorSetARGB(255, 144, 160, 176));
  // Little ink is lightened less; a transparent paper counts as white.
  EXPECT_EQ(TruchetRampInk(ink, 0x00000000, 0, 0.1), gfx::ColorSetARGB(255, 88, 112, 136));
  EXPECT_EQ(TruchetRampInk(0x80000000, paper, 0, 1) >> 24, 0x80u);
}

TEST(TruchetDraw, GridRampsFromLightToDark) {
  const TTruchetTileSet t = BuiltInTruchetTiles()[2];  // arcs
  auto s = Raster(200, 40, gfx::kColorTransparent);
  DrawTruchetTileGrid(*s->canvas(), gfx::Rect::MakeWH(200, 40), t, 5, 1, gfx::kColorBlack,
                      gfx::kColorWhite);
  auto cellInk = [&](int j) {
    double ink = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 40 * j; x < 40 * (j + 1); ++x) ink += Dark(*s, x, y);
    return ink;
  };
  for (int j = 1; j < 5; ++j) EXPECT_GT(cellInk(j), cellInk(j - 1)) << j;
  // Zero columns count as one: one cell the height of the rectangle.
  auto one = Raster(40, 40, gfx::kColorTransparent);
  DrawTruchetTileGrid(*one->canvas(), gfx::Rect::MakeWH(40, 40), t, 0, 0, gfx::kColorBlack,
                      gfx::kColorWhite);
  EXPECT_EQ(Alpha(*one, 20, 20), 255);
}

}  // namespace
