/*
 * Checks that FindLines carries edges across a hole: an edge met on both sides gives a segment,
 * while one met on a single side needs a guide picture to continue. Each test paints a scene, cuts
 * the hole and compares segment ends, where an edge between rows 54 and 55 counts as y = 54.5.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "retouch/FindLines.h"

namespace {

struct TScene {
  int W = 120, H = 120;
  TEraserPixels Px;
  TEraserMask Hole;
  TScene() : Px(size_t(W * H), 0xFFB0B0B0u), Hole(size_t(W * H), 0) {}
  size_t I(int x, int y) const { return size_t(y * W + x); }
  void Rect(int l, int t, int r, int b, uint32_t c) {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) Px[I(x, y)] = c;
  }
  // Call it after Rect: it overwrites the pixels with a blue used nowhere else in the scene, so
  // hole content cannot pass for surroundings.
  void HoleRect(int l, int t, int r, int b) {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) {
        Hole[I(x, y)] = 1;
        Px[I(x, y)] = 0xFF0000FFu;
      }
  }
  std::vector<TSeg> Lines(int width, const TEraserPixels& guide = {}) {
    std::vector<TSeg> out;
    FindLines(out, Px, Hole, W, H, width, guide);
    return out;
  }
};

}  // namespace

TEST(FindLines, DarkBarAcrossAThinStrokeGivesOneBridgePerEdge) {
  TScene s;
  s.Rect(0, 55, s.W, 61, 0xFF282828u);
  s.HoleRect(57, 20, 63, 100);
  const std::vector<TSeg> lines = s.Lines(6);
  ASSERT_EQ(lines.size(), 2u);
  // The test assumes neither an order of the two segments nor a direction within each, hence the
  // min and max.
  float ys[2];
  for (int k = 0; k < 2; ++k) {
    const TSeg& l = lines[size_t(k)];
    EXPECT_GT(std::fabs(l.UX), 0.99f);
    EXPECT_LT(std::min(l.AX, l.BX), 57.0f);
    EXPECT_GT(std::max(l.AX, l.BX), 62.0f);
    EXPECT_NEAR(l.AY, l.BY, 1.0f);
    ys[k] = (l.AY + l.BY) / 2;
  }
  EXPECT_NEAR(std::min(ys[0], ys[1]), 54.5f, 1.0f);
  EXPECT_NEAR(std::max(ys[0], ys[1]), 60.5f, 1.0f);
}

TEST(FindLines, NoLinesWithoutEdgesMeetingTheHole) {
  struct TCase {
    const char* name;
    bool parallelEdge;
  } cases[] = {{"flat surroundings", false}, {"edge along the hole's border", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScene s;
    // This edge at x = 72 runs beside the hole, whose last column is 62, and never meets it.
    if (c.parallelEdge) s.Rect(72, 0, s.W, s.H, 0xFF303030u);
    s.HoleRect(57, 20, 63, 100);
    EXPECT_TRUE(s.Lines(6).empty());
  }
}

TEST(FindLines, SingleEdgeContinuesOnlyAlongAGuide) {
  // an edge from the left that ends at a 20-pixel hole; the right side is plain
  TScene s;
  s.Rect(0, 60, 50, s.H, 0xFF303030u);
  s.HoleRect(50, 10, 70, 110);
  EXPECT_TRUE(s.Lines(20).empty());
  TEraserPixels guide = s.Px;
  for (int y = 10; y < 110; ++y)
    for (int x = 50; x < 70; ++x) guide[s.I(x, y)] = y >= 60 ? 0xFF303030u : 0xFFB0B0B0u;
  const std::vector<TSeg> lines = s.Lines(20, guide);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0].AY, 59.5f, 1.0f);
  EXPECT_NEAR(lines[0].BY, 59.5f, 1.5f);
  // The hole's last column is 69, so the segment has to cross nearly all of it.
  EXPECT_GE(lines[0].BX, 68.0f);
}
