#pragma once
// What lets the palette knife pass over candidates that cannot be laid without scoring
// them: the source's sums over tiles, the colour error of dest per tile, and
// which tiles of the working copy still hold dest's pixels.
#include <cstdint>
#include <vector>

#include "core/WorkerTeam.h"

constexpr int kKnifeTileShift = 2;

// The source's channels and their squares summed over whole 4 x 4 tiles, then along each
// row of tiles over the tiles before each one (TW + 1 a row; TW, TH whole tiles).
struct TKnifeSourceTiles {
  struct alignas(16) TSum {
    uint32_t B = 0, G = 0, R = 0, Q = 0;
  };
  int TW = 0, TH = 0;
  std::vector<TSum> Sums;
  void Build(const TOPImage& source);
  // The squared distances from (cb, cg, cr) summed over tiles tx0..tx1-1 of tile row ty
  // (exact while the true sums stay below 2^32).
  void Fetch(int ty, int tx0, int tx1) const {
    __builtin_prefetch(Sums.data() + size_t(ty) * (TW + 1) + tx0);
    __builtin_prefetch(Sums.data() + size_t(ty) * (TW + 1) + tx1);
  }
  int64_t SquaredDistance(int ty, int tx0, int tx1, int cb, int cg, int cr) const {
    const TSum& l = Sums[size_t(ty) * (TW + 1) + tx0];
    const TSum& r = Sums[size_t(ty) * (TW + 1) + tx1];
    return int64_t(uint32_t(r.Q - l.Q)) -
           2 * (cb * int64_t(uint32_t(r.B - l.B)) + cg * int64_t(uint32_t(r.G - l.G)) +
                cr * int64_t(uint32_t(r.R - l.R))) +
           int64_t(tx1 - tx0) * 16 * (cb * cb + cg * cg + cr * cr);
  }
};

// A third (rounded down) of each pixel's squared distance between source and dest,
// summed over 4 x 4 tiles, and its largest in each tile.
struct TKnifeErrorTiles {
  int W = 0, H = 0, TW = 0, TH = 0;
  std::vector<uint32_t> Sum;
  std::vector<uint16_t> Most;
  void Build(const TOPImage& source, const TOPImage& dest);
  // Sums again the tiles meeting columns x0..x1 and rows y0..y1.
  void Update(const TOPImage& source, const TOPImage& dest, int x0, int y0, int x1, int y1);
  // At least the error over columns x0..x1 and rows y0..y1 (within the picture).
  int64_t Bound(int x0, int y0, int x1, int y1) const;
  // Asks for the tiles Bound will read.
  void Fetch(int x0, int y0, int x1, int y1) const;
};

// Columns x0..x1 and rows y0..y1.
struct TKnifeRect {
  int x0, y0, x1, y1;
};

// The 4 x 4 tiles (of dest's size) where the working copy surely equals dest.
struct TKnifeCleanTiles {
  int W = 0, H = 0, TW = 0, TH = 0;
  std::vector<uint8_t> Clean;
  // Compares the two.
  void Build(const TOPImage& temp, const TOPImage& dest);
  // The tiles meeting columns x0..x1 and rows y0..y1 may differ now.
  void Dirty(int x0, int y0, int x1, int y1);
  // The same for the tiles meeting the first rectangle but not wholly inside the second.
  void DirtyOutside(int x0, int y0, int x1, int y1, int kx0, int ky0, int kx1, int ky1);
  // The tiles wholly inside are clean.
  void CleanInside(int x0, int y0, int x1, int y1);
  // Copies dest into temp over columns x0..x1 and rows y0..y1 (within dest) where the
  // tiles are not clean; then the tiles wholly inside are clean.
  void Restore(TOPImage& temp, const TOPImage& dest, int x0, int y0, int x1, int y1);
  // The same, but the pieces to copy are added to runs instead, for bands to copy later.
  void PlanRestore(int x0, int y0, int x1, int y1, std::vector<TKnifeRect>& runs);
};
