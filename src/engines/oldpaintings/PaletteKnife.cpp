#include "engines/oldpaintings/PaletteKnife.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "core/FastestWay.h"
#include "core/OrderedJobQueue.h"
#include "engines/oldpaintings/OldPaintingsData.h"
#include "engines/oldpaintings/OldPaintingsLanes.h"
#include "engines/oldpaintings/OldPaintingsRandom.h"
#include "engines/oldpaintings/PaletteKnifeStamp.h"
#include "engines/oldpaintings/PaletteKnifeTiles.h"
#include "platform/CpuFeatures.h"
#include "platform/Rounding.h"
#include "platform/System.h"

namespace {

std::atomic<bool> gBestGainExit{true};
std::atomic<int> gScoringWay{-1};

struct TP4Cand {
  int X = 0, Y = 0, lside = 0, sside = 0;
  double Angle = 0;
  int Col = 0;
  TKnifeCorners C;
};

struct TP4Part {
  int64_t Before = 0, After = 0;
  int Cnt = 0;
};

inline int Sq(int v) { return v * v; }

// A candidate's sums over its box. The wide loop keeps them in 32-bit lanes, added into
// the totals before they could overflow.
struct TBoxSums {
  alignas(32) uint32_t A[8], B[8], M[8];
  int Groups = 0;
  int64_t After = 0, Before = 0, Cnt = 0;
  TBoxSums() { ClearLanes(); }
  void Flush() {
    for (int k = 0; k < 8; ++k) After += A[k], Before += B[k], Cnt += M[k];
    ClearLanes();
    Groups = 0;
  }
  // In vector stores: zeroed as one block, the lanes took a string store, slow to start,
  // for every candidate.
  void ClearLanes() {
#ifdef __x86_64__
    const __m128i z = _mm_setzero_si128();
    for (uint32_t* p : {A, B, M})
      _mm_store_si128(reinterpret_cast<__m128i*>(p), z),
          _mm_store_si128(reinterpret_cast<__m128i*>(p + 4), z);
#else
    std::fill(A, A + 8, 0u), std::fill(B, B + 8, 0u), std::fill(M, M + 8, 0u);
#endif
  }
  // Gain less t a counted pixel, so far.
  int64_t Net(int t) const {
    int64_t gain = 0, count = 0;
    Totals(gain, count);
    return gain - t * count;
  }
  // The gain and the pixels counted so far.
  void Totals(int64_t& gain, int64_t& count) const {
    gain = Before - After, count = Cnt;
    for (int k = 0; k < 8; ++k) gain += int64_t(B[k]) - A[k], count += M[k];
  }
};
// Eight-pixel groups the lanes take between flushes (each adds at most 65025 a lane).
constexpr int kFlushGroups = 60000;

// Scores columns xa..xe-1 of a row: t and s are the row's starts in temp and source, e
// in the error plane; columns in [span[0], span[1]) and [span[2], span[3]) are the quad's
// interior and always count, the others only where t holds the colour. A counted pixel
// adds the colour's error (a third of the squared distance) to After and e's to Before.
// No column at or past xe is read, nor any below both xa and xe - 8.
#define MQ_KNIFE_ROW_ARGS                                                                         \
  const uint8_t *t, const uint8_t *s, const uint16_t *e, int xa, int xe, const int *span, int cb, \
      int cg, int cr, TBoxSums &acc

void ScoreRowPlain(MQ_KNIFE_ROW_ARGS) {
  int64_t a = 0, b = 0, m = 0;
  for (int x = xa; x < xe; ++x) {
    const uint8_t* tp = t + x * 3;
    const bool inside = (x >= span[0] && x < span[1]) || (x >= span[2] && x < span[3]);
    if (!inside && !(tp[0] == cb && tp[1] == cg && tp[2] == cr)) continue;
    const int s0 = s[x * 3], s1 = s[x * 3 + 1], s2 = s[x * 3 + 2];
    a += (Sq(s0 - cb) + Sq(s1 - cg) + Sq(s2 - cr)) / 3;
    b += e[x];
    ++m;
  }
  acc.After += a, acc.Before += b, acc.Cnt += m;
}

#ifdef __x86_64__
// Shuffles of eight pixels loaded as bytes 0-15 and 8-23 into the two halves: blue and
// green as the 16-bit halves of each 32-bit lane, red alone, and the three bytes as one.
struct TRowMasks {
  alignas(32) uint8_t BG[32], R[32], BGR[32];
  TRowMasks() {
    for (int half = 0; half < 2; ++half)
      for (int i = 0; i < 4; ++i) {
        const int o = half * 16 + 4 * i, b = half * 4 + 3 * i;
        const uint8_t z = 0x80;
        const uint8_t bg[4] = {uint8_t(b), z, uint8_t(b + 1), z}, r[4] = {uint8_t(b + 2), z, z, z},
                      bgr[4] = {uint8_t(b), uint8_t(b + 1), uint8_t(b + 2), z};
        for (int k = 0; k < 4; ++k) BG[o + k] = bg[k], R[o + k] = r[k], BGR[o + k] = bgr[k];
      }
  }
};
const TRowMasks kRowMasks;

__attribute__((target("avx2"))) inline __m256i Load8Px(const uint8_t* p) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 1);
}
__attribute__((target("avx2"))) inline __m256i RowMask(const uint8_t* m) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}

// A third (rounded down) of the squared distance of eight pixels v from a colour given
// as blue | green << 16 (cbg) and red (cr0) in each lane.
__attribute__((target("avx2"))) inline __m256i ThirdSq8(__m256i v, __m256i cbg, __m256i cr0) {
  const __m256i dbg = _mm256_sub_epi16(_mm256_shuffle_epi8(v, RowMask(kRowMasks.BG)), cbg);
  const __m256i dr = _mm256_sub_epi16(_mm256_shuffle_epi8(v, RowMask(kRowMasks.R)), cr0);
  const __m256i q = _mm256_add_epi32(_mm256_madd_epi16(dbg, dbg), _mm256_madd_epi16(dr, dr));
  // Below 2^18 a single-precision third truncates to the integer quotient.
  return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(q), _mm256_set1_ps(1.0f / 3)));
}

__attribute__((target("avx2"))) void ScoreRowAvx2(MQ_KNIFE_ROW_ARGS) {
  if (acc.Groups + (xe - xa) / 8 + 1 > kFlushGroups) acc.Flush();
  __m256i sa = _mm256_load_si256(reinterpret_cast<const __m256i*>(acc.A));
  __m256i sb = _mm256_load_si256(reinterpret_cast<const __m256i*>(acc.B));
  __m256i sm = _mm256_load_si256(reinterpret_cast<const __m256i*>(acc.M));
  const __m256i cbg = _mm256_set1_epi32(cb | cg << 16), cr0 = _mm256_set1_epi32(cr);
  const __m256i col = _mm256_set1_epi32(cb | cg << 8 | cr << 16);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i lo0 = _mm256_set1_epi32(span[0] - 1), hi0 = _mm256_set1_epi32(span[1]);
  const __m256i lo1 = _mm256_set1_epi32(span[2] - 1), hi1 = _mm256_set1_epi32(span[3]);
  int x = xa, groups = 0;
  // The last group ends at xe and leaves out the lanes already scored: no group reads past
  // the row's end, where the lines were not asked for.
  while (x < xe && xe >= 8) {
    const int g = std::min(x, xe - 8), from = x;
    x = g + 8;
    ++groups;
    if (g == from && ((g >= span[0] && x <= span[1]) || (g >= span[2] && x <= span[3]))) {
      // Wholly inside: temp is not looked at.
      const __m256i b =
          _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + g)));
      sa = _mm256_add_epi32(sa, ThirdSq8(Load8Px(s + g * 3), cbg, cr0));
      sb = _mm256_add_epi32(sb, b);
      sm = _mm256_sub_epi32(sm, _mm256_set1_epi32(-1));
      continue;
    }
    const __m256i idx = _mm256_add_epi32(_mm256_set1_epi32(g), lanes);
    const __m256i inside = _mm256_or_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(idx, lo0), _mm256_cmpgt_epi32(hi0, idx)),
        _mm256_and_si256(_mm256_cmpgt_epi32(idx, lo1), _mm256_cmpgt_epi32(hi1, idx)));
    const __m256i eq =
        _mm256_cmpeq_epi32(_mm256_shuffle_epi8(Load8Px(t + g * 3), RowMask(kRowMasks.BGR)), col);
    __m256i keep = _mm256_or_si256(inside, eq);
    if (g < from)
      keep = _mm256_and_si256(keep, _mm256_cmpgt_epi32(idx, _mm256_set1_epi32(from - 1)));
    if (_mm256_testz_si256(keep, keep)) continue;
    const __m256i a = ThirdSq8(Load8Px(s + g * 3), cbg, cr0);
    const __m256i b =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + g)));
    sa = _mm256_add_epi32(sa, _mm256_and_si256(a, keep));
    sb = _mm256_add_epi32(sb, _mm256_and_si256(b, keep));
    sm = _mm256_sub_epi32(sm, keep);
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(acc.A), sa);
  _mm256_store_si256(reinterpret_cast<__m256i*>(acc.B), sb);
  _mm256_store_si256(reinterpret_cast<__m256i*>(acc.M), sm);
  acc.Groups += groups;
  // Rows shorter than a group.
  if (x < xe) ScoreRowPlain(t, s, e, x, xe, span, cb, cg, cr, acc);
}
#endif

