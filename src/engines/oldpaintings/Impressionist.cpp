#include "engines/oldpaintings/Impressionist.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>

#include "engines/oldpaintings/OldPaintingsData.h"
#include "engines/oldpaintings/OldPaintingsImage.h"
#include "engines/oldpaintings/OldPaintingsLanes.h"
#include "engines/oldpaintings/OldPaintingsRandom.h"
#include "platform/CpuFeatures.h"
#include "platform/Rounding.h"
#include "platform/System.h"

namespace {

inline uint8_t Clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// A scratch vector of at least n slots; what they hold is left as it is.
template <class V>
inline void GrowTo(V& v, size_t n) {
  if (v.size() < n) v.resize(n);
}

int ISqrt(int v) {
  int r = int(std::sqrt(double(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// The dab's half-widths of its round footprint, by row offset -wy2..wy2-1; kept by w
// for the thread, each for the last wy2 asked (a deque: growing it for a wider dab keeps
// the tables already handed out in place).
const std::vector<int>& StrokeSpans(const TP10Stroke& s) {
  thread_local std::deque<std::vector<int>> byW;
  if (byW.size() <= size_t(s.w)) byW.resize(size_t(s.w) + 1);
  std::vector<int>& span = byW[size_t(s.w)];
  if (span.size() != size_t(2 * s.wy2)) {
    span.resize(size_t(2 * s.wy2));
    for (int i = -s.wy2; i < s.wy2; ++i)
      span[size_t(i + s.wy2)] = i * i > s.w * s.w ? -1 : ISqrt(s.w * s.w - i * i);
  }
  return span;
}

inline int StepX(const TP10Stroke& s, int j) { return (s.x1 * j + (s.steps - j) * s.x0) / s.steps; }
inline int StepY(const TP10Stroke& s, int j) { return (s.y1 * j + (s.steps - j) * s.y0) / s.steps; }

// StepX and StepY of steps 1, 2, ... one after another, without dividing: each centre's
// floored quotient and remainder move on by those of the line's extent.
class TStepCentres {
 public:
  explicit TStepCentres(const TP10Stroke& s)
      : N(s.steps),
        X(s.x0 * s.steps + s.x1 - s.x0, s.x1 - s.x0, N),
        Y(s.y0 * s.steps + s.y1 - s.y0, s.y1 - s.y0, N) {}
  int CX() const { return X.Truncated(); }
  int CY() const { return Y.Truncated(); }
  void Next() { X.Next(N), Y.Next(N); }

 private:
  struct TAxis {
    int Q, R, DQ, DR;
    TAxis(int at, int by, int n)
        : Q(FloorDiv(at, n)), R(at - Q * n), DQ(FloorDiv(by, n)), DR(by - DQ * n) {}
    static int FloorDiv(int a, int n) { return a / n - (a % n < 0); }
    int Truncated() const { return Q + (Q < 0 && R != 0); }
    void Next(int n) {
      Q += DQ, R += DR;
      if (R >= n) R -= n, ++Q;
    }
  };
  int N;
  TAxis X, Y;
};

// Footprint columns of step centre (cx, cy) on row y; empty when lo > hi.
inline void RowColumns(const TP10Stroke& s, const std::vector<int>& span, int W, int cx, int cy,
                       int y, int& lo, int& hi) {
  const int sp = span[size_t(y - cy + s.wy2)];
  lo = std::max({cx - s.wx2, 0, cx - sp});
  hi = std::min({W - 1, cx + s.wx2 - 1, cx + sp});
}

// The first and last rows, within 0..H-1, of the footprint of the step centred on row cy
// that hold pixels: rows more than w from the centre are empty.
inline int FirstRow(const TP10Stroke& s, int cy) { return std::max(cy - std::min(s.w, s.wy2), 0); }
inline int LastRow(const TP10Stroke& s, int cy, int H) {
  return std::min(cy + std::min(s.w, s.wy2 - 1), H - 1);
}

// For rows ya..ya+rows-1, the first (j0) and last (j1) of steps 1..last, centred on rows
// cys[1..last], whose footprints reach the row (none when j0 > j1). The centres run one
// way along the line, so these are runs of steps, and both ends of the run move one way
// row by row: down the rows when the centres go down.
void StepRuns(const TP10Stroke& s, const int* cys, int last, int ya, int rows, int* j0s, int* j1s) {
  const int above = std::min(s.w, s.wy2), below = std::min(s.w, s.wy2 - 1);
  if (cys[last] >= cys[1])
    for (int k = 0, j0 = 1, j1 = 0; k < rows; ++k) {
      const int y = ya + k;
      while (j0 <= last && cys[j0] < y - below) ++j0;
      while (j1 < last && cys[j1 + 1] <= y + above) ++j1;
      j0s[k] = j0, j1s[k] = j1;
    }
  else
    for (int k = rows - 1, j0 = 1, j1 = 0; k >= 0; --k) {
      const int y = ya + k;
      while (j0 <= last && cys[j0] > y + above) ++j0;
      while (j1 < last && cys[j1 + 1] >= y - below) ++j1;
      j0s[k] = j0, j1s[k] = j1;
    }
}

struct TBlend {
  int F, Rp, cR, cG, cB, D;
};

// Brush value, brush colour and blend at (x, y) for the step centred on (cx, cy);
// false when F <= 14.
inline bool Blend(const TP10Env& env, const TP10Stroke& s, int cx, int cy, int x, int y,
                  TBlend& b) {
  const size_t bi = size_t(y - cy + env.BHdiv2) * env.BW + size_t(x - cx + env.BWdiv2);
  b.F = env.BrA[bi];
  if (b.F <= 14) return false;
  b.Rp = env.BrR[bi];
  b.cR = (s.R * b.F + s.r2 * (256 - b.F)) >> 8;
  b.cG = (s.G * b.F + s.g2 * (256 - b.F)) >> 8;
  b.cB = (s.B * b.F + s.b2 * (256 - b.F)) >> 8;
  const uint8_t* p = env.Src->Px.data() + (size_t(y) * env.Src->W + x) * 3;
  b.D = std::abs(p[2] - b.cR) + std::abs(p[1] - b.cG) + std::abs(p[0] - b.cB) + 1;
  return true;
}

void SetCut(TP10Stroke& s, int j, int y, int x) {
  s.CutJ = j;
  s.CutY = y;
  s.CutX = s.RowBreak ? INT_MAX : x;
}

struct TBlocks {
  int BX = 0, BY = 0;
  std::vector<uint8_t> MinC, MaxC;
};

void P10BuildBlocks(const TOPImage& src, TBlocks& b, TOPTeam& team) {
  b.BX = (src.W + 15) / 16;
  b.BY = (src.H + 15) / 16;
  b.MinC.assign(size_t(b.BX) * b.BY * 3, 255);
  b.MaxC.assign(size_t(b.BX) * b.BY * 3, 0);
  team.Run(b.BY, [&](int by) {
    for (int y = by * 16; y < std::min(src.H, by * 16 + 16); ++y) {
      const uint8_t* row = src.Row(y);
      for (int x = 0; x < src.W; ++x) {
        const size_t k = (size_t(by) * b.BX + x / 16) * 3;
        for (int c = 0; c < 3; ++c) {
          b.MinC[k + c] = std::min(b.MinC[k + c], row[x * 3 + c]);
          b.MaxC[k + c] = std::max(b.MaxC[k + c], row[x * 3 + c]);
        }
      }
    }
  });
}

bool P10BlocksMayCut(const TBlocks& b, const TP10Stroke& s, int x0, int x1, int y0, int y1) {
  if (x1 < x0 || y1 < y0) return false;
  int mn[3] = {255, 255, 255}, mx[3] = {0, 0, 0};
  for (int by = y0 / 16; by <= y1 / 16; ++by)
    for (int bx = x0 / 16; bx <= x1 / 16; ++bx) {
      const size_t k = (size_t(by) * b.BX + bx) * 3;
      for (int c = 0; c < 3; ++c) {
        mn[c] = std::min<int>(mn[c], b.MinC[k + c]);
        mx[c] = std::max<int>(mx[c], b.MaxC[k + c]);
      }
    }
  const int e1[3] = {s.B, s.G, s.R}, e2[3] = {s.b2, s.g2, s.r2};
  int total = 1;
  for (int c = 0; c < 3; ++c)
    total += std::max({std::abs(e1[c] - mn[c]), std::abs(e2[c] - mn[c]), std::abs(e1[c] - mx[c]),
                       std::abs(e2[c] - mx[c])});
  return total >= s.BailT;
}

// Appends the columns lo..hi of a source row where a blend between the dab's two ends
// could differ from the pixel by BailT or more (the farther end bounds the difference).
inline void ListFarPlain(const uint8_t* row, int lo, int hi, const TP10Stroke& s,
                         std::vector<int>& out) {
  for (int x = lo; x <= hi; ++x) {
    const uint8_t* p = row + x * 3;
    const int d = std::max(std::abs(p[2] - s.R), std::abs(p[2] - s.r2)) +
                  std::max(std::abs(p[1] - s.G), std::abs(p[1] - s.g2)) +
                  std::max(std::abs(p[0] - s.B), std::abs(p[0] - s.b2)) + 1;
    if (d >= s.BailT) out.push_back(x);
  }
}

#ifdef __x86_64__
// ListFarPlain eight pixels at a time.
__attribute__((target("avx2"))) void ListFarAvx2(const uint8_t* row, int lo, int hi, int W,
                                                 const TP10Stroke& s, std::vector<int>& out) {
  using namespace op_lanes;
  const __m128i e1[3] = {_mm_set1_epi8(char(s.B)), _mm_set1_epi8(char(s.G)),
                         _mm_set1_epi8(char(s.R))};
  const __m128i e2[3] = {_mm_set1_epi8(char(s.b2)), _mm_set1_epi8(char(s.g2)),
                         _mm_set1_epi8(char(s.r2))};
  // d >= BailT as sum > BailT - 2 (BailT - 2 may be negative; sums are at most 765).
  const __m128i bail = _mm_set1_epi16(int16_t(std::clamp(s.BailT - 2, -1, 32767)));
  // The last eight (past hi) too while they lie in the row; lanes past hi are dropped.
  int x = lo;
  for (; x <= hi && x + 7 < W; x += 8) {
    const TPixels8 v = Load8(row + x * 3);
    __m128i sum = _mm_setzero_si128();
    for (int c = 0; c < 3; ++c) {
      const __m128i p = Channel8(v, c);
      const __m128i d1 = _mm_or_si128(_mm_subs_epu8(p, e1[c]), _mm_subs_epu8(e1[c], p));
      const __m128i d2 = _mm_or_si128(_mm_subs_epu8(p, e2[c]), _mm_subs_epu8(e2[c], p));
      sum = _mm_add_epi16(sum, _mm_cvtepu8_epi16(_mm_max_epu8(d1, d2)));
    }
    unsigned m =
        unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(sum, bail), sum))) & 0xFFu;
    if (hi - x < 7) m &= (2u << (hi - x)) - 1u;
    for (; m; m &= m - 1) out.push_back(x + __builtin_ctz(m));
  }
  ListFarPlain(row, x, hi, s, out);
}
#endif

inline void ListFar(const uint8_t* row, int lo, int hi, int W, const TP10Stroke& s,
                    std::vector<int>& out) {
#ifdef __x86_64__
  if (plat::Avx2Enabled()) {
    ListFarAvx2(row, lo, hi, W, s, out);
    return;
  }
#endif
  ListFarPlain(row, lo, hi, s, out);
}

}  // namespace

#ifdef __x86_64__
namespace {

// Channel c of the sixteen pixels at p (48 bytes) in 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i Channel16(const op_lanes::TPixels8& a,
                                                         const op_lanes::TPixels8& b, int c) {
  return _mm256_cvtepu8_epi16(
      _mm_unpacklo_epi64(op_lanes::Channel8(a, c), op_lanes::Channel8(b, c)));
}

// (a * F + b * (256 - F)) >> 8 in each lane, as ((a - b) * F + 256 b) >> 8 from
// aLessB = a - b and b256 = 256 b: the sum is at most 255 * 256, so it is exact even
// where the lanes wrap on the way.
__attribute__((target("avx2"))) inline __m256i MixLanes(__m256i aLessB, __m256i b256, __m256i F) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(aLessB, F), b256), 8);
}

// The two ends of a dab's blend as MixLanes takes them, for red, green and blue.
struct TBlendEnds {
  __m256i LessR, LessG, LessB, R2, G2, B2;
};
__attribute__((target("avx2"))) inline TBlendEnds BlendEnds(const TP10Stroke& s) {
  return {_mm256_set1_epi16(int16_t(s.R - s.r2)), _mm256_set1_epi16(int16_t(s.G - s.g2)),
          _mm256_set1_epi16(int16_t(s.B - s.b2)), _mm256_set1_epi16(int16_t(s.r2 << 8)),
          _mm256_set1_epi16(int16_t(s.g2 << 8)),  _mm256_set1_epi16(int16_t(s.b2 << 8))};
}

