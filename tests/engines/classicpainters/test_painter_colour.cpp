// Kubelka-Munk paint operations and the palette look-up.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "PainterFixtures.h"
#include "engines/classicpainters/KubelkaMunk.h"
#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PaletteLookup.h"

namespace {

using namespace cpaint;

// Checks the paint arithmetic from its tables upwards, then the palette look-up built on palettes
// of tubes. Mixing and layering turn a channel into a table index, work on the entry found there
// and encode the result, so many expectations are rebuilt from the same tables. The palette tests
// go from key to mixtures to grid, and then to the cache that painters share. That cache and its
// build counter outlast a test, so builds are counted as differences.
TEST(KubelkaMunk, Tables) {
  EXPECT_EQ(KMIndex(-0.5f), 4097);
  EXPECT_EQ(KMIndex(0), 4097);
  EXPECT_EQ(KMIndex(1), 4098);
  EXPECT_EQ(KMIndex(3), 4098);
  EXPECT_EQ(KMIndex(std::nanf("")), 4097);
  EXPECT_EQ(KMIndex(0.5f), 2048);
  EXPECT_EQ(KMTables.Lin[4097], 0);
  EXPECT_EQ(KMTables.Lin[4098], 1);
  EXPECT_NEAR(KMTables.Lin[2048], std::pow((0.5 + 0.055) / 1.055, 2.4), 1e-7);
  EXPECT_EQ(KMEncode(0), 0);
  EXPECT_EQ(KMEncode(1.5f), 1);
  // The round trip is not exact, as the index is rounded: 0.6 * 4096 = 2457.6 reads entry 2458,
  // which stands for about 0.6001.
  EXPECT_NEAR(KMEncode(KMLin(0.6f)), 0.6f, 0.002);
}

// The value just below 0.5 catches rounding by adding a half, since that sum already becomes 1 in
// a float. 4194305 catches adding a large constant, which drops odd numbers once the sum passes
// 2^24.
TEST(KubelkaMunk, RoundEvenHalvesToEven) {
  const struct {
    float V;
    int Want;
  } cases[] = {{0.5f, 0},
               {1.5f, 2},
               {2.5f, 2},
               {-0.5f, 0},
               {-1.5f, -2},
               {-0.0f, 0},
               {4095.5f, 4096},
               {4094.5f, 4094},
               {0.49999997f, 0},
               {-2.5000002f, -3},
               {4194305.0f, 4194305},
               {1e9f, 1000000000}};
  for (const auto& c : cases) EXPECT_EQ(cpaint::RoundEven(c.V), c.Want) << c.V;
  // The table indices of every value the paint mixing can ask for.
  for (int k = 0; k <= 4096 * 8; ++k) {
    // Eighths are exact in a float, so the halves here are true ties, and nearbyint sends ties to
    // even in the default rounding mode.
    const float v = float(k) / 8.0f;
    ASSERT_EQ(cpaint::RoundEven(v), int(std::nearbyint(v))) << v;
  }
}

TEST(KubelkaMunk, MixEdges) {
  float r = 0.3f, g = 0.5f, b = 0.7f;
  // A weight of zero or less must return before the tables are read, or 0.3 would come back
  // requantised. A weight of 1 likewise copies the second colour bit for bit.
  KMMix(r, g, b, 0.9f, 0.1f, 0.2f, 0);
  KMMix(r, g, b, 0.9f, 0.1f, 0.2f, -1);
  EXPECT_EQ(r, 0.3f);
  EXPECT_EQ(g, 0.5f);
  EXPECT_EQ(b, 0.7f);
  KMMix(r, g, b, 0.123456f, 0.654321f, 0.5f, 1);
  EXPECT_EQ(r, 0.123456f);
  EXPECT_EQ(g, 0.654321f);
  EXPECT_EQ(b, 0.5f);
  // A colour mixed with itself comes back requantised.
  float s = 0.4f, t = 0.4f, u = 0.4f;
  KMMix(s, t, u, 0.4f, 0.4f, 0.4f, 0.3f);
  EXPECT_NEAR(s, 0.4f, 0.003);
  EXPECT_NE(s, 0.4f);
}

TEST(KubelkaMunk, BlackAndWhiteLeanTowardWhite) {
  // Re-weighted to 0.5 * 1.15 / (0.5 * 0.15 + 0.5 * 1.15), about 0.885.
  const float w = 0.5f * 1.15f / (0.5f * 0.15f + 0.5f * 1.15f);
  EXPECT_NEAR(w, 0.885, 0.001);
  float r = 0, g = 0, b = 0;
  KMMix(r, g, b, 1, 1, 1, 0.5f);
  // The absorption ratios are mixed linearly by the new weight, then turned into reflectance by 1
  // + k - sqrt(k * k + 2 * k) and encoded.
  const float k = KMTables.KS[4097] * (1 - w) + KMTables.KS[4098] * w;
  const float expect = KMEncode(1 + k - std::sqrt(k * k + 2 * k));
  EXPECT_NEAR(r, expect, 1e-6);
  EXPECT_EQ(r, g);
  EXPECT_EQ(g, b);
  // Black pigment still dominates the mixture.
  EXPECT_LT(r, 0.5f);
}

TEST(KubelkaMunk, OverAndHideDepth) {
  // So thin a layer counts as no paint, and the ground comes back after one pass through the
  // tables.
  EXPECT_NEAR(KMOver(0.2f, 0.7f, 0.00005f), KMEncode(KMLin(0.7f)), 1e-6);
  const float ks = KMTables.KS[KMIndex(0.2f)];
  EXPECT_NEAR(KMOver(0.2f, 0.9f, 1000), KMEncode(1 + ks - std::sqrt(ks * ks + 2 * ks)), 1e-6);
  // Deeper paint hides more of the ground.
  float last = KMOver(0.1f, 0.9f, 0.00005f);
  for (float d : {0.0002f, 0.001f, 0.01f, 0.1f, 1.0f, 5.0f, 20.0f}) {
    const float v = KMOver(0.1f, 0.9f, d);
    EXPECT_LE(v, last) << d;
    last = v;
  }
  EXPECT_LT(last, 0.11f);
  // Depths are held between 0.005 and 40, and a tolerance of 0 marks the cases that must hit a
  // bound exactly. The upper one is a jump: opacity 0.9949 gives about 3.33, and 0.995 gives 40.
  const struct {
    float Op, Depth, Tol;
  } cases[] = {{0.1f, 0.053f, 0.001f}, {0.5f, 0.373f, 0.001f}, {0.9f, 1.365f, 0.001f},
               {0.99f, 2.88f, 0.01f},  {0.995f, 40, 0},        {1, 40, 0},
               {0.01f, 0.005f, 0},     {0, 0.005f, 0},         {0.9949f, 3.33f, 0.02f}};
  for (const auto& c : cases) EXPECT_NEAR(HideDepth(c.Op), c.Depth, c.Tol) << c.Op;
}

// Colours are 0xRRGGBB. A divisionism of 0 mixes the tubes as pigment, 1 as light.
TCPStyle Palette(std::vector<uint32_t> colors, int steps, float div = 0) {
  TCPStyle s;
  DefaultStyle(s);
  SetStylePalette(s, colors);
  s.MixSteps = steps;
  s.Divisionism = div;
  return s;
}

// A key holds the steps, a 0 or 1 for divisionism and six hex digits a colour, so 0.5 is written
// as 1. A style without colours gets a look-up without arrays, which users must test for.
TEST(PaletteLookup, Keys) {
  TCPStyle d;
  DefaultStyle(d);
  EXPECT_EQ(PaletteKey(d), "4/0/");
  EXPECT_EQ(PaletteKey(Palette({0x2E4A7C, 0xF2EDE0}, 3)), "3/0/2E4A7CF2EDE0");
  EXPECT_EQ(PaletteKey(Palette({0x00000A}, 2, 0.5f)), "2/1/00000A");
  const TPaletteLUT empty = BuildPaletteLUT(d);
  EXPECT_FALSE(empty.Colors);
  EXPECT_FALSE(empty.Mixes);
}

TEST(PaletteLookup, MixtureCounts) {
  std::vector<uint32_t> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(uint32_t(0x101010 * (i + 1)));
  // Ten tubes make 45 pairs, and 4 steps put 3 mixtures between the two of a pair: 10 + 45 * 3 =
  // 145. One step or fewer leaves the pure tubes.
  EXPECT_EQ(BuildPaletteLUT(Palette(ten, 4)).Mixes->size(), 145u);
  EXPECT_EQ(BuildPaletteLUT(Palette(ten, 1)).Mixes->size(), 10u);
  EXPECT_EQ(BuildPaletteLUT(Palette(ten, 0)).Mixes->size(), 10u);
  EXPECT_EQ(BuildPaletteLUT(Palette(ten, -3)).Mixes->size(), 10u);
}

TEST(PaletteLookup, PureTubesSnapAtTheColoursLightness) {
  const TPaletteLUT lut = BuildPaletteLUT(Palette({0xFF0000, 0x0000FF}, 1));
  ASSERT_TRUE(lut.Colors);
  // A zero channel counts as 0.004 in linear light.
  EXPECT_FLOAT_EQ((*lut.Tubes)[0][1], 0.004f);
  // Reddish grid colours take the red tube, bluish ones the blue tube.
  EXPECT_EQ((*lut.BestMix)[441 * 20 + 21 * 2 + 2], 0);
  EXPECT_EQ((*lut.BestMix)[441 * 2 + 21 * 2 + 20], 1);
  float r, g, b;
  // The far corner must give the last cell unblended, without reading past the grid.
  PaletteLUTLookup(lut.Colors->data(), 1, 1, 1, r, g, b);
  const float* c = lut.Colors->data() + 3 * (441 * 20 + 21 * 20 + 20);
  EXPECT_EQ(r, c[0]);
  EXPECT_EQ(g, c[1]);
  EXPECT_EQ(b, c[2]);
}

TEST(PaletteLookup, PigmentAndLightMixing) {
  const TPaletteLUT pig = BuildPaletteLUT(Palette({0xFFFF00, 0x00FFFF}, 2));
  const TPaletteLUT light = BuildPaletteLUT(Palette({0xFFFF00, 0x00FFFF}, 2, 1));
  ASSERT_EQ(pig.Mixes->size(), 3u);
  const TMix& gm = (*pig.Mixes)[1];
  const TMix& lm = (*light.Mixes)[1];
  EXPECT_EQ(gm.I, 0);
  EXPECT_EQ(gm.J, 1);
  EXPECT_FLOAT_EQ(gm.W, 0.5f);
  // For red 1 and 0.004 the pigment mean is about 0.063 and the light mean 0.502. Without the
  // floor of 0.004 a zero channel would pull any pigment mixture to zero.
  EXPECT_NEAR(gm.R, std::sqrt(1.0 * 0.004), 1e-5);  // geometric mean
  EXPECT_NEAR(lm.R, 0.5 * (1 + 0.004), 1e-5);       // plain mean
  EXPECT_NEAR(gm.G, 1, 1e-6);
}

TEST(PaletteLookup, ColorAtLightnessOfBlack) {
  const float black[3] = {0, 0, 0};
  float r, g, b;
  // Black has no proportions to scale, so it becomes the grey of the lightness asked for: linear
  // 0.5 encodes to about 0.735.
  ColorAtLightness(black, 0.5f, r, g, b);
  EXPECT_NEAR(r, 0.735, 0.001);
  EXPECT_EQ(r, g);
  EXPECT_EQ(g, b);
  const float grey[3] = {0.4f, 0.4f, 0.4f};
  ColorAtLightness(grey, 0.1f, r, g, b);
  EXPECT_NEAR(r, 1.055 * std::pow(0.1, 1 / 2.4) - 0.055, 1e-5);
}

TEST(PaletteLookup, CacheBuildsOncePerKey) {
  const TCPStyle a = Palette({0x123456, 0x654321}, 3), c = Palette({0x111111, 0xEEEEEE}, 3);
  (void)CachedPaletteLUT(a);
  // The count is read after a first call, because whatever ran before may have left another
  // palette in the cache.
  const int b0 = PaletteLUTBuilds();
  const TPaletteLUT x = CachedPaletteLUT(a), y = CachedPaletteLUT(a);
  EXPECT_EQ(PaletteLUTBuilds(), b0);
  EXPECT_EQ(x.Colors.get(), y.Colors.get());  // copies share the arrays
  (void)CachedPaletteLUT(c);
  EXPECT_EQ(PaletteLUTBuilds(), b0 + 1);
  // Two threads at once get consistent look-ups.
  TPaletteLUT p, q;
  std::thread t1([&] { p = CachedPaletteLUT(a); }), t2([&] { q = CachedPaletteLUT(a); });
  t1.join();
  t2.join();
  // Contents are compared, not addresses, since the threads may get separate but equal arrays.
  // Both are joined before their results are read.
  EXPECT_EQ(*p.Colors, *BuildPaletteLUT(a).Colors);
  EXPECT_EQ(*q.Colors, *p.Colors);
}

TEST(PaletteLookup, APainterBuildsItsPaletteOnceAndPaintsWithThatLookUp) {
  // Palettes in turn, so that each painter finds the cache holding another one.
  const TCPStyle a = Palette({0x8A3324, 0x2E5A88, 0xE3C565}, 4),
                 b = Palette({0x1B4D3E, 0xC04000}, 3);
  for (const TCPStyle* s : {&a, &b, &a}) {
    const int b0 = PaletteLUTBuilds();
    TPainter p(cptest::Scene(48, 32), *s, 0, false, 0, 0, 0, 0, nullptr, false);
    EXPECT_EQ(PaletteLUTBuilds(), b0 + 1);
    ASSERT_TRUE(p.Pal.Colors);
    EXPECT_EQ(*p.Pal.Colors, *BuildPaletteLUT(*s).Colors);
  }
}

}  // namespace
