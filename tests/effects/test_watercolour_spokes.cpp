// The patches of "Watercolor 1": settings from the sliders, the colour distance, the
// spoke growth and smoothing, and the test that keeps only strokes that bring the
// canvas closer to the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "effects/SketchTestSupport.h"
#include "effects/painting/WatercolourSpokes.h"
#include "platform/Random.h"

using namespace watercolour;

namespace {

TWordView ViewOf(const std::vector<uint32_t>& words, int w, int h) {
  return {words.data(), size_t(w), w, h};
}

}  // namespace

TEST(WatercolourSpokes, SettingsFromTheSliders) {
  const struct {
    int P2, Spokes, Base, Tol, SanityTol;
  } complexity[] = {{0, 3, 140, 140, 70},   {7, 3, 134, 134, 67},  {8, 4, 134, 134, 67},
                    {40, 20, 108, 108, 54}, {100, 50, 60, 60, 30}, {-20, 3, 140, 140, 70}};
  for (const auto& c : complexity) {
    const TSpokeSettings s = SpokeSettings(30, c.P2, 40, 100, 400, 300, false, false);
    EXPECT_EQ(s.Spokes, c.Spokes) << c.P2;
    EXPECT_EQ(s.ToleranceBase, c.Base) << c.P2;
    EXPECT_EQ(s.SpokeTolerance, c.Tol) << c.P2;
    EXPECT_EQ(SpokeSettings(30, c.P2, 40, 100, 400, 300, false, true).SpokeTolerance, c.SanityTol);
  }
  const struct {
    int P1, W, H;
    bool Preview;
    int Shapes;
  } counts[] = {{0, 400, 300, false, 500},      {30, 400, 300, false, 15500},
                {100, 400, 300, false, 50500},  {0, 400, 300, true, 69},  // Round(346.4 * 0.2)
                {0, 50, 40, true, 50},          {30, 400, 300, true, 2148},
                {30, 2049, 2048, false, 15500},  // both sides must exceed 2048
                {0, 4096, 4096, false, 2000},   {0, 8192, 8192, false, 2500}};
  for (const auto& c : counts)
    EXPECT_EQ(SpokeSettings(c.P1, 40, 40, 100, c.W, c.H, c.Preview, false).ShapeCount, c.Shapes)
        << c.P1 << " " << c.W << "x" << c.H << " " << c.Preview;
  EXPECT_FLOAT_EQ(SpokeSettings(30, 40, 40, 100, 400, 300, false, false).Size, 40.0f);
  EXPECT_FLOAT_EQ(SpokeSettings(30, 40, 40, 100, 4096, 4096, false, false).Size, 160.0f);
  EXPECT_FLOAT_EQ(SpokeSettings(30, 40, 0, 100, 400, 300, false, false).Size, 0.0f);
  EXPECT_FLOAT_EQ(SpokeSettings(30, 40, 40, 140, 400, 300, false, false).Opacity, 1.0f);
  EXPECT_FLOAT_EQ(SpokeSettings(30, 40, 40, -5, 400, 300, false, false).Opacity, 0.0f);
  EXPECT_FLOAT_EQ(SpokeSettings(30, 40, 40, 55, 400, 300, false, false).Opacity, 0.55f);
}

TEST(WatercolourSpokes, PathPlanAndSpokeBudget) {
  // Steps 6..10 of 10 paint 2, 3, 3, 4 and 5 patches.
  const int paths[] = {1, 1, 1, 1, 1, 2, 3, 3, 4, 5};
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(PathsOfStep(i, 10), paths[i - 1]) << i;
  EXPECT_EQ(PlannedPathCount(10), 22);
  EXPECT_EQ(PlannedPathCount(0), 0);
  EXPECT_EQ(MaxSpokeLength(40.0f, 0, 100), 325);
  EXPECT_EQ(MaxSpokeLength(40.0f, 50, 100), 163);
  EXPECT_EQ(MaxSpokeLength(40.0f, 100, 100), 1);
}

TEST(WatercolourSpokes, ColorDistance) {
  const struct {
    uint32_t A, B;
    int D;
  } cases[] = {
      {0x05FFFFFF, 0x00000000, 0},   {0x09000000, 0xFF000000, 255}, {0xFF102030, 0xFF102030, 0},
      {0xFF000000, 0xFFFFFFFF, 765},  // sqrt(162307 + 260100 + 162562)
      {0xFF000000, 0xFF000010, 28},   // blue 16: (767 * 256) >> 8 = 767
      {0xFF000000, 0x80000000, 0},   {0xFF100000, 0x80000000, 29},  // 23 * (1 + 0.5 * 127 / 255)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorDistance(c.A, c.B), c.D) << std::hex << c.A << " " << c.B;
    EXPECT_EQ(ColorDistance(c.B, c.A), c.D) << std::hex << c.B << " " << c.A;
  }
}