// P10FindCutSlow sixteen pixels of a row piece at a time (the last ones of a picture row
// one at a time); true once the cut is set.
__attribute__((target("avx2"))) bool FindCutWalkAvx2(const TP10Env& env, TP10Stroke& s, int limit) {
  using namespace op_lanes;
  const int W = env.Src->W, H = env.Src->H;
  const std::vector<int>& span = StrokeSpans(s);
  const TBlendEnds ends = BlendEnds(s);
  const __m256i w14 = _mm256_set1_epi16(14), w1 = _mm256_set1_epi16(1);
  // D >= BailT as D > BailT - 1 (D is at most 766).
  const __m256i bail = _mm256_set1_epi16(int16_t(std::clamp(s.BailT - 1, -1, 32767)));
  const __m256i wLane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  int bad = 0;
  TBlend b;
  TStepCentres at(s);
  for (int j = 1; j <= s.steps; ++j, at.Next()) {
    const int cx = at.CX(), cy = at.CY();
    for (int y = FirstRow(s, cy); y <= LastRow(s, cy, H); ++y) {
      int lo, hi;
      RowColumns(s, span, W, cx, cy, y, lo, hi);
      const uint8_t* brA =
          env.BrA.data() + size_t(y - cy + env.BHdiv2) * env.BW + (env.BWdiv2 - cx);
      const uint8_t* row = env.Src->Row(y);
      int x = lo;
      for (; x <= hi && x + 15 < W; x += 16) {
        const __m256i F =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(brA + x)));
        __m256i valid = _mm256_cmpgt_epi16(F, w14);
        if (x + 15 > hi)
          valid = _mm256_and_si256(
              valid, _mm256_cmpgt_epi16(_mm256_set1_epi16(int16_t(hi - x + 1)), wLane));
        if (_mm256_testz_si256(valid, valid)) continue;
        const TPixels8 p0 = Load8(row + x * 3), p1 = Load8(row + x * 3 + 24);
        const __m256i dR = _mm256_sub_epi16(Channel16(p0, p1, 2), MixLanes(ends.LessR, ends.R2, F)),
                      dG = _mm256_sub_epi16(Channel16(p0, p1, 1), MixLanes(ends.LessG, ends.G2, F)),
                      dB = _mm256_sub_epi16(Channel16(p0, p1, 0), MixLanes(ends.LessB, ends.B2, F));
        const __m256i D =
            _mm256_add_epi16(_mm256_add_epi16(_mm256_abs_epi16(dR), _mm256_abs_epi16(dG)),
                             _mm256_add_epi16(_mm256_abs_epi16(dB), w1));
        const __m256i hit = _mm256_and_si256(valid, _mm256_cmpgt_epi16(D, bail));
        unsigned m = unsigned(_mm_movemask_epi8(_mm_packs_epi16(
                         _mm256_castsi256_si128(hit), _mm256_extracti128_si256(hit, 1)))) &
                     0xFFFFu;
        const int n = __builtin_popcount(m);
        if (bad + n > limit) {
          for (int skip = limit - bad; skip > 0; --skip) m &= m - 1;
          SetCut(s, j, y, x + __builtin_ctz(m));
          return true;
        }
        bad += n;
      }
      for (; x <= hi; ++x) {
        if (!Blend(env, s, cx, cy, x, y, b) || b.D < s.BailT) continue;
        if (++bad > limit) {
          SetCut(s, j, y, x);
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace
#endif

void P10FindCutSlow(const TP10Env& env, TP10Stroke& s, int limit) {
  s.CutJ = INT_MAX;
  if (s.steps <= 0) return;
#ifdef __x86_64__
  if (plat::Avx2Enabled()) {
    FindCutWalkAvx2(env, s, limit);
    return;
  }
#endif
  const int W = env.Src->W, H = env.Src->H;
  const std::vector<int>& span = StrokeSpans(s);
  int bad = 0;
  TBlend b;
  for (int j = 1; j <= s.steps; ++j) {
    const int cx = StepX(s, j), cy = StepY(s, j);
    for (int y = FirstRow(s, cy); y <= LastRow(s, cy, H); ++y) {
      int lo, hi;
      RowColumns(s, span, W, cx, cy, y, lo, hi);
      for (int x = lo; x <= hi; ++x) {
        if (!Blend(env, s, cx, cy, x, y, b) || b.D < s.BailT) continue;
        if (++bad > limit) {
          SetCut(s, j, y, x);
          return;
        }
      }
    }
  }
}

void P10FindCut(const TP10Env& env, TP10Stroke& s, int limit) {
  s.CutJ = INT_MAX;
  if (s.steps <= 0) return;
  const int W = env.Src->W;
  const int r0 = s.YLo, r1 = s.YHi;
  if (r1 < r0) return;
  const int rows = r1 - r0 + 1;
  thread_local std::vector<int> cxs, cys, left, right, reach, first, listed, runs0, runs1;
  thread_local std::vector<int64_t> keys;
  const std::vector<int>& span = StrokeSpans(s);
  GrowTo(cxs, size_t(s.steps) + 1);
  GrowTo(cys, size_t(s.steps) + 1);
  {
    TStepCentres at(s);
    for (int j = 1; j <= s.steps; ++j, at.Next())
      cxs[size_t(j)] = at.CX(), cys[size_t(j)] = at.CY();
  }
  // Per row: the widest footprint span of any step and how many steps reach it.
  GrowTo(left, size_t(rows)), GrowTo(right, size_t(rows)), GrowTo(reach, size_t(rows));
  GrowTo(runs0, size_t(rows)), GrowTo(runs1, size_t(rows));
  StepRuns(s, cys.data(), s.steps, r0, rows, runs0.data(), runs1.data());
  int64_t visits = 0;
  for (int k = 0; k < rows; ++k) {
    const int y = r0 + k;
    int l = INT_MAX, r = INT_MIN, n = 0;
    for (int j = runs0[size_t(k)]; j <= runs1[size_t(k)]; ++j) {
      int lo, hi;
      RowColumns(s, span, W, cxs[size_t(j)], cys[size_t(j)], y, lo, hi);
      if (lo > hi) continue;
      l = std::min(l, lo), r = std::max(r, hi);
      ++n;
      visits += hi - lo + 1;
    }
    left[size_t(k)] = l, right[size_t(k)] = r, reach[size_t(k)] = n;
  }
  // The walk in lanes is cheap per visit: it is taken when the footprint visits are fewer
  // than four times the spanned pixels or, once listed, eight times the listed pixels' visits.
  constexpr int kWalkBefore = 4, kWalkAfter = 8;
  if (plat::Avx2Enabled()) {
    int64_t spanned = 0;
    for (int k = 0; k < rows; ++k)
      if (left[size_t(k)] <= right[size_t(k)]) spanned += right[size_t(k)] - left[size_t(k)] + 1;
    if (visits < kWalkBefore * spanned) {
      P10FindCutSlow(env, s, limit);
      return;
    }
  }
  // Pixels that some blend between the two ends can make bad (the farther end bounds D),
  // by row, left to right: columns listed[first[k]..first[k + 1] - 1] of row r0 + k.
  GrowTo(first, size_t(rows) + 1);
  listed.clear();
  int64_t cost = 0;
  for (int y = r0; y <= r1; ++y) {
    const size_t k = size_t(y - r0);
    first[k] = int(listed.size());
    if (left[k] > right[k]) continue;
    const size_t before = listed.size();
    ListFar(env.Src->Row(y), left[k], right[k], W, s, listed);
    cost += int64_t(listed.size() - before) * reach[k];
  }
  first[size_t(rows)] = int(listed.size());
  if (visits < (plat::Avx2Enabled() ? kWalkAfter : 2) * cost) {
    P10FindCutSlow(env, s, limit);
    return;
  }
  keys.clear();
  TBlend b;
  for (int k = 0; k < rows; ++k) {
    const int a = first[size_t(k)], e = first[size_t(k) + 1];
    if (a == e) continue;
    const int y = r0 + k;
    for (int j = runs0[size_t(k)]; j <= runs1[size_t(k)]; ++j) {
      const int cx = cxs[size_t(j)], cy = cys[size_t(j)];
      int lo, hi;
      RowColumns(s, span, W, cx, cy, y, lo, hi);
      for (int i = a; i < e; ++i) {
        const int x = listed[size_t(i)];
        if (x < lo) continue;
        if (x > hi) break;
        if (Blend(env, s, cx, cy, x, y, b) && b.D >= s.BailT)
          keys.push_back((int64_t(j) << 40) + (int64_t(y) << 20) + x);
      }
    }
  }
  if (int64_t(keys.size()) <= limit) return;
  std::nth_element(keys.begin(), keys.begin() + limit, keys.end());
  const int64_t key = keys[size_t(limit)];
  SetCut(s, int(key >> 40), int((key >> 20) & 0xFFFFF), int(key & 0xFFFFF));
}

namespace {

// The paint strength M at a footprint pixel (nothing is painted below 5).
// F / Div2 for Div2 1 to 5, and F * 10 / 15 in row 0.
struct TAlphaTable {
  uint8_t Q[6][256];
  TAlphaTable() {
    for (int f = 0; f < 256; ++f) {
      Q[0][f] = uint8_t(f * 10 / 15);
      for (int d = 1; d <= 5; ++d) Q[d][f] = uint8_t(f / d);
    }
  }
};
const TAlphaTable kAlpha;

inline int Strength(const TP10Stroke& s, const TBlend& b, int coarseD) {
  const int a = kAlpha.Q[s.AlphaEarly ? 0 : s.Div2][b.F];
  int M;
  if (s.Fine)
    M = a - (10 * b.D) / 22;
  else if (b.D >= coarseD && s.Coarse)
    M = a - (10 * b.D) / 12;
  else
    M = a - (10 * b.D) / 18;
  return std::clamp(M, 0, 255);
}

inline uint8_t Mixed(int p, int M, int N, int v) {
  return uint8_t(((256 - M) * p + ((N * v) >> 8)) >> 8);
}

}  // namespace

namespace {

// Visits, in painting order, every row piece of the dab's rows y0..y1-1 and columns
// x0..x1 that it covers: row(cx, cy, y, lo, hi, cut) for the step centred on (cx, cy),
// cut when the dab's cut point ends the piece.
template <class F>
void PaintedRows(const TP10Env& env, const TP10Stroke& s, int y0, int y1, int x0, int x1, F&& row) {
  if (s.YHi < y0 || s.YLo >= y1 || s.steps <= 0) return;
  const int W = env.Src->W, H = env.Src->H;
  const std::vector<int>& span = StrokeSpans(s);
  const int lastJ = std::min(s.steps, s.CutJ);
  TStepCentres at(s);
  for (int j = 1; j <= lastJ; ++j, at.Next()) {
    const int cx = at.CX(), cy = at.CY();
    int ya = std::max(FirstRow(s, cy), y0), yb = std::min(LastRow(s, cy, H), y1 - 1);
    if (j == s.CutJ) yb = std::min(yb, s.CutY);
    for (int y = ya; y <= yb; ++y) {
      int lo, hi;
      RowColumns(s, span, W, cx, cy, y, lo, hi);
      const bool cut = j == s.CutJ && y == s.CutY && s.CutX != INT_MAX;
      if (cut) hi = std::min(hi, s.CutX - 1);
      lo = std::max(lo, x0), hi = std::min(hi, x1);
      if (lo <= hi) row(cx, cy, y, lo, hi, cut);
    }
  }
}

// Paints pixels lo..hi of row y for the step centred on (cx, cy), one at a time.
template <class F>
void PaintPixels(const TP10Env& env, const TP10Stroke& s, int cx, int cy, int y, int lo, int hi,
                 int coarseD, F&& paint) {
  TBlend b;
  for (int x = lo; x <= hi; ++x) {
    if (!Blend(env, s, cx, cy, x, y, b)) continue;
    const int M = Strength(s, b, coarseD);
    if (M >= 5) paint(x, y, M, M * (255 - b.Rp), b);
  }
}

void PaintRowPlain(const TP10Env& env, const TP10Stroke& s, int cx, int cy, int y, int lo, int hi,
                   int coarseD) {
  PaintPixels(env, s, cx, cy, y, lo, hi, coarseD, [&](int x, int y, int M, int N, const TBlend& b) {
    uint8_t* p = env.Dst->Row(y) + x * 3;
    p[2] = Mixed(p[2], M, N, b.cR);
    p[1] = Mixed(p[1], M, N, b.cG);
    p[0] = Mixed(p[0], M, N, b.cB);
    if (env.White && p[2] != 255)
      env.White[size_t(y) * env.WhiteStride + size_t(x) / 64] &= ~(uint64_t(1) << (x % 64));
  });
}

#ifdef __x86_64__
// A multiplier m with (x * m) >> 16 = num * x / den (truncated) for every x from 0 to
// top, or 0 when there is none.
constexpr uint16_t MulHi16(int num, int den, int top) {
  const uint32_t near = uint32_t((uint64_t(num) << 16) / uint64_t(den));
  for (uint32_t m = near; m <= near + 2 && m <= 65535; ++m) {
    bool exact = true;
    for (int x = 0; x <= top && exact; ++x) exact = int((uint32_t(x) * m) >> 16) == num * x / den;
    if (exact) return uint16_t(m);
  }
  return 0;
}
// F * 10 / 15 and F / Div2 for Div2 2 to 5 (F at most 255); 10 D / 12, 18 and 22 (D at
// most 766).
constexpr uint16_t kMulA[6] = {MulHi16(10, 15, 255), 0,
                               MulHi16(1, 2, 255),   MulHi16(1, 3, 255),
                               MulHi16(1, 4, 255),   MulHi16(1, 5, 255)};
constexpr uint16_t kMul12 = MulHi16(10, 12, 766), kMul18 = MulHi16(10, 18, 766),
                   kMul22 = MulHi16(10, 22, 766);
static_assert(kMulA[0] != 0 && kMulA[2] != 0 && kMulA[3] != 0 && kMulA[4] != 0 && kMulA[5] != 0 &&
              kMul12 != 0 && kMul18 != 0 && kMul22 != 0);

// Mixed() in each lane ((N * v) >> 8 as the high half of N * 256 v); a lane with M and N
// of 0 keeps its byte.
__attribute__((target("avx2"))) inline __m256i MixedLanes(__m256i o, __m256i v, __m256i keep,
                                                          __m256i N) {
  return _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(keep, o), _mm256_mulhi_epu16(N, _mm256_slli_epi16(v, 8))),
      8);
}

// Sixteen 16-bit lanes at q.
__attribute__((target("avx2"))) inline __m256i Words(const uint16_t* q) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

// The low eight bytes of v as eight 16-bit lanes at q.
__attribute__((target("avx2"))) inline void PutWords8(uint16_t* q, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_cvtepu8_epi16(v));
}

// Sixteen bytes at q in 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i Lanes16(const uint8_t* q) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
}

