// Painter styles: presets, the five sliders and the painter's random generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engines/classicpainters/PainterStyle.h"

namespace {

using namespace cpaint;

TEST(PainterStyle, OilAtSliders50) {
  const TCPStyle s = StyleForEffect(600, 50, 50, 50, 50, 50);
  // The size slider scales radii by 2^((size - 35) / 40), so 35 leaves them alone and 50 gives
  // 1.297. With the further 0.52 here f is 0.674, which takes RMax from 40 to 26.97.
  const double f = 0.52 * std::pow(2.0, 15.0 / 40.0);
  EXPECT_NEAR(s.RMax, 40 * f, 1e-4);
  EXPECT_NEAR(s.RMax, 26.9, 0.1);
  // 3 * 0.674 * 0.791 is about 1.60, so the floor of 1 does not act here.
  EXPECT_NEAR(s.RMin, std::max(1.0, 3 * f * std::pow(1.6, -0.5)), 1e-4);
  EXPECT_NEAR(s.RMin, 1.60, 0.005);
  EXPECT_NEAR(s.Threshold, 0.07 * std::pow(2.5, -0.5), 1e-6);
  EXPECT_NEAR(s.Threshold, 0.0443, 0.0001);
  EXPECT_NEAR(s.DetailFocus, 0.325, 1e-6);
  EXPECT_EQ(s.Vivid, 0);
  // Relief and Specular share one factor: 1.4 at slider 50 (0.6 * 1.4 and 0.12 * 1.4), against 4.9
  // at 100.
  EXPECT_NEAR(s.Relief, 0.84, 1e-6);
  EXPECT_NEAR(s.Specular, 0.168, 1e-6);
  EXPECT_NEAR(s.CanvasWeave, 0.35, 1e-6);
  EXPECT_EQ(s.FineLayer, 0);
  EXPECT_EQ(s.PaletteCount, 0);
}

TEST(PainterStyle, KeysAreMatchedWithoutCase) {
  TCPStyle a, b, d, u;
  StylePreset(a, "Tolvereck");
  StylePreset(b, "tolvereck");
  // A byte comparison covers every field and any padding too, so a preset must fill the whole
  // struct identically on each call.
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(a)));
  EXPECT_EQ(a.PaletteCount, 9);
  EXPECT_EQ(a.Palette[8], 0x5A6E8Au);
  EXPECT_FLOAT_EQ(a.GroundR, 0.36f);
  DefaultStyle(d);
  // An unknown key is no error: it yields exactly the default style.
  StylePreset(u, "no such painter");
  EXPECT_EQ(0, std::memcmp(&d, &u, sizeof(d)));
  EXPECT_EQ(u.PaletteCount, 0);
}

TEST(PainterStyle, EffectNames) {
  const struct {
    int Effect;
    const char* Key;
  } cases[] = {{508, "modern"},   {600, "oil"},        {601, "haverlund"},  {605, "tolvereck"},
               {610, "klintmar"}, {611, "serravento"}, {612, "serravento"}, {900, "serravento"},
               {599, "oil"},      {507, "oil"},        {0, "oil"}};
  for (const auto& c : cases) EXPECT_EQ(StyleNameForEffect(c.Effect), c.Key) << c.Effect;
}

// Fine rises linearly from 0 at detail 70 to 1 at 100, so 85 gives (85 - 70) / 30 = 0.5. The other
// effects stay at 0 even at full detail.
TEST(PainterStyle, FineLayerOnlyForOil) {
  const struct {
    int Effect, Detail;
    float Fine;
  } cases[] = {{600, 100, 1}, {600, 85, 0.5f}, {600, 70, 0},
               {600, 20, 0},  {601, 100, 0},   {508, 100, 0}};
  for (const auto& c : cases)
    EXPECT_NEAR(StyleForEffect(c.Effect, 50, c.Detail, 50, 50, 50).FineLayer, c.Fine, 1e-6)
        << c.Effect << " " << c.Detail;
}

TEST(PainterStyle, SizeSliderZeroOnPimoulin) {
  TCPStyle s;
  StylePreset(s, "pimoulin");
  ApplyStyleSliders(s, 0, 50, 50, 50, 50);
  EXPECT_NEAR(s.RMax, 6.5 * std::pow(2.0, -35.0 / 40.0), 1e-4);
  EXPECT_NEAR(s.RMax, 3.54, 0.01);
}

