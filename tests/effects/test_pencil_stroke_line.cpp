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
    const int n = sketch::TraceStroke(e[0], e[1], e[2], e[3], traced.data());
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
