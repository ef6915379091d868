/*
 * Improves a mapping from target pixels to atlas positions by repeated local search. Solve cuts
 * the rows into bands and runs SweepRows on alternate bands in parallel; the sweep tries
 * neighbours' mappings, random offsets and other orientations, and keeps whatever PatchCost rates
 * lower. How often each atlas pixel is used is counted in Occ, which stays fixed while bands run:
 * each band notes its changes in a TOccDelta, added in once the bands have finished.
 */
#include "engines/oldpaintings/PaintLikeSolver.h"

#include <algorithm>

namespace U_PaintLike {

// --- TOccDelta ---

int TOccDelta::Get(int key) const {
  // Without slots the mask below would wrap around and index an empty vector.
  if (FKeys.empty()) return 0;
  const uint32_t mask = uint32_t(FKeys.size() - 1);
  for (uint32_t i = (uint32_t(key) * 2654435761u) & mask;; i = (i + 1) & mask) {
    if (FKeys[i] == key) return FVals[i];
    // A negative key marks a free slot and ends the search, so stored keys must not be negative.
    if (FKeys[i] < 0) return 0;
  }
}

void TOccDelta::Add(int key, int d) {
  // Keeping at least half the slots free guarantees that the probing loops meet a free one. With
  // 1024 slots and 512 in use, the next call doubles the table.
  if (FUsed.size() * 2 >= FKeys.size()) Grow();
  const uint32_t mask = uint32_t(FKeys.size() - 1);
  for (uint32_t i = (uint32_t(key) * 2654435761u) & mask;; i = (i + 1) & mask) {
    if (FKeys[i] == key) {
      FVals[i] += d;
      return;
    }
    if (FKeys[i] < 0) {
      FKeys[i] = key;
      FVals[i] = d;
      FUsed.push_back(int32_t(i));
      return;
    }
  }
}

void TOccDelta::Grow() {
  std::vector<int32_t> keys, vals;
  for (int32_t s : FUsed) {
    keys.push_back(FKeys[s]);
    vals.push_back(FVals[s]);
  }
  // The size stays a power of two, as the masks need. The table is at least twice as large as
  // before, so the Add calls below don't grow it again.
  const size_t size = std::max<size_t>(1024, FKeys.size() * 2);
  FKeys.assign(size, -1);
  FVals.assign(size, 0);
  FUsed.clear();
  for (size_t i = 0; i < keys.size(); ++i) Add(keys[i], vals[i]);
}

// Resets just the slots in use, so the cost follows the number of changes and the capacity is kept
// for the next band.
void TOccDelta::Clear() {
  for (int32_t s : FUsed) {
    FKeys[s] = -1;
    FVals[s] = 0;
  }
  FUsed.clear();
}

void TOccDelta::ApplyTo(std::vector<int32_t>& occ) {
  for (int32_t s : FUsed) occ[FKeys[s]] += FVals[s];
  Clear();
}

// --- costs ---

namespace {

inline float Sq(float v) { return v * v; }
// Zero inside [lo, hi], else the squared distance to the nearer end: for 2..5, a value of 7 costs
// 4.
inline float Gap(float lo, float x, float hi) {
  return lo > x ? Sq(lo - x) : (x > hi ? Sq(x - hi) : 0.0f);
}

// Atlas colour of target (col, row) under m, the position clamped into the atlas.
inline const float* ColourAt(const TLv& L, int col, int row, const TMapping& m) {
  int sy, sx;
  MapPos(L, col, row, m, sy, sx);
  sy = std::clamp(sy, 0, L.Hs - 1);
  sx = std::clamp(sx, 0, L.Ws - 1);
  return L.S + 3 * (size_t(sy) * L.Ws + sx);
}

inline float Dist2(const float* a, const float* b) {
  return Sq(a[0] - b[0]) + Sq(a[1] - b[1]) + Sq(a[2] - b[2]);
}

constexpr int kDx[4] = {-1, 1, 0, 0}, kDy[4] = {0, 0, -1, 1};

}  // namespace

// Sum of an RS excess, over-use, seam and feature terms. The result is exact only below bound;
// otherwise it just tells that the bound was reached. extra is 1 for a candidate whose use isn't
// counted yet and 0 for the current mapping.
float PatchCost(const TLv& L, int row, int col, const TMapping& m, int extra, float bound,
                const TOccDelta* delta) {
  int sy, sx;
  if (!ValidPos(L, col, row, m, sy, sx)) return kInvalidCost;
  const TPLTables& tb = PLTab();
  const size_t src = size_t(sy) * L.Ws + sx;
  const size_t p = size_t(row) * L.W + col;
  float D = 0;
  const float d = L.RS[src] - L.RT[p];
  if (d > 0) D = 4 * d * d;
  if (L.Mu > 0) {
    const int k = L.Occ[src] + (delta ? delta->Get(int(src)) : 0) + extra - L.Free;
    if (k > 0) D += L.Mu * float(k);
  }
  const float* s3 = L.S + 3 * src;
  for (int q = 0; q < 4; ++q) {
    const int qx = col + kDx[q], qy = row + kDy[q];
    if (qx < 0 || qx >= L.W || qy < 0 || qy >= L.H) continue;
    const TMapping n = L.MapAt(qy * L.W + qx);
    // A neighbour with the same mapping makes no seam. Otherwise both mappings' colours are
    // compared at both pixels, plus a flat Kap.
    if (n == m) continue;
    const float* s1 = ColourAt(L, qx, qy, m);
    const float* s2 = ColourAt(L, qx, qy, n);
    const float* s4 = ColourAt(L, col, row, n);
    D += 0.5f * (Dist2(s1, s2) + Dist2(s3, s4)) + L.Kap;
  }
  if (bound <= D) return D;
  const int U = (2 * L.Pr + 1) * (2 * L.Pr + 1);
  // The sum that already proves the bound reached. At most U samples count, so the final mean
  // can't be below sum / U: Pr = 2, bound 10 and D = 4 give 25 * 6 = 150.
  const float V = bound < 1.0e29f ? (bound - D) * float(U) : kInvalidCost;
  const float c2 = tb.Cos2[m.T], s2a = tb.Sin2[m.T], fl = tb.Flip[m.T];
  const float* lo = L.Lo();
  const float* hi = L.Hi();
  float sum = 0;
  int count = 0;
  for (int dy = -L.Pr; dy <= L.Pr; ++dy) {
    const int yy = row + dy * L.St;
    if (yy < 0 || yy >= L.H) continue;
    for (int dx = -L.Pr; dx <= L.Pr; ++dx) {
      const int xx = col + dx * L.St;
      if (xx < 0 || xx >= L.W) continue;
      int ty, tx;
      if (!ValidPos(L, xx, yy, m, ty, tx)) continue;
      const float* fa = L.FA + kFeatures * (size_t(ty) * L.Ws + tx);
      const size_t tp = kFeatures * (size_t(yy) * L.W + xx);
      const float* a = lo + tp;
      const float* b = hi + tp;
      float s = 0;
      for (int l = 0; l < 9; ++l) s += L.FW[l] * Gap(a[l], fa[l], b[l]);
      // Features 9 to 12 form two direction-dependent pairs, which are turned and mirrored with
      // the mapping before the comparison; the first nine are compared as they are.
      for (int l = 9; l < 13; l += 2) {
        const float u = c2 * fa[l] + s2a * fa[l + 1];
        const float v = (c2 * fa[l + 1] - s2a * fa[l]) * fl;
        s += L.FW[l] * Gap(a[l], u, b[l]) + L.FW[l + 1] * Gap(a[l + 1], v, b[l + 1]);
      }
      sum += s;
      ++count;
    }
    if (sum >= V) return D + sum / float(U);
  }
  return D + sum / float(std::max(count, 1));
}

// Positions that ValidPos rejects are skipped, just as in CountUses, so the running counts and a
// recount agree.
void MoveUse(TLv& L, int row, int col, const TMapping& from, const TMapping& to, TOccDelta* delta) {
  int sy, sx;
  if (ValidPos(L, col, row, from, sy, sx)) {
    const int k = sy * L.Ws + sx;
    if (delta)
      delta->Add(k, -1);
    else
      --L.Occ[k];
  }
  if (ValidPos(L, col, row, to, sy, sx)) {
    const int k = sy * L.Ws + sx;
    if (delta)
      delta->Add(k, 1);
    else
      ++L.Occ[k];
  }
}

// Mappings are updated in place, so a good one can travel along the whole sweep direction in a
// single pass. Unless full is set, pixels that agree with all their neighbours are skipped.
void SweepRows(TLv& L, int firstRow, int endRow, bool forward, bool full, float radius,
               uint64_t& state, TOccDelta* delta) {
  const int W = L.W;
  for (int ri = 0; ri < endRow - firstRow; ++ri) {
    const int row = forward ? firstRow + ri : endRow - 1 - ri;
    for (int ci = 0; ci < W; ++ci) {
      const int col = forward ? ci : W - 1 - ci;
      const int p = row * W + col;
      const TMapping m0 = L.MapAt(p);
      bool coherent = true;
      int inside = 0;
      for (int q = 0; q < 4; ++q) {
        const int qx = col + kDx[q], qy = row + kDy[q];
        if (qx < 0 || qx >= W || qy < 0 || qy >= L.H) continue;
        ++inside;
        if (!(L.MapAt(qy * W + qx) == m0)) coherent = false;
      }
      if (coherent && !full) continue;
      float u = PatchCost(L, row, col, m0, 0, kInvalidCost, delta);
      // A mapping that differs from all neighbours pays Kap for each of them. With four neighbours
      // and Kap = 0.5 that is 2, so a current cost of 1.5 can't be beaten.
      if (coherent && float(inside) * L.Kap > u) continue;
      TMapping best = m0;
      for (int q = 0; q < 4; ++q) {
        const int qx = col + kDx[q], qy = row + kDy[q];
        if (qx < 0 || qx >= W || qy < 0 || qy >= L.H) continue;
        const TMapping n = L.MapAt(qy * W + qx);
        if (n == best) continue;
        const float c = PatchCost(L, row, col, n, 1, u, delta);
        if (c < u) {
          u = c;
          best = n;
        }
      }
      // Searches around the best so far in shrinking squares: a radius of 10 tries offsets up to
      // 10, 5, 2 and 1.
      for (float r = radius; r >= 1; r *= 0.5f) {
        const int b = int(r);
        TMapping c = best;
        c.Oy = best.Oy + float(int64_t(SplitMix64(state) % uint64_t(2 * b + 1)) - b);
        c.Ox = best.Ox + float(int64_t(SplitMix64(state) % uint64_t(2 * b + 1)) - b);
        if (c.Oy == best.Oy && c.Ox == best.Ox) continue;
        const float cost = PatchCost(L, row, col, c, 1, u, delta);
        if (cost < u) {
          u = cost;
          best = c;
        }
      }
      for (int trial = 0; trial < 2; ++trial) {
        const int t = int(SplitMix64(state) % 10u);
        if (t == best.T) continue;
        int sy, sx;
        MapPos(L, col, row, best, sy, sx);
        // Changes the orientation while the pixel keeps pointing at the same atlas position.
        const TMapping c = MappingTo(t, col, row, float(sy), float(sx));
        const float cost = PatchCost(L, row, col, c, 1, u, delta);
        if (cost < u) {
          u = cost;
          best = c;
        }
      }
      if (best == m0) continue;
      // The counts are read only when over-use has a price.
      if (L.Mu > 0) MoveUse(L, row, col, m0, best, delta);
      L.Lt[p] = best.T;
      L.Oy[p] = best.Oy;
      L.Ox[p] = best.Ox;
    }
  }
}

void CountUses(TLv& L) {
  L.Occ.assign(size_t(L.Ws) * L.Hs, 0);
  for (int y = 0; y < L.H; ++y)
    for (int x = 0; x < L.W; ++x) {
      int sy, sx;
      if (ValidPos(L, x, y, L.MapAt(y * L.W + x), sy, sx)) ++L.Occ[size_t(sy) * L.Ws + sx];
    }
}

// Draws until it hits an owned atlas pixel. After 64 misses it picks from a list of all owned
// pixels, built once and kept in L, so Own must not change afterwards and calls sharing L must not
// overlap.
TMapping RandomMapping(uint64_t& state, TLv& L, int row, int col) {
  const int t = int(SplitMix64(state) % 10u);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int sy = int(SplitMix64(state) % uint64_t(L.Hs));
    const int sx = int(SplitMix64(state) % uint64_t(L.Ws));
    if (L.Own[size_t(sy) * L.Ws + sx] != 255) return MappingTo(t, col, row, float(sy), float(sx));
  }
  if (!L.OwnedListMade) {
    L.OwnedList.clear();
    for (size_t i = 0; i < size_t(L.Ws) * L.Hs; ++i)
      if (L.Own[i] != 255) L.OwnedList.push_back(int32_t(i));
    L.OwnedListMade = true;
  }
  if (L.OwnedList.empty()) return MappingTo(t, col, row, 0, 0);
  const int k = L.OwnedList[SplitMix64(state) % L.OwnedList.size()];
  return MappingTo(t, col, row, float(k / L.Ws), float(k % L.Ws));
}