TEST(PainterStyle, ColourSliderEnds) {
  TCPStyle base;
  StylePreset(base, "pimoulin");  // Divisionism 1, Saturation 1.1
  // Tints are set by hand so that both clearing them and doubling them show.
  base.ShadowTint = 0.2f;
  base.LightTint = 0.3f;
  TCPStyle lo = base, hi = base;
  ApplyStyleSliders(lo, 35, 50, 0, 50, 50);
  EXPECT_NEAR(lo.Vivid, -0.6, 1e-6);
  EXPECT_EQ(lo.Saturation, 1);
  for (float v :
       {lo.ShadowTint, lo.LightTint, lo.JitterH, lo.JitterS, lo.Expressive, lo.Divisionism})
    EXPECT_EQ(v, 0);
  ApplyStyleSliders(hi, 35, 50, 100, 50, 50);
  EXPECT_EQ(hi.Vivid, 1);
  // Saturation is scaled about 1, not about 0: 1 + 2 * (1.1 - 1) = 1.2, and slider 0 brings it to
  // exactly 1.
  EXPECT_NEAR(hi.Saturation, 1.2, 1e-6);
  EXPECT_NEAR(hi.ShadowTint, 0.4, 1e-6);
  EXPECT_NEAR(hi.LightTint, 0.6, 1e-6);
  EXPECT_NEAR(hi.JitterH, 0.03, 1e-6);
  EXPECT_NEAR(hi.JitterS, 0.1, 1e-6);
  EXPECT_EQ(hi.Divisionism, 1);  // doubled, but at most 1
}

TEST(PainterStyle, ReliefSliderEnds) {
  const TCPStyle hi = StyleForEffect(600, 50, 50, 50, 100, 50);
  EXPECT_NEAR(hi.Relief, 0.6 * 4.9, 1e-5);
  EXPECT_NEAR(hi.Specular, 0.12 * 4.9, 1e-5);
  const TCPStyle lo = StyleForEffect(600, 50, 50, 50, 0, 0);
  EXPECT_EQ(lo.Relief, 0);
  EXPECT_EQ(lo.Specular, 0);
  EXPECT_EQ(lo.CanvasWeave, 0);
  // Out-of-range sliders are clamped.
  const TCPStyle c = StyleForEffect(600, 50, 50, 50, 250, 50);
  EXPECT_EQ(c.Relief, hi.Relief);
}

TEST(PainterStyle, PaletteKeepsSixteen) {
  TCPStyle s;
  DefaultStyle(s);
  std::vector<uint32_t> c(20);
  for (size_t i = 0; i < c.size(); ++i) c[i] = uint32_t(i + 1);
  SetStylePalette(s, c);
  EXPECT_EQ(s.PaletteCount, 16);
  EXPECT_EQ(s.Palette[15], 16u);
  SetStylePalette(s, {0xABCDEF});
  EXPECT_EQ(s.PaletteCount, 1);
  EXPECT_EQ(s.Palette[0], 0xABCDEFu);
  // A shorter palette leaves stale colours behind it, so readers must stop at PaletteCount.
  EXPECT_EQ(s.Palette[1], 2u);  // later entries keep their value
}

TEST(PainterStyle, ModernSharesTheAbstractPalette) {
  TCPStyle a, m;
  StylePreset(a, "abstract");
  StylePreset(m, "modern");
  ASSERT_EQ(a.PaletteCount, 15);
  ASSERT_EQ(m.PaletteCount, 15);
  // This compares all slots, including those past the fifteenth, so the unused tail must match as
  // well.
  EXPECT_EQ(0, std::memcmp(a.Palette, m.Palette, sizeof(a.Palette)));
  EXPECT_EQ(m.CubistRound, 1);
  EXPECT_EQ(m.Facets, 2);
  TCPStyle l;
  StylePreset(l, "lorvaine");
  EXPECT_EQ(l.DefaultWeight, 5);
  EXPECT_EQ(l.Hatch, 4);
}

TEST(CPRandom, SeedToState) {
  TCPRandom r;
  // This seed times 0x9E3779B1 plus 0x3C6EF35F is 0 modulo 2^32. Xorshift can never leave state 0,
  // so Init has to put 1 there instead.
  r.Init(732007921);
  EXPECT_EQ(r.S, 1u);
  r.Init(1);
  EXPECT_EQ(r.S, 0x9E3779B1u + 0x3C6EF35Fu);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(r.Int(1), 0);
    const float v = r.Next();
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 1.0f);
  }
  // One xorshift step from state 1.
  r.S = 1;
  uint32_t s = 1;
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  // State 1 steps to 270369, and 270369 >> 8 = 1056 gives about 0.000063. Keeping 24 bits makes
  // the float exact, so even the largest value stays below 1.
  EXPECT_EQ(r.Next(), float(s >> 8) / 16777216.0f);
  EXPECT_EQ(r.S, s);
}

}  // namespace
