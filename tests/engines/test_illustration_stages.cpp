// The illustration engine's stages on small synthetic planes: segmentation and
// merging, label filters, tones and details, colours and palette, streaks and ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <vector>

#include "core/toolkit/LabAndNpy.h"
#include "engines/labstyle/IllustrationColours.h"
#include "engines/labstyle/IllustrationInk.h"
#include "engines/labstyle/IllustrationLabels.h"
#include "engines/labstyle/IllustrationSegments.h"
#include "engines/labstyle/IllustrationStreaks.h"

using namespace U_Illustration;

namespace {

TPlanes Flat(int w, int h, float l, float a = 0, float b = 0) {
  return {TSingleArray(size_t(w * h), l), TSingleArray(size_t(w * h), a),
          TSingleArray(size_t(w * h), b)};
}

// Every label's pixels form one 4-connected piece.
bool PiecesConnected(const TIntArray& labels, int w, int h, int count) {
  int pieces = 0;
  ConnectedLabels(labels, w, h, pieces);
  return pieces == count;
}

}  // namespace

TEST(IllustrationSegments, HeapPopsInOrderAndRootsCompress) {
  THeap heap;
  const double costs[] = {0.7, 0.1, 0.5, 0.9, 0.3, 0.2};
  for (int i = 0; i < 6; ++i) heap.Push({costs[i], i, i, 0, 0});
  std::vector<double> popped;
  while (heap.Count > 0) popped.push_back(heap.Pop().R);
  EXPECT_EQ(popped, (std::vector<double>{0.1, 0.2, 0.3, 0.5, 0.7, 0.9}));

  TIntArray parent = {1, 2, 3, 3};
  EXPECT_EQ(FindRoot(parent, 0), 3);
  EXPECT_EQ(parent, (TIntArray{3, 3, 3, 3}));
}

TEST(IllustrationSegments, UniformPictureIsOneRegion) {
  const int w = 24, h = 18;
  const TPlanes lab = Flat(w, h, 50, 10, -5);  // all weights 0: everything in bin 0
  int count = 0;
  const TIntArray seg = SquintSegments(lab, w, h, 4.0, 8, count);
  EXPECT_EQ(count, 1);
  int merged = 0;
  const TIntArray reg = MergeSegments(seg, count, lab, TSingleArray(size_t(w * h), 0.0f), w, h,
                                      w * h, 4.8, 32, 2e-4, 2e-5, 0.35, merged);
  EXPECT_EQ(merged, 1);
  for (int v : reg) EXPECT_EQ(v, 0);
}

TEST(IllustrationSegments, MinimumSizeJoinsOnlySmallSegments) {
  // Two halves of 100 pixels and a 2-pixel speck: the speck joins, the halves stay.
  const int w = 20, h = 10;
  TPlanes lab = Flat(w, h, 20);
  for (int y = 0; y < h; ++y)
    for (int x = 10; x < w; ++x) lab[0][size_t(y * w + x)] = 80;
  lab[0][size_t(4 * w + 3)] = lab[0][size_t(4 * w + 4)] = 50;
  int count = 0;
  const TIntArray seg = SquintSegments(lab, w, h, 4.0, 50, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(seg[size_t(4 * w + 3)], seg[0]);
  EXPECT_NE(seg[0], seg[size_t(w - 1)]);
}

TEST(IllustrationSegments, MergeStopsAtCostOne) {
  // Two regions of L 0 and 10; with equal tolerances T and full lightness weight the
  // cost is 10 / T: exactly 1 is not merged.
  const int w = 8, h = 4;
  TPlanes lab = Flat(w, h, 0);
  TIntArray labels(size_t(w * h));
  for (int i = 0; i < w * h; ++i) {
    labels[size_t(i)] = i % w < 4 ? 0 : 1;
    lab[0][size_t(i)] = i % w < 4 ? 0.0f : 10.0f;
  }
  const TSingleArray idle(size_t(w * h), 0.0f);
  struct Case {
    double T;
    int regions;
  };
  for (const Case c : {Case{10.0, 2}, Case{10.000001, 1}, Case{9.5, 2}}) {
    int n = 0;
    MergeSegments(labels, 2, lab, idle, w, h, w * h, c.T, c.T, 1, 0, 1.0, n);
    EXPECT_EQ(n, c.regions) << c.T;
  }
}

TEST(IllustrationSegments, BusyOnlyWhereEdgesRunEveryWay) {
  const int w = 80, h = 40;
  TSingleArray l(size_t(w * h), 50.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned hash = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u);
      if (x < 40)
        l[size_t(y * w + x)] = (hash >> 7) % 7 < 3 ? 20.0f : 80.0f;  // speckle
      else
        l[size_t(y * w + x)] = (x / 3) % 2 ? 20.0f : 80.0f;  // stripes
    }
  const TSingleArray busy = BusyMap(l, w, h, 0.5);
  EXPECT_GT(busy[size_t(20 * w + 20)], 0.9f);
  EXPECT_LT(busy[size_t(20 * w + 65)], 0.1f);
}

