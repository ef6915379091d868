#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstring>
#include <set>

#include "WC4TestTeam.h"
#include "core/toolkit/Stats.h"
#include "engines/watercolour4/WC4Families.h"
#include "engines/watercolour4/WC4Palette.h"

using namespace U_WC4Optics;

namespace {

TPlanes Uniform(int w, int h, float r, float g, float b) {
  return {TSingleArray(size_t(w) * h, r), TSingleArray(size_t(w) * h, g),
          TSingleArray(size_t(w) * h, b)};
}

}  // namespace

TEST(WC4Palette, GroupNumbers) {
  struct Case {
    int a, b, g;
  } cases[] = {{0, -1, 0},   {0, 12, 12},  {1, 1, 13},
               {12, 12, 90}, {-1, -1, 91}, {5, 3, GroupOf(3, 5)}};
  for (const Case& c : cases) EXPECT_EQ(GroupOf(c.a, c.b), c.g) << c.a << "," << c.b;
}

TEST(WC4Palette, SwatchCandidates) {
  const std::vector<TCand> c = SwatchCandidates();
  ASSERT_EQ(c.size(), 10635u);
  EXPECT_EQ(c[0].A, -1);
  EXPECT_NEAR(c[0].L, 100, 0.01);
  std::set<int> groups;
  for (const TCand& k : c) {
    groups.insert(GroupOf(k.A, k.B));
    EXPECT_LE(k.L, 100.01f);
    EXPECT_GE(k.L, 0.0f);
  }
  EXPECT_EQ(groups.size(), 92u);
  // Single pigments darken as the amount grows.
  for (int p = 0; p < kPigments; ++p) EXPECT_LT(c[1 + p * 14 + 13].L, c[1 + p * 14].L) << p;
}

TEST(WC4Palette, UniformWhitePictureTakesTheTieOrder) {
  WC4TeamOf team(4);
  std::array<double, 3> white;
  std::vector<int> pig;
  ExtractPalette(Uniform(64, 48, 1, 1, 1), 64, 48, 3, white, pig);
  for (double c : white) EXPECT_NEAR(c, 1.0, 1e-9);
  EXPECT_EQ(pig, (std::vector<int>{8, 10, 6, 0, 1, 2}));
}

TEST(WC4Palette, NoBrightNeutralGivesGreyWhite) {
  std::array<double, 3> white;
  std::vector<int> pig;
  ExtractPalette(Uniform(20, 10, 0.8f, 0.2f, 0.1f), 20, 10, 1, white, pig);
  const double y = 0.2126 * 0.8f + 0.7152 * 0.2f + 0.0722 * 0.1f;
  for (double c : white) EXPECT_NEAR(c, y, 1e-6);
  ASSERT_GE(pig.size(), 3u);
  EXPECT_LE(pig.size(), 12u);
  // A red picture keeps a red.
  EXPECT_TRUE(pig[1] == 10 || pig[1] == 0 || pig[1] == 1);
}

TEST(WC4Palette, SeedMattersOnlyAboveFiveThousandSamples) {
  // A colourful picture of fewer than 5000 samples: every sample scores.
  const int w = 60, h = 40;
  TPlanes img = Uniform(w, h, 0, 0, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      img[0][y * w + x] = float(x) / w;
      img[1][y * w + x] = float(y) / h;
      img[2][y * w + x] = 0.5f;
    }
  std::array<double, 3> w1, w2;
  std::vector<int> p1, p2;
  ExtractPalette(img, w, h, 1, w1, p1);
  ExtractPalette(img, w, h, 99, w2, p2);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(w1, w2);
}

TEST(WC4Palette, ShadowColouring) {
  // Too few bright or mid-tone entries: fixed blue-violet shadow hues.
  std::vector<TLab> labs;
  for (int i = 0; i < 100; ++i) labs.push_back({10 + 0.3 * i, 0, 0});
  const std::vector<TLab> before = labs;
  ColourShadows(labs, 14, 5);
  // The darkest entry (below the 1 % quantile) lands exactly on the floor.
  EXPECT_DOUBLE_EQ(labs[0][0], 14.0);
  for (size_t i = 0; i < labs.size(); ++i) {
    const double c = std::hypot(labs[i][1], labs[i][2]);
    EXPECT_LT(labs[i][2], 0) << i;  // blue
    EXPECT_GT(labs[i][1], 0) << i;  // with a little red
    if (before[i][0] <= 35) {
      EXPECT_GE(c, 7 - 1e-9) << i;  // the chroma floor of dark values
    }
    EXPECT_GE(labs[i][0], before[i][0] - 1e-9);
  }
  // A saturated colour keeps its hue.
  std::vector<TLab> one = {{30, 40, 0}};
  for (int i = 0; i < 10; ++i) one.push_back({80, 0, 0});
  ColourShadows(one, 14, 5);
  EXPECT_NEAR(one[0][2], 0, 1e-9);
  EXPECT_NEAR(one[0][1], 40, 1e-9);
}