// One step's piece of a row: columns Lo..Hi for the step centred on (CX, CY); Cut when
// the dab's cut point ends it.
struct TPiece {
  int CX, CY, Lo, Hi, Cut;
};

struct TTabStep;
// A row's share of a dab: steps J0..J1 reach row Y, whose planes start at column X0.
struct TRowSteps {
  const int *CX, *CY;  // the step centres by step
  const int* Span;     // StrokeSpans
  int J0, J1, Y, X0, W, CoarseD;
  const TTabStep* Tab = nullptr;  // with the dab's table: what its steps' pieces start from
};

// What a step's piece of any row starts from, with the dab's table: on row y, the piece
// takes columns max(Lo, CX - sp) to min(Hi, CX + sp), sp the footprint's half-width
// span[y + SpanAt], and reads the table from y * stride + TOff and the brush's 255 - red
// plane from y * BW + NOff.
struct TTabStep {
  int CX, SpanAt, Lo, Hi;
  ptrdiff_t TOff, NOff;
};

// Step j's piece of the row as PaintedRows gives it; false when empty.
[[gnu::always_inline]] inline bool RowPiece(const TP10Stroke& s, const TRowSteps& r, int j,
                                            TPiece& p) {
  const int cx = r.CX[j], cy = r.CY[j], sp = r.Span[r.Y - cy + s.wy2];
  p = {cx, cy, std::max({cx - s.wx2, 0, cx - sp}), std::min({r.W - 1, cx + s.wx2 - 1, cx + sp}), 0};
  if (j == s.CutJ && r.Y == s.CutY && s.CutX != INT_MAX)
    p.Hi = std::min(p.Hi, s.CutX - 1), p.Cut = 1;
  return p.Lo <= p.Hi;
}

// What every piece of a dab paints with, in lanes.
struct TPieceLanes {
  TBlendEnds Ends;
  __m256i CoarseLess1, MulA;
};

// Pixels lo..hi of one row for the step centred on (cx, cy), sixteen at a time, on the
// row's channels laid out apart in 16-bit lanes (plane c holds channel c from column x0
// on, with sixteen spare lanes past the last column).
template <int Mode, int Div>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void PaintPieceAvx2(
    const TP10Env& env, const TPieceLanes& k, const TPiece& p, int y, int x0,
    const uint16_t* const* src, uint16_t* const* dst) {
  // Brush column of picture column x: x + off (never negative inside the stroke).
  const size_t bi = size_t(y - p.CY + env.BHdiv2) * env.BW;
  const ptrdiff_t off = ptrdiff_t(env.BWdiv2) - p.CX;
  const uint8_t* brA = env.BrA.data() + bi;
  const uint8_t* brR = env.BrR.data() + bi;
  // Sixteen pixels at a time in 16-bit lanes: every product and sum below stays under
  // 65536 (keep * o + N * v / 256 < 256 * 255 as N <= 255 M). The lanes past hi and those
  // not painted keep their bytes through an M and N of 0.
  const __m256i w256 = _mm256_set1_epi16(256), w255 = _mm256_set1_epi16(255);
  const __m256i w14 = _mm256_set1_epi16(14), w4 = _mm256_set1_epi16(4), w1 = _mm256_set1_epi16(1);
  const __m256i wLane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  uint16_t *const dB = dst[0], *const dG = dst[1], *const dR = dst[2];
  for (int x = p.Lo; x <= p.Hi; x += 16) {
    const __m256i F = Lanes16(brA + (x + off));
    __m256i valid = _mm256_cmpgt_epi16(F, w14);
    if (x + 15 > p.Hi)
      valid = _mm256_and_si256(valid,
                               _mm256_cmpgt_epi16(_mm256_set1_epi16(int16_t(p.Hi - x + 1)), wLane));
    if (_mm256_testz_si256(valid, valid)) continue;
    const int i = x - x0;
    const __m256i cR = MixLanes(k.Ends.LessR, k.Ends.R2, F),
                  cG = MixLanes(k.Ends.LessG, k.Ends.G2, F),
                  cB = MixLanes(k.Ends.LessB, k.Ends.B2, F);
    const __m256i D = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_abs_epi16(_mm256_sub_epi16(Words(src[2] + i), cR)),
                         _mm256_abs_epi16(_mm256_sub_epi16(Words(src[1] + i), cG))),
        _mm256_add_epi16(_mm256_abs_epi16(_mm256_sub_epi16(Words(src[0] + i), cB)), w1));
    const __m256i a = Div == 1 ? F : _mm256_mulhi_epu16(F, k.MulA);
    __m256i byD;  // 10 D / 22, 18 or 12
    if constexpr (Mode == 1)
      byD = _mm256_set1_epi16(int16_t(kMul22));
    else if constexpr (Mode == 2)
      byD =
          _mm256_blendv_epi8(_mm256_set1_epi16(int16_t(kMul18)), _mm256_set1_epi16(int16_t(kMul12)),
                             _mm256_cmpgt_epi16(D, k.CoarseLess1));
    else
      byD = _mm256_set1_epi16(int16_t(kMul18));
    // M is at most a <= 255; below 5 (negative too) it paints nothing.
    __m256i M = _mm256_sub_epi16(a, _mm256_mulhi_epu16(D, byD));
    // No test for nothing painted here: it goes either way too often to guess.
    M = _mm256_and_si256(M, _mm256_and_si256(valid, _mm256_cmpgt_epi16(M, w4)));
    const __m256i N = _mm256_mullo_epi16(M, _mm256_sub_epi16(w255, Lanes16(brR + (x + off))));
    const __m256i keep = _mm256_sub_epi16(w256, M);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dB + i), MixedLanes(Words(dB + i), cB, keep, N));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dG + i), MixedLanes(Words(dG + i), cG, keep, N));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dR + i), MixedLanes(Words(dR + i), cR, keep, N));
  }
}

// A dab's blend colours and the brush part of its strength (a, 0 where it paints
// nothing: off its round footprint or at F <= 14) by footprint place, in 16-bit planes:
// row dy + wy2 of a plane holds the places of row offset dy from column offset -wx2 on.
struct TDabTable {
  const uint16_t *R, *G, *B, *A;
  size_t Stride;
};

// The table's rows of offsets dyLo..dyHi that hold pixels (the others are left as they
// were); a row is read up to fifteen lanes past its footprint's right end, so Stride has
// sixteen lanes of a = 0 to spare.
template <int Div>
__attribute__((target("avx2"))) TDabTable FillDabTable(const TP10Env& env, const TP10Stroke& s,
                                                       int dyLo, int dyHi,
                                                       std::vector<uint16_t>& buf) {
  const std::vector<int>& span = StrokeSpans(s);
  const size_t stride = size_t(2 * s.wx2 + 31) / 16 * 16, plane = stride * size_t(2 * s.wy2);
  if (buf.size() < 4 * plane) buf.resize(4 * plane);
  uint16_t *const R = buf.data(), *const G = R + plane, *const B = G + plane, *const A = B + plane;
  const TBlendEnds ends = BlendEnds(s);
  const __m256i mulA = _mm256_set1_epi16(int16_t(kMulA[Div])), w14 = _mm256_set1_epi16(14);
  const __m256i wLane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int dy = std::max(dyLo, -std::min(s.w, s.wy2));
       dy <= std::min(dyHi, std::min(s.w, s.wy2 - 1)); ++dy) {
    const size_t r = size_t(dy + s.wy2) * stride;
    const int sp = span[size_t(dy + s.wy2)];
    // Lanes lo..hi of the row lie in the footprint.
    const int lo = std::max(-s.wx2, -sp) + s.wx2, hi = std::min(s.wx2 - 1, sp) + s.wx2;
    const __m256i below = _mm256_set1_epi16(int16_t(lo - 1)),
                  above = _mm256_set1_epi16(int16_t(hi + 1));
    const uint8_t* brA =
        env.BrA.data() + size_t(dy + env.BHdiv2) * env.BW + size_t(env.BWdiv2 - s.wx2);
    for (size_t c = 0; c < stride; c += 16) {
      const __m256i F = Lanes16(brA + c);
      const __m256i lane = _mm256_add_epi16(wLane, _mm256_set1_epi16(int16_t(c)));
      const __m256i valid = _mm256_and_si256(
          _mm256_cmpgt_epi16(F, w14),
          _mm256_and_si256(_mm256_cmpgt_epi16(lane, below), _mm256_cmpgt_epi16(above, lane)));
      const __m256i a = Div == 1 ? F : _mm256_mulhi_epu16(F, mulA);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(R + r + c), MixLanes(ends.LessR, ends.R2, F));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(G + r + c), MixLanes(ends.LessG, ends.G2, F));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(B + r + c), MixLanes(ends.LessB, ends.B2, F));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(A + r + c), _mm256_and_si256(a, valid));
    }
  }
  return {R, G, B, A, stride};
}

// What a row's pieces read and write: the dab's table, the row's planes (from column x0,
// PS lanes apart: the painting's three channels from P on, then the photograph's) and
// the brush's 255 - red plane.
struct TTabRow {
  // The table's blue, green, red and a planes lie TS lanes apart from T on.
  const uint16_t *T, *BrN;
  ptrdiff_t TS;
  uint16_t* P;
  ptrdiff_t PS;
  int X0;
  __m256i CoarseLess1;
};

// Columns lo..hi of one piece, reading the table from toff and the brush plane from nb;
// Cut masks the lanes past hi (those of the piece the cut ends).
template <int Mode, bool Cut>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void PaintTabPieceAvx2(
    const TTabRow& w, int lo, int hi, ptrdiff_t toff, const uint16_t* nb) {
  const __m256i w256 = _mm256_set1_epi16(256), w4 = _mm256_set1_epi16(4), w1 = _mm256_set1_epi16(1);
  for (int x = lo; x <= hi; x += 16) {
    const uint16_t* const t = w.T + (x + toff);
    uint16_t* const q = w.P + (x - w.X0);
    const ptrdiff_t ps = w.PS, ts = w.TS;
    const __m256i cR = Words(t), cG = Words(t + ts), cB = Words(t + 2 * ts);
    const __m256i D = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_abs_epi16(_mm256_sub_epi16(Words(q + 5 * ps), cR)),
                         _mm256_abs_epi16(_mm256_sub_epi16(Words(q + 4 * ps), cG))),
        _mm256_add_epi16(_mm256_abs_epi16(_mm256_sub_epi16(Words(q + 3 * ps), cB)), w1));
    __m256i byD;
    if constexpr (Mode == 1)
      byD = _mm256_set1_epi16(int16_t(kMul22));
    else if constexpr (Mode == 2)
      byD =
          _mm256_blendv_epi8(_mm256_set1_epi16(int16_t(kMul18)), _mm256_set1_epi16(int16_t(kMul12)),
                             _mm256_cmpgt_epi16(D, w.CoarseLess1));
    else
      byD = _mm256_set1_epi16(int16_t(kMul18));
    __m256i M = _mm256_sub_epi16(Words(t + 3 * ts), _mm256_mulhi_epu16(D, byD));
    M = _mm256_and_si256(M, _mm256_cmpgt_epi16(M, w4));
    if constexpr (Cut)
      if (x + 15 > hi)
        M = _mm256_and_si256(M, _mm256_cmpgt_epi16(_mm256_set1_epi16(int16_t(hi - x + 1)),
                                                   _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                                     10, 11, 12, 13, 14, 15)));
    const __m256i N = _mm256_mullo_epi16(M, Words(nb + x));
    const __m256i keep = _mm256_sub_epi16(w256, M);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), MixedLanes(Words(q), cB, keep, N));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + ps), MixedLanes(Words(q + ps), cG, keep, N));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 2 * ps),
                        MixedLanes(Words(q + 2 * ps), cR, keep, N));
  }
}

// A row's pieces in step order as PaintPieceAvx2 paints them, from the dab's table. Lanes
// past a piece's last column within the footprint are those of the piece the cut ends
// (masked) or lie past the picture's last column, in the planes' spare lanes.
// Everything the loop reads is held apart from what it writes.
template <int Mode>
__attribute__((target("avx2"))) void PaintPiecesTabAvx2(const TP10Env& env, const TP10Stroke& s,
                                                        const TDabTable& tab, const TRowSteps& r,
                                                        const uint16_t* const* src,
                                                        uint16_t* const* dst) {
  TTabRow w;
  w.T = tab.R, w.TS = tab.G - tab.R, w.BrN = env.BrN.data();
  // PaintStrokeAvx2 lays the planes out one stride apart, src[k] at dst[0] + (3 + k) strides:
  // a base and a stride leave the loop the registers that the six pointers took.
  w.P = dst[0], w.PS = dst[1] - dst[0];
  (void)src;
  w.X0 = r.X0, w.CoarseLess1 = _mm256_set1_epi16(int16_t(r.CoarseD - 1));
  const int y = r.Y;
  const ptrdiff_t rowT = ptrdiff_t(y) * ptrdiff_t(tab.Stride), rowN = ptrdiff_t(y) * env.BW;
  const TTabStep* const steps = r.Tab;
  const int* const span = r.Span;
  // The step whose piece the cut ends on row y, if any, and the column it ends at.
  const int cutJ = y == s.CutY && s.CutX != INT_MAX ? s.CutJ : -1, cutHi = s.CutX - 1;
  for (int j = r.J0; j <= r.J1; ++j) {
    const TTabStep& st = steps[j];
    const int sp = span[y + st.SpanAt];
    const int lo = std::max(st.Lo, st.CX - sp);
    const int hi = std::min(st.Hi, st.CX + sp);
    const ptrdiff_t toff = rowT + st.TOff;
    const uint16_t* const nb = w.BrN + (rowN + st.NOff);
    if (j != cutJ) {
      if (lo <= hi) PaintTabPieceAvx2<Mode, false>(w, lo, hi, toff, nb);
    } else if (const int h = std::min(hi, cutHi); lo <= h) {
      PaintTabPieceAvx2<Mode, true>(w, lo, h, toff, nb);
    }
  }
}