using TScoreRow = void (*)(MQ_KNIFE_ROW_ARGS);
#undef MQ_KNIFE_ROW_ARGS

TScoreRow ScoreRowRoutine() {
#ifdef __x86_64__
  if (plat::Avx2Enabled()) return ScoreRowAvx2;
#endif
  return ScoreRowPlain;
}

// The rows' bytes 0..n-1 from src (sStride a row) to dst (dStride a row): the restores
// copy short rows of a box, one library call a row cost about as much as the copy.
void CopyRowsPlain(uint8_t* dst, size_t dStride, const uint8_t* src, size_t sStride, size_t n,
                   int rows) {
  for (int y = 0; y < rows; ++y) std::memcpy(dst + y * dStride, src + y * sStride, n);
}

#ifdef __x86_64__
// Each row in 32-byte pieces, the last ending at the row's end (the planes do not overlap).
__attribute__((target("avx2"))) void CopyRowsAvx2(uint8_t* dst, size_t dStride, const uint8_t* src,
                                                  size_t sStride, size_t n, int rows) {
  // Shorter rows as two pieces of a fixed size that overlap.
  const auto pair = [&](auto piece) {
    constexpr size_t k = sizeof(piece);
    for (int y = 0; y < rows; ++y, dst += dStride, src += sStride) {
      std::memcpy(&piece, src, k), std::memcpy(dst, &piece, k);
      std::memcpy(&piece, src + n - k, k), std::memcpy(dst + n - k, &piece, k);
    }
  };
  if (n < 4) return CopyRowsPlain(dst, dStride, src, sStride, n, rows);
  if (n < 8) return pair(uint32_t());
  if (n < 16) return pair(uint64_t());
  if (n < 32) return pair(__m128i());
  for (int y = 0; y < rows; ++y, dst += dStride, src += sStride) {
    for (size_t o = 0; o + 32 < n; o += 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + o),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + o)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n - 32),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + n - 32)));
  }
}
#endif

using TCopyRows = void (*)(uint8_t*, size_t, const uint8_t*, size_t, size_t, int);
TCopyRows CopyRowsRoutine() {
#ifdef __x86_64__
  if (plat::Avx2Enabled()) return CopyRowsAvx2;
#endif
  return CopyRowsPlain;
}

// Rows are scored in pieces short enough for the lanes between flushes.
constexpr int kRowPiece = 16384;
// Rows of a box fetched ahead of the one being scored.
constexpr int kFetchAhead = 4;

// The rows a candidate's box covers in a band (ystart..ylast) and its columns x0..x1.
struct TBoxRows {
  int Lo = 0, Hi = 0, Start = 0, Last = -1, X0 = 0, X1 = -1;
  bool InBand = false;
};
// The rows lo..hi a quad takes.
void QuadRowSpan(const TQuad& q, int& lo, int& hi) {
  lo = q[0].y, hi = q[0].y;
  for (const TQuadPoint& p : q) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
}
TBoxRows BoxRows(const TP4Cand& c, int y0, int y1) {
  TBoxRows b;
  QuadRowSpan(c.C.P, b.Lo, b.Hi);
  b.InBand = !(b.Hi < y0 || b.Lo >= y1);
  const int r0 = std::max(c.C.miny, y0), r1 = std::min(c.C.maxy, y1 - 1);
  const int ya = b.InBand ? std::max(b.Lo, y0) : y1,
            yb = b.InBand ? std::min(b.Hi, y1 - 1) : y0 - 1;
  b.Start = std::min(ya, r0);
  b.Last = std::max(yb, r1);
  b.X0 = std::max(c.C.minx - 1, 0);
  b.X1 = c.C.maxx;
  return b;
}

// Asks for rows ya..yb (within the box's) of temp, source, dest and the error plane over
// the box's columns: the boxes lie anywhere in planes far larger than the caches.
// A box that is not scored needs only temp and dest. Inlined: a call of a function that
// only prefetches is dropped as if it did nothing.
[[gnu::always_inline]] inline void FetchRows(const TBoxRows& b, int ya, int yb,
                                             const TOPImage& temp, const TOPImage& source,
                                             const TOPImage& dest, const uint16_t* err, int dw,
                                             bool scored) {
  const size_t pf0 = size_t(b.X0) * 3, pf1 = size_t(b.X1) * 3 + 3;
  const size_t ef0 = size_t(b.X0) * 2, ef1 = size_t(b.X1) * 2 + 2;
  for (int y = std::max(ya, b.Start); y <= std::min(yb, b.Last); ++y) {
    const uint8_t* rows[3] = {temp.Row(y), dest.Px.data() + size_t(y) * dw * 3,
                              source.Px.data() + size_t(y) * dw * 3};
    for (int k = 0; k < 2 + int(scored); ++k) {
      const uint8_t* r = rows[k];
      for (size_t o = pf0; o < pf1; o += 64) __builtin_prefetch(r + o);
      __builtin_prefetch(r + pf1 - 1);
    }
    if (!scored) continue;
    const uint8_t* r = reinterpret_cast<const uint8_t*>(err + size_t(y) * dw);
    for (size_t o = ef0; o < ef1; o += 64) __builtin_prefetch(r + o);
    __builtin_prefetch(r + ef1 - 1);
  }
}

#ifdef __x86_64__
// Columns x0.. of an error plane row, eight at a time while a whole group fits before x1;
// returns the first column left.
__attribute__((target("avx2"))) int ErrorRowAvx2(const uint8_t* s, const uint8_t* d, uint16_t* e,
                                                 int x0, int x1) {
  int x = x0;
  for (; x + 8 <= x1; x += 8) {
    const __m256i vs = Load8Px(s + x * 3), vd = Load8Px(d + x * 3);
    const __m256i dbg = _mm256_sub_epi16(_mm256_shuffle_epi8(vs, RowMask(kRowMasks.BG)),
                                         _mm256_shuffle_epi8(vd, RowMask(kRowMasks.BG)));
    const __m256i dr = _mm256_sub_epi16(_mm256_shuffle_epi8(vs, RowMask(kRowMasks.R)),
                                        _mm256_shuffle_epi8(vd, RowMask(kRowMasks.R)));
    const __m256i q = _mm256_add_epi32(_mm256_madd_epi16(dbg, dbg), _mm256_madd_epi16(dr, dr));
    // Below 2^18 a single-precision third truncates to the integer quotient.
    const __m256i t =
        _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(q), _mm256_set1_ps(1.0f / 3)));
    const __m128i packed =
        _mm_packus_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e + x), packed);
  }
  return x;
}
#endif