TEST(WC4Palette, ShadowPlanesFollowTheGuide) {
  TSingleArray L(50, 20.0f), A(50, 0.0f), B(50, 0.0f);
  for (int i = 0; i < 50; ++i) L[i] = 15.0f + i * 0.5f;
  TSingleArray GA(50, 10.0f), GB(50, 0.0f);  // a strong red guide
  ColourShadowPlanes(L, A, B, GA, GB, 18, 2.5f);
  for (int i = 0; i < 50; ++i) {
    EXPECT_GT(A[i], 0) << i;
    EXPECT_NEAR(B[i], 0, 1e-4) << i;
  }
}

TEST(WC4Families, AmountGridAndLibrary) {
  const std::vector<double> xs = AmountGrid();
  ASSERT_EQ(xs.size(), 64u);
  EXPECT_EQ(xs[0], 0.005);
  EXPECT_EQ(xs[63], 4.0);
  for (int i = 1; i < 64; ++i) EXPECT_GT(xs[i], xs[i - 1]);
  for (int n = 1; n <= 4; ++n) {
    std::vector<int> pig;
    for (int i = 0; i < n; ++i) pig.push_back((i * 5) % 13);
    const std::vector<TWC4Family> lib = FamilyLibrary(pig);
    ASSERT_EQ(int(lib.size()), n + 5 * n * (n - 1) / 2) << n;
    if (n >= 2) {
      EXPECT_EQ(lib[n].Pig, (std::vector<int>{pig[0], pig[1]}));
      EXPECT_EQ(lib[n].Frac[0], 0.9);
      EXPECT_EQ(lib[n + 4].Frac[0], 0.1);
    }
    EXPECT_EQ(lib[0].Frac, std::vector<double>{1.0});
  }
}

TEST(WC4Families, LaddersNeverDecrease) {
  std::vector<int> all;
  for (int p = 0; p < kPigments; ++p) all.push_back(p);
  for (int p = 0; p < kPigments; ++p) {
    std::vector<double> od;
    std::vector<std::array<double, 3>> lab;
    FamilyLadder({p}, {1.0}, AmountGrid(), od, lab);
    for (int i = 1; i < 64; ++i) EXPECT_GE(od[i], od[i - 1]) << Pigments[p].Name;
    EXPECT_GT(od[63], od[0] + 0.2) << Pigments[p].Name;
    EXPECT_GE(od[0], 0.0);
    EXPECT_LT(od[0], 0.05) << Pigments[p].Name;  // the thinnest amount is nearly paper
  }
}

TEST(WC4Families, BestFamilyFindsTheFamilyOfItsOwnLadder) {
  EXPECT_EQ(BestFamily({}, TPlanes(3), {}), -1);
  const std::vector<TWC4Family> lib = FamilyLibrary({8, 6});
  for (int want : {0, 1, 4}) {
    TPlanes cols(3);
    TSingleArray od;
    for (int i = 10; i < 50; ++i) {
      for (int k = 0; k < 3; ++k) cols[k].push_back(float(lib[want].Lab[i][k]));
      od.push_back(float(lib[want].OD[i]));
    }
    EXPECT_EQ(BestFamily(lib, cols, od), want);
  }
  // Equal densities use one target three times; a family that cannot reach them is penalised.
  TPlanes cols = {TSingleArray(5, 40.0f), TSingleArray(5, 0.0f), TSingleArray(5, -30.0f)};
  const int b = BestFamily(lib, cols, TSingleArray(5, 0.6f));
  EXPECT_GE(lib[b].OD[63], 0.55);
}

