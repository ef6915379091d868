// What lets the palette knife pass over candidates: the source's tile sums, the error
// tiles' bound and the working copy's clean tiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "OldPaintingsFixtures.h"
#include "engines/oldpaintings/OldPaintingsImage.h"
#include "engines/oldpaintings/PaletteKnife.h"
#include "engines/oldpaintings/PaletteKnifeBound.h"

using oldpaint_test::Picture;
using oldpaint_test::WithWorkers;

namespace {

int Sq(int v) { return v * v; }

int64_t ErrorOver(const TOPImage& s, const TOPImage& d, int x0, int y0, int x1, int y1) {
  int64_t e = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const uint8_t* a = s.Row(y) + x * 3;
      const uint8_t* b = d.Row(y) + x * 3;
      e += (Sq(a[0] - b[0]) + Sq(a[1] - b[1]) + Sq(a[2] - b[2])) / 3;
    }
  return e;
}

// A picture unlike Picture's, so that the error is not flat.
TOPImage Shifted(const TOPImage& src, int by) {
  TOPImage out = src;
  for (size_t i = 0; i < out.Px.size(); ++i) out.Px[i] = uint8_t(out.Px[i] * 7 + i * by);
  return out;
}

}  // namespace

TEST(PaletteKnifeBound, SourceTileSumsGiveTheSquaredDistances) {
  // Sizes that are not whole tiles; the sums stop at the last whole tile.
  const TOPImage src = Shifted(Picture(37, 23), 3);
  TKnifeSourceTiles tiles;
  tiles.Build(src);
  ASSERT_EQ(tiles.TW, 9);
  ASSERT_EQ(tiles.TH, 5);
  const int cb = 200, cg = 13, cr = 90;
  for (int ty = 0; ty < tiles.TH; ++ty)
    for (int tx0 = 0; tx0 < tiles.TW; ++tx0)
      for (int tx1 = tx0; tx1 <= tiles.TW; ++tx1) {
        int64_t want = 0;
        for (int y = ty * 4; y < ty * 4 + 4; ++y)
          for (int x = tx0 * 4; x < tx1 * 4; ++x) {
            const uint8_t* p = src.Row(y) + x * 3;
            want += Sq(p[0] - cb) + Sq(p[1] - cg) + Sq(p[2] - cr);
          }
        ASSERT_EQ(tiles.SquaredDistance(ty, tx0, tx1, cb, cg, cr), want) << ty << " " << tx0;
      }
}

TEST(PaletteKnifeBound, ErrorTilesBoundEveryBoxAndFollowChanges) {
  const TOPImage src = Picture(30, 22);
  TOPImage dest = Shifted(src, 5);
  TKnifeErrorTiles tiles;
  tiles.Build(src, dest);
  const auto check = [&] {
    for (int y0 = 0; y0 < dest.H; y0 += 3)
      for (int x0 = 0; x0 < dest.W; x0 += 5)
        for (const auto& [w, h] : {std::pair{1, 1}, std::pair{6, 9}, std::pair{40, 40}}) {
          const int x1 = std::min(x0 + w - 1, dest.W - 1), y1 = std::min(y0 + h - 1, dest.H - 1);
          ASSERT_GE(tiles.Bound(x0, y0, x1, y1), ErrorOver(src, dest, x0, y0, x1, y1));
        }
    // Whole tiles and the cut ones at the edges are summed exactly.
    EXPECT_EQ(tiles.Bound(4, 8, 11, 15), ErrorOver(src, dest, 4, 8, 11, 15));
    EXPECT_EQ(tiles.Bound(0, 0, dest.W - 1, dest.H - 1),
              ErrorOver(src, dest, 0, 0, dest.W - 1, dest.H - 1));
  };
  check();
  // A quad laid on dest, as a stroke is, and only its tiles summed again.
  const TQuad q{{{3, 2}, {21, 6}, {17, 19}, {-2, 13}}};
  FillQuad(dest, q, 10, 250, 40);
  tiles.Update(src, dest, -2, 2, 21, 19);
  check();
}

