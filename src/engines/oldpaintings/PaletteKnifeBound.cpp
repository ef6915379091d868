/*
 * Keeps per-tile summaries of pictures so that work on a rectangle can go tile by tile instead of
 * pixel by pixel. Error tiles hold each tile's summed and largest error between source and dest,
 * from which Bound gives a ceiling for a box; Update must follow a change to dest or that ceiling
 * goes stale. Clean tiles record where temp is known to equal dest: drawing on temp has to be
 * reported through Dirty or DirtyOutside, and restoring then copies just the tiles not marked
 * clean. Source tiles hold running colour sums. The Build methods work on rows of tiles in
 * parallel, each row writing its own entries.
 */
#include "engines/oldpaintings/PaletteKnifeBound.h"

#include <algorithm>
#include <cstring>

#include "core/toolkit/Parallel.h"

namespace {

// A power of two, so shifting a pixel coordinate right by kKnifeTileShift gives its tile.
constexpr int kTile = 1 << kKnifeTileShift;

inline int Sq(int v) { return v * v; }

// A copy of a few dozen bytes without a call.
inline void CopyShort(uint8_t* d, const uint8_t* s, size_t n) {
  if (n < 16) {
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
    return;
  }
  // Whole blocks of 16 first, then the last 16 bytes again from the end, overlapping what is
  // already copied: for n = 40 the blocks start at 0 and 16, the tail at 24. The tail needs n >=
  // 16, hence the byte loop above.
  for (size_t i = 0; i + 16 <= n; i += 16) std::memcpy(d + i, s + i, 16);
  std::memcpy(d + n - 16, s + n - 16, 16);
}

// A tile's error and its largest pixel's.
inline void TileError(const TOPImage& source, const TOPImage& dest, int tx, int ty, uint32_t& sum,
                      uint16_t& most) {
  const int x0 = tx * kTile, x1 = std::min(x0 + kTile, dest.W);
  const int y0 = ty * kTile, y1 = std::min(y0 + kTile, dest.H);
  uint32_t e = 0;
  int m = 0;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* s = source.Row(y);
    const uint8_t* d = dest.Row(y);
    for (int x = x0; x < x1; ++x) {
      // Each pixel is rounded down before summing, as ScoreKnifeRow does for a colour's error. The
      // largest value is 3 * 255 * 255 / 3 = 65025, which still fits the uint16_t of most.
      const int p = (Sq(s[x * 3] - d[x * 3]) + Sq(s[x * 3 + 1] - d[x * 3 + 1]) +
                     Sq(s[x * 3 + 2] - d[x * 3 + 2])) /
                    3;
      e += uint32_t(p), m = std::max(m, p);
    }
  }
  sum = e, most = uint16_t(m);
}

// The tiles meeting columns x0..x1 and rows y0..y1, clipped to a w x h picture.
struct TTileSpan {
  // An empty box keeps these values, so loops from Y0 to Y1 run zero times and callers need no
  // check of their own.
  int X0 = 0, Y0 = 0, X1 = -1, Y1 = -1;
  TTileSpan(int x0, int y0, int x1, int y1, int w, int h) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w - 1), y1 = std::min(y1, h - 1);
    if (x0 > x1 || y0 > y1) return;
    X0 = x0 >> kKnifeTileShift, Y0 = y0 >> kKnifeTileShift;
    X1 = x1 >> kKnifeTileShift, Y1 = y1 >> kKnifeTileShift;
  }
};

}  // namespace

// Sums run along each row of tiles and start again from zero on the next, so tiles a to b - 1 of a
// row total entry b minus entry a; that is why a row has TW + 1 entries. Rounding TW and TH down
// leaves out tiles cut by the right and bottom edges, so the inner loops need no clipping.
void TKnifeSourceTiles::Build(const TOPImage& source) {
  TW = source.W >> kKnifeTileShift, TH = source.H >> kKnifeTileShift;
  Sums.resize(size_t(TW + 1) * TH);
  U_WC4Base::ParChunks(TH, [&](int r0, int r1) {
    for (int ty = r0; ty <= r1; ++ty) {
      TSum* out = Sums.data() + size_t(ty) * (TW + 1);
      TSum a;
      out[0] = a;
      for (int tx = 0; tx < TW; ++tx) {
        for (int y = ty * kTile; y < ty * kTile + kTile; ++y) {
          const uint8_t* s = source.Row(y) + tx * kTile * 3;
          for (int x = 0; x < kTile; ++x) {
            const uint32_t b = s[x * 3], g = s[x * 3 + 1], r = s[x * 3 + 2];
            a.B += b, a.G += g, a.R += r, a.Q += b * b + g * g + r * r;
          }
        }
        out[tx + 1] = a;
      }
    }
  });
}