// Regions matched on a team are each region's own match: regions of many sizes, their
// pixels scattered over the picture, one left unpainted and one without pixels.
TEST(WC4Families, RegionFamiliesAreEachRegionsBestFamily) {
  const std::vector<TWC4Family> lib = FamilyLibrary({8, 6, 3});
  const int w = 131, h = 97, count = 21;
  const size_t n = size_t(w) * h;
  U_WC4Base::TIntArray reg(n);
  TPlanes lab(3, TSingleArray(n));
  TSingleArray od(n);
  uint32_t st = 7;
  auto next = [&] { return (st = st * 1664525u + 1013904223u) >> 8; };
  for (size_t i = 0; i < n; ++i) {
    // Region r takes a share 2 r + 1 of 400 of the pixels; the last region none.
    const int r = static_cast<int>(std::sqrt(double(next() % 400)));
    reg[i] = r;
    const TWC4Family& f = lib[(r * 5) % lib.size()];
    const int step = 5 + static_cast<int>(next() % 50);
    for (int k = 0; k < 3; ++k) lab[k][i] = float(f.Lab[step][k] + (next() % 100) * 0.02);
    od[i] = float(f.OD[step]);
  }
  std::vector<int> size(count, 0);
  for (int r : reg) ++size[r];
  std::vector<bool> painted(count, true);
  painted[3] = false;
  const bool was = U_WC4Base::WC4Serial;
  U_WC4Base::WC4Serial = true;
  std::vector<int> onTeam;
  {
    WC4TeamOf team(8);
    onTeam = RegionFamilies(lib, reg, size, painted, lab, od);
  }
  ASSERT_EQ(onTeam.size(), size_t(count));
  for (int r = 0; r < count; ++r) {
    TPlanes cols(3);
    TSingleArray d;
    for (size_t i = 0; i < n; ++i)
      if (reg[i] == r) {
        for (int k = 0; k < 3; ++k) cols[k].push_back(lab[k][i]);
        d.push_back(od[i]);
      }
    const int want = painted[r] && size[r] > 0 ? BestFamily(lib, cols, d) : -1;
    EXPECT_EQ(onTeam[r], want) << "region " << r << " of " << size[r] << " pixels";
  }
  U_WC4Base::WC4Serial = was;
}

// The quantiles from one copy are QuantileS's bit for bit: short and long sets (the long
// ones take QuantileS's buckets), ties, one value, and sets with a negative zero or a NaN.
TEST(WC4Families, RegionQuantilesAreQuantileS) {
  uint32_t st = 99;
  auto next = [&] { return (st = st * 1664525u + 1013904223u) >> 8; };
  auto noisy = [&](int n, int levels) {
    TSingleArray a(n);
    for (float& v : a) v = float(next() % levels) / 7.0f + (next() % 2 ? 0.0f : 1e-3f);
    return a;
  };
  struct Case {
    const char* name;
    TSingleArray a;
  } cases[] = {
      {"one value", {0.4f}},
      {"two values", {0.9f, 0.1f}},
      {"short", noisy(37, 1000)},
      {"short, many ties", noisy(300, 5)},
      {"long", noisy(10007, 100000)},
      {"long, many ties", noisy(5000, 3)},
      {"negative zero", {0.5f, -0.0f, 0.2f, 0.0f, 0.3f}},
      {"not a number", {0.5f, std::nanf(""), 0.2f, 0.7f}},
  };
  const double q[4] = {0.2, 0.5, 0.8, 0.999};
  for (const Case& c : cases) {
    double r[4];
    RegionQuantiles(c.a, q, 4, r);
    for (int j = 0; j < 4; ++j) {
      const double want = U_WC4Base::QuantileS(c.a, q[j]);
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(r[j])) << c.name << " " << q[j];
      else
        EXPECT_EQ(std::memcmp(&r[j], &want, sizeof(double)), 0)
            << c.name << " " << q[j] << ": " << r[j] << " " << want;
    }
  }
}

// Writes the ladders of the 13 pigments over paper white and a strip of paper
// relief to the build folder, to be looked at.
TEST(WC4Families, LadderChart) {
  const int cell = 8;
  QImage img(64 * cell, 13 * cell, QImage::Format_RGB32);
  for (int p = 0; p < kPigments; ++p) {
    TWC4Layer l;
    l.Pig = {p};
    l.Amt = {TSingleArray(64)};
    const std::vector<double> xs = AmountGrid();
    for (int i = 0; i < 64; ++i) l.Amt[0][i] = float(xs[i]);
    TPlanes paper(3);
    for (int c = 0; c < 3; ++c) paper[c].assign(64, float(PaperWhite[c]));
    const TPlanes rgb = Composite(paper, 64, 1, {l}, 1.0f);
    for (int i = 0; i < 64; ++i) {
      auto b = [&](int c) { return int(std::clamp(rgb[c][i], 0.0f, 1.0f) * 255 + 0.5f); };
      for (int y = 0; y < cell; ++y)
        for (int x = 0; x < cell; ++x)
          img.setPixel(i * cell + x, p * cell + y, qRgb(b(0), b(1), b(2)));
    }
  }
  EXPECT_TRUE(img.save(QStringLiteral(MQ_BINARY_DIR "/wc4_ladders.png")));
}
