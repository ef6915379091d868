// The pencil strokes' points stepped one at a time and counted ahead are those traced,
// and the fade by multiplication is the one by division, for every stroke length.
#include <gtest/gtest.h>

#include <vector>

#include "effects/sketch/PencilStrokeLine.h"

namespace {

// FadeAt without a lift, as the strokes weigh their points.
int FadeByDivision(int k, int n) {
  return sketch::Clamp255(n > 1 ? std::abs(k - n / 2) * 384 / (n - 1) : 0);
}

// Bresenham from (x0, y0) to (x1, y1), both ends included, as the strokes were traced
// point by point into a list.
int TraceByList(int x0, int y0, int x1, int y1, sketch::TStrokePoint* out) {
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  if (dx > sketch::kMaxSpan || dy > sketch::kMaxSpan) return 0;
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx - dy, n = 0;
  for (;;) {
    out[n++] = {x0, y0};
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x0 += sx;
    }
    if (e2 < dx) {
      err += dx;
      y0 += sy;
    }
  }
  return n;
}

}  // namespace

TEST(PencilStrokeLine, WalkAndCountAreTheTracedPoints) {
  std::vector<sketch::TStrokePoint> traced(sketch::kMaxSpan + 1);
  // Every octant, the axes, single points and the longest spans.
  const int ends[][4] = {{0, 0, 0, 0},       {3, 5, 3, 5},   {0, 0, 7, 0},     {7, 0, 0, 0},
                         {0, 0, 0, 9},       {0, 9, 0, 0},   {0, 0, 9, 4},     {0, 0, 4, 9},
                         {9, 4, 0, 0},       {4, 9, 0, 0},   {0, 4, 9, 0},     {9, 0, 0, 4},
                         {0, 9, 4, 0},       {4, 0, 0, 9},   {10, 10, 17, 17}, {0, 0, 2000, 1},
                         {2000, 1999, 0, 0}, {5, 0, 5, 2000}};
  for (const auto& e : ends) {
    const sketch::TStrokeLine line{e[0], e[1], e[2], e[3]};
    const int n = TraceByList(e[0], e[1], e[2], e[3], traced.data());
    std::vector<sketch::TStrokePoint> stored(sketch::kMaxSpan + 1);
    ASSERT_EQ(sketch::TraceStroke(e[0], e[1], e[2], e[3], stored.data()), n);
    for (int k = 0; k < n; ++k) {
      ASSERT_EQ(stored[size_t(k)].X, traced[size_t(k)].X) << k;
      ASSERT_EQ(stored[size_t(k)].Y, traced[size_t(k)].Y) << k;
    }
    ASSERT_EQ(line.Points(), n) << e[0] << "," << e[1] << " " << e[2] << "," << e[3];
    sketch::TStrokeWalk walk(line);
    for (int k = 0; k < n; ++k, walk.Step()) {
      ASSERT_EQ(walk.X, traced[size_t(k)].X) << k;
      ASSERT_EQ(walk.Y, traced[size_t(k)].Y) << k;
    }
  }
  // A span past the longest is not traced, nor counted.
  EXPECT_EQ(sketch::TraceStroke(0, 0, 2001, 0, traced.data()), 0);
  EXPECT_EQ((sketch::TStrokeLine{0, 0, 2001, 0}).Points(), 0);
  EXPECT_EQ((sketch::TStrokeLine{0, 2001, 0, 0}).Points(), 0);
}

TEST(PencilStrokeLine, FadeByMultiplicationIsFadeByDivision) {
  for (int n = 1; n <= sketch::kMaxSpan + 1; ++n) {
    const sketch::TFade fade(n);
    for (int k = 0; k < n; ++k) ASSERT_EQ(fade.At(k), FadeByDivision(k, n)) << k << " of " << n;
  }
}