TEST(IllustrationLabels, AbsorbReturnsConnectedPieces) {
  // Label 0 split by a stripe of label 1: three pieces even when nothing is absorbed.
  const int w = 9, h = 5;
  TIntArray labels(size_t(w * h), 0);
  for (int y = 0; y < h; ++y) labels[size_t(y * w + 4)] = 1;
  int count = 0;
  const TIntArray out = AbsorbSmallRegions(labels, w, h, 0, nullptr, nullptr, nullptr, count, 0, 0);
  EXPECT_EQ(count, 3);
  EXPECT_NE(out[0], out[size_t(w - 1)]);
  // A small piece alone in the picture stays.
  const TIntArray one(size_t(w * h), 7);
  EXPECT_EQ(AbsorbSmallRegions(one, w, h, 1e9, nullptr, nullptr, nullptr, count, 0, 0),
            TIntArray(size_t(w * h), 0));
  EXPECT_EQ(count, 1);
}

TEST(IllustrationLabels, AbsorbJoinsTheLongestBorderUnlessTheColourStandsOut) {
  // A 2x2 speck (label 2) on the border of a big left (0) and a thin right (1) region.
  const int w = 12, h = 8;
  TIntArray labels(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) labels[size_t(y * w + x)] = x < 10 ? 0 : 1;
  for (int y = 3; y < 5; ++y)
    for (int x = 8; x < 10; ++x) labels[size_t(y * w + x)] = 2;
  TPlanes colour = Flat(w, h, 50);
  for (int y = 3; y < 5; ++y)
    for (int x = 8; x < 10; ++x) colour[0][size_t(y * w + x)] = 90;
  struct Case {
    double gap;
    int count;
  };
  for (const Case c : {Case{100, 2}, Case{10, 3}}) {
    int count = 0;
    const TIntArray out =
        AbsorbSmallRegions(labels, w, h, 10, nullptr, nullptr, &colour, count, c.gap, 0.25);
    EXPECT_EQ(count, c.count) << c.gap;
    EXPECT_TRUE(PiecesConnected(out, w, h, count));
    if (c.count == 2) {
      EXPECT_EQ(out[size_t(3 * w + 8)], out[0]);  // 6 border pixels against 2
    }
  }
}