using TFillTable = TDabTable (*)(const TP10Env&, const TP10Stroke&, int, int,
                                 std::vector<uint16_t>&);
constexpr std::array<TFillTable, 6> kTableFillers = {FillDabTable<0>, FillDabTable<1>,
                                                     FillDabTable<2>, FillDabTable<3>,
                                                     FillDabTable<4>, FillDabTable<5>};
using TPaintTab = void (*)(const TP10Env&, const TP10Stroke&, const TDabTable&, const TRowSteps&,
                           const uint16_t* const*, uint16_t* const*);

// A row's pieces in step order: coarse, fine or neither, by alpha divisor.
template <int Mode, int Div>
__attribute__((target("avx2"))) void PaintPiecesAvx2(const TP10Env& env, const TP10Stroke& s,
                                                     const TRowSteps& r, const uint16_t* const* src,
                                                     uint16_t* const* dst) {
  const TPieceLanes k{BlendEnds(s), _mm256_set1_epi16(int16_t(r.CoarseD - 1)),
                      _mm256_set1_epi16(int16_t(kMulA[Div]))};
  TPiece p;
  for (int j = r.J0; j <= r.J1; ++j)
    if (RowPiece(s, r, j, p)) PaintPieceAvx2<Mode, Div>(env, k, p, r.Y, r.X0, src, dst);
}

using TPaintPieces = void (*)(const TP10Env&, const TP10Stroke&, const TRowSteps&,
                              const uint16_t* const*, uint16_t* const*);
template <int Mode>
constexpr std::array<TPaintPieces, 6> kPiecePainters = {
    PaintPiecesAvx2<Mode, 0>, PaintPiecesAvx2<Mode, 1>, PaintPiecesAvx2<Mode, 2>,
    PaintPiecesAvx2<Mode, 3>, PaintPiecesAvx2<Mode, 4>, PaintPiecesAvx2<Mode, 5>};

// The dab's rows y0..y1-1 one row at a time: a row's channels are laid out apart once,
// every step that reaches the row paints it in step order, and the row is put back.
__attribute__((target("avx2"))) void PaintStrokeAvx2(const TP10Env& env, const TP10Stroke& s,
                                                     int y0, int y1, int coarseD) {
  using namespace op_lanes;
  const int ya = std::max(s.YLo, y0), yb = std::min(s.YHi, y1 - 1);
  if (yb < ya || s.steps <= 0) return;
  const int rows = yb - ya + 1, W = env.Src->W;
  const int lastJ = std::min(s.steps, s.CutJ);
  thread_local std::vector<int> cxs, cys, firstJ, lastJs, left, right;
  thread_local std::vector<uint16_t> planes;
  GrowTo(cxs, size_t(lastJ) + 1), GrowTo(cys, size_t(lastJ) + 1);
  {
    TStepCentres at(s);
    for (int j = 1; j <= lastJ; ++j, at.Next()) cxs[size_t(j)] = at.CX(), cys[size_t(j)] = at.CY();
  }
  // Only the steps jLo..jHi, centred within reach of rows ya..yb, touch them; the
  // centres run one way along the line.
  int jLo, jHi;
  {
    const int above = std::min(s.w, s.wy2), below = std::min(s.w, s.wy2 - 1);
    const int* const c = cys.data();
    if (lastJ < 1) return;
    if (c[lastJ] >= c[1]) {
      jLo = int(std::lower_bound(c + 1, c + lastJ + 1, ya - below) - c);
      jHi = int(std::upper_bound(c + 1, c + lastJ + 1, yb + above) - c) - 1;
    } else {
      jLo = int(std::lower_bound(c + 1, c + lastJ + 1, yb + above, std::greater<int>()) - c);
      jHi = int(std::upper_bound(c + 1, c + lastJ + 1, ya - below, std::greater<int>()) - c) - 1;
    }
    if (jLo > jHi) return;
  }
  GrowTo(firstJ, size_t(rows)), GrowTo(lastJs, size_t(rows));
  GrowTo(left, size_t(rows)), GrowTo(right, size_t(rows));
  size_t count = 0;
  int widest = 0;
  // The offsets from their step's centre of the rows painted: the table rows read.
  int dyLo = INT_MAX, dyHi = INT_MIN;
  StepRuns(s, cys.data() + (jLo - 1), jHi - jLo + 1, ya, rows, firstJ.data(), lastJs.data());
  for (int k = 0; k < rows; ++k) {
    const int y = ya + k;
    int& j0 = firstJ[size_t(k)];
    int& j1 = lastJs[size_t(k)];
    j0 += jLo - 1, j1 += jLo - 1;
    if (j1 == s.CutJ && y > s.CutY) --j1;
    if (j0 > j1) {
      left[size_t(k)] = 1, right[size_t(k)] = 0;
      continue;
    }
    dyLo = std::min({dyLo, y - cys[size_t(j0)], y - cys[size_t(j1)]});
    dyHi = std::max({dyHi, y - cys[size_t(j0)], y - cys[size_t(j1)]});
    const int c0 = std::min(cxs[size_t(j0)], cxs[size_t(j1)]),
              c1 = std::max(cxs[size_t(j0)], cxs[size_t(j1)]);
    left[size_t(k)] = std::max(0, c0 - s.wx2), right[size_t(k)] = std::min(W - 1, c1 + s.wx2 - 1);
    if (left[size_t(k)] > right[size_t(k)]) continue;
    count += size_t(j1 - j0 + 1);
    widest = std::max(widest, right[size_t(k)] - left[size_t(k)] + 1);
  }
  if (count == 0) return;
  const size_t stride = size_t(widest) + 32;
  GrowTo(planes, stride * 6);
  uint16_t* const dstP[3] = {planes.data(), planes.data() + stride, planes.data() + 2 * stride};
  const uint16_t* const srcP[3] = {planes.data() + 3 * stride, planes.data() + 4 * stride,
                                   planes.data() + 5 * stride};
  uint16_t* const srcW[3] = {planes.data() + 3 * stride, planes.data() + 4 * stride,
                             planes.data() + 5 * stride};
  const std::vector<int>& span = StrokeSpans(s);
  const size_t div = size_t(s.AlphaEarly ? 0 : s.Div2);
  const TPaintPieces paintPieces = s.Fine     ? kPiecePainters<1>[div]
                                   : s.Coarse ? kPiecePainters<2>[div]
                                              : kPiecePainters<0>[div];
  // The dab's table pays once its rows are painted by a few pieces each.
  constexpr int kTablePieces = 4;
  thread_local std::vector<uint16_t> tableBuf;
  dyLo = std::max(dyLo, -std::min(s.w, s.wy2)), dyHi = std::min(dyHi, std::min(s.w, s.wy2 - 1));
  const int tableRows = std::max(0, dyHi - dyLo + 1);
  const bool useTable = count >= size_t(kTablePieces) * size_t(tableRows);
  TDabTable table{};
  thread_local std::vector<TTabStep> tabSteps;
  if (useTable) {
    table = kTableFillers[div](env, s, dyLo, dyHi, tableBuf);
    GrowTo(tabSteps, size_t(lastJ) + 1);
    const ptrdiff_t tStride = ptrdiff_t(table.Stride), BW = env.BW;
    for (int j = jLo; j <= jHi; ++j) {
      const int cx = cxs[size_t(j)], cy = cys[size_t(j)];
      tabSteps[size_t(j)] = {cx,
                             s.wy2 - cy,
                             std::max(cx - s.wx2, 0),
                             std::min(W - 1, cx + s.wx2 - 1),
                             ptrdiff_t(s.wy2 - cy) * tStride + (s.wx2 - cx),
                             ptrdiff_t(env.BHdiv2 - cy) * BW + (env.BWdiv2 - cx)};
    }
  }
  const TPaintTab paintTab = s.Fine     ? PaintPiecesTabAvx2<1>
                             : s.Coarse ? PaintPiecesTabAvx2<2>
                                        : PaintPiecesTabAvx2<0>;
  // Rows a few ahead are asked for while this one is painted.
  constexpr int kAhead = 2;
  const auto fetch = [&](int k) {
    if (k >= rows || left[size_t(k)] > right[size_t(k)]) return;
    const size_t from = size_t(left[size_t(k)]) * 3, to = size_t(right[size_t(k)]) * 3 + 2;
    const uint8_t* d = env.Dst->Row(ya + k);
    const uint8_t* q = env.Src->Row(ya + k);
    for (size_t i = from; i <= to + 63; i += 64) {
      __builtin_prefetch(d + std::min(i, to));
      __builtin_prefetch(q + std::min(i, to));
    }
  };
  for (int k = 0; k < kAhead; ++k) fetch(k);
  for (int k = 0; k < rows; ++k) {
    fetch(k + kAhead);
    if (left[size_t(k)] > right[size_t(k)]) continue;
    const int y = ya + k;
    int x0 = left[size_t(k)], n = right[size_t(k)] - x0 + 1;
    // Whole groups of eight: the pixels the row takes in besides (to the right, or to the
    // left at the picture's edge) go back as they were.
    if (const int n8 = (n + 7) & ~7; n8 <= W) x0 = std::min(x0, W - n8), n = n8;
    uint8_t* drow = env.Dst->Row(y) + size_t(x0) * 3;
    const uint8_t* srow = env.Src->Row(y) + size_t(x0) * 3;
    uint16_t *d0 = dstP[0], *d1 = dstP[1], *d2 = dstP[2];
    uint16_t *s0 = srcW[0], *s1 = srcW[1], *s2 = srcW[2];
    int i = 0;
    for (; i + 8 <= n; i += 8) {
      const TPixels8 dp = Load8(drow + i * 3), sp = Load8(srow + i * 3);
      PutWords8(d0 + i, Channel8(dp, 0)), PutWords8(d1 + i, Channel8(dp, 1));
      PutWords8(d2 + i, Channel8(dp, 2)), PutWords8(s0 + i, Channel8(sp, 0));
      PutWords8(s1 + i, Channel8(sp, 1)), PutWords8(s2 + i, Channel8(sp, 2));
    }
    for (; i < n; ++i) {
      d0[i] = drow[i * 3], d1[i] = drow[i * 3 + 1], d2[i] = drow[i * 3 + 2];
      s0[i] = srow[i * 3], s1[i] = srow[i * 3 + 1], s2[i] = srow[i * 3 + 2];
    }
    const TRowSteps r{cxs.data(), cys.data(), span.data(), firstJ[size_t(k)], lastJs[size_t(k)],
                      y,          x0,         W,           coarseD,           tabSteps.data()};
    if (useTable)
      paintTab(env, s, table, r, srcP, dstP);
    else
      paintPieces(env, s, r, srcP, dstP);
    const auto bytes8 = [](const uint16_t* q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      return _mm_packus_epi16(v, v);
    };
    for (i = 0; i + 8 <= n; i += 8)
      Store8(drow + i * 3, bytes8(d0 + i), bytes8(d1 + i), bytes8(d2 + i));
    for (; i < n; ++i)
      drow[i * 3] = uint8_t(d0[i]), drow[i * 3 + 1] = uint8_t(d1[i]),
               drow[i * 3 + 2] = uint8_t(d2[i]);
    if (env.White) {
      // The red plane's lanes of 255 as bits (those past n kept), anded into the row's.
      uint64_t* bits = env.White + size_t(y) * env.WhiteStride;
      const __m256i w255 = _mm256_set1_epi16(255);
      for (i = 0; i < n; i += 16) {
        const __m256i eq = _mm256_cmpeq_epi16(Words(d2 + i), w255);
        uint32_t m = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(_mm256_castsi256_si128(eq),
                                                                _mm256_extracti128_si256(eq, 1)))) |
                     ~uint32_t(0xFFFF);
        if (n - i < 16) m |= ~uint32_t(0) << (n - i);
        if (m == ~uint32_t(0)) continue;
        const size_t at = size_t(x0 + i), w = at / 64, sh = at % 64;
        const uint64_t clear = uint64_t(~m);
        bits[w] &= ~(clear << sh);
        if (sh > 48) bits[w + 1] &= ~(clear >> (64 - sh));
      }
    }
  }
}
#endif

}  // namespace

void P10PaintStroke(const TP10Env& env, const TP10Stroke& s, int y0, int y1) {
  const int coarseD = env.T3 / 3 + 1;
#ifdef __x86_64__
  if (plat::Avx2Enabled()) {
    PaintStrokeAvx2(env, s, y0, y1, coarseD);
    return;
  }
#endif
  PaintedRows(env, s, y0, y1, 0, env.Src->W - 1, [&](int cx, int cy, int y, int lo, int hi, bool) {
    PaintRowPlain(env, s, cx, cy, y, lo, hi, coarseD);
  });
}

