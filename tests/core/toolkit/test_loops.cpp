#include <gtest/gtest.h>

#include <vector>

#include "core/toolkit/Loops.h"

using namespace U_WC4Base;

TEST(Loops, EachVisitsEveryElementOnce) {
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
  EXPECT_EQ(box[2 * bw + 1], 1.0);
  for (double& v : box) v += 1;
  PasteBox(box, a, w, x0, y0, bw, bh);
  EXPECT_EQ(a[4 * w + 6], 3.0f);
  EXPECT_EQ(a[0], 0.0f);  // outside the box
  EXPECT_TRUE(CutBox(std::vector<float>(), w, 0, 0, 1, 1).empty());
}