// The error plane: a third (rounded down) of the squared distance between source and
// dest at every pixel, the before sums' terms, for columns x0..x1-1 of rows y0..y1-1.
void ErrorRect(const TOPImage& source, const TOPImage& dest, uint16_t* err, int x0, int y0, int x1,
               int y1) {
  const int dw = dest.W;
#ifdef __x86_64__
  const bool lanes = plat::Avx2Enabled();
#endif
  for (int y = y0; y < y1; ++y) {
    const uint8_t* s = source.Px.data() + size_t(y) * dw * 3;
    const uint8_t* d = dest.Px.data() + size_t(y) * dw * 3;
    uint16_t* e = err + size_t(y) * dw;
    int x = x0;
#ifdef __x86_64__
    if (lanes) x = ErrorRowAvx2(s, d, e, x0, x1);
#endif
    for (; x < x1; ++x)
      e[x] = uint16_t((Sq(s[x * 3] - d[x * 3]) + Sq(s[x * 3 + 1] - d[x * 3 + 1]) +
                       Sq(s[x * 3 + 2] - d[x * 3 + 2])) /
                      3);
  }
}

// A candidate's bound and the quad's crossings over its whole box, for the bands.
struct TKnifeBound {
  // 0 not begun, 1 under way, 2 ready.
  std::atomic<int> State{0};
  bool Fails = false;
  std::vector<int64_t> Rows;
  TKnifeCrossings Cross;
};

// The bound and crossings of a candidate whose quad takes rows lo..hi, for a plane of dh
// rows.
bool WorkBound(const TP4Cand& c, const TKnifeTiles& tiles, int lo, int hi, int clipW, int dh,
               std::vector<int64_t>& rows, TKnifeCrossings& cross) {
  cross.Y0 = std::max(lo, 0), cross.Y1 = std::min(hi, dh - 1);
  return tiles.Fails(c.C.P, lo, hi, c.C.minx, c.C.miny, c.C.maxx, c.C.maxy, clipW, c.Col, &rows,
                     &cross);
}

// The columns x0..x1 and rows y0..y1 of temp a candidate reads or writes: its box,
// restored from a column and a row further out, its quad's corners, and the eight columns
// a row shorter than a group reads.
struct TKnifeReach {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool Meets(const TKnifeReach& o) const {
    return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1;
  }
};
TKnifeReach KnifeReach(const TP4Cand& c) {
  TKnifeReach r{std::min(c.C.minx - 1, c.C.maxx - 7), c.C.miny - 1, c.C.maxx, c.C.maxy};
  for (const TQuadPoint& p : c.C.P)
    r.x0 = std::min(r.x0, p.x), r.x1 = std::max(r.x1, p.x), r.y0 = std::min(r.y0, p.y),
    r.y1 = std::max(r.y1, p.y);
  return r;
}

// The candidates of a lone band taken in turn by the threads that share it: each begins
// once every earlier one whose reach meets its own is done, so that temp takes every
// write in the order one thread gives them.
struct TKnifeTurns {
  // On a line of its own: every claim takes the line from the other threads, which
  // would otherwise lose the fields below with it.
  alignas(64) std::atomic<int> Next{0};
  struct TDone {
    std::atomic<bool> Done{false};
    // The candidate's gain when it passes (else nought), stored before Done.
    std::atomic<int64_t> Gain{0};
  };
  alignas(64) std::unique_ptr<TDone[]> Done;
  std::vector<TKnifeReach> Reach;
  int Size = 0;
  void Reset(const std::vector<TP4Cand>& cands, int n) {
    if (Size < n) Done = std::make_unique<TDone[]>(size_t(n)), Size = n;
    Reach.resize(size_t(n));
    for (int i = 0; i < n; ++i)
      Done[i].Done.store(false, std::memory_order_relaxed), Reach[size_t(i)] = KnifeReach(cands[i]);
    Next.store(0, std::memory_order_relaxed);
  }
  int Claim() { return Next.fetch_add(1, std::memory_order_relaxed); }
  void Finish(int i, int64_t gain) {
    Done[i].Gain.store(gain, std::memory_order_relaxed);
    Done[i].Done.store(true, std::memory_order_release);
  }
  // Waits for the earlier candidates candidate i must follow; those below low are done,
  // and best is at least each of their gains.
  void WaitFor(int i, int& low, int64_t& best) const {
    // In locals: each acquiring load would have them read again.
    const TDone* done = Done.get();
    const TKnifeReach* reach = Reach.data();
    for (; low < i && done[low].Done.load(std::memory_order_acquire); ++low)
      best = std::max(best, done[low].Gain.load(std::memory_order_relaxed));
    const TKnifeReach r = reach[i];
    for (int j = low; j < i; ++j) {
      if (!reach[j].Meets(r)) continue;
      for (int spin = 0; !done[j].Done.load(std::memory_order_acquire); ++spin) {
        if (spin < 2000)
          plat::CpuPause();
        else
          std::this_thread::yield();
      }
    }
  }
};