TEST(IllustrationLabels, VoteCountsAtMostTwelveLabels) {
  // One row: single pixels 0..11 (or all 0), then a long run of label 12. At x = 11
  // the window is full before label 12 is met in the first case.
  const int w = 40, h = 1;
  struct Case {
    bool distinct;
    int want;
  };
  for (const Case c : {Case{true, 11}, Case{false, 12}}) {
    TIntArray labels(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
      labels[size_t(x)] = x < 11 ? (c.distinct ? x : 0) : x == 11 ? 11 : 12;
    const TIntArray out = VoteFilter(labels, w, h, 6.0, 0, nullptr);
    EXPECT_EQ(out[11], c.want) << c.distinct;
  }
}

TEST(IllustrationLabels, VoteRemovesSpecksAndKeepsUniformAreas) {
  const int w = 16, h = 16;
  TIntArray labels(size_t(w * h), 3);
  labels[size_t(8 * w + 8)] = 5;
  const TIntArray out = VoteFilter(labels, w, h, 1.0, 0, nullptr);
  EXPECT_EQ(out, TIntArray(size_t(w * h), 3));
  // Busy pixels use the wider window.
  TSingleArray busy(size_t(w * h), 1.0f);
  const TIntArray wide = VoteFilter(labels, w, h, 0.2, 2.0, &busy);
  EXPECT_EQ(wide[size_t(8 * w + 8)], 3);
  EXPECT_EQ(VoteFilter(labels, w, h, 0.2, 0, nullptr)[size_t(8 * w + 8)], 5);
}

TEST(IllustrationLabels, SmoothInLabelStaysInsideItsLabel) {
  const int w = 6, h = 1;
  const TIntArray labels = {0, 0, 0, 1, 1, 1};
  const TSingleArray v = {0, 0, 0, 9, 9, 9};
  EXPECT_EQ(SmoothInLabel(v, labels, w, h, 3), v);
}

TEST(IllustrationLabels, SplitTonesBands) {
  // Region 0: f pixels of two lightness levels 20 and 80.
  struct Case {
    int f;
    double gap;
    int bands;
  };
  for (const Case c : {Case{7, 10, 1}, Case{8, 10, 2}, Case{64, 10, 2}, Case{64, 70, 1}}) {
    const TIntArray labels(size_t(c.f), 0);
    TSingleArray ls(size_t(c.f));
    for (int i = 0; i < c.f; ++i) ls[size_t(i)] = i < c.f / 2 ? 20.0f : 80.0f;
    const TIntArray t = SplitTones(labels, 1, ls, c.f, 1, c.f, c.gap, 0);
    const std::set<int> bands(t.begin(), t.end());
    EXPECT_EQ(int(bands.size()), c.bands) << c.f << " " << c.gap;
    EXPECT_EQ(*bands.begin(), 0);
  }
}

TEST(IllustrationLabels, DetailsAreSmallQuietSpots) {
  const int w = 64, h = 64;
  TPlanes lab = Flat(w, h, 70);
  for (int y = 30; y < 34; ++y)
    for (int x = 30; x < 34; ++x) lab[0][size_t(y * w + x)] = 20;
  struct Case {
    float busy;
    double area;
    int count;
  };
  // Quiet, in a busy area, and larger than 0.15 % of the area.
  for (const Case c : {Case{0, 1e6, 1}, Case{1, 1e6, 0}, Case{0, 5000, 0}}) {
    int count = -1;
    const TIntArray d =
        FindDetails(lab, TSingleArray(size_t(w * h), c.busy), w, h, 0.5, c.area, count);
    EXPECT_EQ(count, c.count) << c.busy << " " << c.area;
    EXPECT_EQ(d[size_t(31 * w + 31)], c.count);
    EXPECT_EQ(d[0], 0);
  }
}

TEST(IllustrationColours, GamutBisectionKeepsLightnessAndHue) {
  double r, g, b;
  LabToRgb(100, 0, 0, r, g, b);
  EXPECT_NEAR(r, 1, 1e-3);
  EXPECT_NEAR(g, 1, 1e-3);
  EXPECT_NEAR(b, 1, 1e-3);
  struct Case {
    double l, a, b;
  };
  for (const Case c : {Case{50, 120, 90}, Case{30, -80, -100}, Case{85, 10, 130}}) {
    LabToRgbGamut(c.l, c.a, c.b, r, g, b);
    for (double v : {r, g, b}) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 1);
    }
    double l2, a2, b2;
    U_WC4Base::RgbToLab(r, g, b, l2, a2, b2);
    EXPECT_NEAR(l2, c.l, 0.6);
    EXPECT_NEAR(std::atan2(b2, a2), std::atan2(c.b, c.a), 0.03);
    EXPECT_LT(std::hypot(a2, b2), std::hypot(c.a, c.b));
  }
  // In gamut: unchanged.
  LabToRgbGamut(60, 10, 10, r, g, b);
  double r0, g0, b0;
  LabToRgb(60, 10, 10, r0, g0, b0);
  EXPECT_EQ(r, r0);
  EXPECT_EQ(b, b0);
}

TEST(IllustrationColours, HistQuantileOnTinyInputs) {
  struct Case {
    std::vector<float> v;
    double q, floor;
    int count;
    double want;
  };
  const Case cases[] = {
      {{}, 0.5, -1, 0, 0.025},    // target 0: the first bin
      {{40}, 0.5, -1, 1, 0.025},  // round(0.5) is 0, halves to even
      {{40}, 1.0, -1, 1, 40.025},    {{10, 20, 30}, 0.99, -1, 3, 30.025},
      {{5, 6, 7}, 1.0, 6, 1, 7.025},  // only values above the floor count
      {{150}, 1.0, -1, 1, 99.975},    // beyond hi: the last bin
  };
  for (const Case& c : cases) {
    int count = -1;
    EXPECT_NEAR(HistQuantile(TSingleArray(c.v), 0, 100, c.q, c.floor, count), c.want, 1e-9)
        << c.v.size() << " " << c.q;
    EXPECT_EQ(count, c.count);
  }
}

