// The palette transfer engine: colour conversions, groups, the table's response to its
// four settings, the swatch palette, and the row mapping with alpha and amount.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/SketchTestSupport.h"
#include "effects/photolab/PaletteTransfer.h"

using namespace palettetransfer;

namespace {

void Add(std::vector<uint8_t>& s, int r, int g, int b, int times = 1) {
  for (int i = 0; i < times; ++i) s.insert(s.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
}

// Many distinct colours: hues across, lightness down.
std::vector<uint8_t> Colourful(int n = 30) {
  // The rows divide by n - 1, so n must be at least 2. Lightness then runs from 0.15 to 0.85.
  std::vector<uint8_t> s;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double h = x * 6.0 / n, l = 0.15 + 0.7 * y / (n - 1);
      // A channel is a trapezoid over the six hue sextants, never below 0.4 of l, so dark rows
      // keep some colour. At h = 0 the offsets 0, 4 and 2 give v = 0, 0 and 1, which is blue.
      const auto ch = [&](double off) {
        const double k = std::fmod(h + off, 6.0);
        const double v = std::clamp(std::min(k, 4 - k), 0.0, 1.0);
        return int(std::lround(255 * (l * 0.4 + 0.6 * l * v)));
      };
      Add(s, ch(0), ch(4), ch(2));
    }
  return s;
}

std::vector<uint8_t> Greys() {
  std::vector<uint8_t> s;
  // The step of 3 ends exactly on 255, giving 86 samples from black to white.
  for (int v = 0; v < 256; v += 3) Add(s, v, v, v);
  return s;
}

// Reads a table node by its grid indices. Red is the slowest index and each entry holds three
// floats, so node (1, 1, 1) starts at (33 + 1) * 33 + 1 = 1123, times 3 = 3369. The stored values
// are sRGB-encoded and must be decoded before the OKLab conversion.
TLab TableLab(const std::vector<float>& t, int r, int g, int b) {
  const size_t i = size_t((r * 33 + g) * 33 + b) * 3;
  return LinearToOKLab(DecodeSrgb(t[i]), DecodeSrgb(t[i + 1]), DecodeSrgb(t[i + 2]));
}

// The colour a node stands for before any transfer. The 33 nodes span 32 steps, so index 32 is
// exactly 1.0. Comparing it with TableLab shows what the table changed.
TLab GridLab(int r, int g, int b) {
  return LinearToOKLab(DecodeSrgb(r / 32.0), DecodeSrgb(g / 32.0), DecodeSrgb(b / 32.0));
}

struct TBuilt {
  std::vector<float> Table;
  std::vector<uint32_t> Palette;
};

// All four settings default to the middle, so a test names just those up to the one it moves. An
// empty Table means that the samples were refused.
TBuilt Build(const std::vector<uint8_t>& src, const std::vector<uint8_t>& ref, int colors = 50,
             int distribution = 50, int light = 50, int saturation = 50) {
  TBuilt b;
  BuildPaletteTransfer(b.Table, src, ref, colors, distribution, light, saturation, b.Palette);
  return b;
}

// out (R, G, B) = in (B, R, G): linear, so the interpolation must reproduce it exactly.
std::vector<float> SwapTable() {
  std::vector<float> t(kPaletteTableSize);
  for (int r = 0; r < 33; ++r)
    for (int g = 0; g < 33; ++g)
      for (int b = 0; b < 33; ++b) {
        float* p = &t[size_t((r * 33 + g) * 33 + b) * 3];
        // Entry order is red, green, blue, while the packed pixels of Px have blue in the lowest
        // byte.
        p[0] = b / 32.0f, p[1] = r / 32.0f, p[2] = g / 32.0f;
      }
  return t;
}

// Shifts bind tighter than |, so no brackets are needed. Px(50, 100, 200, 255) is 0xFFC86432. The
// channels are not checked: a value above 255 would spill into the next one.
uint32_t Px(uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
  return b | g << 8 | r << 16 | a << 24;
}

}  // namespace