// One band's sums for every candidate, as if each quad were filled into temp, the
// pixels that took the colour scored and temp restored from dest around the box. The
// interior is counted without being written where the restore would undo it; the
// rest of the box is looked at in temp.
void EvaluateCandidates(const std::vector<TP4Cand>& cands, int n, TOPImage& temp,
                        const TOPImage& source, const TOPImage& dest, const uint16_t* err,
                        const TKnifeTiles& tiles, TKnifeBound* bounds, int dw, int y0, int y1,
                        TP4Part* parts, TKnifeTurns* turns = nullptr) {
  const TScoreRow score = ScoreRowRoutine();
  const TCopyRows copyRows = CopyRowsRoutine();
  y0 = std::max(y0, 0);
  y1 = std::min(y1, temp.H);
  const int clipW = std::min(dw, temp.W);
  const int dh = source.H;
  // A candidate that surely fails the threshold keeps its sums at nought; every band that
  // meets it finds the same.
  // The bound's tile rows, kept for a candidate that may pass: as its rows are scored,
  // the exact sums replace their share, and the scoring stops once it surely fails.
  // And the quad's crossings on the box's rows, worked out with the bound. They are the
  // same in every band: the first band to need them works them out in the candidate's
  // slot; one coming while that is under way works out its own.
  thread_local std::vector<int64_t> ownRows[2];
  thread_local TKnifeCrossings ownCross[2];
  const std::vector<int64_t>*curRows = &ownRows[0], *nextRows = &ownRows[1];
  const TKnifeCrossings *curCross = &ownCross[0], *nextCross = &ownCross[1];
  // The own slot the next candidate may take: never the current one's.
  int own = 0;
  const auto fails = [&](int i, const TBoxRows& b) {
    if (b.Start > b.Last) return false;
    const TP4Cand& c = cands[i];
    // Every band's rows of the box: the box's tile rows and the quad's rows in the plane.
    const auto work = [&](std::vector<int64_t>& rows, TKnifeCrossings& cross) {
      return WorkBound(c, tiles, b.Lo, b.Hi, clipW, dh, rows, cross);
    };
    TKnifeBound& slot = bounds[i];
    int state = slot.State.load(std::memory_order_acquire);
    if (state == 0 && slot.State.compare_exchange_strong(state, 1, std::memory_order_acquire)) {
      slot.Fails = work(slot.Rows, slot.Cross);
      slot.State.store(2, std::memory_order_release);
      state = 2;
    }
    if (state == 2) {
      nextRows = &slot.Rows, nextCross = &slot.Cross;
      return slot.Fails;
    }
    own ^= 1;
    nextRows = &ownRows[own], nextCross = &ownCross[own];
    return work(ownRows[own], ownCross[own]);
  };
  const int margin = tiles.Threshold + 1;
  // The tiles of the candidate after next are asked for ahead.
  const auto fetchTiles = [&](int i) {
    if (i >= n) return;
    const TP4Cand& c = cands[i];
    if (std::max(c.C.miny, y0) <= std::min(c.C.maxy, y1 - 1))
      tiles.Fetch(c.C.minx, c.C.miny, c.C.maxx, c.C.maxy);
  };
  // Shared, the candidates come one by one as claimed.
  const int i0 = turns ? turns->Claim() : 0;
  int low = 0;
  fetchTiles(i0);
  if (!turns) fetchTiles(1);
  TBoxRows next = i0 < n ? BoxRows(cands[i0], y0, y1) : TBoxRows{};
  bool nextFails = i0 < n && fails(i0, next);
  FetchRows(next, next.Start, next.Start + kFetchAhead - 1, temp, source, dest, err, dw,
            !nextFails);
  // One band over all rows sees each candidate whole, in order: one whose gain cannot
  // exceed the best passing gain so far cannot be chosen, and is ruled out like a failing
  // one. Its counted pixels add at most the bound's terms plus the margin each.
  const bool quick = gBestGainExit.load(std::memory_order_relaxed);
  const bool alone = y0 == 0 && y1 >= dh && quick;
  int64_t best = 0;
  for (int i = i0, ni = n; i < n; i = ni) {
    if (turns) turns->WaitFor(i, low, best);
    const TP4Cand& c = cands[i];
    const TBoxRows box = next;
    bool skip = nextFails, dropped = false;
    curRows = nextRows, curCross = nextCross;
    const int64_t boxW = c.C.maxx - c.C.minx + 1;
    // Whether a gain of at most bound, plus the margin on every pixel of the box's last
    // rows, cannot exceed the best.
    const auto beaten = [&](int64_t bound, int64_t rows) {
      return best > 0 && bound + margin * boxW * rows <= best;
    };
    if (alone && !skip && box.Start <= box.Last && beaten((*curRows)[0], c.C.maxy - c.C.miny + 1))
      skip = true;
    ni = turns ? turns->Claim() : i + 1;
    // Shared, the next candidate's tiles and first rows are asked for at once and its bound
    // worked out once this one is done: there is no candidate after it to fetch ahead for.
    const bool boundLater = turns && ni < n;
    if (boundLater) {
      fetchTiles(ni);
      next = BoxRows(cands[ni], y0, y1);
      FetchRows(next, next.Start, next.Start + kFetchAhead - 1, temp, source, dest, err, dw, true);
    } else if (ni < n) {
      // The next box's first rows come while this one is scored.
      if (!turns) fetchTiles(i + 2);
      next = BoxRows(cands[ni], y0, y1);
      nextFails = fails(ni, next);
      // The best so far only grows: a box beaten by it now is not scored, and needs only
      // temp and dest.
      const TP4Cand& d = cands[ni];
      const bool nextBeaten =
          alone && !nextFails && next.Start <= next.Last && best > 0 &&
          (*nextRows)[0] + margin * int64_t(d.C.maxx - d.C.minx + 1) * (d.C.maxy - d.C.miny + 1) <=
              best;
      FetchRows(next, next.Start, next.Start + kFetchAhead - 1, temp, source, dest, err, dw,
                !nextFails && !nextBeaten);
    }
    const TQuad& q = c.C.P;
    const int lo = box.Lo, hi = box.Hi;
    const int cb = c.Col & 255, cg = (c.Col >> 8) & 255, cr = (c.Col >> 16) & 255;
    TBoxSums sums;
    const bool inBand = box.InBand;
    // The restored rectangle: columns x0..x1, rows q0..q1.
    const int q0 = std::max({c.C.miny - 1, 0, y0}), q1 = std::min(c.C.maxy, y1 - 1);
    const int x0 = box.X0, x1 = box.X1;
    // Unscored, an outline wholly within the restored rectangle would leave no trace.
    const bool quadWithin =
        x1 >= x0 && std::none_of(q.begin(), q.end(), [&](const TQuadPoint& p) {
          return p.x < c.C.minx - 1 || p.x > c.C.maxx || p.y < c.C.miny - 1 || p.y > c.C.maxy;
        });
    const bool outlineKept = !skip || !quadWithin;
    if (inBand && outlineKept) {
      if (skip)
        KnifeOutlineAroundRestore(temp, q, c.Col, clipW, y0, y1, x0, x1, q0, q1);
      else
        FillQuadOutlineBand(temp, q, c.Col, clipW, y0, y1);
    }
    const int r0 = std::max(c.C.miny, y0), r1 = std::min(c.C.maxy, y1 - 1);
    const int ya = inBand ? std::max(lo, y0) : y1, yb = inBand ? std::min(hi, y1 - 1) : y0 - 1;
    const int ystart = box.Start, ylast = box.Last;
    // Row y of the quad in the stroke's colour (crossings xs, m of them), leaving the
    // restored rectangle to the restore.
    const auto fillRow = [&](int y, const int* xs, int m) {
      uint8_t* t = temp.Row(y);
      const bool restored = y >= q0 && y <= q1 && x1 >= x0;
      const auto put = [&](int xa, int xb) {
        for (int x = xa; x < xb; ++x)
          t[x * 3] = uint8_t(cb), t[x * 3 + 1] = uint8_t(cg), t[x * 3 + 2] = uint8_t(cr);
      };
      for (int k = 0; k + 1 < m; k += 2) {
        const int a = std::max(xs[k], 0), b = std::min(xs[k + 1], clipW);
        if (!restored) {
          put(a, b);
        } else {
          put(a, std::min(b, x0));
          put(std::max(a, x1 + 1), b);
        }
      }
    };
    // The quad's columns within the restored ones leave its restored rows nothing to fill.
    int qa = q[0].x, qb = q[0].x;
    for (const TQuadPoint& p : q) qa = std::min(qa, p.x), qb = std::max(qb, p.x);
    const bool columnsRestored = x1 >= x0 && std::max(qa, 0) >= x0 && std::min(qb, clipW) <= x1 + 1;
    const auto filled = [&](int y) { return !columnsRestored || y < q0 || y > q1; };
    // Scores row y of the box, the quad's crossings xs (m of them) counting as painted.
    const auto scoreRow = [&](int y, const int* xs, int m) {
      uint8_t* t = temp.Row(y);
      const uint8_t* s = source.Px.data() + size_t(y) * dw * 3;
      const uint16_t* e = err + size_t(y) * dw;
      int span[4] = {0, 0, 0, 0};
      for (int k = 0; k + 1 < m; k += 2)
        span[k] = std::max(xs[k], 0), span[k + 1] = std::min(xs[k + 1], clipW);
      const int xe = c.C.maxx + 1;
      for (int p = c.C.minx; p < xe; p += kRowPiece)
        score(t, s, e, p, std::min(xe, p + kRowPiece), span, cb, cg, cr, sums);
    };
    // Unscored, a quad wholly within the restored rectangle leaves nothing there either:
    // only the restore's rows are asked for.
    if (skip && !outlineKept) {
      FetchRows(box, ystart + kFetchAhead, ylast, temp, source, dest, err, dw, false);
    } else if (quick && !skip && ystart <= ylast) {
      // The sums do not depend on the order of the rows: the tile rows are scored from
      // both ends of the box inwards, where the bound is loosest, so that a candidate that
      // fails shows it early. The quad is filled first.
      const int* allM = curCross->M.data() + (ystart - curCross->Y0);
      const std::array<int, 4>* allXs = curCross->Xs.data() + (ystart - curCross->Y0);
      const auto fillRows = [&](int from, int to) {
        for (int y = std::max({ya, ystart, from}); y <= std::min({yb, ylast, to}); ++y)
          fillRow(y, allXs[size_t(y - ystart)].data(), allM[size_t(y - ystart)]);
      };
      if (columnsRestored) {
        fillRows(ystart, q0 - 1);
        fillRows(q1 + 1, ylast);
      } else {
        fillRows(ystart, ylast);
      }
      const int ty0 = c.C.miny >> TKnifeTiles::kShift;
      const auto tileRows = [&](int k, int& a, int& b) {
        a = std::max((ty0 + k) << TKnifeTiles::kShift, c.C.miny);
        b = std::min(((ty0 + k) << TKnifeTiles::kShift) + TKnifeTiles::kSide - 1, c.C.maxy);
      };
      const auto scoreAt = [&](int y) {
        scoreRow(y, allXs[size_t(y - ystart)].data(),
                 y >= ya && y <= yb ? allM[size_t(y - ystart)] : 0);
      };
      // Tile rows kA..kB-1 have all their box rows (pa..pb) in the band; the band's rows of
      // the others come last, without checks, as their bound covers other bands' rows too.
      int kA = 0, kB = 0, pa = r1 + 1, pb = r1, a = 0, b = 0;
      if (r0 <= r1) {
        const int k0 = (r0 >> TKnifeTiles::kShift) - ty0, k1 = (r1 >> TKnifeTiles::kShift) - ty0;
        tileRows(k0, a, b);
        kA = k0 + int(a < r0);
        tileRows(k1, a, b);
        kB = std::max(kA, k1 + 1 - int(b > r1));
      }
      const int count = kB - kA;
      if (count > 0) tileRows(kA, pa, b), tileRows(kB - 1, a, pb);
      const auto nth = [&](int o) { return kA + ((o & 1) ? count - 1 - (o >> 1) : (o >> 1)); };
      const int64_t outside = (*curRows)[0] - (*curRows)[size_t(kA)] + (*curRows)[size_t(kB)];
      int64_t rest = (*curRows)[size_t(kA)] - (*curRows)[size_t(kB)], restRows = pb - pa + 1;
      for (int o = 0; o < count; ++o) {
        const int k = nth(o);
        if (o > 0) {
          int64_t gain = 0, count = 0;
          sums.Totals(gain, count);
          if (gain - margin * count + outside + rest < margin ||
              (alone && beaten(gain + rest, restRows))) {
            dropped = true;
            break;
          }
        }
        if (o + 1 < count) {
          tileRows(nth(o + 1), a, b);
          FetchRows(box, a, b, temp, source, dest, err, dw, true);
        }
        tileRows(k, a, b);
        for (int y = a; y <= b; ++y) scoreAt(y);
        rest -= (*curRows)[size_t(k)] - (*curRows)[size_t(k) + 1];
        restRows -= b - a + 1;
      }
      if (!dropped) {
        FetchRows(box, r0, pa - 1, temp, source, dest, err, dw, true);
        FetchRows(box, pb + 1, r1, temp, source, dest, err, dw, true);
        for (int y = r0; y < pa; ++y) scoreAt(y);
        for (int y = pb + 1; y <= r1; ++y) scoreAt(y);
      }
    } else if (ystart <= ylast) {
      // Most boxes meet one or two of the bands: the others skip the edge set-up.
      TQuadRows crossings(q, ystart);
      // From the first tile row begun in the band on (from the box's first row when that
      // lies in it), the rows scored are summed exactly (less base); the bound covers
      // those above (held in above) and those not reached.
      const int ty0 = c.C.miny >> TKnifeTiles::kShift;
      bool exact = r0 == c.C.miny;
      int64_t base = 0, above = 0;
      int rowM[kFetchAhead], rowXs[kFetchAhead][4];
      for (int y = ystart; y <= ylast; ++y) {
        // One row asked for a row, so that the requests are spread out.
        FetchRows(box, y + kFetchAhead, y + kFetchAhead, temp, source, dest, err, dw, !skip);
        if ((y - ystart) % kFetchAhead == 0)
          crossings.Rows(y, std::min(kFetchAhead, ylast - y + 1), rowM, rowXs);
        const int* xs = rowXs[(y - ystart) % kFetchAhead];
        const int m0 = rowM[(y - ystart) % kFetchAhead];
        const int m = y >= ya && y <= yb ? m0 : 0;
        if (m > 0 && filled(y)) fillRow(y, xs, m);
        if (skip || y < r0 || y > r1) continue;
        if ((y & (TKnifeTiles::kSide - 1)) == 0) {
          const size_t k = size_t((y >> TKnifeTiles::kShift) - ty0);
          if (!exact) {
            exact = true, base = sums.Net(margin), above = (*curRows)[0] - (*curRows)[k];
          } else if (sums.Net(margin) - base + above + (*curRows)[k] < margin) {
            skip = dropped = true;
            if (quadWithin) break;
            continue;
          }
        }
        scoreRow(y, xs, m);
      }
    }
    sums.Flush();
    parts[i] = {sums.Before, sums.After, int(sums.Cnt)};
    // Far below any other band's gain.
    if (dropped) parts[i] = {-(int64_t(1) << 50), 0, 0};
    const int64_t gain = parts[i].Before - parts[i].After;
    const bool passes = alone && gain / (parts[i].Cnt + 1) >= margin;
    if (passes && gain > best) best = gain;
    if (x1 >= x0 && q0 <= q1)
      copyRows(temp.Row(q0) + x0 * 3, size_t(temp.W) * 3,
               dest.Px.data() + (size_t(q0) * dw + x0) * 3, size_t(dw) * 3, size_t(x1 - x0 + 1) * 3,
               q1 - q0 + 1);
    if (turns) turns->Finish(i, passes ? gain : 0);
    if (boundLater) nextFails = fails(ni, next);
  }
}