void P10FetchStroke(const TP10Env& env, const TP10Stroke& s, int y0, int y1) {
  const int ya = std::max(s.YLo, y0), yb = std::min({s.YHi, y1 - 1, ya + 31});
  const int W = env.Src->W;
  const size_t from = size_t(std::clamp(std::min(s.x0, s.x1) - s.wx2, 0, W - 1)) * 3,
               to = size_t(std::clamp(std::max(s.x0, s.x1) + s.wx2, 0, W - 1)) * 3 + 2;
  for (int y = ya; y <= yb; ++y) {
    const uint8_t* d = env.Dst->Row(y);
    const uint8_t* q = env.Src->Row(y);
    for (size_t i = from; i <= to + 63; i += 64) {
      __builtin_prefetch(d + std::min(i, to));
      __builtin_prefetch(q + std::min(i, to));
    }
  }
}

int P10PaintedRed(const TP10Env& env, const TP10Stroke& s, int x, int y, int red) {
  // PaintedRows for one pixel: only its row's half-width of each step's footprint.
  if (y < s.YLo || y > s.YHi || s.steps <= 0) return red;
  const int coarseD = env.T3 / 3 + 1;
  const int W = env.Src->W, H = env.Src->H;
  const int lastJ = std::min(s.steps, s.CutJ);
  for (int j = 1; j <= lastJ; ++j) {
    const int cy = StepY(s, j);
    if (y < std::max(cy - s.wy2, 0) || y > std::min(cy + s.wy2 - 1, H - 1)) continue;
    if (j == s.CutJ && y > s.CutY) continue;
    const int cx = StepX(s, j), i = y - cy;
    const int sp = i * i > s.w * s.w ? -1 : ISqrt(s.w * s.w - i * i);
    const int lo = std::max({cx - s.wx2, 0, cx - sp});
    int hi = std::min({W - 1, cx + s.wx2 - 1, cx + sp});
    if (j == s.CutJ && y == s.CutY && s.CutX != INT_MAX) hi = std::min(hi, s.CutX - 1);
    if (x < lo || x > hi) continue;
    PaintPixels(env, s, cx, cy, y, x, x, coarseD,
                [&](int, int, int M, int N, const TBlend& b) { red = Mixed(red, M, N, b.cR); });
  }
  return red;
}

namespace {

// proc(y0, y1) over rows 0..rows-1 in blocks of 64, on the team when given.
template <class F>
void ForRowBlocks(TOPTeam* team, int rows, F&& proc) {
  constexpr int kRows = 64;
  const int blocks = (rows + kRows - 1) / kRows;
  const auto block = [&](int b) { proc(b * kRows, std::min(rows, b * kRows + kRows)); };
  if (team && blocks > 1)
    team->Run(blocks, block);
  else
    for (int b = 0; b < blocks; ++b) block(b);
}

}  // namespace

void AdjustSaturation(TOPImage& img, int percent, TOPTeam* team) {
  ForRowBlocks(team, img.H - 1, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = img.Row(y);
      for (int x = 0; x < img.W - 1; ++x) {
        uint8_t* p = row + x * 3;
        const int m = (p[0] + p[1] + p[2]) / 3;
        for (int c = 0; c < 3; ++c) p[c] = Clamp255(p[c] + percent * (p[c] - m) / 100);
      }
    }
  });
}

namespace {

#ifdef __x86_64__
// SharpenInto's bytes from..to-1 of a row sixteen at a time while the bytes three on lie
// before to + 3; returns where it stopped. Packing d >> 2 to bytes clamps it.
__attribute__((target("avx2"))) int SharpenBytesAvx2(const uint8_t* up, const uint8_t* mid,
                                                     const uint8_t* down, uint8_t* out, int from,
                                                     int to) {
  const __m256i w5 = _mm256_set1_epi16(5);
  int i = from;
  for (; i + 16 <= to; i += 16) {
    const __m256i sum = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_add_epi16(Lanes16(up + i - 3), Lanes16(up + i)),
                         _mm256_add_epi16(Lanes16(up + i + 3), Lanes16(mid + i - 3))),
        _mm256_add_epi16(_mm256_add_epi16(Lanes16(mid + i + 3), Lanes16(down + i - 3)),
                         _mm256_add_epi16(Lanes16(down + i), Lanes16(down + i + 3))));
    const __m256i d =
        _mm256_sub_epi16(_mm256_mullo_epi16(w5, Lanes16(mid + i)), _mm256_srli_epi16(sum, 3));
    const __m256i v = _mm256_srai_epi16(d, 2);
    const __m128i b = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), b);
  }
  return i;
}
#endif

// The interior of to from the same size from; the border of to stays.
void SharpenInto(const TOPImage& from, TOPImage& to, TOPTeam* team) {
  const int W = from.W;
  ForRowBlocks(team, from.H - 2, [&](int r0, int r1) {
    for (int y = r0 + 1; y <= r1; ++y) {
      const uint8_t *up = from.Row(y - 1), *mid = from.Row(y), *down = from.Row(y + 1);
      uint8_t* out = to.Row(y);
      int i = 3;
#ifdef __x86_64__
      if (plat::Avx2Enabled()) i = SharpenBytesAvx2(up, mid, down, out, i, (W - 1) * 3);
#endif
      for (; i < (W - 1) * 3; ++i) {
        const int sum = up[i - 3] + up[i] + up[i + 3] + mid[i - 3] + mid[i + 3] + down[i - 3] +
                        down[i] + down[i + 3];
        const int d = 5 * mid[i] - (sum >> 3);
        out[i] = d < 0 ? 0 : d >= 1024 ? 255 : uint8_t(d >> 2);
      }
    }
  });
}

}  // namespace

void Sharpen3x3(TOPImage& img, TOPTeam* team) {
  if (img.W < 3 || img.H < 3) return;
  SharpenInto(TOPImage(img), img, team);
}

TP10Env MakeP10Env(const TOPImage& src, TOPImage& dst, int T3) {
  LoadOldBrushes();
  const TOPBrush& brush = OldBrushes()[0];
  TP10Env env;
  env.Src = &src;
  env.Dst = &dst;
  env.BW = brush.W;
  env.BWdiv2 = brush.W / 2;
  env.BHdiv2 = brush.H / 2;
  env.T3 = T3;
  env.BrA.resize(size_t(brush.W) * brush.H);
  env.BrR.resize(env.BrA.size());
  for (size_t i = 0; i < env.BrA.size(); ++i) {
    env.BrA[i] = uint8_t(std::min(255, brush.Px[i * 4 + 3] * T3 / 255));
    env.BrR[i] = brush.Px[i * 4 + 2];
  }
  // The wide loops read up to 31 bytes past a row's last footprint pixel.
  env.BrA.resize(env.BrA.size() + 32, 0);
  env.BrR.resize(env.BrR.size() + 32, 0);
  env.BrN.resize(env.BrR.size(), 0);
  for (size_t i = 0; i < size_t(brush.W) * brush.H; ++i) env.BrN[i] = uint16_t(255 - env.BrR[i]);
  return env;
}

namespace {

// What every dab of a run reads.
struct TDabCtx {
  const TOPImage* Src = nullptr;  // the saturated photograph
  const TOPImage* Out = nullptr;  // the painting as the last batch left it
  const TP10Env* Env = nullptr;
  const TBlocks* Blocks = nullptr;
  int W = 0, H = 0, BrushH = 0, Abstraction = 0, MinT = 0, T3 = 0;
  bool Enlarge = false, EdgeClip = false;
  const uint8_t* SrcAt(int x, int y) const { return Src->Px.data() + (size_t(y) * W + x) * 3; }
};

// P10Gradient, inlined where the dabs are built.
inline void GradientOf(const TOPImage& src, int x, int y, int& gx, int& gy) {
  gy = INT_MIN, gx = INT_MIN;
  const uint8_t *u = src.Row(y - 1) + (x - 1) * 3, *m = src.Row(y) + (x - 1) * 3,
                *d = src.Row(y + 1) + (x - 1) * 3;
  for (int k = 0; k < 3; ++k) {
    const int gyc =
        3 * u[k] + 10 * u[k + 3] + 3 * u[k + 6] - 3 * d[k] - 10 * d[k + 3] - 3 * d[k + 6];
    const int gxc = 3 * u[k] + 10 * m[k] + 3 * d[k] - 3 * u[k + 6] - 10 * m[k + 6] - 3 * d[k + 6];
    gy = std::max(gy, gyc);
    gx = std::max(gx, gxc);
  }
}

// Whether a place with gradient sum E and draw r is passed over; far tells whether the
// painting departs far from the photograph around it (only asked below size 1500 with
// edge clipping).
inline bool Passed(const TDabCtx& c, int T, int E, int r, bool far) {
  if (T >= 1700 || E >= c.Abstraction - r) return false;
  return !(c.EdgeClip && T < 1500 && far);
}

inline int Div2Of(TOPRandom& rnd, int prevSum, int Az) {
  return std::min(5, rnd.Next(std::max(0, prevSum / 6 - Az / 4)) + 1);
}

// Runs the dab's cut search if it waits.
void ResolveCut(const TDabCtx& c, TP10Stroke& s) {
  if (s.CutLimit < 0) return;
  const int W = c.W;
  if (P10BlocksMayCut(*c.Blocks, s, std::max(0, std::min(s.x0, s.x1) - s.wx2),
                      std::min(W - 1, std::max(s.x0, s.x1) + s.wx2 - 1), s.YLo, s.YHi))
    P10FindCut(*c.Env, s, s.CutLimit);
  s.CutLimit = -1;
}

// Everything of the dab at (x, y) but its Div2, whose draw the caller has taken from
// rnd already; len and wid are what the next dab's Div2 reads. The cut search, which
// reads only the photograph, waits for ResolveCut when late.
void BuildDab(const TDabCtx& c, int T, int x, int y, int gx, int gy, TOPRandom& rnd, TP10Stroke& s,
              int& len, int& wid, bool late = false) {
  const int W = c.W, H = c.H;
  const TP10Env& env = *c.Env;
  const int E = std::abs(gy) + std::abs(gx);
  const int Az = (E >> 7) + 1;
  const uint8_t* col = c.SrcAt(x, y);
  double angle;
  if (E >= 128)
    angle = double(std::atan2(float(gy), float(gx)) + 1.5707f);
  else
    angle = rnd.Next(628) / 100.0;
  len = rnd.Next(Az / 2 + T / 80) + 2;
  wid = rnd.Next(T / 65) + 1;
  if (T >= 1700) {
    len = std::max(20, std::min(env.BW, len * 180 / 100));
    wid = std::max(20, std::min(c.BrushH, wid * 220 / 100));
  }
  if (c.Enlarge) len *= 3, wid *= 3;
  const double cs = std::cos(angle), sn = std::sin(angle);
  const int fcx = int(plat::Floor(cs * len)), fsy = int(plat::Floor(sn * len));
  s.x0 = std::max(0, x - fcx);
  s.y0 = std::max(0, y - fsy);
  s.x1 = x + fcx;
  s.x0 = std::min(s.x0, W - 1);
  s.y1 = y + fsy;
  s.y0 = std::min(s.y0, H - 1);
  wid = std::min(wid, c.BrushH - 1);
  s.w = wid;
  s.wx2 = std::min(env.BWdiv2, wid * 143 / 100);
  s.wy2 = std::min(env.BHdiv2, wid * 143 / 100);
  s.B = col[0], s.G = col[1], s.R = col[2];
  s.r2 = std::min(255, 2 * s.R), s.g2 = std::min(255, 2 * s.G), s.b2 = std::min(255, 2 * s.B);
  s.AlphaEarly = T > 1700;
  s.RowBreak = T >= 1700;
  s.Fine = T <= c.MinT + c.T3 / 3 + 50 && wid <= 25 && len <= 25 && Az >= 10;
  s.Coarse = wid >= 5 || len >= 5 || Az <= 16;
  int limit = wid * len;
  if (T > 1700) limit *= 3;
  s.BailT = 500;
  if (c.EdgeClip && T < 1700) {
    // Walk out from the centre both ways until the colour changes or the image ends.
    const auto walk = [&](int d) {
      for (int i = 1; i <= len; ++i) {
        const int px = x + d * int(plat::Floor(cs * i)), py = y + d * int(plat::Floor(sn * i));
        if (px < 0 || px >= W || py < 0 || py >= H) return i - 1;
        const uint8_t* p = c.SrcAt(px, py);
        if (std::abs(p[0] - s.B) + std::abs(p[1] - s.G) + std::abs(p[2] - s.R) >= 180)
          return std::max(0, i - 1 - s.w / 2);
      }
      return len;
    };
    const int a = walk(-1), b = walk(+1);
    s.x0 = std::clamp(x - int(plat::Floor(cs * a)), 0, W - 1);
    s.y0 = std::clamp(y - int(plat::Floor(sn * a)), 0, H - 1);
    s.x1 = x + int(plat::Floor(cs * b));
    s.y1 = y + int(plat::Floor(sn * b));
  }
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  s.steps = int(plat::Floor(std::sqrt(dx * dx + dy * dy)));
  s.YLo = std::max(0, std::min(s.y0, s.y1) - s.wy2);
  s.YHi = std::min(H - 1, std::max(s.y0, s.y1) + s.wy2 - 1);
  s.CutJ = INT_MAX;
  s.CutLimit = s.steps >= 1 ? limit : -1;
  if (!late) ResolveCut(c, s);
}

int64_t DabArea(const TP10Stroke& s) { return int64_t(s.steps) * s.wy2 * 2 * s.wx2 * 2; }

// The stream state n draws after seed.
uint32_t SeedAfter(uint32_t seed, uint64_t n) {
  uint32_t mul = 134775813u, add = 1u;  // one draw
  uint32_t accMul = 1u, accAdd = 0u;
  for (; n; n >>= 1) {
    if (n & 1) accMul *= mul, accAdd = accAdd * mul + add;
    add = add * mul + add, mul *= mul;
  }
  return seed * accMul + accAdd;
}

}  // namespace

