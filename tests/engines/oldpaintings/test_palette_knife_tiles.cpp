// The palette knife's tile sums: a candidate they rule out could never pass the
// threshold, whatever the working copy holds outside its interior; nor could one whose
// rows scored so far fall short of what the bound leaves for the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "OldPaintingsFixtures.h"
#include "engines/oldpaintings/PaletteKnife.h"
#include "engines/oldpaintings/PaletteKnifeTiles.h"
#include "platform/CpuFeatures.h"

using oldpaint_test::Picture;

namespace {

constexpr int kThreshold = 96;

int Sq(int v) { return v * v; }

std::vector<uint16_t> ErrorPlane(const TOPImage& src, const TOPImage& dst) {
  std::vector<uint16_t> err(size_t(src.W) * src.H);
  for (size_t i = 0; i < err.size(); ++i)
    err[i] =
        uint16_t((Sq(src.Px[i * 3] - dst.Px[i * 3]) + Sq(src.Px[i * 3 + 1] - dst.Px[i * 3 + 1]) +
                  Sq(src.Px[i * 3 + 2] - dst.Px[i * 3 + 2])) /
                 3);
  return err;
}

// The most (gain - (threshold + 1) * count) a candidate's rows y0..y1-1 can add: its
// interior always counts, every other pixel of its box when that adds.
int64_t RowsMargin(const TOPImage& src, const std::vector<uint16_t>& err, const TKnifeCorners& c,
                   int colour, int y0, int y1) {
  const int cb = colour & 255, cg = (colour >> 8) & 255, cr = (colour >> 16) & 255;
  int lo = c.P[0].y, hi = lo;
  for (const TQuadPoint& p : c.P) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
  int64_t m = 0;
  for (int y = std::max(c.miny, y0); y <= std::min(c.maxy, y1 - 1); ++y) {
    int xs[4] = {0, 0, 0, 0};
    const int n = y >= lo && y <= hi ? QuadRowCrossings(c.P, y, xs) : 0;
    for (int x = c.minx; x <= c.maxx; ++x) {
      bool inside = false;
      for (int k = 0; k + 1 < n; k += 2)
        inside |= x >= std::max(xs[k], 0) && x < std::min(xs[k + 1], src.W);
      const uint8_t* s = src.Row(y) + x * 3;
      const int v = err[size_t(y) * src.W + x] - (kThreshold + 1) -
                    (Sq(s[0] - cb) + Sq(s[1] - cg) + Sq(s[2] - cr)) / 3;
      m += inside ? v : std::max(v, 0);
    }
  }
  return m;
}

int64_t BestMargin(const TOPImage& src, const std::vector<uint16_t>& err, const TKnifeCorners& c,
                   int colour) {
  return RowsMargin(src, err, c, colour, c.miny, c.maxy + 1) - (kThreshold + 1);
}

TKnifeCorners Clamped(TKnifeCorners c, int w, int h) {
  c.minx = std::clamp(c.minx, 0, w - 1), c.maxx = std::clamp(c.maxx, 0, w - 1);
  c.miny = std::clamp(c.miny, 0, h - 1), c.maxy = std::clamp(c.maxy, 0, h - 1);
  return c;
}

}  // namespace

