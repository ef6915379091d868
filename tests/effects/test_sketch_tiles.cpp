// A tiled plane reset on the worker team holds what a plain reset holds, on fresh
// storage and on storage it reuses.
#include <gtest/gtest.h>

#include "effects/sketch/SketchTiles.h"

namespace {

template <typename T>
void ExpectFilled(const sketch::TTiledPlane<T>& p, T fill) {
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) ASSERT_EQ(p(x, y), fill) << x << "," << y;
}

}  // namespace

TEST(TiledPlane, ResetOnPoolFillsAsReset) {
  // Sizes off the tiles and over several of the pool's pieces.
  const int sizes[][2] = {{1, 1}, {13, 9}, {1030, 700}, {20, 30}};
  sketch::TTiledPlane<uint32_t> pooled, plain;
  uint32_t fill = 0x12345678u;
  for (const auto& s : sizes) {
    pooled.ResetOnPool(s[0], s[1], fill);
    plain.Reset(s[0], s[1], fill);
    ASSERT_EQ(pooled.W, s[0]);
    ASSERT_EQ(pooled.H, s[1]);
    ASSERT_EQ(pooled.At(s[0] - 1, s[1] - 1), plain.At(s[0] - 1, s[1] - 1));
    ExpectFilled(pooled, fill);
    // Written over, then reset again in place.
    pooled(s[0] - 1, s[1] - 1) = 7;
    pooled.ResetOnPool(s[0], s[1], ~fill);
    ExpectFilled(pooled, ~fill);
    fill += 0x01010101u;
  }
}