void P10Gradient(const TOPImage& src, int x, int y, int& gx, int& gy) {
  GradientOf(src, x, y, gx, gy);
}

namespace {

// The vertical (gy) and horizontal (gx) gradient of bytes from..to-1 of row m, with the
// rows u above and d below; from is 3 or more and to is the row's bytes less 3 or fewer.
void ByteGradientsPlain(const uint8_t* u, const uint8_t* m, const uint8_t* d, size_t from,
                        size_t to, int16_t* gy, int16_t* gx) {
  for (size_t i = from; i < to; ++i) {
    gy[i] = int16_t(3 * (u[i - 3] - d[i - 3]) + 10 * (u[i] - d[i]) + 3 * (u[i + 3] - d[i + 3]));
    gx[i] =
        int16_t(3 * (u[i - 3] - u[i + 3]) + 10 * (m[i - 3] - m[i + 3]) + 3 * (d[i - 3] - d[i + 3]));
  }
}

// Three rows' bytes from..to-1 summed.
void ByteSumsPlain(const uint8_t* u, const uint8_t* m, const uint8_t* d, size_t from, size_t to,
                   uint16_t* sums) {
  for (size_t i = from; i < to; ++i) sums[i] = uint16_t(u[i] + m[i] + d[i]);
}

#ifdef __x86_64__

// ByteGradientsPlain sixteen bytes at a time while they and the bytes three on lie
// before to + 3; returns where it stopped.
__attribute__((target("avx2"))) size_t ByteGradientsAvx2(const uint8_t* u, const uint8_t* m,
                                                         const uint8_t* d, size_t from, size_t to,
                                                         int16_t* gy, int16_t* gx) {
  const __m256i w3 = _mm256_set1_epi16(3), w10 = _mm256_set1_epi16(10);
  size_t i = from;
  for (; i + 16 <= to; i += 16) {
    const __m256i u0 = Lanes16(u + i - 3), u1 = Lanes16(u + i), u2 = Lanes16(u + i + 3);
    const __m256i m0 = Lanes16(m + i - 3), m2 = Lanes16(m + i + 3);
    const __m256i d0 = Lanes16(d + i - 3), d1 = Lanes16(d + i), d2 = Lanes16(d + i + 3);
    const __m256i v = _mm256_add_epi16(
        _mm256_mullo_epi16(w3,
                           _mm256_add_epi16(_mm256_sub_epi16(u0, d0), _mm256_sub_epi16(u2, d2))),
        _mm256_mullo_epi16(w10, _mm256_sub_epi16(u1, d1)));
    const __m256i h = _mm256_add_epi16(
        _mm256_mullo_epi16(w3,
                           _mm256_add_epi16(_mm256_sub_epi16(u0, u2), _mm256_sub_epi16(d0, d2))),
        _mm256_mullo_epi16(w10, _mm256_sub_epi16(m0, m2)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(gy + i), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(gx + i), h);
  }
  return i;
}

// ByteSumsPlain sixteen bytes at a time; returns where it stopped.
__attribute__((target("avx2"))) size_t ByteSumsAvx2(const uint8_t* u, const uint8_t* m,
                                                    const uint8_t* d, size_t from, size_t to,
                                                    uint16_t* sums) {
  size_t i = from;
  for (; i + 16 <= to; i += 16)
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(sums + i),
        _mm256_add_epi16(_mm256_add_epi16(Lanes16(u + i), Lanes16(m + i)), Lanes16(d + i)));
  return i;
}
#endif

}  // namespace

void P10GradientRow(const TOPImage& src, int y, uint16_t* e) {
  const int W = src.W;
  if (W < 3) return;
  thread_local std::vector<int16_t> vert, horiz;
  vert.resize(size_t(W) * 3), horiz.resize(size_t(W) * 3);
  const uint8_t *u = src.Row(y - 1), *m = src.Row(y), *d = src.Row(y + 1);
  const size_t to = size_t(W - 1) * 3;
  size_t i = 3;
#ifdef __x86_64__
  if (plat::Avx2Enabled()) i = ByteGradientsAvx2(u, m, d, i, to, vert.data(), horiz.data());
#endif
  ByteGradientsPlain(u, m, d, i, to, vert.data(), horiz.data());
  for (int x = 1; x < W - 1; ++x) {
    const int16_t *gy = vert.data() + size_t(x) * 3, *gx = horiz.data() + size_t(x) * 3;
    e[x] = uint16_t(std::abs(std::max({gy[0], gy[1], gy[2]})) +
                    std::abs(std::max({gx[0], gx[1], gx[2]})));
  }
}

void P10SrcSums(const TOPImage& src, int x, int y, int16_t sums[3]) {
  const int W = src.W, H = src.H;
  const int xs[3] = {std::max(x - 2, 0), x, std::min(x + 2, W - 1)};
  int sum[3] = {0, 0, 0};
  for (int dy = -2; dy <= 2; dy += 2) {
    const uint8_t* p = src.Row(std::clamp(y + dy, 0, H - 1));
    for (const int px : xs)
      for (int c = 0; c < 3; ++c) sum[c] += p[px * 3 + c];
  }
  for (int c = 0; c < 3; ++c) sums[c] = int16_t(sum[c]);
}

void P10SrcSumsRow(const TOPImage& src, int y, int16_t* sums) {
  const int W = src.W, H = src.H;
  // The three rows' sums by byte first, then three of those a pixel.
  thread_local std::vector<uint16_t> cols;
  cols.resize(size_t(W) * 3);
  const uint8_t *up = src.Row(std::max(y - 2, 0)), *mid = src.Row(y),
                *down = src.Row(std::min(y + 2, H - 1));
  uint16_t* const c = cols.data();
  size_t i = 0;
#ifdef __x86_64__
  if (plat::Avx2Enabled()) i = ByteSumsAvx2(up, mid, down, i, size_t(W) * 3, c);
#endif
  ByteSumsPlain(up, mid, down, i, size_t(W) * 3, c);
  for (int x = 0; x < W; ++x) {
    const uint16_t *l = c + size_t(std::max(x - 2, 0)) * 3, *m = c + size_t(x) * 3,
                   *r = c + size_t(std::min(x + 2, W - 1)) * 3;
    for (int k = 0; k < 3; ++k) sums[size_t(x) * 3 + size_t(k)] = int16_t(l[k] + m[k] + r[k]);
  }
}

#ifdef __x86_64__
namespace {

// P10FarAt where no place is clamped and the row reads sixteen bytes from pixel x - 2 (x
// from 2 to W - 4): each row's pixels x - 2 to x + 2 in lanes, the three rows summed, and
// the sums three and six pixels on (dwords) added to lanes 0 to 2.
__attribute__((target("avx2"))) bool FarAtInnerAvx2(const TOPImage& out, const int16_t srcSums[3],
                                                    int x, int y) {
  const size_t at = size_t(x - 2) * 3;
  const __m256i v =
      _mm256_add_epi16(_mm256_add_epi16(Lanes16(out.Row(y - 2) + at), Lanes16(out.Row(y) + at)),
                       Lanes16(out.Row(y + 2) + at));
  const __m256i s = _mm256_add_epi16(
      _mm256_add_epi16(v,
                       _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(3, 4, 5, 6, 7, 7, 7, 7))),
      _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(6, 7, 7, 7, 7, 7, 7, 7)));
  const __m128i d = _mm_abs_epi16(
      _mm_sub_epi16(_mm256_castsi256_si128(s),
                    _mm_setr_epi16(srcSums[0], srcSums[1], srcSums[2], 0, 0, 0, 0, 0)));
  const uint64_t q = uint64_t(_mm_cvtsi128_si64(d));
  return int(q & 0xFFFF) + int((q >> 16) & 0xFFFF) + int((q >> 32) & 0xFFFF) >= 540;
}

}  // namespace
#endif

bool P10FarAt(const TOPImage& out, const int16_t srcSums[3], int x, int y) {
  const int W = out.W, H = out.H;
#ifdef __x86_64__
  if (x >= 2 && x + 4 <= W && y >= 2 && y + 2 < H && plat::Avx2Enabled())
    return FarAtInnerAvx2(out, srcSums, x, y);
#endif
  const int xs[3] = {std::max(x - 2, 0), x, std::min(x + 2, W - 1)};
  int sum[3] = {-srcSums[0], -srcSums[1], -srcSums[2]};
  for (int dy = -2; dy <= 2; dy += 2) {
    const uint8_t* o = out.Row(std::clamp(y + dy, 0, H - 1));
    for (const int px : xs)
      for (int c = 0; c < 3; ++c) sum[c] += o[px * 3 + c];
  }
  return std::abs(sum[0]) + std::abs(sum[1]) + std::abs(sum[2]) >= 540;
}

namespace {

// The dabs of a batch. Its slots are kept when it is cleared, so growing it again
// constructs no dab: Grow leaves the new ones for the caller to set, and Note once set.
class TDabList {
 public:
  size_t size() const { return N; }
  bool empty() const { return N == 0; }
  TP10Stroke& operator[](size_t i) { return Slots[i]; }
  const TP10Stroke* begin() const { return Slots.data(); }
  const TP10Stroke* end() const { return Slots.data() + N; }
  // Each dab's first and last rows and the painting work it takes in each, kept apart
  // from the dabs so that the bands find theirs in short lists.
  const int* YLo() const { return Lo.data(); }
  const int* YHi() const { return Hi.data(); }
  const int64_t* Work() const { return RowWork.data(); }
  void clear() { N = 0; }
  void Grow(size_t n) {
    if (Slots.size() < N + n) {
      Slots.resize(std::max(N + n, Slots.size() * 2));
      Lo.resize(Slots.size()), Hi.resize(Slots.size()), RowWork.resize(Slots.size());
    }
    N += n;
  }
  void Note(size_t i) {
    const TP10Stroke& s = Slots[i];
    Lo[i] = s.YLo, Hi[i] = s.YHi;
    RowWork[i] = int64_t(std::max(s.steps, 1)) * (2 * s.wx2 + 1);
  }
  void push_back(const TP10Stroke& s) {
    Grow(1);
    Slots[N - 1] = s;
    Note(N - 1);
  }

 private:
  std::vector<TP10Stroke> Slots;
  std::vector<int> Lo, Hi;
  std::vector<int64_t> RowWork;
  size_t N = 0;
};

// Bit i of the result for each of the count (at most 64) dabs from at on whose rows
// lo..hi meet rows y0..y1-1.
uint64_t RowsMeetPlain(const int* lo, const int* hi, size_t at, size_t count, int y0, int y1) {
  uint64_t m = 0;
  for (size_t i = 0; i < count; ++i) m |= uint64_t(lo[at + i] < y1 && hi[at + i] >= y0) << i;
  return m;
}

#ifdef __x86_64__
__attribute__((target("avx2"))) uint64_t RowsMeetAvx2(const int* lo, const int* hi, size_t at,
                                                      size_t count, int y0, int y1) {
  const __m256i below = _mm256_set1_epi32(y1), above = _mm256_set1_epi32(y0 - 1);
  uint64_t m = 0;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + at + i)),
                  h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + at + i));
    const __m256i meet =
        _mm256_and_si256(_mm256_cmpgt_epi32(below, l), _mm256_cmpgt_epi32(h, above));
    m |= uint64_t(unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(meet)))) << i;
  }
  return i < count ? m | RowsMeetPlain(lo, hi, at + i, count - i, y0, y1) << i : m;
}
#endif

inline uint64_t RowsMeet(const int* lo, const int* hi, size_t at, size_t count, int y0, int y1) {
#ifdef __x86_64__
  if (plat::Avx2Enabled()) return RowsMeetAvx2(lo, hi, at, count, y0, y1);
#endif
  return RowsMeetPlain(lo, hi, at, count, y0, y1);
}

std::atomic<size_t> MinStretch{256};  // stream positions

// The places of one size where neither the canvas nor the dabs before decide what a
// place draws: each place's draws and dab depend on the photograph, on the painting as
// the last batch left it and on where the stream stands, so how many draws a place
// starting at a stream position takes is the same whichever chain of places reaches it.
// The stream is cut into stretches and, on the team, a walk from each stretch's first
// position follows the places it meets to the stretch's end; then a join from where
// the walk before left off follows them until it meets the stretch's own walk. Chains
// that meet go on alike, so the chain from the true start takes its places from the
// walks and joins, place by place only where a join missed. The dabs are then built
// on the team.
class TLatePlanner {
 public:
  TLatePlanner(const TDabCtx& c, TOPTeam& team) : C(c), Team(team) {
    for (int d = 0; d < 8; ++d)
      AddD[d] = SeedAfter(0, uint64_t(d)), MulD[d] = SeedAfter(1, uint64_t(d)) - AddD[d];
  }