// What a stroke's candidate draws depend on besides the stream and the planes.
struct TDrawPlan {
  int n = 0, tries = 0, j = 0, iter = 1, minS = 0, maxS = 0;
};

// Draws a stroke's n candidates from stream: each at the worst of a few spots (dest's error
// against source, read from the error plane err, which holds it), with its sides, colour,
// angle and corners. The spots whose error it read (y * width + x) go to spots when given.
void DrawCandidates(TOPRandom& stream, const TDrawPlan& p, const TOPImage& source,
                    const TOPImage& dest, const uint16_t* err, std::vector<TP4Cand>& cands,
                    std::vector<uint32_t>* spots) {
  // Drawn from a local copy: the stores to the candidates and spots could alias the
  // stream's seed, which would then go through memory at every draw.
  TOPRandom rnd = stream;
  const int dw = dest.W, dh = dest.H, j = p.j, iter = p.iter;
  if (int(cands.size()) < p.n) cands.resize(p.n);
  // Every spot a candidate's search may read, fetched from a copy of the stream, which
  // is left at the next candidate's draws when the search takes all its tries.
  const auto fetchSpots = [&](TOPRandom& ahead) {
    ahead.Next(dw - 2), ahead.Next(dh - 2);
    for (int t = 0; t < p.tries; ++t) {
      const int tx = ahead.Next(dw - 2) + 2, ty = ahead.Next(dh - 2) + 2;
      __builtin_prefetch(err + size_t(ty) * dw + tx);
    }
    for (int k = j < iter / 4 ? 2 : 3; k > 0; --k) ahead.Next(1);
  };
  // The spots are fetched a few candidates ahead, on the guess that none stops its search
  // early; a guess that missed starts again from the stream.
  constexpr int kSpotsAhead = 4;
  uint32_t starts[kSpotsAhead] = {};
  TOPRandom guess = rnd;
  int guessed = 0;
  for (int i = 0; i < p.n; ++i) {
    TP4Cand& c = cands[i];
    if (guessed <= i || starts[i % kSpotsAhead] != rnd.Seed) guess = rnd, guessed = i;
    for (; guessed < std::min(i + kSpotsAhead, p.n); ++guessed) {
      starts[guessed % kSpotsAhead] = guess.Seed;
      fetchSpots(guess);
    }
    c.X = rnd.Next(dw - 2) + 2;
    c.Y = rnd.Next(dh - 2) + 2;
    int best = 0;
    for (int t = 0; t < p.tries && best <= 4800; ++t) {
      const int tx = rnd.Next(dw - 2) + 2, ty = rnd.Next(dh - 2) + 2;
      if (spots) spots->push_back(uint32_t(ty) * uint32_t(dw) + uint32_t(tx));
      const int e = err[size_t(ty) * dw + tx];
      if (e > best) best = e, c.X = tx, c.Y = ty;
    }
    // The colour is read once all candidates are drawn.
    __builtin_prefetch(source.Px.data() + (size_t(c.Y) * dw + c.X) * 3);
    if (j < iter / 4)
      c.lside = std::min(512, std::max(3 * p.maxS, std::max(source.W, source.H) / 10));
    else
      c.lside = rnd.Next((iter - j) * p.maxS) / iter + p.minS;
    const int q = j < iter * 3 / 10   ? 2
                  : j < iter * 5 / 10 ? 16
                  : j < iter * 7 / 10 ? 3
                  : j < iter * 8 / 10 ? 12
                                      : 5;
    c.sside = rnd.Next(c.lside) + c.lside / q + 1;
    c.Angle = rnd.Next(360);
  }
  stream = rnd;
  for (int i = 0; i < p.n; ++i) {
    TP4Cand& c = cands[i];
    const uint8_t* sp = source.Px.data() + (size_t(c.Y) * dw + c.X) * 3;
    c.Col = sp[0] + sp[1] * 256 + sp[2] * 65536;
    c.C = StrokeCorners(c.X, c.Y, c.lside, c.sside, c.Angle);
    c.C.minx = std::clamp(c.C.minx, 0, dw - 1);
    c.C.maxx = std::clamp(c.C.maxx, 0, dw - 1);
    c.C.miny = std::clamp(c.C.miny, 0, dh - 1);
    c.C.maxy = std::clamp(c.C.maxy, 0, dh - 1);
  }
}