TEST(IllustrationColours, HueTurnsTheShortWay) {
  const double deg = M_PI / 180;
  EXPECT_NEAR(TurnHue(170 * deg, -170 * deg, 30 * deg), 190 * deg, 1e-12);
  EXPECT_NEAR(TurnHue(10 * deg, 100 * deg, 30 * deg), 40 * deg, 1e-12);
  EXPECT_NEAR(TurnHue(10 * deg, 20 * deg, 30 * deg), 20 * deg, 1e-12);
}

TEST(IllustrationColours, StyliseAtStrengthZeroOnlyClamps) {
  double l = 100, a = 0, b = 0;
  StyliseColour(l, a, b, 0);
  EXPECT_NEAR(l, 98.5, 1e-9);
  EXPECT_NEAR(a, 0, 1e-9);
  l = 50, a = 20, b = 0;
  StyliseColour(l, a, b, 0);
  EXPECT_NEAR(l, 50, 1e-9);
  EXPECT_NEAR(a, 105 * std::tanh(20.0 / 105), 1e-9);
}

TEST(IllustrationColours, PaletteIsReproducibleAndHasAtMostKColours) {
  TDoubleArray l = {10, 12, 50, 52, 90, 91, 30}, a(7, 0.0), b(7, 0.0);
  for (int i = 0; i < 7; ++i) a[size_t(i)] = i * 3;
  const TDoubleArray w = {1, 2, 1, 3, 1, 1, 2};
  TDoubleArray l1 = l, a1 = a, b1 = b, l2 = l, a2 = a, b2 = b;
  PaletteKMeans(l1, a1, b1, w, 7, 3, 5);
  PaletteKMeans(l2, a2, b2, w, 7, 3, 5);
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(a1, a2);
  std::set<std::pair<double, double>> distinct;
  for (int i = 0; i < 7; ++i) distinct.insert({l1[size_t(i)], a1[size_t(i)]});
  EXPECT_LE(distinct.size(), 3u);
}

TEST(IllustrationColours, GreyPictureKeepsItsChromaAndWideRangeItsLightness) {
  const int w = 20, h = 10;
  TPlanes lab = Flat(w, h, 50, 1, 1);
  for (int i = 0; i < w * h; ++i) lab[0][size_t(i)] = float(2 + 96.0 * i / (w * h - 1));
  const TIntArray tones(size_t(w * h), 0);
  const TToneTable t = ToneColours(lab, tones, 1, 1, tones, 0, 0.5, 1);
  // No stretch (range 92 or more), no chroma gain; strength 0 leaves the grey tint.
  double l = 50, a = 1, b = 1;
  StyliseColour(l, a, b, 0);
  EXPECT_NEAR(t.L[0], l, 1e-4);
  EXPECT_NEAR(t.A[0], a, 1e-4);
  EXPECT_NEAR(t.B[0], b, 1e-4);
}

TEST(IllustrationStreaks, LicPathsEndAtTheBorder) {
  const int w = 12, h = 3, len = 5;
  const TSingleArray fx(size_t(w * h), 1.0f), fy(size_t(w * h), 0.0f);
  // Uniform noise stays uniform, however many samples a border pixel has.
  const TSingleArray flat(size_t(w * h), 0.25f);
  for (float v : LIC(flat, fx, fy, w, h, len)) EXPECT_FLOAT_EQ(v, 0.25f);
  // A single 1 in the last column: the pixel next to it sees it at weight 1, with
  // the forward path ending after one step.
  TSingleArray delta(size_t(w * h), 0.0f);
  delta[size_t(w - 1)] = 1;
  const TSingleArray res = LIC(delta, fx, fy, w, h, len);
  const float backward = 1 + 0.8f + 0.6f + 0.4f + 0.2f;
  EXPECT_FLOAT_EQ(res[size_t(w - 2)], 1 / (1 + 1 + backward));
  EXPECT_FLOAT_EQ(res[size_t(w - 1)], 1 / (1 + backward));
}