TEST(PaletteKnifeTiles, RuleOutOnlyCandidatesThatCannotPass) {
  // Sizes that are not whole tiles; a dest far off in places and close in others.
  const TOPImage src = Picture(61, 46);
  TOPImage dst = Picture(61, 46);
  for (int y = 0; y < dst.H; ++y)
    for (int x = 0; x < dst.W; ++x)
      if ((x / 9 + y / 7) % 3 == 0)
        for (int k = 0; k < 3; ++k) dst.Row(y)[x * 3 + k] = uint8_t(255 - dst.Row(y)[x * 3 + k]);
  const std::vector<uint16_t> err = ErrorPlane(src, dst);
  TKnifeTiles tiles;
  tiles.Threshold = kThreshold;
  tiles.SetSize(src.W, src.H);
  tiles.Rows(err.data(), &src, 0, tiles.TH);
  int ruledOut = 0, kept = 0;
  for (int y = 0; y < src.H; y += 5)
    for (int x = 0; x < src.W; x += 6)
      for (const auto& [l, s, a] : {std::array{14, 5, 0}, std::array{20, 12, 37},
                                    std::array{9, 9, 45}, std::array{30, 3, 300}}) {
        const TKnifeCorners c = Clamped(StrokeCorners(x, y, l, s, a), src.W, src.H);
        int lo = c.P[0].y, hi = lo;
        for (const TQuadPoint& p : c.P) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
        const uint8_t* sp = src.Row(y) + x * 3;
        for (const int colour : {sp[0] + sp[1] * 256 + sp[2] * 65536, 0x10c0f0}) {
          std::vector<int64_t> rows;
          const bool fails =
              tiles.Fails(c.P, lo, hi, c.minx, c.miny, c.maxx, c.maxy, src.W, colour, &rows);
          if (fails) {
            ASSERT_LT(BestMargin(src, err, c, colour), 0) << x << "," << y << " " << a;
          }
          // The tile rows' shares bound the rows above and below every tile row's start.
          ASSERT_EQ(fails, rows[0] < kThreshold + 1);
          const int top = c.miny / TKnifeTiles::kSide * TKnifeTiles::kSide;
          for (size_t k = 0; k < rows.size(); ++k) {
            const int split = top + int(k) * TKnifeTiles::kSide;
            ASSERT_LE(RowsMargin(src, err, c, colour, split, src.H), rows[k]) << k;
            ASSERT_LE(RowsMargin(src, err, c, colour, 0, split), rows[0] - rows[k]) << k;
          }
          (fails ? ruledOut : kept)++;
        }
      }
  // Both answers come up: the bound is neither vacuous nor always true.
  EXPECT_GT(ruledOut, 0);
  EXPECT_GT(kept, 0);
}

TEST(PaletteKnifeTiles, ErrorUpdatesMatchSummingAgain) {
  const TOPImage src = Picture(30, 22);
  TOPImage dst = Picture(30, 22);
  std::vector<uint16_t> err = ErrorPlane(src, dst);
  TKnifeTiles tiles;
  tiles.Threshold = kThreshold;
  tiles.SetSize(src.W, src.H);
  tiles.Rows(err.data(), &src, 0, tiles.TH);
  // A changed rectangle that cuts tiles and the last partial ones.
  for (int y = 3; y < 22; ++y)
    for (int x = 5; x < 30; ++x) dst.Row(y)[x * 3 + 1] = uint8_t(dst.Row(y)[x * 3 + 1] ^ 0xa5);
  err = ErrorPlane(src, dst);
  tiles.Errors(err.data(), 5, 3, 30, 22);
  TKnifeTiles fresh;
  fresh.Threshold = kThreshold;
  fresh.SetSize(src.W, src.H);
  fresh.Rows(err.data(), &src, 0, fresh.TH);
  for (size_t i = 0; i < fresh.Tiles.size(); ++i) {
    EXPECT_EQ(tiles.Tiles[i].Over, fresh.Tiles[i].Over) << i;
    EXPECT_EQ(tiles.Overs[i], fresh.Overs[i]) << i;
    EXPECT_EQ(tiles.Tiles[i].Under, fresh.Tiles[i].Under) << i;
    EXPECT_EQ(tiles.Tiles[i].Squares, fresh.Tiles[i].Squares) << i;
  }
}