TEST(PaletteKnifeBound, CleanTilesRestoreOnlyWhatDiffers) {
  // temp is wider than dest, as the working copy is; dest is 18 x 11 (cut tiles).
  const TOPImage dest = Picture(18, 11);
  TOPImage temp;
  temp.SetSize(25, 14);
  for (int y = 0; y < dest.H; ++y) std::copy_n(dest.Row(y), dest.W * 3, temp.Row(y));
  TKnifeCleanTiles clean;
  clean.Build(temp, dest);
  EXPECT_TRUE(std::all_of(clean.Clean.begin(), clean.Clean.end(), [](uint8_t c) { return c; }));

  // A changed pixel found by the comparison; changes marked by hand.
  temp.Row(9)[17 * 3] ^= 1;
  clean.Build(temp, dest);
  EXPECT_EQ(clean.Clean[size_t(2) * clean.TW + 4], 0);
  EXPECT_EQ(std::count(clean.Clean.begin(), clean.Clean.end(), 0), 1);
  for (int y = 5; y < 8; ++y) temp.Row(y)[6 * 3 + 1] = 7;  // tile (1, 1)
  clean.Dirty(6, 5, 6, 7);

  // Restoring a rectangle that cuts tiles: dest inside it, nothing else touched.
  const TOPImage before = temp;
  clean.Restore(temp, dest, 5, 6, 17, 10);
  for (int y = 0; y < temp.H; ++y)
    for (int x = 0; x < temp.W; ++x) {
      const bool inside = x >= 5 && x <= 17 && y >= 6 && y <= 10;
      const uint8_t* want = inside ? dest.Row(y) + x * 3 : before.Row(y) + x * 3;
      ASSERT_TRUE(std::equal(want, want + 3, temp.Row(y) + x * 3)) << x << " " << y;
    }
  EXPECT_EQ(clean.Clean[size_t(1) * clean.TW + 1], 0);  // pixel (6, 5) still differs
  EXPECT_EQ(clean.Clean[size_t(2) * clean.TW + 4], 1);

  // Only the tiles wholly inside become clean, the ones cut by the picture's edge
  // included.
  std::fill(clean.Clean.begin(), clean.Clean.end(), uint8_t(0));
  clean.CleanInside(5, 6, 17, 10);
  for (int ty = 0; ty < clean.TH; ++ty)
    for (int tx = 0; tx < clean.TW; ++tx)
      EXPECT_EQ(clean.Clean[size_t(ty) * clean.TW + tx], uint8_t(ty == 2 && tx >= 2)) << tx << ty;

  // Marks outside a kept rectangle: tiles meeting the first but not wholly in the second.
  std::fill(clean.Clean.begin(), clean.Clean.end(), uint8_t(1));
  clean.DirtyOutside(3, 3, 12, 10, 4, 4, 11, 10);
  for (int ty = 0; ty < clean.TH; ++ty)
    for (int tx = 0; tx < clean.TW; ++tx) {
      const bool meets = tx <= 3 && ty <= 2;
      const bool within = tx >= 1 && tx <= 2 && ty >= 1;
      EXPECT_EQ(clean.Clean[size_t(ty) * clean.TW + tx], uint8_t(!meets || within)) << tx << ty;
    }
}

TEST(PaletteKnifeBound, OutlineOutsideSkipsOnlyTheKeptRectangle) {
  const TQuad q{{{2, 1}, {30, 9}, {24, 27}, {-3, 18}}};
  // Kept rectangles holding no corner, and two corners (their edge wholly inside).
  for (const TKnifeRect& k : {TKnifeRect{5, 4, 20, 15}, TKnifeRect{1, 0, 30, 12}}) {
    TOPImage all, outside;
    all.SetSize(32, 26);
    all.Fill(0);
    outside = all;
    FillQuadOutlineBand(all, q, 0x102030, 29, 0, 24);
    FillQuadOutlineOutside(outside, q, 0x102030, 29, 0, 24, k.x0, k.y0, k.x1, k.y1);
    for (int y = 0; y < all.H; ++y)
      for (int x = 0; x < all.W; ++x) {
        const bool kept = x >= k.x0 && x <= k.x1 && y >= k.y0 && y <= k.y1;
        const uint8_t black[3] = {0, 0, 0};
        const uint8_t* want = kept ? black : all.Row(y) + x * 3;
        ASSERT_TRUE(std::equal(want, want + 3, outside.Row(y) + x * 3)) << x << " " << y;
      }
  }
}

TEST(PaletteKnife, SamePictureWithAndWithoutPassingOverCandidates) {
  // The default look, few and many candidates, small and large strokes, see-through;
  // scored alone and in bands on the whole team.
  struct TCase {
    int MinSize, MaxSize, Iterations, Transparency, Precision, Way;
  };
  // Flat patches: candidates often meet their own colour in the working copy, which is
  // what stale pixels there would change.
  TOPImage src = Picture(150, 110);
  for (uint8_t& v : src.Px) v &= 0xC0;
  for (const TCase& c :
       {TCase{20, 80, 25, 0, 30, 0}, TCase{4, 30, 40, 80, 60, 0}, TCase{40, 200, 10, 200, 2, 0},
        TCase{20, 80, 25, 0, 30, 3}, TCase{4, 30, 40, 80, 60, 3}}) {
    const auto run = [&](bool skip) {
      EnableKnifeSkip(skip);
      ForceKnifeScoringWay(c.Way);
      TOPImage dst;
      OldPainting4(src, dst, c.MinSize, c.MaxSize, c.Iterations, c.Transparency, c.Precision,
                   nullptr, {}, nullptr);
      ForceKnifeScoringWay(-1);
      EnableKnifeSkip(true);
      return dst.Px;
    };
    EXPECT_EQ(WithWorkers(4, [&] { return run(false); }), WithWorkers(4, [&] { return run(true); }))
        << c.MinSize << " " << c.Precision << " way " << c.Way;
  }
}