TEST(PaletteEngine, ConversionsFollowTheOKLabReference) {
  const TLab white = LinearToOKLab(1, 1, 1), black = LinearToOKLab(0, 0, 0);
  EXPECT_NEAR(white.L, 1.0, 1e-6);
  EXPECT_NEAR(white.A, 0.0, 1e-6);
  EXPECT_NEAR(white.B, 0.0, 1e-6);
  EXPECT_EQ(black.L, 0.0);
  const TLab red = LinearToOKLab(1, 0, 0);
  EXPECT_NEAR(red.L, 0.62796, 1e-4);
  EXPECT_NEAR(red.A, 0.22486, 1e-4);
  EXPECT_NEAR(red.B, 0.12585, 1e-4);
  double r, g, b;
  EXPECT_TRUE(OKLabToLinear(red, r, g, b));
  EXPECT_NEAR(r, 1, 1e-6);
  EXPECT_NEAR(g, 0, 1e-6);
  // This chroma lies outside the sRGB cube, which the function tells by returning false.
  EXPECT_FALSE(OKLabToLinear({0.6, 0.4, 0.0}, r, g, b));
  // 0.02 lies on the linear toe of the sRGB curve and 0.2 and 0.5 on its power part, so both
  // branches have to invert each other.
  for (double x : {0.0, 0.02, 0.2, 0.5, 1.0}) EXPECT_NEAR(EncodeSrgb(DecodeSrgb(x)), x, 1e-9);
  EXPECT_EQ(EncodeSrgb(-0.5), 0);
  EXPECT_EQ(EncodeSrgb(1.5), 1);
}

TEST(PaletteEngine, GroupsAndQuantiles) {
  std::vector<uint8_t> bytes;
  Add(bytes, 250, 20, 20, 30);
  Add(bytes, 20, 20, 250, 10);
  const std::vector<TLab> s = BytesToLab(bytes);
  // Five groups are asked of two distinct colours.
  const TGroups g = GroupColors(s, 5, 0);
  // Identical samples leave the surplus seeds without members.
  ASSERT_EQ(g.C.size(), 2u);
  EXPECT_NEAR(g.W[0] + g.W[1], 1.0, 1e-12);
  // 30 of 40 samples give 0.75. The maximum is taken because the order of the groups is not part
  // of what is tested.
  EXPECT_NEAR(std::max(g.W[0], g.W[1]), 0.75, 1e-12);
  EXPECT_TRUE(GroupColors(s, 0, 0).C.empty());
  EXPECT_TRUE(GroupColors({}, 4, 0).C.empty());

  // With a single sample, all 17 quantiles must equal it exactly.
  const std::array<double, 17> one = LightnessQuantiles({s[0]});
  for (double q : one) EXPECT_EQ(q, s[0].L);
  std::vector<TLab> ramp;
  // 33 even steps put quantile j / 16 right on sample 2j: j = 4 gives sample 8, which is 0.25.
  for (int i = 0; i <= 32; ++i) ramp.push_back({i / 32.0, 0, 0});
  const std::array<double, 17> q = LightnessQuantiles(ramp);
  for (int j = 0; j <= 16; ++j) EXPECT_NEAR(q[size_t(j)], j / 16.0, 1e-12);
}

TEST(PaletteEngine, EmptyOrIncompleteSamplesGiveNoTable) {
  // Two bytes are less than one pixel and must count as an empty sample.
  std::vector<uint8_t> two{1, 2};
  for (const auto& [src, ref] :
       {std::pair{std::vector<uint8_t>{}, Greys()}, std::pair{Greys(), std::vector<uint8_t>{}},
        std::pair{two, Greys()}, std::pair{Greys(), two}}) {
    TBuilt b = Build(src, ref);
    EXPECT_TRUE(b.Table.empty());
    EXPECT_TRUE(b.Palette.empty());
  }
  // A trailing partial triple is ignored.
  std::vector<uint8_t> ref = Colourful(6);
  ref.push_back(7);
  EXPECT_EQ(Build(Greys(), ref).Table.size(), kPaletteTableSize);
}

TEST(PaletteEngine, ColorsSetsTheNumberOfSwatchesDarkestFirst) {
  const struct {
    int Colors;
    size_t Swatches;
  } cases[] = {{0, 2}, {50, 9}, {100, 16}};
  for (const auto& c : cases) {
    const TBuilt b = Build(Greys(), Colourful(), c.Colors);
    ASSERT_EQ(b.Palette.size(), c.Swatches) << c.Colors;
    EXPECT_EQ(b.Table.size(), kPaletteTableSize);
    double last = -1;
    for (uint32_t p : b.Palette) {
      // A swatch is packed as 0x00RRGGBB with the top byte left at zero, not as an opaque pixel.
      EXPECT_EQ(p >> 24, 0u);
      const TLab lab =
          LinearToOKLab(DecodeSrgb(((p >> 16) & 255) / 255.0), DecodeSrgb(((p >> 8) & 255) / 255.0),
                        DecodeSrgb((p & 255) / 255.0));
      // Rounding to bytes can swap two swatches of nearly equal lightness, hence the slack of
      // 0.005.
      EXPECT_GE(lab.L, last - 0.005);
      last = lab.L;
    }
  }
  // Fewer reference pixels than groups asked for.
  std::vector<uint8_t> few;
  Add(few, 200, 30, 30);
  Add(few, 30, 200, 30);
  Add(few, 30, 30, 200);
  // Colors = 100 would ask for 16 groups, but three pixels can fill no more than three.
  EXPECT_EQ(Build(Greys(), few, 100).Palette.size(), 3u);
}

