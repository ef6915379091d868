/*
 * Checks the element loop and the helpers that find, cut out and paste back the box around active
 * cells. A box is passed as its left and top cell plus width and height, so the values ActiveBox
 * writes feed straight into CutBox and PasteBox.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/toolkit/Loops.h"

using namespace U_WC4Base;

TEST(Loops, EachVisitsEveryElementOnce) {
  // Covers the empty and one-element cases and sizes on both sides of 4096.
  for (size_t n : {size_t(0), size_t(1), size_t(4095), size_t(4097), size_t(20000)}) {
    std::vector<int> seen(n, 0);
    Each(n, [&](size_t i) { ++seen[i]; });
    for (int s : seen) ASSERT_EQ(s, 1) << n;
  }
}

TEST(Loops, ActiveBoxCutAndPaste) {
  const int w = 10, h = 8;
  std::vector<float> a(w * h, 0.0f);
  int x0 = -1, y0 = -1, bw = -1, bh = -1;
  EXPECT_FALSE(ActiveBox(
      w, h, 2, [&](size_t i) { return a[i] > 0; }, x0, y0, bw, bh));
  // The active cells are x 1, y 3 and x 6, y 4. With the margin, x runs from -1, clipped to 0, to
  // 8, and y from 1 to 6.
  a[3 * w + 1] = 1;
  a[4 * w + 6] = 2;
  ASSERT_TRUE(ActiveBox(
      w, h, 2, [&](size_t i) { return a[i] > 0; }, x0, y0, bw, bh));
  // Widened by 2 and clipped at the left edge.
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(y0, 1);
  EXPECT_EQ(bw, 9);
  EXPECT_EQ(bh, 6);
  const std::vector<float> cut = CutBox(a, w, x0, y0, bw, bh);
  std::vector<double> box(cut.begin(), cut.end());
  // Row 2, column 1 of the box is x 1, y 3 of the plane.
  EXPECT_EQ(box[2 * bw + 1], 1.0);
  for (double& v : box) v += 1;
  PasteBox(box, a, w, x0, y0, bw, bh);
  EXPECT_EQ(a[4 * w + 6], 3.0f);
  EXPECT_EQ(a[0], 0.0f);  // outside the box
  EXPECT_TRUE(CutBox(std::vector<float>(), w, 0, 0, 1, 1).empty());
}

// The box of every active cell, found by asking each cell.
TEST(Loops, ActiveBoxMatchesFullScan) {
  struct TCase {
    int W, H, Margin;
    double Fill;  // chance of a cell being active
  };
  // Margin 48 exceeds the 40 x 30 plane, so any hit there must give the whole plane. At a fill of
  // 0.001 about three rounds in ten have no active cell and test the false result.
  const TCase cases[] = {{1, 1, 0, 1.0},   {1, 7, 1, 0.3},      {9, 1, 2, 0.3},  {13, 11, 0, 0.02},
                         {13, 11, 3, 0.5}, {40, 30, 48, 0.001}, {33, 17, 0, 1.0}};
  std::mt19937 gen(7);
  for (const TCase& c : cases)
    for (int round = 0; round < 20; ++round) {
      std::bernoulli_distribution on(c.Fill);
      std::vector<uint8_t> m(static_cast<size_t>(c.W) * c.H);
      for (uint8_t& v : m) v = on(gen);
      int xa = c.W, xb = -1, ya = -1, yb = -1;
      for (int y = 0; y < c.H; ++y)
        for (int x = 0; x < c.W; ++x)
          if (m[static_cast<size_t>(y) * c.W + x]) {
            xa = std::min(xa, x), xb = std::max(xb, x);
            if (ya < 0) ya = y;
            yb = y;
          }
      int x0 = -1, y0 = -1, bw = -1, bh = -1;
      const bool any = ActiveBox(
          c.W, c.H, c.Margin, [&](size_t i) { return m[i] != 0; }, x0, y0, bw, bh);
      ASSERT_EQ(any, ya >= 0) << c.W << "x" << c.H << " round " << round;
      if (!any) continue;
      EXPECT_EQ(x0, std::max(0, xa - c.Margin));
      EXPECT_EQ(y0, std::max(0, ya - c.Margin));
      // xb and yb are inclusive, hence the - 1 on the box's end.
      EXPECT_EQ(x0 + bw - 1, std::min(c.W - 1, xb + c.Margin));
      EXPECT_EQ(y0 + bh - 1, std::min(c.H - 1, yb + c.Margin));
    }
}
