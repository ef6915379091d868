/*
 * Tests how amounts of pigment on paper become colour: paper RGB turns into kBands reflectance
 * planes, layers are laid over them, and the result stays a spectrum or goes back to RGB. Planes
 * are indexed by channel or band first, then by row-major pixel. Several tests reach one result by
 * two routes, such as whole and cropped layers, and demand exact equality; others allow a small
 * tolerance. The serial flag and CPU switches are global, so they hold until set again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engines/watercolour4/WC4Optics.h"
#include "platform/CpuFeatures.h"

using namespace U_WC4Optics;

namespace {

TPlanes Flat(int n, int w, int h, float v) { return TPlanes(n, TSingleArray(size_t(w) * h, v)); }

// Pig and Amt run in parallel, one amount plane per pigment, so a layer of one pigment has one
// entry in each.
TWC4Layer OneLayer(int pig, TSingleArray amt) {
  TWC4Layer l;
  l.Pig = {pig};
  l.Amt = {std::move(amt)};
  return l;
}

}  // namespace

TEST(WC4Optics, WhiteSpectrumGivesWhiteAfterCorrection) {
  const TPlanes base = Flat(kBands, 2, 1, 1.0f);
  const TPlanes rgb = CompositeSpec({}, base, 2, 1, {}, 3.0f, true);
  // The matrices hold four digits: their rows sum to 1 within about 1e-4.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c][0], 1.0, 2e-4) << c;
  for (int c = 0; c < 3; ++c) {
    double s = 0;
    for (int w = 0; w < kBands; ++w) s += SpectrumToRgb[c][w];
    EXPECT_NEAR(s, 1.0, 1e-4);
  }
}

TEST(WC4Optics, SpectralRoundTripMatchesOneCall) {
  TPlanes paper = {{0.9f, 0.2f}, {0.8f, 0.5f}, {0.7f, 0.9f}};
  const std::vector<TWC4Layer> layers = {OneLayer(6, {0.3f, 0.0f}), OneLayer(8, {0.1f, 0.6f})};
  // The final false stops at the spectrum. The next call takes that as its base, with no paper and
  // no layers, and only converts it to RGB.
  const TPlanes spec = CompositeSpec(paper, {}, 2, 1, layers, 3.0f, false);
  ASSERT_EQ(spec.size(), size_t(kBands));
  const TPlanes two = CompositeSpec({}, spec, 2, 1, {}, 3.0f, true);
  const TPlanes one = Composite(paper, 2, 1, layers, 3.0f);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 2; ++i) EXPECT_EQ(two[c][i], one[c][i]);
}

TEST(WC4Optics, EmptyLayerListAndUnpaintedPixelsKeepThePaper) {
  TPlanes paper = {{0.6f, 0.6f}, {0.5f, 0.5f}, {0.4f, 0.4f}};
  const TPlanes bare = Composite(paper, 2, 1, {}, 3.0f);
  const TPlanes one = Composite(paper, 2, 1, {OneLayer(4, {0.0f, 0.5f})}, 3.0f);
  for (int c = 0; c < 3; ++c) {
    // A zero amount must change nothing at all, so this compares with the bare sheet. The paper
    // values themselves come back only within 0.05 after the trip through the bands.
    EXPECT_EQ(one[c][0], bare[c][0]);
    EXPECT_NE(one[c][1], bare[c][1]);
    EXPECT_NEAR(bare[c][0], paper[c][0], 0.05);
  }
}

TEST(WC4Optics, CompositeOntoWritesOnlyPaintedPixels) {
  TPlanes paper = Flat(3, 3, 1, 0.9f);
  TPlanes base = CompositeSpec(paper, {}, 3, 1, {}, 3.0f, false);
  TPlanes rgb = Flat(3, 3, 1, -7.0f);  // a sentinel the call must not touch where unpainted
  const TWC4Layer l = OneLayer(10, {0.0f, 0.4f, 0.0f});
  const TPlanes over = CompositeOverRGB(base, rgb, 3, 1, l, 3.0f);
  const TPlanes before = base;
  EXPECT_EQ(base, before);
  // Changes base and rgb in place, but only at pixel 1, the one with paint; its colour must equal
  // what CompositeOverRGB returned from the same starting planes.
  CompositeOnto(base, rgb, 3, 1, l, 3.0f);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(rgb[c][0], -7.0f);
    EXPECT_EQ(rgb[c][2], -7.0f);
    EXPECT_EQ(rgb[c][1], over[c][1]);
    EXPECT_EQ(over[c][0], -7.0f);
  }
  for (int w = 0; w < kBands; ++w) {
    EXPECT_EQ(base[w][0], before[w][0]);
    EXPECT_NE(base[w][1], before[w][1]);
  }
}

TEST(WC4Optics, ThickLayerHidesThePaperAndReflectsOneOverAPlusB) {
  const TSingleArray thick = {1e4f};
  const TPlanes white = Composite(Flat(3, 1, 1, 1.0f), 1, 1, {OneLayer(1, thick)}, 1.0f);
  const TPlanes black = Composite(Flat(3, 1, 1, 0.0f), 1, 1, {OneLayer(1, thick)}, 1.0f);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(white[c][0], black[c][0], 1e-6);
  const TPlanes raw =
      CompositeSpec(Flat(3, 1, 1, 0.5f), {}, 1, 1, {OneLayer(1, thick)}, 1.0f, false);
  for (int w = 0; w < kBands; ++w) {
    // In the Kubelka-Munk model a layer too thick to show its ground reflects a - b, which equals
    // 1 / (a + b) because a * a - b * b = 1. With K / S = 0.5, a is 1.5, b about 1.118 and the
    // reflectance about 0.382.
    const double a = PigmentK[1][w] / PigmentS[1][w] + 1, b = std::sqrt(a * a - 1);
    EXPECT_NEAR(raw[w][0], 1 / (a + b), 1e-5) << w;
  }
}

TEST(WC4Optics, FastAndLibraryHyperbolicsAgree) {
  const TPlanes paper = Flat(3, 4, 1, 0.85f);
  const std::vector<TWC4Layer> l = {OneLayer(0, {0.01f, 0.2f, 1.0f, 5.0f})};
  const TPlanes fast = Composite(paper, 4, 1, l, 3.0f);
  // The flag picks the arithmetic for the second run. It must go back to false afterwards, or
  // later tests in the process would run with it set.
  U_WC4Base::WC4Serial = true;
  const TPlanes slow = Composite(paper, 4, 1, l, 3.0f);
  U_WC4Base::WC4Serial = false;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(fast[c][i], slow[c][i], 1e-6);
}

TEST(WC4Optics, LowScatteringIsFloored) {
  // Phthalo blue scatters 0.004; a mixture cannot fall below 1e-4 per band: finite result.
  const TPlanes rgb = Composite(Flat(3, 1, 1, 0.9f), 1, 1, {OneLayer(7, {3.0f})}, 3.0f);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(rgb[c][0]));
  EXPECT_LT(rgb[0][0], rgb[2][0]);  // blue paint reflects more blue than red
}

TEST(WC4Optics, LabConversions) {
  struct Case {
    double r, g, b, L, A, B;
  } cases[] = {{1, 1, 1, 100, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 0, 0, 53.24, 80.09, 67.20}};
  for (const Case& c : cases) {
    double L, A, B;
    SrgbToLab(c.r, c.g, c.b, L, A, B);
    EXPECT_NEAR(L, c.L, 0.05);
    EXPECT_NEAR(A, c.A, 0.1);
    EXPECT_NEAR(B, c.B, 0.1);
    double Ls, As, Bs;
    SrgbToLabS(float(c.r), float(c.g), float(c.b), Ls, As, Bs);
    EXPECT_NEAR(Ls, L, 1e-4);
  }
  // The threshold itself belongs to the linear piece. The power curve gives a slightly different
  // value there, further off than the few last-place units EXPECT_DOUBLE_EQ allows.
  EXPECT_DOUBLE_EQ(SrgbDecode(0.04045), 0.04045 / 12.92);
}

TEST(WC4Optics, CroppedLayersComposeAsWholeOnes) {
  const int w = 9, h = 7;
  const size_t n = size_t(w) * h;
  TPlanes paper = Flat(3, w, h, 0.85f);
  paper[0][3] = 0.5f;
  // Paint in a 3 x 2 patch (one pigment only at its corner) and none at all.
  TWC4Layer patch;
  patch.Pig = {2, 9};
  patch.Amt = {TSingleArray(n, 0.0f), TSingleArray(n, 0.0f)};
  for (int y = 2; y < 4; ++y)
    for (int x = 4; x < 7; ++x) patch.Amt[0][size_t(y) * w + x] = 0.1f * (x + y);
  patch.Amt[1][size_t(3) * w + 7] = 0.4f;
  TWC4Layer bare = OneLayer(5, TSingleArray(n, 0.0f));
  const std::vector<TWC4Layer> whole = {patch, bare, OneLayer(7, TSingleArray(n, 0.05f))};
  std::vector<TWC4Layer> cropped = whole;
  for (TWC4Layer& l : cropped) CropLayer(l, w, h);
  // Paint covers x 4 to 6 in rows 2 and 3, plus x 7 in row 3, so the box is 4 by 2 from (4, 2).
  // Its eighth cell, (7, 2), is bare and gets no entry.
  EXPECT_EQ(cropped[0].X0, 4);
  EXPECT_EQ(cropped[0].Y0, 2);
  EXPECT_EQ(cropped[0].BW, 4);
  EXPECT_EQ(cropped[0].BH, 2);
  // Only painted pixels are kept: the patch's six and the corner.
  EXPECT_EQ(cropped[0].Amt[1].size(), 7u);
  EXPECT_TRUE(cropped[1].Amt[0].empty());
  EXPECT_EQ(cropped[2].BW, w);
  const TPlanes a = Composite(paper, w, h, whole, 3.0f), b = Composite(paper, w, h, cropped, 3.0f);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(a[c] == b[c]) << c;
  // Laid one at a time onto a kept base, as the preview frames do.
  TPlanes baseA = CompositeSpec(paper, {}, w, h, {}, 3.0f, false), baseB = baseA;
  TPlanes rgbA = Flat(3, w, h, 0.0f), rgbB = rgbA;
  // Each pass starts from the spectrum the previous layer left, so a difference in one layer would
  // carry into the next.
  for (size_t k = 0; k < whole.size(); ++k) {
    CompositeOnto(baseA, rgbA, w, h, whole[k], 3.0f);
    CompositeOnto(baseB, rgbB, w, h, cropped[k], 3.0f);
  }
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(rgbA[c] == rgbB[c]) << c;
  for (int b2 = 0; b2 < kBands; ++b2) EXPECT_TRUE(baseA[b2] == baseB[b2]) << b2;
}

TEST(WC4Optics, PaintWithHolesKeepsItsPixels) {
  // Rows wider than a word of marks, with holes, a bare row and paint at the box's edges.
  const int w = 150, h = 5;
  const size_t n = size_t(w) * h;
  TWC4Layer l;
  l.Pig = {1, 4};
  l.Amt = {TSingleArray(n, 0.0f), TSingleArray(n, 0.0f)};
  // Row 1 has holes at multiples of 7 and row 3 is mostly holes. Row 2 between them is bare yet
  // counts in the box, which gives the height of 3.
  for (int x = 2; x < 149; ++x) {
    if (x % 7 != 0) l.Amt[0][size_t(1) * w + x] = 0.01f * x;
    if (x % 3 == 0 || x == 63 || x == 64 || x == 127 || x == 128)
      l.Amt[1][size_t(3) * w + x] = 0.2f + 0.001f * x;
  }
  const TWC4Layer whole = l;
  CropLayer(l, w, h);
  EXPECT_EQ(l.X0, 2);
  EXPECT_EQ(l.Y0, 1);
  EXPECT_EQ(l.BH, 3);
  for (size_t j = 0; j < 2; ++j) EXPECT_TRUE(WholePlane(l, j, w, h) == whole.Amt[j]) << j;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      // A pixel is kept if either pigment is nonzero there; in a hole or outside the box IndexOf
      // must be negative.
      EXPECT_EQ(l.IndexOf(x, y, w) >= 0, whole.Amt[0][i] != 0 || whole.Amt[1][i] != 0)
          << x << "," << y;
    }
  const TPlanes paper = Flat(3, w, h, 0.9f);
  const TPlanes a = Composite(paper, w, h, {whole}, 3.0f), b = Composite(paper, w, h, {l}, 3.0f);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(a[c] == b[c]) << c;
}

// The AVX2 and AVX-512 layer steps give the plain loop's bytes with the exponential and
// with the library's hyperbolics: pigment mixtures, scattering below its floor, no
// absorption, thin and saturating (thickness past 30) layers and a zero thickness.
TEST(WC4Optics, VectorLayerStepMatchesThePlainLoop) {
  plat::EnableAvx2(true);
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2";
  for (bool wide : {false, true}) {
    plat::EnableAvx512(wide);
    // Asking for AVX-512 does not ensure it, so the state is read back and the wide pass is
    // dropped where it stays off.
    if (wide && !plat::Avx512Enabled()) continue;
    SCOPED_TRACE(wide ? "AVX-512" : "AVX2");
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    for (float x : {0.0f, 1e-6f, 0.02f, 0.7f, 3.0f, 40.0f, 1e4f})
      for (int trial = 0; trial < 40; ++trial) {
        float k[kBands], s[kBands], rb[kBands + 1];
        for (int w = 0; w < kBands; ++w) {
          // One draw decides both special cases, so no band gets the two together: below 0.1
          // absorption is zero, above 0.9 scattering is at most 1e-6, under the 1e-4 floor.
          const float r = u(rng);
          k[w] = r < 0.1f ? 0.0f : 3 * u(rng);
          s[w] = r > 0.9f ? 1e-6f * u(rng) : u(rng);
          rb[w] = u(rng);
        }
        // A guard cell: a vector store running past kBands would overwrite the 7 and fail the byte
        // comparison.
        rb[kBands] = 7.0f;
        for (bool fast : {true, false}) {
          float plain[kBands + 1], lanes[kBands + 1];
          std::memcpy(plain, rb, sizeof rb);
          std::memcpy(lanes, rb, sizeof rb);
          LayerStepPlain(plain, k, s, x, fast);
          LayerStep(lanes, k, s, x, fast);
          // The cell past the last band stays as it was.
          ASSERT_EQ(std::memcmp(plain, lanes, sizeof plain), 0)
              << "x " << x << " trial " << trial << " fast " << fast;
        }
      }
  }
  plat::EnableAvx512(true);
}