TEST(PaletteKnifeTiles, WideLoopBoundsMatchThePlainOnes) {
  // Turned strokes partly off the plane, and hand-made quads whose rows cross three or
  // four edges (folded, crossed, with corners on one row) or none; with the clip width
  // short of the plane and with lo..hi cut short. The crossings handed on are the quad's.
  const TOPImage src = Picture(53, 41);
  TOPImage dst = Picture(53, 41);
  for (size_t i = 0; i < dst.Px.size(); i += 7) dst.Px[i] = uint8_t(255 - dst.Px[i]);
  const std::vector<uint16_t> err = ErrorPlane(src, dst);
  TKnifeTiles tiles;
  tiles.Threshold = kThreshold;
  tiles.SetSize(src.W, src.H);
  tiles.Rows(err.data(), &src, 0, tiles.TH);
  std::vector<TKnifeCorners> quads;
  for (int y = -4; y < src.H + 6; y += 7)
    for (int x = -5; x < src.W + 8; x += 9)
      for (const auto& [l, s, a] : {std::array{14, 5, 0}, std::array{31, 12, 37},
                                    std::array{9, 1, 90}, std::array{40, 3, 301}})
        quads.push_back(Clamped(StrokeCorners(x, y, l, s, a), src.W, src.H));
  const TQuad hand[] = {
      {{{5, 5}, {30, 30}, {30, 5}, {5, 30}}},    // crossed
      {{{4, 20}, {40, 4}, {20, 20}, {40, 36}}},  // folded in
      {{{8, 10}, {30, 10}, {30, 10}, {8, 10}}},  // flat
      {{{10, 3}, {10, 3}, {10, 3}, {10, 3}}},    // a point
      {{{2, 2}, {50, 9}, {12, 38}, {45, 30}}},   // crossed, turned
  };
  for (const TQuad& q : hand) {
    TKnifeCorners c;
    c.P = q;
    c.minx = c.maxx = q[0].x, c.miny = c.maxy = q[0].y;
    for (const TQuadPoint& p : q)
      c.minx = std::min(c.minx, p.x), c.maxx = std::max(c.maxx, p.x),
      c.miny = std::min(c.miny, p.y), c.maxy = std::max(c.maxy, p.y);
    quads.push_back(Clamped(c, src.W, src.H));
  }
  for (const TKnifeCorners& c : quads) {
    int lo = c.P[0].y, hi = lo;
    for (const TQuadPoint& p : c.P) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
    for (const auto& [clipW, cut] : {std::pair{src.W, 0}, std::pair{37, 0}, std::pair{src.W, 3}})
      for (const int colour : {0x3080c0, 0xffffff}) {
        // The third asks for the crossings too, on rows reaching past the tile rows.
        std::vector<int64_t> rows[3];
        bool fails[3];
        TKnifeCrossings crossings;
        crossings.Y0 = lo - 2, crossings.Y1 = hi + 5;
        for (int way = 0; way < 3; ++way) {
          plat::EnableAvx2(way > 0);
          fails[way] = tiles.Fails(c.P, lo + cut, hi - cut, c.minx, c.miny, c.maxx, c.maxy, clipW,
                                   colour, &rows[way], way == 2 ? &crossings : nullptr);
        }
        plat::EnableAvx2(true);
        for (int way = 1; way < 3; ++way) {
          ASSERT_EQ(fails[0], fails[way]) << c.P[0].x << "," << c.P[0].y << " clip " << clipW;
          ASSERT_EQ(rows[0], rows[way]) << c.P[0].x << "," << c.P[0].y << " clip " << clipW;
        }
        ASSERT_LE(crossings.Y0, std::min(lo - 2, c.miny / TKnifeTiles::kSide * TKnifeTiles::kSide));
        ASSERT_GE(crossings.Y1, std::max(hi + 5, c.maxy));
        ASSERT_EQ(crossings.M.size(), size_t(crossings.Y1 - crossings.Y0 + 1));
        for (int y = crossings.Y0; y <= crossings.Y1; ++y) {
          int want[4];
          const int n = QuadRowCrossings(c.P, y, want);
          const size_t i = size_t(y - crossings.Y0);
          ASSERT_EQ(crossings.M[i], n) << y;
          for (int k = 0; k < (n < 2 ? 0 : n); ++k) ASSERT_EQ(crossings.Xs[i][k], want[k]) << y;
        }
      }
  }
}