void TKnifeErrorTiles::Build(const TOPImage& source, const TOPImage& dest) {
  W = dest.W, H = dest.H;
  // Rounded up, so the cut tiles at the right and bottom edges have entries too.
  TW = (W + kTile - 1) / kTile, TH = (H + kTile - 1) / kTile;
  Sum.assign(size_t(TW) * TH, 0);
  Most.assign(size_t(TW) * TH, 0);
  U_WC4Base::ParChunks(TH, [&](int r0, int r1) {
    for (int ty = r0; ty <= r1; ++ty)
      for (int tx = 0; tx < TW; ++tx)
        TileError(source, dest, tx, ty, Sum[size_t(ty) * TW + tx], Most[size_t(ty) * TW + tx]);
  });
}

// Recomputes every tile the box meets from the pixels, so dest must already hold its new content.
void TKnifeErrorTiles::Update(const TOPImage& source, const TOPImage& dest, int x0, int y0, int x1,
                              int y1) {
  const TTileSpan t(x0, y0, x1, y1, W, H);
  for (int ty = t.Y0; ty <= t.Y1; ++ty)
    for (int tx = t.X0; tx <= t.X1; ++tx)
      TileError(source, dest, tx, ty, Sum[size_t(ty) * TW + tx], Most[size_t(ty) * TW + tx]);
}

// Never less than the box's true error, as long as the tiles are up to date; 0 for a box off the
// picture.
int64_t TKnifeErrorTiles::Bound(int x0, int y0, int x1, int y1) const {
  const TTileSpan t(x0, y0, x1, y1, W, H);
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, W - 1), y1 = std::min(y1, H - 1);
  int64_t e = 0;
  for (int ty = t.Y0; ty <= t.Y1; ++ty) {
    const uint32_t* row = Sum.data() + size_t(ty) * TW;
    const uint16_t* most = Most.data() + size_t(ty) * TW;
    const int ta = ty * kTile, tb = std::min(ta + kTile, H) - 1;
    const int rows = std::min(tb, y1) - std::max(ta, y0) + 1;
    // Measured against the tile's clipped height, so a tile cut by the picture's edge can still
    // count as whole.
    const bool allRows = rows == tb - ta + 1;
    for (int tx = t.X0; tx <= t.X1; ++tx) {
      const int xa = tx * kTile, xb = std::min(xa + kTile, W) - 1;
      const int cols = std::min(xb, x1) - std::max(xa, x0) + 1;
      // A tile the box cuts holds at most its largest pixel's error a pixel it shares.
      if (allRows && cols == xb - xa + 1)
        e += row[tx];
      else
        e += std::min<int64_t>(row[tx], int64_t(rows) * cols * most[tx]);
    }
  }
  return e;
}

// Hints the cache about entries Bound will read for the same box; it changes no result.
void TKnifeErrorTiles::Fetch(int x0, int y0, int x1, int y1) const {
  const TTileSpan t(x0, y0, x1, y1, W, H);
  for (int ty = t.Y0; ty <= t.Y1; ++ty) {
    const uint32_t* row = Sum.data() + size_t(ty) * TW;
    __builtin_prefetch(row + t.X0);
    __builtin_prefetch(row + t.X1);
    __builtin_prefetch(Most.data() + size_t(ty) * TW + t.X0);
  }
}

void TKnifeCleanTiles::Build(const TOPImage& temp, const TOPImage& dest) {
  W = dest.W, H = dest.H;
  TW = (W + kTile - 1) / kTile, TH = (H + kTile - 1) / kTile;
  Clean.assign(size_t(TW) * TH, 0);
  U_WC4Base::ParChunks(TH, [&](int r0, int r1) {
    for (int ty = r0; ty <= r1; ++ty) {
      const int y1 = std::min((ty + 1) * kTile, H);
      for (int tx = 0; tx < TW; ++tx) {
        const int x0 = tx * kTile, n = std::min(kTile, W - x0) * 3;
        bool same = true;
        for (int y = ty * kTile; y < y1 && same; ++y)
          same = std::memcmp(temp.Row(y) + x0 * 3, dest.Row(y) + x0 * 3, size_t(n)) == 0;
        // 1 promises that the whole tile is equal in both pictures; 0 merely says it may differ,
        // which costs a needless copy at worst.
        Clean[size_t(ty) * TW + tx] = uint8_t(same);
      }
    }
  });
}

