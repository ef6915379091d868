// The space-filling context: its generator, evaluations, point tests and seed picking,
// and the slider, level and rotation rules of the shared pipeline.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/stylize/SpaceFilling.h"
#include "effects/stylize/SpaceFillingRun.h"

namespace {

uint32_t Pack(int r, int g, int b) {
  return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// A w x h context over one colour, no edges, nothing covered, one open tile list.
struct TFixture {
  int W, H;
  std::vector<uint32_t> Pixels;
  TSFDContext Ctx;

  TFixture(int w, int h, uint32_t colour = Pack(10, 120, 200)) : W(w), H(h), Pixels(w * h, colour) {
    Ctx.w = w;
    Ctx.h = h;
    Ctx.SrcRows.resize(h);
    for (int y = 0; y < h; ++y) Ctx.SrcRows[y] = Pixels.data() + y * w;
    Ctx.EdgeMap.assign(w * h, 0.0f);
    Ctx.Covered.Reset(w, h);
    Ctx.TilesX = (w + 15) / 16;
    Ctx.TileCoveredCount.assign(Ctx.TilesX * ((h + 15) / 16), 0);
  }
  void Cover(int x, int y) {
    Ctx.Covered.Set(x, y);
    ++Ctx.TileCoveredCount[(y / 16) * Ctx.TilesX + x / 16];
  }
  // The six colour tables, as the island step installs them.
  void InstallTables() {
    const int s = W + 1;
    TSFDSat* t[6] = {&Ctx.SatR, &Ctx.SatG, &Ctx.SatB, &Ctx.SatR2, &Ctx.SatG2, &Ctx.SatB2};
    for (TSFDSat* x : t) x->Reset(false, size_t(s) * (H + 1));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint32_t p = Pixels[y * W + x];
        const uint32_t c[3] = {(p >> 16) & 255, (p >> 8) & 255, p & 255};
        for (int k = 0; k < 6; ++k) {
          const uint32_t v = k < 3 ? c[k] : c[k - 3] * c[k - 3];
          const size_t i = size_t(y + 1) * s + x + 1;
          t[k]->Narrow[i] = v + t[k]->Narrow[i - 1] + t[k]->Narrow[i - s] - t[k]->Narrow[i - s - 1];
        }
      }
    Ctx.SatStride = s;
  }
};

enum TFamily { Sq, Ci, Tr };

bool Eval(const TFixture& f, TFamily k, float cx, float cy, float half, float cosR, float sinR,
          float edge = 0.5f, float tol = 100.0f, uint8_t* rgb = nullptr, float* score = nullptr) {
  uint8_t r = 0, g = 0, b = 0;
  float s = -1;
  bool ok;
  if (k == Sq)
    ok = f.Ctx.EvaluateSquare(cx, cy, half, cosR, sinR, edge, tol, r, g, b, s);
  else if (k == Ci)
    ok = f.Ctx.EvaluateCircle(cx, cy, half, edge, tol, r, g, b, s);
  else
    ok = f.Ctx.EvaluateTriangle(cx, cy, half, cosR, sinR, edge, tol, r, g, b, s);
  if (rgb) rgb[0] = r, rgb[1] = g, rgb[2] = b;
  if (score) *score = s;
  return ok;
}

}  // namespace

TEST(SpaceFillingContext, GeneratorBoundsAndSteps) {
  for (int bound : {0, 1, -5}) {
    uint32_t s = 12345;
    EXPECT_EQ(TSFDContext::RngInt(s, bound), 0);
    EXPECT_EQ(s, 12345u) << bound;
  }
  uint32_t s = 1;
  TSFDContext::RngStep(s);
  EXPECT_EQ(s, 270369u);  // 1 ^ 1 << 13 = 8193; ^ >> 17 = 8193; ^ << 5
  s = 99;
  for (int i = 0; i < 20000; ++i) {
    const float v = TSFDContext::RngFloat(s);
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
  }
  uint32_t a = 77, b = 77;
  const int v = TSFDContext::RngInt(a, 10);
  TSFDContext::RngStep(b);
  EXPECT_EQ(v, int(b % 10));
}

TEST(SpaceFillingContext, UniformAreaGivesItsColourAndTheFullScore) {
  TFixture f(80, 80);
  const struct {
    TFamily K;
    float Half, Cos, Sin;
  } cases[] = {{Sq, 10, 1, 0},      {Sq, 7.5f, 0.8f, 0.6f}, {Sq, 2, 1, 0},
               {Ci, 12, 1, 0},      {Ci, 1.5f, 1, 0},       {Tr, 15, 1, 0},
               {Tr, 9, 0.6f, 0.8f}, {Tr, 20, -0.5f, 0.866f}};
  for (const auto& c : cases) {
    uint8_t rgb[3];
    float score;
    ASSERT_TRUE(Eval(f, c.K, 40.3f, 39.7f, c.Half, c.Cos, c.Sin, 0.5f, 100, rgb, &score))
        << c.K << " " << c.Half;
    EXPECT_EQ(rgb[0], 10);
    EXPECT_EQ(rgb[1], 120);
    EXPECT_EQ(rgb[2], 200);
    EXPECT_FLOAT_EQ(score, c.Half * c.Half);
  }
}