TEST(PaletteEngine, SaturationZeroIsGreyAndLightShadowZeroKeepsLightness) {
  const std::vector<uint8_t> src = Colourful(20), ref = Colourful(25);
  const TBuilt grey = Build(src, ref, 50, 50, 50, 0);
  for (size_t i = 0; i < kPaletteTableSize; i += 3) {
    ASSERT_NEAR(grey.Table[i], grey.Table[i + 1], 1e-4) << i;
    ASSERT_NEAR(grey.Table[i], grey.Table[i + 2], 1e-4) << i;
  }
  // The gamut search keeps lightness too (near black its tolerance shows).
  const TBuilt kept = Build(src, ref, 50, 50, 0, 100);
  // Every fourth node is enough and still includes both ends, 0 and 32.
  for (int r = 0; r < 33; r += 4)
    for (int g = 0; g < 33; g += 4)
      for (int b = 0; b < 33; b += 4)
        if (GridLab(r, g, b).L > 0.2) {
          ASSERT_NEAR(TableLab(kept.Table, r, g, b).L, GridLab(r, g, b).L, 2e-3) << r << g << b;
        }
  for (float v : kept.Table) ASSERT_TRUE(v >= 0 && v <= 1);
}

TEST(PaletteEngine, LightShadowBendsLightnessTowardTheReference) {
  std::vector<uint8_t> dark;
  // A dark brown ramp: its lightness lies well under that of the grey source, so following it must
  // darken the table.
  for (int v = 10; v < 90; ++v) Add(dark, v, v * 3 / 4, v / 2);
  const auto meanL = [](const std::vector<float>& t) {
    double s = 0;
    for (int v = 0; v < 33; ++v) s += TableLab(t, v, v, v).L;
    return s / 33;
  };
  double gridL = 0;
  for (int v = 0; v < 33; ++v) gridL += GridLab(v, v, v).L / 33;
  const double none = meanL(Build(Greys(), dark, 50, 50, 0).Table);
  const double half = meanL(Build(Greys(), dark, 50, 50, 50).Table);
  const double full = meanL(Build(Greys(), dark, 50, 50, 100).Table);
  EXPECT_NEAR(none, gridL, 2e-3);
  // The margins of 0.02 demand a real step at each setting, not just a difference in rounding.
  EXPECT_LT(half, none - 0.02);
  EXPECT_LT(full, half - 0.02);
}

TEST(PaletteEngine, TheReferenceHueReachesTheResult) {
  std::vector<uint8_t> reds;
  for (int v = 40; v < 250; v += 2) Add(reds, v, v / 4, v / 5);
  const TBuilt b = Build(Greys(), reds);
  double a = 0;
  // 26 neutral nodes, leaving out those next to black and white, where the gamut has hardly any
  // room for chroma. Positive A points towards red.
  for (int v = 4; v < 30; ++v) a += TableLab(b.Table, v, v, v).A;
  EXPECT_GT(a / 26, 0.03);
}

TEST(PaletteEngine, DistributionMovesFromNearestColourToTheTransportPlan) {
  // Two neutral source groups; a mild red near both, a strong green far from both.
  std::vector<uint8_t> src, ref;
  Add(src, 90, 90, 90, 50);
  Add(src, 170, 170, 170, 50);
  Add(ref, 170, 120, 115, 50);
  Add(ref, 0, 190, 0, 50);
  const auto greyA = [](const std::vector<float>& t) {
    double a = 0;
    // Greys 90 and 170 sit near nodes 11.3 and 21.3, so nodes 12 to 22 cover the span between the
    // two source groups.
    for (int v = 12; v <= 22; ++v) a += TableLab(t, v, v, v).A;
    return a / 11;
  };
  // Colors = 0 gives two groups, so the red and the green each keep their own. With Distribution 0
  // both greys take the nearer red, and A comes out positive. Green has a negative A and pulls the
  // mean down once the plan uses it.
  const double nearest = greyA(Build(src, ref, 0, 0).Table);
  const double plan = greyA(Build(src, ref, 0, 100).Table);
  EXPECT_GT(nearest, 0.0);
  // The plan gives the green group its half of the source.
  EXPECT_LT(plan, nearest - 0.02);
}

TEST(PaletteEngine, OnePixelSamplesStillBuildAFiniteTable) {
  std::vector<uint8_t> one;
  Add(one, 120, 80, 60);
  // A single pixel has no spread at all, the case in which a division by a range would give NaN or
  // infinity.
  for (const TBuilt& b : {Build(one, Colourful()), Build(Colourful(), one), Build(one, one)}) {
    ASSERT_EQ(b.Table.size(), kPaletteTableSize);
    for (float v : b.Table) ASSERT_TRUE(std::isfinite(v) && v >= 0 && v <= 1);
  }
  EXPECT_EQ(Build(Colourful(), one).Palette.size(), 1u);
}

