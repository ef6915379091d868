#pragma once
// The patch solver of one pyramid level: for every target pixel an atlas pixel under
// one of ten poses, found by a PatchMatch search that prices seams between
// neighbours, over-use of an atlas pixel and features outside their tolerance.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engines/oldpaintings/PaintLikeAnalysis.h"

namespace U_PaintLike {

// The published SplitMix64 generator.
inline uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct TMapping {
  int T = 0;
  float Oy = 0, Ox = 0;
  friend bool operator==(const TMapping& a, const TMapping& b) {
    return a.T == b.T && a.Oy == b.Oy && a.Ox == b.Ox;
  }
};

// Use-count changes of one band while the shared counts stay fixed, so that what a
// band reads does not depend on how far the other bands have got.
class TOccDelta {
 public:
  int Get(int key) const;
  void Add(int key, int d);
  void Clear();
  // Adds every change to occ and clears.
  void ApplyTo(std::vector<int32_t>& occ);

 private:
  void Grow();
  std::vector<int32_t> FKeys, FVals;
  std::vector<int32_t> FUsed;  // slots in use
};

struct TLv {
  int W = 0, H = 0, Ws = 0, Hs = 0;
  // Target planes (per target pixel) and atlas planes (per atlas pixel); level 0
  // points at its callers' planes, coarser levels at their own.
  const float *FT = nullptr, *AT = nullptr, *RT = nullptr;
  const float *FA = nullptr, *S = nullptr, *RS = nullptr;
  const uint8_t* Own = nullptr;
  TPlane OwnFT, OwnAT, OwnRT, OwnFA, OwnS, OwnRS;
  std::vector<uint8_t> OwnOwn;
  TPlane FLo, FHi;  // kFeatures per target pixel; empty: FT itself
  float FW[kFeatures] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::vector<int32_t> Lt;
  TPlane Oy, Ox;
  std::vector<int32_t> Occ;
  int Pr = 1, St = 1;
  float Kap = 0, Mu = 0;
  int Free = 4;
  // Owned atlas pixels, made on demand when random draws keep missing them.
  std::vector<int32_t> OwnedList;
  bool OwnedListMade = false;

  const float* Lo() const { return FLo.empty() ? FT : FLo.data(); }
  const float* Hi() const { return FHi.empty() ? FT : FHi.data(); }
  TMapping MapAt(int i) const { return {Lt[i], Oy[i], Ox[i]}; }
};

// The atlas pixel of target (col, row) under m; false when it lies outside the atlas.
inline bool MapPos(const TLv& L, int col, int row, const TMapping& m, int& sy, int& sx) {
  const TPLTables& t = PLTab();
  const float fx = float(col) * t.Flip[m.T];
  sy = int(std::floor(t.Sin[m.T] * fx + t.Cos[m.T] * float(row) + m.Oy + 0.5f));
  sx = int(std::floor(t.Cos[m.T] * fx - t.Sin[m.T] * float(row) + m.Ox + 0.5f));
  return sy >= 0 && sy < L.Hs && sx >= 0 && sx < L.Ws;
}
inline bool ValidPos(const TLv& L, int col, int row, const TMapping& m, int& sy, int& sx) {
  return MapPos(L, col, row, m, sy, sx) && L.Own[size_t(sy) * L.Ws + sx] != 255;
}
// The offsets that put target (col, row) on atlas pixel (sy, sx) under pose t.
inline TMapping MappingTo(int t, int col, int row, float sy, float sx) {
  const TPLTables& tb = PLTab();
  const float fx = float(col) * tb.Flip[t];
  return {t, sy - (tb.Sin[t] * fx + tb.Cos[t] * float(row)),
          sx - (tb.Cos[t] * fx - tb.Sin[t] * float(row))};
}

constexpr float kInvalidCost = 1.0e30f;

// Cost of target pixel (col, row) under m; extra 1 for a candidate that would add a
// use. delta: the band's pending use changes (null outside bands).
float PatchCost(const TLv& L, int row, int col, const TMapping& m, int extra, float bound,
                const TOccDelta* delta = nullptr);
void SweepRows(TLv& L, int firstRow, int endRow, bool forward, bool full, float radius,
               uint64_t& state, TOccDelta* delta);
void CountUses(TLv& L);
// A random valid mapping; after 64 misses one of the owned atlas pixels at random,
// and when the level has none, the pose with offsets onto atlas pixel (0, 0).
TMapping RandomMapping(uint64_t& state, TLv& L, int row, int col);
// The band count of the solver and the merges: fixed, so results do not depend on
// the number of workers.
int BandCount(int h, int rowsPerBand);
void Solve(TLv& L, int iterations, float radius, uint64_t seed, TOPTeam& team);
// Moves one use from atlas pixel of (col,row) under from to the one under to.
void MoveUse(TLv& L, int row, int col, const TMapping& from, const TMapping& to, TOccDelta* delta);

}  // namespace U_PaintLike
