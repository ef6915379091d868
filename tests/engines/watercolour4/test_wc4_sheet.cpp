/*
 * Builds sheets from a paper relief and its sizing, then reads the planes the constructor leaves
 * in them. The inputs come from MakeColdPressPaper or from small hand-made arrays. The tests
 * require bit-equal planes on one and eight workers, flow planes that do not depend on the texture
 * planes, fixed value ranges with zero border faces, sane results on degenerate sizes, and random
 * streams that depend on the picture's shape.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "WC4TestTeam.h"
#include "engines/watercolour4/WC4Paper.h"
#include "engines/watercolour4/WC4Sheet.h"

using namespace U_WC4Sim;

namespace {

std::unique_ptr<TWC4Sheet> SheetOf(int w, int h, int seed = 7) {
  const U_WC4Paper::TWC4Paper p =
      U_WC4Paper::MakeColdPressPaper(w, h, 6, seed, true, U_WC4Paper::wpSizing);
  return std::make_unique<TWC4Sheet>(*p.H01, *p.Sizing, w, h);
}

}  // namespace

TEST(WC4Sheet, Defaults) {
  TWC4Params p;
  WC4ParamsDefaults(p);
  EXPECT_EQ(p.Mu, 0.1);
  EXPECT_EQ(p.RelaxIters, 50);
  EXPECT_EQ(p.DtMaxVel, 0.5);
  EXPECT_EQ(p.SBond, 0.05);
  EXPECT_EQ(p.SpreadNoise, 0.25);
  EXPECT_EQ(p.Texture, 1.0);
}

TEST(WC4Sheet, SameOnOneAndEightWorkers) {
  std::unique_ptr<TWC4Sheet> a, b;
  {
    // The paper is made inside the block too, so a paper that varied with the number of workers
    // would also fail here.
    WC4TeamOf t(1);
    a = SheetOf(130, 90);
  }
  {
    WC4TeamOf t(8);
    b = SheetOf(130, 90);
  }
  // A plane missing from this list is not compared, so a new one must be added by hand.
  const TSingleArray TWC4Sheet::*planes[] = {
      &TWC4Sheet::Hh,      &TWC4Sheet::HX,       &TWC4Sheet::HY,     &TWC4Sheet::C,
      &TWC4Sheet::Mob,     &TWC4Sheet::FrontRnd, &TWC4Sheet::EtaVar, &TWC4Sheet::TearN,
      &TWC4Sheet::TearAmp, &TWC4Sheet::HF,       &TWC4Sheet::Grain,  &TWC4Sheet::Fine,
      &TWC4Sheet::FineA,   &TWC4Sheet::Group,    &TWC4Sheet::Micro,  &TWC4Sheet::FlocBase};
  for (auto m : planes) EXPECT_TRUE((*a).*m == (*b).*m);
  // Float addition is not associative, so exact equality needs a summing order that does not
  // depend on the worker count.
  EXPECT_EQ(a->MobMean, b->MobMean);
}

TEST(WC4Sheet, WithoutTexturesKeepsTheFlowPlanes) {
  WC4TeamOf t(4);
  const int w = 70, h = 50;
  const U_WC4Paper::TWC4Paper p =
      U_WC4Paper::MakeColdPressPaper(w, h, 6, 5, true, U_WC4Paper::wpSizing);
  const TWC4Sheet full(*p.H01, *p.Sizing, w, h), flat(*p.H01, *p.Sizing, w, h, false);
  for (auto m : {&TWC4Sheet::Hh, &TWC4Sheet::HX, &TWC4Sheet::HY, &TWC4Sheet::C, &TWC4Sheet::Mob,
                 &TWC4Sheet::FrontRnd, &TWC4Sheet::EtaVar})
    EXPECT_TRUE(full.*m == flat.*m);
  EXPECT_EQ(full.MobMean, flat.MobMean);
  EXPECT_EQ(full.MobMax, flat.MobMax);
  for (auto m :
       {&TWC4Sheet::TearN, &TWC4Sheet::TearAmp, &TWC4Sheet::HF, &TWC4Sheet::Grain, &TWC4Sheet::Fine,
        &TWC4Sheet::FineA, &TWC4Sheet::Group, &TWC4Sheet::Micro, &TWC4Sheet::FlocBase}) {
    EXPECT_FALSE((full.*m).empty());
    EXPECT_TRUE((flat.*m).empty());
  }
}

TEST(WC4Sheet, RangesAndBorderFaces) {
  WC4TeamOf t(4);
  const int w = 80, h = 60;
  const U_WC4Paper::TWC4Paper p =
      U_WC4Paper::MakeColdPressPaper(w, h, 6, 3, true, U_WC4Paper::wpSizing);
  const TWC4Sheet s(*p.H01, *p.Sizing, w, h);
  for (int y = 0; y < h; ++y) {
    // HX holds w + 1 faces per row: with w = 80, row 1 runs from index 81 to 161, and both ends
    // are borders.
    EXPECT_EQ(s.HX[y * (w + 1)], 0.0f);
    EXPECT_EQ(s.HX[y * (w + 1) + w], 0.0f);
  }
  for (int x = 0; x < w; ++x) {
    EXPECT_EQ(s.HY[x], 0.0f);
    // HY holds h + 1 rows of w faces, so the bottom border starts at h * w = 4800.
    EXPECT_EQ(s.HY[h * w + x], 0.0f);
  }
  float mobMax = 0;
  for (size_t i = 0; i < s.C.size(); ++i) {
    const float sz = (*p.Sizing)[i];
    EXPECT_GE(s.C[i], 0.4f * sz - 1e-6f);
    EXPECT_LE(s.C[i], 0.8f * sz + 1e-6f);
    EXPECT_GE(s.Mob[i], 0.0f);
    EXPECT_GE(s.FrontRnd[i], 0.0f);
    EXPECT_LT(s.FrontRnd[i], 1.0f);
    EXPECT_GE(s.Hh[i], 0.0f);
    EXPECT_LE(s.Hh[i], 1.0f);
    EXPECT_GE(s.TearAmp[i], 0.072f - 1e-6f);
    EXPECT_LE(s.TearAmp[i], 0.288f + 1e-6f);
    EXPECT_GE(s.Group[i], 0.0f);
    EXPECT_LE(s.Group[i], 1.0f);
    mobMax = std::max(mobMax, s.Mob[i]);
  }
  // Starting the fold at 0 is sound because Mob was checked to be non-negative above.
  EXPECT_EQ(s.MobMax, mobMax);
  // The edge variation's row factor runs from 0.6 on the top row to 1.4 on the bottom.
  for (int x = 0; x < w; ++x) {
    EXPECT_LE(s.EtaVar[x], 2.4f * 0.6f + 1e-5f);
    EXPECT_LE(s.EtaVar[(h - 1) * w + x], 2.4f * 1.4f + 1e-5f);
  }
}

TEST(WC4Sheet, ThinAndFlatSheets) {
  // One column: every horizontal face is a border face.
  const TSingleArray col = {0.1f, 0.5f, 0.9f, 0.3f, 0.7f};
  // With w = 1 a row has two faces, left and right border, so all ten values must be zero.
  const TWC4Sheet c(col, TSingleArray(5, 1.0f), 1, 5);
  for (float v : c.HX) EXPECT_EQ(v, 0.0f);
  // One row: the bottom-row factor 1.4 everywhere, so at most 2.4 x 1.4.
  const TWC4Sheet r(col, TSingleArray(5, 1.0f), 5, 1);
  for (float v : r.EtaVar) EXPECT_LE(v, 2.4f * 1.4f + 1e-5f);
  // A flat relief has no spread: a flat sheet, no slopes.
  const TWC4Sheet f(TSingleArray(36, 0.5f), TSingleArray(36, 1.0f), 6, 6);
  // A NaN from dividing by the zero spread would fail here too, since NaN equals nothing.
  for (float v : f.Hh) EXPECT_EQ(v, 0.0f);
  for (float v : f.HX) EXPECT_EQ(v, 0.0f);
}

TEST(WC4Sheet, KeyHoldsTheHeightFirst) {
  // The same relief read as 20 x 30 and as 30 x 20 draws from different streams.
  TSingleArray h(600);
  for (int i = 0; i < 600; ++i) h[i] = float((i * 37) % 101) / 100;
  const TWC4Sheet a(h, TSingleArray(600, 1.0f), 20, 30);
  const TWC4Sheet b(h, TSingleArray(600, 1.0f), 30, 20);
  // Both planes hold 600 values, so the difference lies in the draws and not in the length.
  EXPECT_NE(a.FrontRnd, b.FrontRnd);
  const TWC4Sheet a2(h, TSingleArray(600, 1.0f), 20, 30);
  EXPECT_EQ(a.FrontRnd, a2.FrontRnd);
}