TEST(PaletteEngine, TheSameTableOnAnyWorkerCount) {
  std::vector<uint8_t> src = Colourful(90), ref = Colourful(70);
  TBuilt one, eight;
  // The vectors are compared exactly, so floating-point sums may not depend on how the work is
  // split.
  sketchtest::WithWorkers(1, [&] { one = Build(src, ref, 80, 30, 60, 70); });
  sketchtest::WithWorkers(8, [&] { eight = Build(src, ref, 80, 30, 60, 70); });
  EXPECT_EQ(one.Table, eight.Table);
  EXPECT_EQ(one.Palette, eight.Palette);
}

TEST(PaletteEngine, ApplyInterpolatesTheTableOnEveryChannelStride) {
  const std::vector<float> swap = SwapTable();
  std::vector<uint32_t> in, out;
  // Each channel takes all 256 values here, red too, because 7 and 256 share no factor.
  for (int v = 0; v < 256; ++v)
    in.push_back(Px(uint32_t(v), uint32_t(255 - v), uint32_t(v * 7 % 256), 255));
  // The last grid cell, whose far corner ends the table.
  for (uint32_t c : {0xFFFFFFFFu, 0xFFF8F9FAu, 0xFFFFF8FFu}) in.push_back(c);
  // A fixed start value and unsigned wrap-around give the same 2000 colours on every run.
  uint32_t s = 5;
  for (int i = 0; i < 2000; ++i) {
    s = s * 1664525u + 1013904223u;
    in.push_back(s | 0xFF000000u);
  }
  out.resize(in.size());
  ApplyPaletteTransfer(swap, in.data(), out.data(), int(in.size()), 1.0f);
  for (size_t i = 0; i < in.size(); ++i) {
    const uint32_t c = in[i];
    const uint32_t r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    // The swap on packed pixels: input (R, G, B) = (10, 20, 30) comes out as (30, 10, 20).
    ASSERT_EQ(out[i], Px(g, r, b, 255)) << std::hex << c;
  }
}

TEST(PaletteEngine, ApplyHandlesAlphaAmountAndShortTables) {
  const std::vector<float> swap = SwapTable();
  // Un-premultiplied (200, 100, 50) at alpha 128.
  const uint32_t a = 128;
  // Integer division truncates, so the stored premultiplied channels are 25, 50 and 100.
  const uint32_t half = Px(50 * a / 255, 100 * a / 255, 200 * a / 255, a);
  const uint32_t in[4] = {0x00123456u, half, Px(10, 20, 30, 255), Px(0, 0, 0, 1)};
  uint32_t out[4];
  ApplyPaletteTransfer(swap, in, out, 4, 1.0f);
  EXPECT_EQ(out[0], 0x00123456u);  // alpha 0 is copied as it is
  // 25 * 255 / 128 = 49, 50 -> 99, 100 -> 199; mapped (R, G, B) = (49, 199, 99).
  EXPECT_EQ(out[1], Px(99 * a / 255, 199 * a / 255, 49 * a / 255, a));
  EXPECT_EQ(out[2], Px(20, 30, 10, 255));
  EXPECT_EQ(out[3] >> 24, 1u);

  uint32_t none[4];
  ApplyPaletteTransfer(swap, in, none, 4, 0.0f);
  // Amount 0 still goes through un-premultiplying and back, so the stored 25, 50, 100 return as
  // 24, 49, 99. Opaque pixels come back exactly.
  EXPECT_EQ(none[1], Px(49 * a / 255, 99 * a / 255, 199 * a / 255, a));
  EXPECT_EQ(none[2], in[2]);
  uint32_t mid[1];
  ApplyPaletteTransfer(swap, &in[2], mid, 1, 0.5f);
  // Halfway between input and mapped colour in each channel: 10 and 20 give 15, 20 and 30 give 25,
  // 30 and 10 give 20.
  EXPECT_EQ(mid[0], Px(15, 25, 20, 255));

  uint32_t kept[4] = {1, 2, 3, 4};
  // A table one float too short must leave the output untouched, not even copying the input.
  ApplyPaletteTransfer(std::vector<float>(kPaletteTableSize - 1, 0.5f), in, kept, 4, 1.0f);
  EXPECT_EQ(kept[0], 1u);
  EXPECT_EQ(kept[3], 4u);
  // In place.
  uint32_t same[1] = {Px(10, 20, 30, 255)};
  ApplyPaletteTransfer(swap, same, same, 1, 1.0f);
  EXPECT_EQ(same[0], Px(20, 30, 10, 255));
}
