// The plane map: superpixels merged into flat colour planes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engines/classicpainters/PlaneMap.h"

namespace {

using namespace cpaint;

// Fills small synthetic pictures held as three float planes, runs BuildPlaneMap over them and
// checks the labels and mean colours it returns. A test writes its pixels with Set and then calls
// Map, which passes on the planes with the picture's centre and half its diagonal. A new TPic is
// all 0, so a pixel that is not set stays black. The checks cover how strength decides the
// merging, the range of the labels, and equal results from repeated runs with and without a team.
struct TPic {
  int W, H;
  std::vector<float> P[3];
  TPic(int w, int h) : W(w), H(h) {
    for (auto& p : P) p.assign(size_t(w * h), 0.0f);
  }
  void Set(int x, int y, float r, float g, float b) {
    P[0][size_t(y * W + x)] = r;
    P[1][size_t(y * W + x)] = g;
    P[2][size_t(y * W + x)] = b;
  }
  TPlaneMap Map(float cell, float strength, float soft = 0, float grow = 0,
                TOPTeam* team = nullptr) const {
    const float* pl[3] = {P[0].data(), P[1].data(), P[2].data()};
    return BuildPlaneMap(pl, W, H, cell, strength, 20, 3, soft, team, W / 2.0f, H / 2.0f,
                         std::hypot(W, H) / 2, grow);
  }
};

TEST(PlaneMap, OneColourIsOnePlane) {
  TPic p(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) p.Set(x, y, 0.3f, 0.6f, 0.2f);
  for (float strength : {0.0f, 5.0f}) {
    const TPlaneMap m = p.Map(6, strength);
    EXPECT_EQ(m.Count, 1);
    for (int l : m.Labels) EXPECT_EQ(l, 0);
    EXPECT_NEAR(m.Means[0], 0.3f, 1e-6);
    EXPECT_NEAR(m.Means[1], 0.6f, 1e-6);
  }
}

TEST(PlaneMap, StrengthDecidesTheMerging) {
  TPic p(48, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      if (x < 24)
        p.Set(x, y, 0.9f, 0.1f, 0.1f);
      else
        p.Set(x, y, 0.1f, 0.2f, 0.9f);
    }
  const TPlaneMap keep = p.Map(8, 1);
  EXPECT_EQ(keep.Count, 2);
  // Columns 3 and 44 of row 10 lie well to either side of the colour edge at x = 24.
  EXPECT_NE(keep.Labels[size_t(10 * 48 + 3)], keep.Labels[size_t(10 * 48 + 44)]);
  const TPlaneMap all = p.Map(8, 1e9f);
  EXPECT_EQ(all.Count, 1);
  // Consecutive labels from 0.
  const TPlaneMap none = p.Map(1.4f, 0);  // cell 1.4 is used as 3
  std::set<int> labels(none.Labels.begin(), none.Labels.end());
  EXPECT_EQ(*labels.begin(), 0);
  // The set is sorted, so rbegin is the largest label; a label has to be a valid index below
  // Count.
  EXPECT_LT(*labels.rbegin(), none.Count);
  EXPECT_EQ(none.Count, 2);
}

TEST(PlaneMap, TeamAndSoftAndGrowKeepItDeterministic) {
  TPic p(64, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x)
      p.Set(x, y, float((x / 9 + y / 7) % 3) * 0.4f, float(x) / 64, float(y) / 40);
  TOPTeam team(0);
  const TPlaneMap a = p.Map(5, 8, 4, 2), b = p.Map(5, 8, 4, 2, &team);
  // The two runs differ only in the team, and exact equality means that sharing out the work may
  // not change even the rounding.
  EXPECT_EQ(a.Labels, b.Labels);
  EXPECT_EQ(a.Means, b.Means);
  EXPECT_GT(a.Count, 1);
  const TPlaneMap c = p.Map(5, 8, 0, 0), d = p.Map(5, 8, 0, 0);
  EXPECT_EQ(c.Labels, d.Labels);
}

TEST(PlaneMap, TinyPictures) {
  TPic p(10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) p.Set(x, y, float(x % 2), 0, float(y % 2));
  // Cell 4: GW = GH = 3, nine superpixels at most.
  const TPlaneMap m = p.Map(4, 0);
  EXPECT_LE(m.Count, 9);
  EXPECT_GE(m.Count, 1);
  TPic one(1, 1);
  one.Set(0, 0, 1, 1, 1);
  EXPECT_EQ(one.Map(6, 1).Count, 1);
}

}  // namespace