TEST(WatercolourSpokes, SpokesStopAtTheEdgeOfTheSeedColour) {
  // A red disc of radius 10 on blue; spokes from its centre end at its rim (or one
  // step beyond, when the budget outlasts the first blue pixel).
  const int w = 64, h = 64;
  std::vector<uint32_t> px(size_t(w) * h, 0xFF0000FF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x - 32) * (x - 32) + (y - 32) * (y - 32) <= 100) px[size_t(y) * w + x] = 0xFFFF0000;
  const TSpokeTables t = MakeSpokeTables(20, 0.6f);
  std::vector<int> len(20);
  plat::SetRandSeed(1);
  GrowSpokes(ViewOf(px, w, h), t, 32.5f, 32.5f, 0xFFFF0000, {100, 108, 0.4, false}, len.data());
  for (int k = 0; k < 20; ++k) {
    EXPECT_GE(len[size_t(k)], 8) << k;
    EXPECT_LE(len[size_t(k)], 12) << k;
  }
  // On a flat picture each step costs 2 of the budget of maxLen + up to a quarter.
  std::vector<uint32_t> flat(size_t(w) * h, 0xFF808080);
  GrowSpokes(ViewOf(flat, w, h), t, 32.5f, 32.5f, 0xFF808080, {20, 108, 0.4, false}, len.data());
  for (int k = 0; k < 20; ++k) {
    EXPECT_GE(len[size_t(k)], 9) << k;
    EXPECT_LE(len[size_t(k)], 12) << k;
  }
  // Spokes leaving the picture stop at its border; lengths are at least 1.
  GrowSpokes(ViewOf(flat, w, h), t, 0.5f, 0.5f, 0xFF808080, {60, 108, 0.4, false}, len.data());
  EXPECT_GE(*std::min_element(len.begin(), len.end()), 1);
  EXPECT_LE(len[10], 1);  // spoke 10 points left, out of the picture
}

TEST(WatercolourSpokes, TransparentPixelsEndOrShortenSpokes) {
  const int w = 64, h = 8;
  std::vector<uint32_t> px(size_t(w) * h, 0xFF808080);
  for (int y = 0; y < h; ++y) px[size_t(y) * w + 20] = 0x04000000;
  const TSpokeTables t = MakeSpokeTables(3, 0.5f);
  std::vector<int> len(3);
  plat::SetRandSeed(5);
  // Above 0.6 the first nearly transparent pixel stops the spoke (spoke 0 runs right).
  GrowSpokes(ViewOf(px, w, h), t, 10.5f, 4.5f, 0xFF808080, {200, 50, 0.61, true}, len.data());
  EXPECT_EQ(len[0], 8);  // the ninth step lands on column 20
  GrowSpokes(ViewOf(px, w, h), t, 10.5f, 4.5f, 0xFF808080, {200, 50, 0.6, true}, len.data());
  EXPECT_GT(len[0], 10);
}

TEST(WatercolourSpokes, SmoothingOfTheLengths) {
  const TSpokeTables few = MakeSpokeTables(4, 0.8f);
  int four[4] = {1, 9, 1, 9};
  float tmp[50];
  SmoothSpokes(few, four, tmp);
  EXPECT_EQ(four[1], 9);  // fewer than 5 spokes stay as they are
  const TSpokeTables t = MakeSpokeTables(10, 0.6f);
  int flat[10] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  SmoothSpokes(t, flat, tmp);
  for (int v : flat) EXPECT_EQ(v, 7);
  int spike[10] = {5, 5, 5, 5, 45, 5, 5, 5, 5, 5};
  SmoothSpokes(t, spike, tmp);
  EXPECT_LT(spike[4], 45);
  EXPECT_GT(spike[4], spike[3]);
  EXPECT_EQ(spike[3], spike[5]);
  EXPECT_EQ(spike[0], 5);
}

TEST(WatercolourSpokes, PatchOutlineAndAcceptRatio) {
  const TSpokeTables t = MakeSpokeTables(4, 0.8f);
  const int len[4] = {10, 5, 10, 5};
  const gfx::Path p = SpokePatch(t, 20.5f, 20.5f, len);
  const gfx::Rect b = p.getBounds();
  EXPECT_NEAR(b.left, 10.5f, 1e-4);
  EXPECT_NEAR(b.right, 30.5f, 1e-4);
  EXPECT_NEAR(b.top, 15.5f, 1e-4);
  EXPECT_NEAR(b.bottom, 25.5f, 1e-4);
  EXPECT_DOUBLE_EQ(AcceptRatio(len, 4), 1.5);
  const int round[4] = {6, 6, 6, 6};
  EXPECT_DOUBLE_EQ(AcceptRatio(round, 4), 1.7);
}