  // Plans count places of size T from rnd, appending their dabs to batch in order;
  // prevLen and prevWid carry the last dab's length and width.
  void Plan(int T, int count, TOPRandom& rnd, int& prevLen, int& prevWid, TDabList& batch,
            int64_t& area) {
    if (!Places) Prepare();
    const uint32_t seed0 = rnd.Seed;
    ++Gen;
    Walked = 0;
    Stretches = 0;
    Starts.clear();
    size_t k = 0, at = 0;
    uint32_t seed = seed0;  // the stream state at k
    for (int n = 0; n < count;) {
      // Walks run a little past the end expected from the draws a place took in the
      // last size.
      if (k >= Walked)
        Walk(T, seed0,
             std::max(k + 8, k + size_t(int64_t(count - n) * DrawsPer16 / 16) * 17 / 16 + 64));
      while (k >= Stretch[at].End) ++at;
      const uint64_t mark = Mark[k];
      if (uint32_t(mark >> 32) == Gen) {
        const uint32_t low = uint32_t(mark);
        const std::vector<uint64_t>& walk = low >> 31 ? Stretch[at].Join : Stretch[at].Places;
        size_t i = low & 0x7FFFFFFFu;
        const size_t e = std::min(walk.size(), i + size_t(count - n));
        n += int(e - i);
        // Every place's state written, those passed over (3 draws) then overwritten.
        const size_t had = Starts.size();
        Starts.resize(had + (e - i));
        uint32_t* to = Starts.data() + had;
        for (; i < e; ++i) {
          const uint64_t v = walk[i];
          *to = uint32_t(v >> 32);
          to += (v & 7) != 3;
        }
        Starts.resize(size_t(to - Starts.data()));
        const uint64_t last = walk[e - 1];
        const unsigned d = unsigned(last & 7);
        k = size_t(uint32_t(last) >> 3) + d;
        seed = uint32_t(last >> 32) * MulD[d] + AddD[d];
      } else {
        const uint8_t d = DrawsAt(T, seed);
        if (d != 3) Starts.push_back(seed);
        ++n;
        k += d;
        seed = seed * MulD[d] + AddD[d];
      }
    }
    if (count > 0) DrawsPer16 = std::clamp(int(int64_t(k) * 16 / count), 48, 112);
    rnd.Seed = seed;
    const size_t first = batch.size();
    batch.Grow(Starts.size());
    Dabs.resize(Starts.size());
    const size_t pieces = (Starts.size() + kBuildPiece - 1) / kBuildPiece;
    PieceArea.resize(pieces);
    if (!Starts.empty())
      // Few dabs a piece: some take a long cut search. A dab's Div2 reads the dab before
      // it, the first of a piece's below.
      Team.Run(int(pieces), [&](int b) {
        const size_t e = std::min(Starts.size(), size_t(b) * kBuildPiece + kBuildPiece);
        int64_t pieceArea = 0;
        for (size_t i = size_t(b) * kBuildPiece; i < e; ++i) {
          TOPRandom r{Starts[i]};
          const int x = r.Next(C.W - 2) + 1, y = r.Next(C.H - 2) + 1;
          r(0);  // the pass-over draw
          Dabs[i].Div2Seed = r.Seed;
          r(0);  // Div2, drawn below once the dab before is known
          int gx, gy;
          GradientOf(*C.Src, x, y, gx, gy);
          TP10Stroke& s = batch[first + i];
          s = TP10Stroke();
          BuildDab(C, T, x, y, gx, gy, r, s, Dabs[i].Len, Dabs[i].Wid);
          batch.Note(first + i);
          Dabs[i].Az = ((std::abs(gy) + std::abs(gx)) >> 7) + 1;
          if (i > size_t(b) * kBuildPiece) {
            TOPRandom d{Dabs[i].Div2Seed};
            s.Div2 = Div2Of(d, Dabs[i - 1].Wid + Dabs[i - 1].Len, Dabs[i].Az);
          }
          pieceArea += DabArea(s);
        }
        PieceArea[size_t(b)] = pieceArea;
      });
    for (size_t b = 0; b < pieces; ++b) {
      const size_t i = b * kBuildPiece;
      TOPRandom d{Dabs[i].Div2Seed};
      batch[first + i].Div2 = Div2Of(d, prevWid + prevLen, Dabs[i].Az);
      const TDab& last = Dabs[std::min(Starts.size(), i + kBuildPiece) - 1];
      prevLen = last.Len, prevWid = last.Wid;
      area += PieceArea[b];
    }
  }

 private:
  // A place's gradient sum and the photograph's sums about it, on one cache line.
  struct alignas(8) TPlace {
    uint16_t E;
    int16_t Sums[3];
  };

  void Prepare() {
    const int W = C.W, H = C.H;
    // Left unset and first touched on the team: only the inner places are ever read.
    Places.reset(new TPlace[size_t(W) * H]);
    plat::AdviseLargePages(Places.get(), size_t(W) * H * sizeof(TPlace));
    Team.Run(H - 2, [&](int i) {
      const int y = i + 1;
      TPlace* row = Places.get() + size_t(y) * W;
      thread_local std::vector<int16_t> sums;
      thread_local std::vector<uint16_t> e;
      sums.resize(size_t(W) * 3), e.resize(size_t(W));
      P10SrcSumsRow(*C.Src, y, sums.data());
      P10GradientRow(*C.Src, y, e.data());
      for (int x = 1; x < W - 1; ++x) {
        row[x].E = e[size_t(x)];
        std::copy_n(sums.data() + size_t(x) * 3, 3, row[x].Sums);
      }
    });
  }

  // How many draws a place of size T takes from stream state seed: 3 when it is
  // passed over, else 6 or 7.
  uint8_t DrawsAt(int T, uint32_t seed) const {
    TOPRandom r{seed};
    const int x = r.Next(C.W - 2) + 1, y = r.Next(C.H - 2) + 1;
    const TPlace& place = Places[size_t(y) * C.W + x];
    const int E = place.E;
    const int rr = r.Next(C.Abstraction / 10);
    // Only a place of a small gradient asks how far the painting lies from it.
    const bool far = E < C.Abstraction - rr && P10FarAt(*C.Out, place.Sums, x, y);
    return Passed(C, T, E, rr, far) ? 3 : E >= 128 ? 6 : 7;
  }

  // Asks for what DrawsAt reads from stream state seed.
  [[gnu::always_inline]] void Fetch(uint32_t seed) const {
    TOPRandom q{seed};
    const int x = q.Next(C.W - 2) + 1, y = q.Next(C.H - 2) + 1;
    __builtin_prefetch(Places.get() + size_t(y) * C.W + x);
    const size_t from = size_t(std::max(x - 2, 0)) * 3,
                 to = size_t(std::min(x + 2, C.W - 1)) * 3 + 2;
    for (const int py : {std::max(y - 2, 0), y, std::min(y + 2, C.H - 1)}) {
      const uint8_t* o = C.Out->Row(py);
      __builtin_prefetch(o + from), __builtin_prefetch(o + to);
    }
  }

  // Walks the stretches of stream positions Walked..end-1 on the team, kLanes a piece,
  // and joins each to the one before: from where the walk before left off until its own
  // walk is met. A piece joins its own stretches; a seam between two pieces is joined
  // by whichever of them finishes its walks last.
  void Walk(int T, uint32_t seed0, size_t end) {
    const size_t from = Walked;
    if (end <= from) return;
    if (Mark.size() < end) Mark.resize(end + end / 4);
    // About two stretches for each walk the team has going at once (rounded up, so the
    // pieces come out even).
    const size_t per = size_t(Team.Size()) * kLanes * 2;
    const size_t len = std::max(MinStretch.load(), (end - from + per - 1) / per);
    const size_t made = Stretches;
    for (size_t a = from; a < end; a += len) {
      if (Stretch.size() <= Stretches) Stretch.emplace_back();
      TStretch& g = Stretch[Stretches++];
      g.Begin = a, g.End = std::min(end, a + len);
      g.Places.clear(), g.Join.clear();
      g.Exit = a, g.ExitSeed = SeedAfter(seed0, a);
    }
    Walked = end;
    const int items = int((Stretches - made + kLanes - 1) / kLanes);
    // Seam b lies before piece b's first stretch; the chain starts at the first walk's
    // start, and a walk before this one is done.
    if (Seams.size() < size_t(items) + 1) Seams = std::vector<std::atomic<int>>(size_t(items) + 1);
    for (int b = 0; b <= items; ++b) Seams[size_t(b)].store(b == 0 && made > 0 ? 1 : 0);
    Team.Run(items, [&](int b) {
      const size_t first = made + size_t(b) * kLanes, end = std::min(Stretches, first + kLanes);
      Lanes(T, first, end, false);
      Lanes(T, first + 1, end, true);
      // The walks on each side of a seam are done once both pieces have reported.
      if ((b > 0 || made > 0) && Seams[size_t(b)].fetch_add(1, std::memory_order_acq_rel) == 1)
        Lanes(T, first, first + 1, true);
      if (end < Stretches && Seams[size_t(b) + 1].fetch_add(1, std::memory_order_acq_rel) == 1)
        Lanes(T, end, end + 1, true);
    });
  }

  // Walks (or, with join, joins) stretches first..end-1 (at most kLanes) in turn, each
  // one's next place fetched while the others judge theirs.
  void Lanes(int T, size_t first, size_t end, bool join) {
    struct TLane {
      size_t K;
      uint32_t Seed;
      TStretch* G;
    } lane[kLanes];
    int live = 0;
    for (size_t i = first; i < end; ++i) {
      TStretch& g = Stretch[i];
      const TStretch& before = join ? Stretch[i - 1] : g;
      lane[live] = {before.Exit, before.ExitSeed, &g};
      Fetch(lane[live++].Seed);
    }
    const uint32_t tag = join ? 0x80000000u : 0u;
    while (live > 0)
      for (int l = 0; l < live;) {
        TLane& w = lane[l];
        std::vector<uint64_t>& path = join ? w.G->Join : w.G->Places;
        bool done = w.K >= w.G->End || (join && Mark[w.K] >> 32 == Gen);
        if (!done) {
          const uint8_t d = DrawsAt(T, w.Seed);
          Mark[w.K] = (uint64_t(Gen) << 32) | tag | path.size();
          path.push_back(uint64_t(w.Seed) << 32 | uint32_t(w.K << 3 | d));
          w.K += d;
          w.Seed = w.Seed * MulD[d] + AddD[d];
          done = w.K >= w.G->End;
        }
        if (done) {
          if (!join) w.G->Exit = w.K, w.G->ExitSeed = w.Seed;
          lane[l] = lane[--live];
          continue;
        }
        Fetch(w.Seed);
        ++l;
      }
  }

  static constexpr int kLanes = 16;
  static constexpr size_t kBuildPiece = 16;
  const TDabCtx& C;
  TOPTeam& Team;
  uint32_t MulD[8], AddD[8];     // the stream state d draws on: state * MulD[d] + AddD[d]
  std::vector<uint32_t> Starts;  // the stream states the dabs start from
  int DrawsPer16 = 56;           // draws a place takes, times 16
  // A stretch's walk from its start, and the join from where the walk before left off
  // to a place of its own walk: for each place, the stream state (high half) and the
  // stream position times 8 plus the place's draws (positions stay below 2^29: a size
  // takes at most seven draws for each of its places). Exit is the first position past
  // the stretch its walk reaches, ExitSeed the stream state there.
  struct TStretch {
    size_t Begin = 0, End = 0, Exit = 0;
    uint32_t ExitSeed = 0;
    std::vector<uint64_t> Places, Join;
  };
  std::vector<TStretch> Stretch;
  size_t Stretches = 0, Walked = 0;
  std::vector<std::atomic<int>> Seams;  // pieces of the last walk done on each side
  // Per stream position below Walked: Gen in the high half when a walk or join of this
  // plan met it, with the index of the place in it (the top bit set for a join).
  std::vector<uint64_t> Mark;
  uint32_t Gen = 0;
  std::unique_ptr<TPlace[]> Places;
  struct TDab {
    int Len, Wid, Az;
    uint32_t Div2Seed;
  };
  std::vector<TDab> Dabs;
  std::vector<int64_t> PieceArea;  // the dabs' DabArea summed by piece
};

}  // namespace

void SetImpressionistStretchForTest(size_t n) { MinStretch = n ? n : 256; }

int P10FirstWhiteTryPlain(const uint64_t* white, size_t stride, int W, int H, uint32_t seed,
                          int from, int tries) {
  TOPRandom r{SeedAfter(seed, uint64_t(2 * std::max(from, 0)))};
  for (int t = from; t < tries; ++t) {
    const int x = r.Next(W - 2) + 1, y = r.Next(H - 2) + 1;
    if ((white[size_t(y) * stride + size_t(x) / 64] >> (x % 64)) & 1) return t;
  }
  return std::max(from, tries);
}

#ifdef __x86_64__
namespace {

// The high halves of a * b by lane.
__attribute__((target("avx2"))) inline __m256i MulHiU32(__m256i a, __m256i b) {
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(a, b), 32);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
  return _mm256_blend_epi32(even, odd, 0xAA);
}

// The stream states of a block of eight tries from the block's: state * M + A, lane i
// drawing x from 2 i + 1 draws on and y from 2 i + 2; and the next block's state.
struct TTryLanes {
  alignas(32) uint32_t Mx[8], Ax[8], My[8], Ay[8];
  uint32_t Mul16, Add16;
  TTryLanes() {
    for (int i = 0; i < 8; ++i) {
      Ax[i] = SeedAfter(0, uint64_t(2 * i + 1)), Mx[i] = SeedAfter(1, uint64_t(2 * i + 1)) - Ax[i];
      Ay[i] = SeedAfter(0, uint64_t(2 * i + 2)), My[i] = SeedAfter(1, uint64_t(2 * i + 2)) - Ay[i];
    }
    Add16 = SeedAfter(0, 16), Mul16 = SeedAfter(1, 16) - Add16;
  }
};
const TTryLanes kTryLanes;