TEST(IllustrationStreaks, SmallTonesGetNoStreaks) {
  const int w = 48, h = 32;
  TSingleArray l(size_t(w * h));
  for (int i = 0; i < w * h; ++i) l[size_t(i)] = float(40 + 20 * std::sin(i * 0.3));
  const TIntArray tones(size_t(w * h), 0);
  const double area = w * h;
  struct Case {
    double share;
    bool streaks;
  };
  for (const Case c : {Case{0.003, false}, Case{1.0, true}}) {
    const auto marks = StreakMarks(l, w, h, 0.1, area, tones, {c.share * area}, 1.0, 1, nullptr);
    bool any = false;
    for (uint8_t m : marks) any |= m != 1;
    EXPECT_EQ(any, c.streaks) << c.share;
  }
}

TEST(IllustrationInk, EndsPointingAwayAreNeverJoined) {
  const int w = 40, h = 10;
  const auto row = [&](int x0, int x1) {
    TChain c;
    for (int x = x0; x <= x1; ++x) c.push_back(5 * w + x);
    return c;
  };
  // Facing ends 3 pixels apart: joined into one chain.
  const auto facing = JoinChains({row(2, 12), row(16, 30)}, w, h, 5);
  ASSERT_EQ(facing.size(), 1u);
  EXPECT_EQ(facing[0].size(), 26u);
  // The same chains with the second reversed still join (end to end).
  TChain back = row(16, 30);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(JoinChains({row(2, 12), back}, w, h, 5).size(), 1u);
  // Two columns hanging from y = 5, two pixels apart: their top ends both point up,
  // across the gap between them, and are never joined.
  TChain left, right;
  for (int y = 5; y < 10; ++y) left.push_back(y * w + 10), right.push_back(y * w + 12);
  EXPECT_EQ(JoinChains({left, right}, w, h, 5).size(), 2u);
  // Too far apart, or no joining asked.
  EXPECT_EQ(JoinChains({row(2, 12), row(20, 30)}, w, h, 5).size(), 2u);
  EXPECT_EQ(JoinChains({row(2, 12), row(14, 30)}, w, h, 0.9).size(), 2u);
}

TEST(IllustrationInk, ClosedRingIsTracedAndFaintLinesDrawNothing) {
  const int w = 64, h = 64;
  struct Case {
    float ink;
    bool strokes;
  };
  for (const Case c : {Case{10, true}, Case{86, false}}) {
    TSingleArray l(size_t(w * h), 90.0f);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double r = std::hypot(x - 31.5, y - 31.5);
        if (std::fabs(r - 20) < 1.0) l[size_t(y * w + x)] = c.ink;
      }
    const auto strokes = ContourStrokes(l, TSingleArray(size_t(w * h), 0.0f), w, h, 1.0, 0.5);
    EXPECT_EQ(!strokes.empty(), c.strokes) << c.ink;
    if (!c.strokes) continue;
    // One closed chain around the ring: it ends next to where it began.
    ASSERT_EQ(strokes.size(), 1u);
    const TStroke& ring = strokes[0];
    EXPECT_GT(ring.X.size(), 100u);
    EXPECT_LE(std::hypot(ring.X.front() - ring.X.back(), ring.Y.front() - ring.Y.back()), 1.5);
    for (const TStroke& s : strokes)
      for (size_t i = 0; i < s.X.size(); ++i)
        EXPECT_NEAR(std::hypot(s.X[i] - 31.5, s.Y[i] - 31.5), 20, 2.0);
  }
}

TEST(IllustrationInk, ThinStrokesDrawHalfPixelDiscsAtReducedOpacity) {
  TStroke s;
  s.X = {2, 12};
  s.Y = {5, 5};
  s.Rad = {0.25f, 0.25f};
  const TSingleArray thin = DrawInk({s}, 16, 10, 1, 1);
  EXPECT_NEAR(thin[size_t(5 * 16 + 7)], 0.5, 1e-6);
  EXPECT_EQ(thin[size_t(0)], 0.0f);
  s.Rad = {2, 2};
  const TSingleArray wide = DrawInk({s}, 32, 20, 2, 2);  // enlarged twice
  EXPECT_FLOAT_EQ(wide[size_t(11 * 32 + 14)], 1.0f);
  EXPECT_EQ(wide[size_t(0)], 0.0f);
}
