#include <gtest/gtest.h>

#include "retouch/GuidePass.h"

namespace {

constexpr uint32_t kSky = 0xFF80A0D0u, kRoof = 0xFF302418u;

// A flat sky with a hole at x 40-119, y 40-95; what the fill left in the hole is drawn
// by the case, and the guide shows plain sky there.
struct TSky {
  int W = 160, H = 160;
  TEraserPixels Px, Guide;
  TEraserMask Hole;
  TSky() : Px(size_t(W * H), kSky), Guide(size_t(W * H), kSky), Hole(size_t(W * H), 0) {
    for (int y = 40; y < 96; ++y)
      for (int x = 40; x < 120; ++x) Hole[I(x, y)] = 1;
  }
  size_t I(int x, int y) const { return size_t(y * W + x); }
  void Rect(int l, int t, int r, int b, uint32_t c) {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) Px[I(x, y)] = c;
  }
  int Diff(uint32_t a, uint32_t b) const {
    int d = 0;
    for (int k = 0; k < 3; ++k)
      d += std::abs(int((a >> (8 * k)) & 0xFF) - int((b >> (8 * k)) & 0xFF));
    return d;
  }
};

}  // namespace

TEST(GuidePass, InventedEdgeInFlatSkyTakesTheGuide) {
  TSky s;
  s.Rect(40, 75, 120, 96, kRoof);  // a roof edge the fill carried into the sky
  const TEraserPixels before = s.Px;
  GuidePass(s.Px, s.Guide, s.Hole, s.W, s.H, 40);
  EXPECT_LT(s.Diff(s.Px[s.I(80, 85)], kSky), 12);
  EXPECT_LT(s.Diff(s.Px[s.I(80, 76)], kSky), 12);
  for (size_t i = 0; i < s.Px.size(); ++i) {
    if (!s.Hole[i]) {
      ASSERT_EQ(s.Px[i], before[i]);
    }
    ASSERT_EQ(s.Px[i] >> 24, 0xFFu);
  }
  // the border of the replaced part is soft: some pixel lies between the two colours
  bool between = false;
  for (int y = 40; y < 96; ++y)
    for (int x = 40; x < 120; ++x) {
      const uint32_t c = s.Px[s.I(x, y)];
      between = between || (s.Diff(c, kSky) > 20 && s.Diff(c, kRoof) > 20);
    }
  EXPECT_TRUE(between);
}

TEST(GuidePass, LeavesTheFillAlone) {
  struct TCase {
    const char* name;
    std::function<void(TSky&)> draw;
  } cases[] = {
      {"no lost edge", [](TSky&) {}},
      {"short invented edge", [](TSky& s) { s.Rect(70, 75, 90, 96, kRoof); }},
      {"thin parallel line beside the hole",
       [](TSky& s) {
         s.Rect(40, 75, 120, 96, kRoof);
         s.Rect(30, 101, 130, 103, kRoof);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSky s;
    c.draw(s);
    const TEraserPixels before = s.Px;
    GuidePass(s.Px, s.Guide, s.Hole, s.W, s.H, 40);
    EXPECT_EQ(s.Px, before);
  }
}