// P10FirstWhiteTryPlain eight tries at a time, the white words read as 32-bit halves.
__attribute__((target("avx2"))) int FirstWhiteTryAvx2(const uint64_t* white, size_t stride, int W,
                                                      int H, uint32_t seed, int from, int tries) {
  if (from >= tries) return std::max(from, tries);
  const TTryLanes& k = kTryLanes;
  const __m256i Mx = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.Mx)),
                Ax = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.Ax)),
                My = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.My)),
                Ay = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.Ay));
  const uint32_t add16 = k.Add16, mul16 = k.Mul16;
  const __m256i nx = _mm256_set1_epi32(W - 2), ny = _mm256_set1_epi32(H - 2),
                one = _mm256_set1_epi32(1), rowWords = _mm256_set1_epi32(int(2 * stride)),
                low5 = _mm256_set1_epi32(31), lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const int* const words = reinterpret_cast<const int*>(white);
  uint32_t state = SeedAfter(seed, uint64_t(2 * from));
  for (int t = from; t < tries; t += 8, state = state * mul16 + add16) {
    const __m256i S = _mm256_set1_epi32(int(state));
    const __m256i x =
        _mm256_add_epi32(MulHiU32(_mm256_add_epi32(_mm256_mullo_epi32(S, Mx), Ax), nx), one);
    const __m256i y =
        _mm256_add_epi32(MulHiU32(_mm256_add_epi32(_mm256_mullo_epi32(S, My), Ay), ny), one);
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(y, rowWords), _mm256_srli_epi32(x, 5));
    const __m256i bit = _mm256_and_si256(
        _mm256_srlv_epi32(_mm256_i32gather_epi32(words, at, 4), _mm256_and_si256(x, low5)), one);
    const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi32(bit, one),
                                         _mm256_cmpgt_epi32(_mm256_set1_epi32(tries - t), lane));
    if (const int m = _mm256_movemask_ps(_mm256_castsi256_ps(hit)); m != 0)
      return t + __builtin_ctz(unsigned(m));
  }
  return tries;
}

}  // namespace
#endif

int P10FirstWhiteTry(const uint64_t* white, size_t stride, int W, int H, uint32_t seed, int from,
                     int tries) {
#ifdef __x86_64__
  if (plat::Avx2Enabled()) return FirstWhiteTryAvx2(white, stride, W, H, seed, from, tries);
#endif
  return P10FirstWhiteTryPlain(white, stride, W, H, seed, from, tries);
}

void PaintImpressionist(const TOPImage& srcIn, TOPImage& dst, int minSize, int iterations,
                        int abstraction, int strength, int saturation, bool enlarge,
                        const TOPProgress& progress, bool edgeClip) {
  LoadOldBrushes();
  const int W = srcIn.W, H = srcIn.H;
  if (W < 3 || H < 3) {
    dst = srcIn;
    return;
  }
  TOPTeam team(0);
  // Dabs land anywhere on the canvas and the photograph: large pages spare the page walks.
  TOPImage out;
  ReserveOnLargePages(out, size_t(W) * H);
  out.SetSize(W, H);
  out.Fill(255);
  TOPRandom rnd{uint32_t(ResolveOPSeed(69006))};
  if (progress) progress(0, out);
  TOPImage src;
  ReserveOnLargePages(src, size_t(W) * H);
  src = srcIn;
  AdjustSaturation(src, ((saturation - 128) * 100) / 128, &team);
  const int minT = minSize * 4;
  const int T3 = strength / 2 + 128;
  abstraction *= 10;

  TP10Env env = MakeP10Env(src, out, T3);
  // Until the white-place search ends: a bit per pixel whose red byte is still 255.
  env.WhiteStride = size_t(W) / 64 + 2;
  std::vector<uint64_t> white(env.WhiteStride * size_t(H), ~uint64_t(0));
  env.White = white.data();
  TBlocks blocks;
  P10BuildBlocks(src, blocks, team);
  TDabCtx ctx;
  ctx.Src = &src;
  ctx.Out = &out;
  ctx.Env = &env;
  ctx.Blocks = &blocks;
  ctx.W = W, ctx.H = H;
  ctx.BrushH = OldBrushes()[0].H;
  ctx.Abstraction = abstraction;
  ctx.MinT = minT;
  ctx.T3 = T3;
  ctx.Enlarge = enlarge;
  ctx.EdgeClip = edgeClip;

  const int perT = std::max(1, ((W / 20) * (H / 20)) / 100);
  int K3 = 0, prevLen = 0, prevWid = 0;
  // Steps follow one another closely only within a size; between them workers sleep.
  team.Spin.store(300);
  TLatePlanner late(ctx, team);
  TDabList batch;
  int64_t batchArea = 0;
  // Dabs wait in the batch and are painted together; until then the position search
  // reads the painting through them: cells of 16 x 16 pixels count the waiting dabs
  // whose box covers them.
  const int gw = (W + 15) / 16, gh = (H + 15) / 16;
  std::vector<uint32_t> waiting(size_t(gw) * gh, 0);
  std::vector<std::array<int, 4>> boxes;  // x0, y0, x1, y1 of the batch's dabs
  const auto cover = [&](const std::array<int, 4>& b, int by) {
    for (int cy = b[1] / 16; cy <= b[3] / 16; ++cy)
      for (int cx = b[0] / 16; cx <= b[2] / 16; ++cx) waiting[size_t(cy) * gw + cx] += by;
  };
  std::vector<int64_t> rowWork;
  bool cutsWait = false;  // whether a dab of the batch may wait for its cut search
  std::vector<size_t> waitingCuts;
  const auto paintBatch = [&] {
    if (batch.empty()) return;
    if (cutsWait) {
      // One dab a piece: the searches of the large dabs take long.
      waitingCuts.clear();
      for (size_t i = 0; i < batch.size(); ++i)
        if (batch[i].CutLimit >= 0) waitingCuts.push_back(i);
      team.Run(int(waitingCuts.size()),
               [&](int i) { ResolveCut(ctx, batch[waitingCuts[size_t(i)]]); });
    }
    int bands = std::min(4 * team.Size(), H);
    if (batchArea < 50000 || team.Size() == 1) bands = 1;
    if (bands == 1) {
      for (size_t k = 0; k < batch.size(); ++k) {
        if (k + 1 < batch.size()) P10FetchStroke(env, batch[k + 1], 0, H);
        P10PaintStroke(env, batch[k], 0, H);
      }
    } else {
      // Each band's dabs, in batch order; bands start on rows 16 apart and share the dabs'
      // rows (each weighed by its dab's steps and width).
      rowWork.assign(size_t(H) + 1, 0);
      int64_t total = 0;
      const int *const yLo = batch.YLo(), *const yHi = batch.YHi();
      const int64_t* const work = batch.Work();
      const size_t n = batch.size();
      for (size_t i = 0; i < n; ++i) {
        rowWork[size_t(yLo[i])] += work[i];
        rowWork[size_t(yHi[i]) + 1] -= work[i];
        total += work[i] * (yHi[i] - yLo[i] + 1);
      }
      // Bands are taken in order, each with less work than the one before (the last
      // kTail + 1 shares against the first's bands + kTail), so the last ones taken are
      // short and the workers finish close together.
      constexpr int kTail = 8;
      std::vector<int> start(size_t(bands) + 1, H);
      std::vector<int64_t> upTo(size_t(bands) + 1, 0);
      for (int b = 0; b < bands; ++b) upTo[size_t(b) + 1] = upTo[size_t(b)] + (bands + kTail - b);
      start[0] = 0;
      int64_t run = 0, acc = 0;
      for (int y = 0, b = 1; y < H && b < bands; ++y) {
        run += rowWork[size_t(y)];
        acc += run;
        for (; b < bands && acc * upTo[size_t(bands)] >= total * upTo[size_t(b)]; ++b)
          start[size_t(b)] = std::max(start[size_t(b) - 1], std::min(H, (y + 8) / 16 * 16));
      }
      // Each band picks its dabs from the list of rows.
      team.Run(bands, [&](int b) {
        const int y0 = start[size_t(b)], y1 = start[size_t(b) + 1];
        if (y0 >= y1) return;
        // Each dab is painted once the next one is found and asked for.
        size_t last = SIZE_MAX;
        for (size_t at = 0; at < n; at += 64)
          for (uint64_t m = RowsMeet(yLo, yHi, at, std::min<size_t>(64, n - at), y0, y1); m;
               m &= m - 1) {
            const size_t k = at + size_t(__builtin_ctzll(m));
            if (last != SIZE_MAX) {
              P10FetchStroke(env, batch[k], y0, y1);
              P10PaintStroke(env, batch[last], y0, y1);
            }
            last = k;
          }
        if (last != SIZE_MAX) P10PaintStroke(env, batch[last], y0, y1);
      });
    }
    for (const std::array<int, 4>& b : boxes) cover(b, -1);
    boxes.clear();
    batch.clear();
    batchArea = 0;
    cutsWait = false;
  };
  // Whether pixel (x, y) is still white once the waiting dabs are painted. A painted
  // white byte never comes back to 255, so a dab matters only where some step of it
  // paints, and its cut is looked for only then.
  const auto whiteBit = [&](int x, int y) {
    return (white[size_t(y) * env.WhiteStride + size_t(x) / 64] >> (x % 64)) & 1;
  };
  const auto stillWhite = [&](int x, int y) {
    if (!whiteBit(x, y)) return false;
    if (waiting[size_t(y / 16) * gw + x / 16] == 0) return true;
    for (size_t i = 0; i < batch.size(); ++i) {
      const std::array<int, 4>& b = boxes[i];
      if (x < b[0] || x > b[2] || y < b[1] || y > b[3]) continue;
      if (P10PaintedRed(env, batch[i], x, y, 255) == 255) continue;
      if (batch[i].CutLimit < 0) return false;
      ResolveCut(ctx, batch[i]);
      if (P10PaintedRed(env, batch[i], x, y, 255) != 255) return false;
    }
    return true;
  };

  for (int T = std::min(50, iterations / 2) + 1800; T >= minT; --T) {
    if (T <= 1570) {
      K3 = (1600 - T) / 40;
      if (T <= minT + 500) K3 *= 3;
    }
    if (T % 2 != 0) continue;
    if (T < 1500 && env.White) {
      env.White = nullptr;
      white = std::vector<uint64_t>();
    }
    const int perRound = std::max(0, K3 * iterations / 40) + 1;
    const bool lateT = edgeClip && T < 1500;
    if (lateT) {
      late.Plan(T, perT * perRound, rnd, prevLen, prevWid, batch, batchArea);
    } else {
      for (int round = 0; round < perT; ++round)
        for (int dab = 0; dab < perRound; ++dab) {
          int x = 0, y = 0;
          if (T < 1500) {
            x = rnd.Next(W - 2) + 1;
            y = rnd.Next(H - 2) + 1;
          } else {
            // Up to 250 tries (two draws each) for a still white place; the last try's
            // place when none is. Only tries whose white bit is set need the batch asked.
            constexpr int kTries = 250;
            const uint32_t seed = rnd.Seed;
            for (int t = 0;; ++t) {
              t = P10FirstWhiteTry(white.data(), env.WhiteStride, W, H, seed, t, kTries);
              TOPRandom at{SeedAfter(seed, uint64_t(2 * std::min(t, kTries - 1)))};
              x = at.Next(W - 2) + 1, y = at.Next(H - 2) + 1;
              if (t >= kTries - 1 || stillWhite(x, y)) {
                rnd.Seed = at.Seed;
                break;
              }
            }
          }
          int gx, gy;
          GradientOf(*ctx.Src, x, y, gx, gy);
          const int E = std::abs(gy) + std::abs(gx);
          if (Passed(ctx, T, E, rnd.Next(abstraction / 10), false)) continue;
          TP10Stroke s;
          s.Div2 = Div2Of(rnd, prevWid + prevLen, (E >> 7) + 1);
          BuildDab(ctx, T, x, y, gx, gy, rnd, s, prevLen, prevWid, edgeClip);
          const bool cut = s.CutJ != INT_MAX;
          batch.push_back(s);
          cutsWait = cutsWait || s.CutLimit >= 0;
          batchArea += DabArea(s);
          boxes.push_back({std::max(0, std::min(s.x0, s.x1) - s.wx2), s.YLo,
                           std::min(W - 1, std::max(s.x0, s.x1) + s.wx2 - 1), s.YHi});
          if (boxes.back()[2] < boxes.back()[0]) boxes.back()[2] = boxes.back()[0];
          cover(boxes.back(), 1);
          if (!edgeClip && cut) break;
        }
    }
    paintBatch();
    if (progress) progress(std::min(99, (1850 - T) * 100 / std::max(1, 1850 - minT)), out);
  }
  paintBatch();
  // Three passes between two pictures whose borders never change: the photograph's copy,
  // read no more, takes the painting's border and is the second.
  std::memcpy(src.Row(0), out.Row(0), size_t(W) * 3);
  std::memcpy(src.Row(H - 1), out.Row(H - 1), size_t(W) * 3);
  for (int y = 1; y < H - 1; ++y) {
    std::memcpy(src.Row(y), out.Row(y), 3);
    std::memcpy(src.Row(y) + size_t(W - 1) * 3, out.Row(y) + size_t(W - 1) * 3, 3);
  }
  SharpenInto(out, src, &team);
  SharpenInto(src, out, &team);
  SharpenInto(out, src, &team);
  dst = std::move(src);
}
