// Felt-tip pen: the paper ("Erase background" on or off), white areas without
// strokes, transparency, the work units with and without the edge pass, the
// settings and the colour boost.
#include <gtest/gtest.h>

#include <algorithm>

#include "effects/Sketch3TestSupport.h"
#include "effects/sketch/FeltTipPen.h"
#include "platform/Random.h"

using namespace sketch3test;
using sketch::ChA;
using sketch::ChB;
using sketch::ChG;
using sketch::ChR;
using sketch::PackBGRA;
using sketchtest::MakePhoto;
using sketchtest::MakeUniform;

namespace {

std::vector<uint32_t> Draw(const TPixelBuffer& pic, const int (&p)[5], TDrawingRun& run) {
  return DrawWith(sketch::RenderFeltTipPen, 3, pic, p, run);
}

long NonWhite(const std::vector<uint32_t>& v) {
  long n = 0;
  for (uint32_t w : v) n += w != sketch::kOpaqueWhite;
  return n;
}

constexpr int kDefaults[5] = {65, 70, 30, 5, 40};

}  // namespace

TEST(FeltTipPen, WhiteGetsNoStrokesAndABlackDotAlwaysOne) {
  TPixelBuffer pic = MakeUniform(60, 50, sketch::kOpaqueWhite);
  TDrawingRun run;
  EXPECT_EQ(NonWhite(Draw(pic, kDefaults, run)), 0);
  // Without an edge pass, a black pixel on the grid draws the only stroke.
  pic.View.Row(20)[25] = 0xFF000000u;
  TDrawingRun dot;
  const std::vector<uint32_t> out = Draw(pic, {65, 70, 30, 5, 0}, dot);
  EXPECT_GT(NonWhite(out), 4);
  uint32_t darkest = 255;
  for (int y = 17; y <= 23; ++y)
    for (int x = 22; x <= 28; ++x) darkest = std::min(darkest, ChG(out[y * 60 + x]));
  EXPECT_LT(darkest, 200u);
  EXPECT_EQ(out[5 * 60 + 5], sketch::kOpaqueWhite);
}

TEST(FeltTipPen, EraseBackgroundOffDrawsOverTheDisplayedPicture) {
  const TPixelBuffer pic = MakePhoto(70, 60);
  TDrawingRun white;
  const std::vector<uint32_t> onWhite = Draw(pic, kDefaults, white);
  // Over a red picture: Multiply keeps red where the strokes leave white.
  TDrawingRun over;
  over.Ground.Clear = false;
  over.Ground.Base = ImageOf(MakeUniform(70, 60, 0xFFFF0000u));
  const std::vector<uint32_t> onRed = Draw(pic, kDefaults, over);
  long redWhereWhite = 0, whites = 0;
  for (size_t i = 0; i < onWhite.size(); ++i) {
    ASSERT_LE(ChG(onRed[i]), ChG(onWhite[i]));
    EXPECT_EQ(ChG(onRed[i]), 0u);  // red has no green to multiply
    if (onWhite[i] == sketch::kOpaqueWhite) {
      ++whites;
      redWhereWhite += onRed[i] == 0xFFFF0000u;
    }
  }
  EXPECT_EQ(redWhereWhite, whites);
  EXPECT_GT(NonWhite(onWhite), 2000);
}

TEST(FeltTipPen, TransparentSourceEndsTransparent) {
  TPixelBuffer pic = MakePhoto(80, 60);
  for (int y = 10; y < 30; ++y)
    for (int x = 20; x < 60; ++x) pic.View.Row(y)[x] = 0;
  TDrawingRun run;
  const std::vector<uint32_t> out = Draw(pic, kDefaults, run);
  for (int y = 10; y < 30; ++y)
    for (int x = 20; x < 60; ++x) ASSERT_EQ(out[y * 80 + x], 0u);
  EXPECT_EQ(ChA(out[50 * 80 + 10]), 255u);
}