// Between 2 and 16, rounded down to even so that the bands split into two equal halves: 30 rows at
// 4 per band give 7, hence 6.
int BandCount(int h, int rowsPerBand) {
  int n = std::max(2, std::min(16, h / rowsPerBand));
  return n & ~1;
}

void Solve(TLv& L, int iterations, float radius, uint64_t seed, TOPTeam& team) {
  const int N = BandCount(L.H, 4);
  CountUses(L);
  std::vector<TOccDelta> deltas(N / 2);
  const bool useDelta = L.Mu > 0;
  for (int i = 0; i < iterations; ++i)
    for (int h = 0; h < 2; ++h) {
      // Even bands run first, then odd ones. Running bands are never adjacent, so the neighbour
      // rows a sweep reads beyond its band are not being written.
      team.Run(N / 2, [&](int a) {
        const int k = 2 * a + h;
        const int r0 = int(int64_t(k) * L.H / N), r1 = int(int64_t(k + 1) * L.H / N);
        // The random state depends on seed, pass and band and not on the thread, so the spread of
        // work over threads doesn't alter the result.
        uint64_t state =
            seed + uint64_t(i) * 104729u + uint64_t(k) * 1299709u + uint64_t(h) * 15485863u;
        SweepRows(L, r0, r1, i % 2 == 0, i == 0, radius, state, useDelta ? &deltas[a] : nullptr);
      });
      if (useDelta)
        for (TOccDelta& d : deltas) d.ApplyTo(L.Occ);
    }
  // With Mu at 0 the sweeps record no moves, so only a recount makes Occ match the final mapping.
  CountUses(L);
}

}  // namespace U_PaintLike