TEST(WatercolourSpokes, StrokesAreKeptOnlyWhenTheyBringTheCanvasCloser) {
  const int w = 8, h = 8;
  std::vector<uint32_t> src(size_t(w) * h, 0xFF204060);
  const std::vector<uint32_t> stroke(4, 0xFF204060);
  // White canvas: a stroke of the source colour is kept and composited.
  std::vector<uint32_t> canvas(size_t(w) * h, 0xFFFFFFFF);
  EXPECT_TRUE(
      CommitIfCloser({stroke.data(), 2, 3, 2, 2}, ViewOf(src, w, h), canvas.data(), w, 1.7));
  EXPECT_EQ(canvas[size_t(3) * w + 2], 0xFF204060u);
  EXPECT_EQ(canvas[size_t(4) * w + 3], 0xFF204060u);
  EXPECT_EQ(canvas[size_t(2) * w + 2], 0xFFFFFFFFu);
  // A canvas that already matches keeps a stroke that changes it little (within 18 a
  // pixel), and drops one that is far off.
  std::vector<uint32_t> same = src;
  const std::vector<uint32_t> near(4, 0xFF244464), far(4, 0xFFE0E0E0);
  EXPECT_TRUE(CommitIfCloser({near.data(), 0, 0, 2, 2}, ViewOf(src, w, h), same.data(), w, 1.7));
  EXPECT_FALSE(CommitIfCloser({far.data(), 4, 4, 2, 2}, ViewOf(src, w, h), same.data(), w, 1.7));
  EXPECT_EQ(same[size_t(4) * w + 4], 0xFF204060u);
  // Half-covered pixels composite over the canvas; uncovered ones do not count.
  std::vector<uint32_t> white(size_t(w) * h, 0xFFFFFFFF);
  const std::vector<uint32_t> half = {0x80102030, 0};
  EXPECT_TRUE(CommitIfCloser({half.data(), 0, 0, 2, 1}, ViewOf(src, w, h), white.data(), w, 1.0));
  EXPECT_EQ(white[0], 0xFF8F9FAFu);  // 0x10 + 255 * 127 / 255 and so on
  EXPECT_EQ(white[1], 0xFFFFFFFFu);
  const std::vector<uint32_t> empty(4, 0);
  EXPECT_FALSE(CommitIfCloser({empty.data(), 0, 0, 2, 2}, ViewOf(src, w, h), white.data(), w, 1.0));
}

TEST(WatercolourSpokes, StrokeTestMatchesItsFormulaOnAnyStroke) {
  // Random strokes (any coverage, also odd box widths) against the per-pixel rule.
  uint32_t r = 12345;
  auto next = [&] {
    r = r * 1664525u + 1013904223u;
    return r;
  };
  auto premul = [&](uint32_t a) {
    const uint32_t c = next();
    uint32_t p = a << 24;
    for (int sh = 0; sh < 24; sh += 8) p |= ((((c >> sh) & 255) * a) / 255) << sh;
    return p;
  };
  const int w = 23, h = 9;
  int accepted = 0;
  const int rounds = 300;
  for (int round = 0; round < rounds; ++round) {
    std::vector<uint32_t> src(size_t(w) * h), canvas(size_t(w) * h);
    for (auto& p : src) p = premul(255);
    for (auto& p : canvas) p = premul(next() % 3 == 0 ? 255 : next() & 255);
    const int bw = 1 + int(next() % 20), bh = 1 + int(next() % 8);
    const int x0 = int(next() % uint32_t(w - bw + 1)), y0 = int(next() % uint32_t(h - bh + 1));
    std::vector<uint32_t> stroke(size_t(bw) * bh);
    const uint32_t base = premul(255);
    for (auto& p : stroke) {
      const uint32_t a = next() % 4 == 0 ? 0 : (next() % 2 ? 255 : next() & 255);
      p = 0;
      for (int sh = 0; sh < 24; sh += 8) p |= ((((base >> sh) & 255) * a) / 255) << sh;
      p |= a << 24;
    }
    // The rule, pixel by pixel.
    int64_t before = 0, after = 0, count = 0;
    std::vector<uint32_t> expected = canvas;
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) {
        const uint32_t p = stroke[size_t(y) * bw + x];
        if ((p >> 24) == 0) continue;
        ++count;
        const int inv = 255 - int(p >> 24);
        const size_t i = size_t(y0 + y) * w + x0 + x;
        uint32_t out = 0;
        for (int sh = 0; sh <= 24; sh += 8) {
          const int kc = int((canvas[i] >> sh) & 255), pc = int((p >> sh) & 255);
          const int comp = pc + (kc * inv) / 255;
          out |= uint32_t(std::min(255, comp)) << sh;
          if (sh == 24) continue;
          const int sc = int((src[i] >> sh) & 255);
          before += std::abs(kc - sc);
          after += std::abs(comp - sc);
        }
        expected[i] = out;
      }
    const double ratio = 1.0 + (next() % 8) / 10.0;
    const bool accept = (before > 0 && double(before) > double(after) * ratio) ||
                        (count > 0 && after <= 18 * count);
    std::vector<uint32_t> got = canvas;
    ASSERT_EQ(
        CommitIfCloser({stroke.data(), x0, y0, bw, bh}, ViewOf(src, w, h), got.data(), w, ratio),
        accept)
        << round;
    ASSERT_EQ(got, accept ? expected : canvas) << round;
    accepted += accept;
  }
  EXPECT_GT(accepted, 0);
  EXPECT_LT(accepted, rounds);
}