TEST(FeltTipPen, WorkUnitsReachAHundredWithAndWithoutEdgePass) {
  const TPixelBuffer pic = MakePhoto(64, 97);
  for (int edge : {0, 2, 3, 40, 100}) {
    const sketch::TFeltTipSettings s = sketch::TFeltTipSettings::FromSliders(65, 70, 30, 5, edge);
    TDrawingRun run;
    Draw(pic, {65, 70, 30, 5, edge}, run);
    ASSERT_EQ(int(run.Reports.size()), s.WorkUnits(97)) << edge;
    EXPECT_EQ(run.Reports.back(), 100) << edge;
    EXPECT_EQ(run.Bar, std::vector<int>{101});
  }
  EXPECT_EQ(sketch::TFeltTipSettings::FromSliders(65, 0, 0, 0, 2).WorkUnits(97),
            95 / 10 + 96 / 5 + 1);
  EXPECT_EQ(sketch::TFeltTipSettings::FromSliders(65, 0, 0, 0, 3).WorkUnits(97),
            95 / 10 + 96 / 5 + 1 + 94 / 20);
}

TEST(FeltTipPen, SettingsFromSliders) {
  struct {
    int P[5];
    int Spacing, Length, Repeats, Limit;
    float Width;
  } cases[] = {
      {{0, 70, 30, 0, 10}, 13, 30, 1, 90, 1.f},     // 13.33; Round(0.5) = 0 -> 1
      {{100, 70, 1, 4, 30}, 1, 2, 2, 70, 1.f},      // 0.67 -> 1; Round(1.5) = 2
      {{65, 70, 30, 5, 50}, 5, 30, 2, 50, 1.25f},   // 5.1; Round(2.5) = 2
      {{200, 70, 30, 400, 99}, 1, 30, 5, 5, 25.f},  // clamped sliders
  };
  for (const auto& c : cases) {
    const auto s = sketch::TFeltTipSettings::FromSliders(c.P[0], c.P[1], c.P[2], c.P[3], c.P[4]);
    EXPECT_EQ(s.Spacing, c.Spacing);
    EXPECT_EQ(s.BaseLength, c.Length);
    EXPECT_EQ(s.EdgeRepeats, c.Repeats);
    EXPECT_EQ(s.EdgeLimit, c.Limit);
    EXPECT_FLOAT_EQ(s.Width, c.Width);
  }
}

TEST(FeltTipPen, BoostColor) {
  struct {
    uint32_t In, Out;
  } cases[] = {
      {PackBGRA(100, 110, 120, 255), PackBGRA(100, 110, 120, 255)},  // too little colour
      {PackBGRA(50, 100, 200, 255), PackBGRA(30, 100, 240, 255)},    // f = 40
      {PackBGRA(100, 200, 200, 255), PackBGRA(80, 240, 240, 255)},   // two strongest
      {PackBGRA(10, 50, 60, 255), PackBGRA(0, 50, 90, 255)},         // f = 30
      {PackBGRA(0, 250, 0, 255), PackBGRA(0, 255, 0, 255)},          // limits
  };
  for (const auto& c : cases) EXPECT_EQ(sketch::BoostColor(c.In), c.Out) << std::hex << c.In;
}

// The strokes' reaches and curves are worked out on the pool: the drawing and the
// generator's state left behind do not depend on the worker count, and the drawing
// is the one the strokes placed and drawn one at a time give.
TEST(FeltTipPen, KnownDrawingOnOneAndEightWorkers) {
  const TPixelBuffer pic = MakePhoto(230, 170);
  const auto [one, eight] = sketchtest::OnOneAndEightWorkers([&] {
    TDrawingRun run;
    std::vector<uint32_t> out = Draw(pic, {80, 70, 30, 5, 90}, run);
    out.push_back(plat::RandSeed());
    return out;
  });
  EXPECT_GT(NonWhite(one), 10000);
  EXPECT_TRUE(one == eight);
  uint64_t hash = 1469598103934665603ull;
  for (uint32_t w : one) hash = (hash ^ w) * 1099511628211ull;
  EXPECT_EQ(hash, 10609631130204287462ull);
}