// A stroke's brush stamp at full size, laid on the canvas by the queue's thread.
struct TKnifeStamp {
  double X = 0, Y = 0, L = 0, S = 0, Angle = 0;
  int R = 0, G = 0, B = 0;
  const TOPBrush* Brush = nullptr;
};

// The next stroke's candidates drawn while this one's are scored, from the stream as it
// will be; they stand when no dest pixel they read is painted over in between.
struct TDrawnAhead {
  TOPRandom Rnd;
  std::vector<TP4Cand> Cands;
  std::vector<uint32_t> Spots;
};

using TClock = std::chrono::steady_clock;

// A stroke's candidates are scored on the calling thread alone (the next stroke's drawn
// there after it), taken in turn by three threads or the whole team (two of them drawing
// the next stroke's first), or in bands on the whole team: neither changes a sum, only the
// time. A stroke's parallel step is short, and on a busy machine the workers woken for it
// come late, so that scoring alone can be the fastest way.
struct TScoringWays {
  int Bands[4] = {1, 1, 1, 1};
  // The threads taking a lone band's candidates in turn.
  int Threads[4] = {1, 1, 1, 1};
  bool Ahead[4] = {false, true, true, true};
  int Count = 1;
  explicit TScoringWays(int teamSize) {
    if (teamSize < 2) return;
    Threads[Count++] = std::min(3, teamSize);
    if (teamSize > 3) Threads[Count++] = teamSize;
    Bands[Count++] = 2 * teamSize;
  }
};

}  // namespace

namespace {

void QuadRowsPlain(TQuadRows& crossings, int y, int n, int* m, int (*xs)[4]) {
  for (int i = 0; i < n; ++i) {
    m[i] = crossings.Row(y + i, xs[i]);
    if (m[i] < 2) xs[i][0] = xs[i][1] = 0;
  }
}

#ifdef __x86_64__
// For each set of two lanes of four (bits of a lane mask), the shuffle that brings them
// to lanes 0 and 1.
struct TPairLanes {
  alignas(16) uint8_t Mask[16][16] = {};
  TPairLanes() {
    for (int bits = 0; bits < 16; ++bits) {
      int v = 0;
      for (int e = 0; e < 4; ++e)
        if (bits >> e & 1 && v < 2) {
          for (int k = 0; k < 4; ++k) Mask[bits][v * 4 + k] = uint8_t(e * 4 + k);
          ++v;
        }
    }
  }
};
const TPairLanes kPairLanes;

// The four edges stepped side by side. A row with two crossings (all rows of a quad
// that is not crossed or folded) takes the least and the greatest; others are sorted.
__attribute__((target("avx2"))) void QuadRowsAvx2(TQuadRows& c, int y, int n, int* m,
                                                  int (*xs)[4]) {
  const auto load = [](const int* v) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
  };
  const __m128i ax = load(c.Ax), lo = _mm_sub_epi32(load(c.Lo), _mm_set1_epi32(1)), hi = load(c.Hi),
                dq = load(c.Dq), dr = load(c.Dr), u = load(c.U);
  const __m128i moving = _mm_xor_si128(_mm_cmpeq_epi32(u, _mm_setzero_si128()), _mm_set1_epi32(-1));
  __m128i q = load(c.Q), r = load(c.R);
  for (int i = 0; i < n; ++i) {
    const __m128i yy = _mm_set1_epi32(y + i);
    const __m128i x = _mm_add_epi32(ax, q);
    const __m128i on =
        _mm_and_si128(moving, _mm_and_si128(_mm_cmpgt_epi32(yy, lo), _mm_cmpgt_epi32(hi, yy)));
    r = _mm_add_epi32(r, dr);
    const __m128i carry = _mm_cmpgt_epi32(r, _mm_setzero_si128());
    q = _mm_sub_epi32(_mm_add_epi32(q, dq), carry);
    r = _mm_sub_epi32(r, _mm_and_si128(u, carry));
    const int bits = _mm_movemask_ps(_mm_castsi128_ps(on));
    const int k = __builtin_popcount(unsigned(bits));
    m[i] = k;
    if (k == 2) {
      const __m128i two = _mm_shuffle_epi8(
          x, _mm_load_si128(reinterpret_cast<const __m128i*>(kPairLanes.Mask[bits])));
      const __m128i other = _mm_shuffle_epi32(two, 0x01);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(xs[i]),
                       _mm_unpacklo_epi32(_mm_min_epi32(two, other), _mm_max_epi32(two, other)));
    } else if (k < 2) {
      xs[i][0] = xs[i][1] = 0;
    } else {
      alignas(16) int all[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(all), x);
      int v = 0;
      for (int e = 0; e < 4; ++e)
        if (bits >> e & 1) xs[i][v++] = all[e];
      std::sort(xs[i], xs[i] + k);
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c.Q), q);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c.R), r);
}
#endif

}  // namespace

void TQuadRows::Rows(int y, int n, int* m, int (*xs)[4]) {
#ifdef __x86_64__
  if (plat::Avx2Enabled()) return QuadRowsAvx2(*this, y, n, m, xs);
#endif
  QuadRowsPlain(*this, y, n, m, xs);
}

void KnifeOutlineAroundRestore(TOPImage& temp, const TQuad& q, int colour, int clipW, int y0,
                               int y1, int x0, int x1, int r0, int r1) {
  // An edge's pixels lie within its ends' columns and rows: one whose columns the
  // rectangle holds needs only the rows above and below it.
  unsigned within = 0;
  if (x0 <= x1 && r0 <= r1) {
    const int w = std::min(clipW, temp.W);
    for (int k = 0; k < 4; ++k) {
      const TQuadPoint& a = q[k];
      const TQuadPoint& b = q[(k + 1) & 3];
      const int lo = std::max(std::min(a.x, b.x), 0), hi = std::min(std::max(a.x, b.x), w - 1);
      if (lo >= x0 && hi <= x1) within |= 1u << k;
    }
  }
  if (within != 15) FillQuadOutlineBand(temp, q, colour, clipW, y0, y1, 15 & ~within);
  if (within == 0) return;
  FillQuadOutlineBand(temp, q, colour, clipW, y0, std::min(y1, r0), within);
  FillQuadOutlineBand(temp, q, colour, clipW, std::max(y0, r1 + 1), y1, within);
}