TEST(SpaceFillingContext, EdgesAndCoverRejectOnlyInsideTheShape) {
  // Around (30.5, 30.5) with size 8 (sampled every second pixel from the box corner): a
  // pixel of the box outside the shape, and one inside.
  const float c45 = float(std::cos(M_PI / 4)), s45 = float(std::sin(M_PI / 4));
  const struct {
    TFamily K;
    float Cos, Sin;
    int OutX, OutY, InX, InY;
  } cases[] = {
      {Sq, c45, s45, 22, 22, 30, 30}, {Ci, 1, 0, 22, 22, 30, 30}, {Tr, 1, 0, 26, 23, 30, 29}};
  for (const auto& c : cases) {
    for (int what = 0; what < 2; ++what) {
      TFixture f(64, 64);
      auto mark = [&](int x, int y) {
        if (what == 0)
          f.Ctx.EdgeMap[y * 64 + x] = 0.9f;
        else
          f.Cover(x, y);
      };
      mark(c.OutX, c.OutY);
      EXPECT_TRUE(Eval(f, c.K, 30.5f, 30.5f, 8, c.Cos, c.Sin)) << c.K << " outside " << what;
      mark(c.InX, c.InY);
      EXPECT_FALSE(Eval(f, c.K, 30.5f, 30.5f, 8, c.Cos, c.Sin)) << c.K << " inside " << what;
    }
  }
  // A covered pixel in a tile away from the box changes nothing.
  TFixture f(64, 64);
  f.Cover(60, 60);
  EXPECT_TRUE(Eval(f, Sq, 10.5f, 10.5f, 5, 1, 0));
}

TEST(SpaceFillingContext, SmallShapesTakeTheirWholeBox) {
  // Size 2 at (10.5, 10.5): box columns ceil(7.5) = 8 .. floor(12.5) = 12; the corner
  // (8, 8) lies outside a disc of radius 2 but still counts.
  for (TFamily k : {Sq, Ci, Tr}) {
    TFixture f(32, 32);
    f.Ctx.EdgeMap[8 * 32 + 8] = 0.9f;
    EXPECT_FALSE(Eval(f, k, 10.5f, 10.5f, 2, 1, 0)) << k;
    f.Ctx.EdgeMap[8 * 32 + 8] = 0;
    f.Ctx.EdgeMap[7 * 32 + 7] = 0.9f;
    EXPECT_TRUE(Eval(f, k, 10.5f, 10.5f, 2, 1, 0)) << k;
    // One pixel in the box: rejected.
    EXPECT_FALSE(Eval(f, k, 5.5f, 5.5f, 0.2f, 1, 0)) << k;
  }
}