void TKnifeCleanTiles::Dirty(int x0, int y0, int x1, int y1) {
  const TTileSpan t(x0, y0, x1, y1, W, H);
  for (int ty = t.Y0; ty <= t.Y1; ++ty)
    std::fill_n(Clean.data() + size_t(ty) * TW + t.X0, t.X1 - t.X0 + 1, uint8_t(0));
}

// Marks the tiles of the box as unclean except those wholly inside the kept rectangle kx0..kx1,
// ky0..ky1. These keep their old flag, so temp must match dest there again before a flag of 1 is
// relied on.
void TKnifeCleanTiles::DirtyOutside(int x0, int y0, int x1, int y1, int kx0, int ky0, int kx1,
                                    int ky1) {
  const TTileSpan t(x0, y0, x1, y1, W, H);
  for (int ty = t.Y0; ty <= t.Y1; ++ty) {
    const bool rowsIn = ty * kTile >= ky0 && std::min((ty + 1) * kTile, H) - 1 <= ky1;
    for (int tx = t.X0; tx <= t.X1; ++tx)
      if (!rowsIn || tx * kTile < kx0 || std::min((tx + 1) * kTile, W) - 1 > kx1)
        Clean[size_t(ty) * TW + tx] = 0;
  }
}

void TKnifeCleanTiles::CleanInside(int x0, int y0, int x1, int y1) {
  // A last tile cut by the picture's edge is wholly inside when the rectangle reaches it.
  const auto first = [](int v) { return (v + kTile - 1) >> kKnifeTileShift; };
  // The last tile ending at or before v: with v = 2 * kTile - 1 that is tile 1, with one pixel
  // less tile 0.
  const auto last = [](int v, int size) {
    return v >= size - 1 ? (size - 1) >> kKnifeTileShift : ((v + 1) >> kKnifeTileShift) - 1;
  };
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  const int tx0 = first(x0), ty0 = first(y0), tx1 = last(x1, W), ty1 = last(y1, H);
  for (int ty = ty0; ty <= ty1; ++ty)
    if (tx1 >= tx0) std::fill_n(Clean.data() + size_t(ty) * TW + tx0, tx1 - tx0 + 1, uint8_t(1));
}

// The pieces of columns x0..x1, rows y0..y1 (clipped) whose tiles are not clean: each
// row of tiles' runs of such tiles; then the tiles wholly inside are clean.
template <class TPiece>
void ForUncleanPieces(TKnifeCleanTiles& c, int x0, int y0, int x1, int y1, TPiece piece) {
  // Clipped before the shifts, since the tile numbers index the flags directly.
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, c.W - 1),
  y1 = std::min(y1, c.H - 1);
  if (x0 > x1 || y0 > y1) return;
  const int tx0 = x0 >> kKnifeTileShift, tx1 = x1 >> kKnifeTileShift;
  for (int ty = y0 >> kKnifeTileShift; ty <= y1 >> kKnifeTileShift; ++ty) {
    const uint8_t* flags = c.Clean.data() + size_t(ty) * c.TW;
    const int ra = std::max(y0, ty * kTile), rb = std::min(y1, ty * kTile + kTile - 1);
    for (int tx = tx0; tx <= tx1;) {
      if (flags[tx]) {
        ++tx;
        continue;
      }
      // Neighbouring unclean tiles are joined, so each run goes to piece as one wide rectangle.
      int end = tx;
      while (end < tx1 && !flags[end + 1]) ++end;
      piece(TKnifeRect{std::max(x0, tx * kTile), ra, std::min(x1, end * kTile + kTile - 1), rb});
      tx = end + 1;
    }
  }
  // Only after the loop, which still reads the flags. Tiles the rectangle merely cuts stay
  // unclean, because their pixels outside it may still differ.
  c.CleanInside(x0, y0, x1, y1);
}

void TKnifeCleanTiles::Restore(TOPImage& temp, const TOPImage& dest, int x0, int y0, int x1,
                               int y1) {
  ForUncleanPieces(*this, x0, y0, x1, y1, [&](const TKnifeRect& r) {
    const size_t n = size_t(r.x1 - r.x0 + 1) * 3;
    for (int y = r.y0; y <= r.y1; ++y) CopyShort(temp.Row(y) + r.x0 * 3, dest.Row(y) + r.x0 * 3, n);
  });
}

// Copies nothing, yet marks the inner tiles clean at once: the caller has to copy the listed runs
// from dest to temp before those flags are true. Runs are appended to what the vector already
// holds.
void TKnifeCleanTiles::PlanRestore(int x0, int y0, int x1, int y1, std::vector<TKnifeRect>& runs) {
  ForUncleanPieces(*this, x0, y0, x1, y1, [&](const TKnifeRect& r) { runs.push_back(r); });
}