void SetKnifeBestGainExit(bool on) { gBestGainExit.store(on, std::memory_order_relaxed); }

void SetKnifeScoringWay(int way) { gScoringWay.store(way, std::memory_order_relaxed); }

TKnifeRowSums ScoreKnifeRow(const uint8_t* t, const uint8_t* s, const uint16_t* e, int xa, int xe,
                            const int span[4], int colour) {
  TBoxSums sums;
  ScoreRowRoutine()(t, s, e, xa, xe, span, colour & 255, (colour >> 8) & 255, (colour >> 16) & 255,
                    sums);
  sums.Flush();
  return {sums.Before, sums.After, sums.Cnt};
}

namespace {
// The sine and cosine of each whole degree, as libm gives them: the candidates' angles.
struct TWholeDegrees {
  double Sin[360], Cos[360];
  TWholeDegrees() {
    for (int k = 0; k < 360; ++k) {
      const double a = double(k) * 3.141592653589793 / 180;
      Sin[k] = std::sin(a), Cos[k] = std::cos(a);
    }
  }
};
// Filled on first use: not at every start of the program.
const TWholeDegrees& WholeDegrees() {
  static const TWholeDegrees t;
  return t;
}
}  // namespace

TKnifeCorners StrokeCorners(double x, double y, double l, double s, double angle) {
  const double d = std::sqrt((l / 2) * (l / 2) + (s / 2) * (s / 2));
  const double base = std::atan(s / l);
  const double a = angle * 3.141592653589793 / 180;
  const double g = base + a, m = base - a;
  double sa = 0, ca = 0;
  if (angle >= 0 && angle < 360 && angle == std::floor(angle)) {
    const TWholeDegrees& t = WholeDegrees();
    sa = t.Sin[int(angle)], ca = t.Cos[int(angle)];
  } else {
    sa = std::sin(a), ca = std::cos(a);
  }
  TKnifeCorners c;
  const auto pt = [](double px, double py) {
    return TQuadPoint{plat::RoundI(px), plat::RoundI(py)};
  };
  c.P[0] = pt(x - d * std::cos(g), y - d * std::sin(g));
  c.P[1] = pt(x + d * std::cos(m), y - d * std::sin(m));
  c.P[2] = pt(x + d * std::cos(g), y + d * std::sin(g));
  c.P[3] = pt(x - d * std::cos(m), y + d * std::sin(m));
  const int w = plat::RoundI(s * std::fabs(sa) + l * std::fabs(ca));
  const int h = plat::RoundI(s * std::fabs(ca) + l * std::fabs(sa));
  const int rx = plat::RoundI(x), ry = plat::RoundI(y);
  c.minx = rx - w / 2;
  c.maxx = rx + w / 2;
  c.miny = ry - h / 2;
  c.maxy = ry + h / 2;
  return c;
}

std::array<gfx::Point, 4> StrokeQuadF(double x, double y, double l, double s, double angle) {
  const double d = std::sqrt((l / 2) * (l / 2) + (s / 2) * (s / 2));
  const double base = std::atan(s / l);
  const double a = angle * 3.141592653589793 / 180;
  const double g = base + a, m = base - a;
  const auto pt = [](double px, double py) { return gfx::Point{float(px), float(py)}; };
  return {
      pt(x - d * std::cos(g), y - d * std::sin(g)), pt(x + d * std::cos(m), y - d * std::sin(m)),
      pt(x + d * std::cos(g), y + d * std::sin(g)), pt(x - d * std::cos(m), y + d * std::sin(m))};
}