TEST(SpaceFillingContext, TablePreCheckRejectsVariedBoxes) {
  // A square of half 6 turned by 45 degrees: its box corners are outside it; colour them
  // wildly so only the box (read through the tables) is varied.
  TFixture f(40, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (std::abs(x - 20) + std::abs(y - 20) > 9)
        f.Pixels[y * 40 + x] = (x + y) % 2 ? Pack(255, 255, 255) : Pack(0, 0, 0);
  const float c45 = float(std::cos(M_PI / 4)), s45 = float(std::sin(M_PI / 4));
  EXPECT_TRUE(Eval(f, Sq, 20.5f, 20.5f, 6, c45, s45, 0.5f, 2000));
  f.InstallTables();
  EXPECT_FALSE(Eval(f, Sq, 20.5f, 20.5f, 6, c45, s45, 0.5f, 2000));
  // Below half 6 the tables are not asked.
  EXPECT_TRUE(Eval(f, Sq, 20.5f, 20.5f, 5.9f, c45, s45, 0.5f, 2000));
}

TEST(SpaceFillingContext, PointTestsIncludeTheOutline) {
  EXPECT_TRUE(TSFDContext::PointInSquare(12, 10, 10, 10, 2, 1, 0));
  EXPECT_FALSE(TSFDContext::PointInSquare(12.01f, 10, 10, 10, 2, 1, 0));
  EXPECT_TRUE(TSFDContext::PointInCircle(13, 14, 10, 10, 5));
  EXPECT_FALSE(TSFDContext::PointInCircle(13.01f, 14, 10, 10, 5));
  // Triangle of circumradius 4 at angle 0: V0 = (14, 10); V1 and V2 at x = 8. The left
  // edge x = 8 is inside, as is the corner V0.
  EXPECT_TRUE(TSFDContext::PointInTriangle(8, 10, 10, 10, 4, 1, 0));
  EXPECT_TRUE(TSFDContext::PointInTriangle(14, 10, 10, 10, 4, 1, 0));
  EXPECT_FALSE(TSFDContext::PointInTriangle(7.99f, 10, 10, 10, 4, 1, 0));
  EXPECT_FALSE(TSFDContext::PointInTriangle(14.01f, 10, 10, 10, 4, 1, 0));
}

TEST(SpaceFillingContext, RowScanFindsExactlyThePointTestMembers) {
  const struct {
    TSFDShapeTest::TKind K;
    float Cx, Cy, Half, Angle;
  } cases[] = {{TSFDShapeTest::Square, 20.5f, 20.5f, 8, 0},
               {TSFDShapeTest::Square, 20.3f, 19.9f, 7.3f, 0.7f},
               {TSFDShapeTest::Square, 20, 20, 6, 1.5707964f},
               {TSFDShapeTest::Circle, 20.5f, 20.5f, 9, 0},
               {TSFDShapeTest::Circle, 20, 20, 5, 0},
               {TSFDShapeTest::Triangle, 20.5f, 20.5f, 12, 0},
               {TSFDShapeTest::Triangle, 19.7f, 20.2f, 9.5f, 1.1f},
               {TSFDShapeTest::Triangle, 20, 20, 8, 2.0943952f}};
  for (const auto& c : cases) {
    const float co = float(std::cos(c.Angle)), si = float(std::sin(c.Angle));
    const TSFDShapeTest t(c.K, c.Cx, c.Cy, c.Half, co, si);
    for (int y = 0; y < 40; ++y) {
      int from, to, inFrom, inTo;
      t.Row(y, 0, 39, from, to, inFrom, inTo);
      for (int x = 0; x < 40; ++x) {
        const bool in = t.Inside(x + 0.5f, y + 0.5f);
        if (in) {
          ASSERT_TRUE(x >= from && x <= to) << c.K << " " << x << "," << y;
        }
        if (x >= inFrom && x <= inTo && x >= from && x <= to) {
          ASSERT_TRUE(in) << c.K << " " << x << "," << y;
        }
      }
    }
  }
}

TEST(SpaceFillingContext, PickSeedWithoutContoursOrOpenTiles) {
  TFixture f(60, 40);
  uint32_t s = 4321, mirror = 4321;
  float sx = -1, sy = -1;
  f.Ctx.PickSeed(5, 0.5f, 150, s, sx, sy);
  // One attempt, two draws, inside the margins m = 7.1.
  const float m = float(5 * 1.42);
  const float ex = float(m + double(TSFDContext::RngFloat(mirror)) * (60 - 1 - 2.0 * m));
  const float ey = float(m + double(TSFDContext::RngFloat(mirror)) * (40 - 1 - 2.0 * m));
  EXPECT_EQ(s, mirror);
  EXPECT_FLOAT_EQ(sx, ex);
  EXPECT_FLOAT_EQ(sy, ey);
  // Narrow picture: the margin falls to w/2 - 1.
  TFixture n(10, 40);
  s = 9;
  n.Ctx.PickSeed(20, 0.5f, 0, s, sx, sy);
  EXPECT_GE(sx, 4.0f);
  EXPECT_LE(sx, 5.0f);
  // Everything covered: the last of retries + 1 attempts is returned.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) f.Ctx.Covered.Set(x, y);
  s = mirror = 77;
  f.Ctx.PickSeed(2, 0.5f, 2, s, sx, sy);
  float lx = 0, ly = 0;
  const float m2 = float(2 * 1.42);
  for (int i = 0; i < 3; ++i) {
    lx = float(m2 + double(TSFDContext::RngFloat(mirror)) * (60 - 1 - 2.0 * m2));
    ly = float(m2 + double(TSFDContext::RngFloat(mirror)) * (40 - 1 - 2.0 * m2));
  }
  EXPECT_EQ(s, mirror);
  EXPECT_FLOAT_EQ(sx, lx);
  EXPECT_FLOAT_EQ(sy, ly);
  // Retries below 0: nothing drawn, nothing set.
  sx = sy = -7;
  f.Ctx.PickSeed(2, 0.5f, -1, s, sx, sy);
  EXPECT_EQ(s, mirror);
  EXPECT_EQ(sx, -7);
}

TEST(SpaceFillingPipeline, SliderDerivations) {
  const struct {
    TSFDShape Shape;
    int P[5];
    bool Preview;
    int TrialBase;
    float MaxHalf, MinHalf;
    int RotationCap, Levels;
  } cases[] = {
      {TSFDShape::Square, {20, 20, 80, 35, 25}, true, 4100, 48.4f, 2.8f, 6, 40},
      {TSFDShape::Square, {20, 20, 80, 35, 25}, false, 4100, 32.2667f, 1.8667f, 6, 40},
      {TSFDShape::Circle, {20, 30, 80, 35, 25}, true, 4100, 48.4f, 3.45f, 6, 37},
      {TSFDShape::Circle, {20, 30, 80, 35, 25}, false, 4100, 32.2667f, 2.3f, 6, 37},
      {TSFDShape::Triangle, {10, 30, 50, 35, 25}, true, 2300, 31.0f, 3.45f, 6, 31},
      {TSFDShape::Triangle, {10, 30, 50, 35, 25}, false, 2300, 20.6667f, 2.3f, 6, 31},
  };
  for (const auto& c : cases) {
    const TSFDSettings s =
        SpaceFillingSettings(c.P[0], c.P[1], c.P[2], c.P[3], c.P[4], 4000, 3000, c.Preview);
    EXPECT_EQ(s.TrialBase, c.TrialBase);
    EXPECT_NEAR(s.MaxHalf, c.MaxHalf, 1e-3);
    EXPECT_NEAR(s.MinHalf, c.MinHalf, 1e-3);
    EXPECT_FLOAT_EQ(s.ColorTolSq, 2047.5625f);
    EXPECT_EQ(s.RotationCap, c.RotationCap);
    EXPECT_EQ(s.LevelCount, c.Levels) << int(c.Shape) << c.Preview;
  }
  // The cap at 0.45 of the shorter side, and the minimum pulled below 0.7 of it.
  const TSFDSettings small = SpaceFillingSettings(20, 100, 100, 35, 25, 20, 100, true);
  EXPECT_FLOAT_EQ(small.MaxHalf, 9.0f);
  EXPECT_FLOAT_EQ(small.MinHalf, 4.5f);
  const int caps[][2] = {{0, 4}, {25, 6}, {50, 9}, {75, 12}, {100, 14}};
  for (const auto& c : caps)
    EXPECT_EQ(SpaceFillingSettings(20, 20, 80, 35, c[0], 400, 300, true).RotationCap, c[1]);
}

TEST(SpaceFillingPipeline, RotationCounts) {
  const struct {
    float Half;
    int Cap, Count;
  } cases[] = {{2, 6, 1},  {2.01f, 6, 6}, {5, 6, 6}, {5.5f, 6, 5}, {12, 6, 5}, {12.5f, 6, 3},
               {25, 6, 3}, {25.5f, 6, 1}, {8, 4, 4}, {3, 14, 14},  {13, 2, 2}};
  for (const auto& c : cases)
    EXPECT_EQ(SpaceFillingRotationCount(c.Half, c.Cap), c.Count) << c.Half << " cap " << c.Cap;
}

TEST(SpaceFillingPipeline, LevelValuesOfTheFamilies) {
  TSFDSettings s;
  s.TrialBase = 4100;
  s.MinHalf = 3.45f;
  s.MaxHalf = 48.4f;
  s.ColorTolSq = 2047.5625f;
  const TSFDFamily& circle = SpaceFillingFamily(TSFDShape::Circle);
  const TSFDFamily& square = SpaceFillingFamily(TSFDShape::Square);
  const struct {
    const TSFDFamily* F;
    float Half;
    int64_t Covered;
    float Edge, TolFactor;
  } cases[] = {
      {&circle, 3.45f, 500, 0.7f, 4.5f},    // t = 0, c <= 0.85
      {&circle, 48.4f, 1000, 0.85f, 3.0f},  // t = 1, c = 1
      {&circle, 3.45f, 1000, 0.9f, 6.5f},   // t = 0, c = 1: held at the cap
      {&square, 3.45f, 500, 0.65f, 3.5f},  {&square, 3.45f, 1000, 0.85f, 5.0f},
  };
  for (const auto& c : cases) {
    const TSFDLevel v = SpaceFillingLevel(*c.F, s, c.Half, c.Covered, 1000);
    EXPECT_NEAR(v.EdgeRejectLevel, c.Edge, 1e-6);
    EXPECT_NEAR(v.ColorTol / s.ColorTolSq, c.TolFactor, 1e-5);
  }
  // Trials at the largest size, nothing covered: the damping max(0.5, 15 / 48.4) halves
  // them; circles try 1.6 times as many.
  EXPECT_EQ(SpaceFillingLevel(square, s, 48.4f, 0, 1000).Trials, 2050);
  EXPECT_EQ(SpaceFillingLevel(circle, s, 48.4f, 0, 1000).Trials, 3280);
  // Small sizes: the size boost reaches 8.
  EXPECT_FLOAT_EQ(SpaceFillingLevel(square, s, 4, 0, 1000).SizeBoost, 8.0f);
}