void OldPainting4(const TOPImage& src, TOPImage& dst, int minSize, int maxSize, int iterations,
                  int transparency, int precision, const TOPProgress& progress,
                  const std::vector<TOPBrush>& brushes, const TKnifeStrokeCallback& strokeCallback,
                  const TOPPictureWanted& pictureWanted) {
  LoadOldBrushes();
  std::vector<TOPBrush> builtIn;
  if (brushes.empty()) builtIn.assign(OldBrushes().begin() + 1, OldBrushes().end());
  const std::vector<TOPBrush>& list = brushes.empty() ? builtIn : brushes;

  int s = 7;
  TOPImage source, dest, temp, canvas;
  source.SetSize(src.W / 7, src.H / 7);
  if (source.W < 4 || source.H < 4) {
    dst = src;
    return;
  }
  // The candidates' boxes lie anywhere in these planes; each gets its largest size at once.
  const int tw = source.W * s + s, th = source.H * s + s;
  ReserveOnLargePages(source, size_t(src.W) * src.H);
  ReserveOnLargePages(dest, size_t(src.W) * src.H);
  ReserveOnLargePages(temp, size_t(tw) * th);
  ReserveOnLargePages(canvas, size_t(tw) * th);
  ResampleBilinear(src, source);
  dest.SetSize(source.W, source.H);

  TOPRandom rnd{uint32_t(ResolveOPSeed(1969))};
  int iter = iterations * 8 + 1;
  const auto sides = [&](int& mn, int& mx) {
    mn = minSize / s + 1;
    mx = maxSize / s + 1;
    if (mn > mx) mx = mn + 1;
  };
  int minS = 0, maxS = 0;
  sides(minS, maxS);
  constexpr int kThreshold = 96;
  iter = int(plat::Floor(std::sqrt(double(s * s) * source.W * source.H / 275217.0) * 100 * iter) /
             100) +
         1;
  temp.SetSize(tw, th);
  temp.Fill(255);
  canvas.SetSize(temp.W, temp.H);
  canvas.Fill(255);
  dest.Fill(255);
  if (progress) progress(0, canvas);

  TOPTeam team(1);
  // A short spin only: on a busy machine waiting workers that spin long take the
  // processors from the bands still being scored.
  team.Spin.store(300);
  TOPTeamInstall install(team);
  // The caller takes bands of the large stamps it waits for.
  TStampBands stampBands;
  // A stroke's stamp comes each part of a millisecond: its thread spins as briefly as the team.
  TOrderedJobQueue<TKnifeStamp> stamps(
      canvas.W, canvas.H,
      [&](const TKnifeStamp& k, const TKnifeStamp*) {
        stampBands.Stamp(k.X, k.Y, k.L, k.S, k.Angle, canvas, k.R, k.G, k.B, *k.Brush,
                         transparency);
      },
      300);
  const TScoringWays ways(team.Size());
  TFastestWay fastest(ways.Count);
  int refresh = 1;
  std::vector<TP4Cand> cands;
  std::vector<TP4Part> parts;
  std::unique_ptr<TKnifeBound[]> bounds;
  TKnifeTurns turns;
  int boundsSize = 0;
  TDrawnAhead ahead[2];
  int useAhead = -1;
  std::vector<uint16_t> err;
  // Read all over like the planes, so on large pages too.
  err.reserve(size_t(src.W) * src.H);
  plat::AdviseLargePages(err.data(), err.capacity() * sizeof(uint16_t));
  TKnifeTiles tiles;
  tiles.Threshold = kThreshold;
  // The whole error plane anew, in bands on the team, and its tiles, with the source's
  // when that changed.
  const auto errorPlane = [&](bool withSource) {
    err.resize(size_t(dest.W) * dest.H);
    const int bands = std::min(2 * team.Size(), dest.H);
    team.Run(bands, [&](int b) {
      ErrorRect(source, dest, err.data(), 0, b * dest.H / bands, dest.W, (b + 1) * dest.H / bands);
    });
    if (withSource) tiles.SetSize(dest.W, dest.H);
    const int tileBands = std::min(bands, tiles.TH);
    team.Run(tileBands, [&](int b) {
      tiles.Rows(err.data(), withSource ? &source : nullptr, b * tiles.TH / tileBands,
                 (b + 1) * tiles.TH / tileBands);
    });
  };
  errorPlane(true);

  for (int j = 0; j <= iter; ++j) {
    if (s > 1) {
      const int h = (100 - j * 100 / iter) / 20;
      if (h != s) {
        s = std::max(1, h);
        source.SetSize(src.W / s, src.H / s);
        ResampleBilinear(dest, temp);
        dest.SetSize(source.W, source.H);
        ResampleNearest(temp, dest);
        ResampleBilinear(src, source);
        sides(minS, maxS);
        errorPlane(true);
      }
    }
    const int dw = dest.W, dh = dest.H;
    const int passes = j * 15 / iter + 1;
    for (int k = 0; k <= passes; ++k) {
      const TClock::time_point start = TClock::now();
      const int nc = j > iter / 4 ? precision * 7 + 1 : precision + 1;
      const TDrawPlan plan{nc + 1, j * 8 / iter + 1, j, iter, minS, maxS};
      const int n = plan.n;
      if (useAhead >= 0) {
        std::swap(cands, ahead[useAhead].Cands);
        rnd = ahead[useAhead].Rnd;
      } else {
        DrawCandidates(rnd, plan, source, dest, err.data(), cands, nullptr);
      }
      useAhead = -1;
      int64_t area = 0;
      for (int i = 0; i < n; ++i)
        area += int64_t(cands[i].C.maxx - cands[i].C.minx + 1) *
                (cands[i].C.maxy - cands[i].C.miny + 1);
      const int forced = gScoringWay.load(std::memory_order_relaxed);
      const int way = forced >= 0 && forced < ways.Count ? forced
                      : area < 8000                      ? 0
                                                         : fastest.Pick();
      const int bands = std::min(ways.Bands[way], dh);
      if (int(parts.size()) < bands * n) parts.resize(size_t(bands) * n);
      if (boundsSize < n) bounds = std::make_unique<TKnifeBound[]>(size_t(n)), boundsSize = n;
      for (int i = 0; i < n; ++i) bounds[i].State.store(0, std::memory_order_relaxed);
      // The next stroke of this pass draws from the stream as it is now when no stroke is
      // laid, one draw (the brush) further when one is.
      const bool drawAhead = ways.Ahead[way] && k < passes;
      if (drawAhead) {
        ahead[0].Rnd = ahead[1].Rnd = rnd;
        ahead[1].Rnd.Next(1);
      }
      const int extra = drawAhead ? 2 : 0;
      // A lone band comes first, for the caller; two workers take the draws, and then join
      // the threads that share its candidates.
      const int first = bands == 1 ? 1 : 0;
      const int sharing = bands == 1 ? ways.Threads[way] : 0;
      TKnifeTurns* shared = sharing > 1 ? &turns : nullptr;
      if (shared) shared->Reset(cands, n);
      const auto band = [&](int b) {
        EvaluateCandidates(cands, n, temp, source, dest, err.data(), tiles, bounds.get(), dw,
                           b * dh / bands, (b + 1) * dh / bands, parts.data() + size_t(b) * n,
                           shared);
      };
      const auto item = [&](int i) {
        const int a = i - first;
        if (a < 0 || a >= extra) return band(a < 0 ? 0 : first == 1 ? 0 : a - extra);
        ahead[a].Spots.clear();
        DrawCandidates(ahead[a].Rnd, plan, source, dest, err.data(), ahead[a].Cands,
                       &ahead[a].Spots);
        if (shared) band(0);
      };
      const int items = std::max(bands + extra, sharing);
      if (items == 1)
        band(0);
      else
        team.Run(items, item);
      if (area >= 8000)
        fastest.Took(way, std::chrono::duration<double>(TClock::now() - start).count(),
                     double(area));

      int chosen = -1;
      int64_t bestGain = 0;
      for (int i = 0; i < n; ++i) {
        int64_t before = 0, after = 0, cnt = 1;
        for (int b = 0; b < bands; ++b) {
          const TP4Part& p = parts[size_t(b) * n + i];
          before += p.Before, after += p.After, cnt += p.Cnt;
        }
        const int64_t gain = before - after;
        if (gain / cnt > kThreshold && gain > bestGain) bestGain = gain, chosen = i;
      }
      if (chosen < 0 && drawAhead) useAhead = 0;
      if (chosen >= 0) {
        const TP4Cand& c = cands[chosen];
        const TOPBrush& brush = list[rnd.Next(int(list.size()))];
        const TKnifeCorners box = StrokeCorners(c.X, c.Y, c.lside, c.sside, c.Angle);
        const int cb = c.Col & 255, cg = (c.Col >> 8) & 255, cr = (c.Col >> 16) & 255;
        FillQuad(dest, box.P, uint8_t(cb), uint8_t(cg), uint8_t(cr));
        int x0 = box.P[0].x, x1 = x0, y0 = box.P[0].y, y1 = y0;
        for (const TQuadPoint& p : box.P)
          x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y),
          y1 = std::max(y1, p.y);
        ErrorRect(source, dest, err.data(), std::max(x0, 0), std::max(y0, 0), std::min(x1 + 1, dw),
                  std::min(y1 + 1, dh));
        tiles.Errors(err.data(), x0, y0, x1 + 1, y1 + 1);
        if (drawAhead) {
          const bool painted =
              std::any_of(ahead[1].Spots.begin(), ahead[1].Spots.end(), [&](uint32_t o) {
                const int x = int(o % uint32_t(dw)), y = int(o / uint32_t(dw));
                return x >= x0 && x <= x1 && y >= y0 && y <= y1;
              });
          if (!painted) useAhead = 1;
        }
        // The search reads temp only within dest's size, and the next scale step
        // overwrites all of it: the canvas is copied (and waited for) only there.
        const int cx0 = std::max(box.minx * s, 0), cy0 = std::max(box.miny * s, 0);
        const int cx1 = std::min(box.maxx * s + 1, dw), cy1 = std::min(box.maxy * s + 1, dh);
        if (cx0 < cx1 && cy0 < cy1) {
          const TJobBox wanted{cx0, cy0, cx1 - 1, cy1 - 1};
          stampBands.HelpUntil([&] { return stamps.BoxDone(wanted); });
          stamps.WaitForBox(wanted);
          CopyImageRect(canvas, temp, cx0, cy0, cx1, cy1);
        }
        const double sx = double(c.X) * s, sy = double(c.Y) * s, sl = double(c.lside) * s,
                     ss = double(c.sside) * s;
        const TStampRect reach = StampReach(sx, sy, sl, ss);
        stamps.Push({reach.x0, reach.y0, reach.x1, reach.y1},
                    {sx, sy, sl, ss, c.Angle, cr, cg, cb, &brush});
        if (strokeCallback)
          strokeCallback(StrokeQuadF(double(c.X) * s, double(c.Y) * s, double(c.lside) * s,
                                     double(c.sside) * s, c.Angle),
                         c.Col);
      }
      if (progress && k % 8 == 0) {
        // Most reports only count and look for cancelling: the stamps go on meanwhile.
        if (!pictureWanted || pictureWanted()) stamps.WaitForAll();
        progress(std::min(99, j * 100 / iter), canvas);
      }
    }
    if (refresh < j * 16 / iter) {
      ++refresh;
      stampBands.HelpUntil([&] { return stamps.Pending() == 0; });
      stamps.WaitForAll();
      ResampleBilinear(canvas, dest);
      errorPlane(false);
    }
  }
  stamps.WaitForAll();
  TOPImage out;
  out.SetSize(src.W, src.H);
  for (int y = 0; y < src.H; ++y) std::memcpy(out.Row(y), canvas.Row(y), size_t(src.W) * 3);
  dst = std::move(out);
}
