// Gouache brush strokes over a filled blob, the relief of the paint height and the
// darkened contours.
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/EffectProgress.h"
#include "effects/painting/GouacheRun.h"
#include "effects/sketch/LineMask.h"
#include "platform/CpuClones.h"
#include "platform/CpuFeatures.h"
#include "platform/Random.h"
#include "platform/Rounding.h"
#include "platform/Threads.h"

namespace gouache {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxStrokes = 300;
constexpr int kMaxStamps = 33000;
constexpr int kMaxHeight = 3000;
constexpr int kRowPad = 15;
constexpr int kShades = 2 * 255 + 1;  // grain offsets -255 .. 255
constexpr int kFinishSpin = 4000;     // rounds of the spin-wait hint, about 0.1 ms

// Drops 8-connected groups of fewer than 10 non-zero pixels.
void RemoveSpecks(std::vector<uint8_t>& tip, int tw, int th) {
  if (tip.empty() || tip.size() < size_t(tw) * th) return;
  std::vector<uint8_t> seen(tip.size(), 0);
  std::vector<int> group;
  for (int start = 0; start < tw * th; ++start) {
    if (tip[size_t(start)] == 0 || seen[size_t(start)]) continue;
    group.clear();
    group.push_back(start);
    seen[size_t(start)] = 1;
    for (size_t g = 0; g < group.size(); ++g) {
      const int px = group[g] % tw, py = group[g] / tw;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = px + dx, ny = py + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= tw || ny >= th) continue;
          const int ni = ny * tw + nx;
          if (tip[size_t(ni)] == 0 || seen[size_t(ni)]) continue;
          seen[size_t(ni)] = 1;
          group.push_back(ni);
        }
    }
    if (group.size() < 10)
      for (int i : group) tip[size_t(i)] = 0;
  }
}

// One row of a stamp: the paint height grows (a zero opacity has a zero step), and
// the paint mixes towards the grain by the opacity the blob allows (0 leaves it).
MQ_CLONES_AVX2 void StampRow(int n, uint16_t* __restrict hg, uint32_t* __restrict wk,
                             const uint8_t* __restrict fac, const uint8_t* __restrict alpha,
                             const uint8_t* __restrict inc, const uint8_t* __restrict gr,
                             const uint8_t* __restrict gg, const uint8_t* __restrict gb) {
  for (int k = 0; k < n; ++k) {
    const int v = hg[k] + inc[k];
    hg[k] = uint16_t(v < kMaxHeight ? v : kMaxHeight);
    const uint32_t c = (uint32_t(alpha[k]) * fac[k]) >> 6;
    const uint32_t ic = 255 - c;
    const uint32_t a = wk[k];
    const uint32_t ur = ((a >> 16) & 255) * ic + gr[k] * c;
    const uint32_t ug = ((a >> 8) & 255) * ic + gg[k] * c;
    const uint32_t ub = (a & 255) * ic + gb[k] * c;
    wk[k] = (a & 0xFF000000u) | (((ur + (ur >> 8) + 1) >> 8) << 16) |
            (((ug + (ug >> 8) + 1) >> 8) << 8) | ((ub + (ub >> 8) + 1) >> 8);
  }
}

// One stamp row over a picture row: its column 0 in the tables, their plane size,
// the picture column of column 0 and the columns of the span it changes.
struct TStampEntry {
  uint32_t Row, Plane;
  int32_t Left;
  uint16_t K0, K1;
};

#if defined(__x86_64__) && defined(__GNUC__)
#define MQ_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
MQ_AVX2_INLINE __m256i Bytes16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
MQ_AVX2_INLINE __m256i Mix(__m256i ch, __m256i g, __m256i c, __m256i ic) {
  const __m256i u = _mm256_add_epi16(_mm256_mullo_epi16(ch, ic), _mm256_mullo_epi16(g, c));
  const __m256i t =
      _mm256_add_epi16(_mm256_add_epi16(u, _mm256_srli_epi16(u, 8)), _mm256_set1_epi16(1));
  return _mm256_srli_epi16(t, 8);
}

// The stamp rows of one picture row in their order over its segment from x0, held as
// 16-bit planes of height, blue, green, red and factor, 16 pixels a group; every sum
// stays below 2^16 (opacity <= 150 and factor <= 64, so a mix is at most 255 * 255).
// A group reaches up to 15 columns either side of a stamp's span, where the tables'
// padding or the tip itself has opacity and step 0 and the pixel comes out as it was;
// lanes past the picture's edge are never written back.
__attribute__((target("avx2"))) void StampSegmentAvx2(const uint8_t* tables, const TStampEntry* e,
                                                      int count, int x0, uint16_t* __restrict hp,
                                                      uint16_t* __restrict bp,
                                                      uint16_t* __restrict gp,
                                                      uint16_t* __restrict rp,
                                                      const uint16_t* __restrict fp) {
  const __m256i maxH = _mm256_set1_epi16(kMaxHeight);
  const __m256i c255 = _mm256_set1_epi16(255);
  for (int i = 0; i < count; ++i) {
    const TStampEntry& s = e[i];
    const size_t pl = s.Plane;
    const uint8_t* row = tables + s.Row;
    const int j1 = (s.Left + s.K1 - x0) >> 4;
    for (int j = (s.Left + s.K0 - x0) >> 4; j <= j1; ++j) {
      const uint8_t* t = row + (x0 + 16 * j - s.Left);
      const size_t o = size_t(16) * size_t(j);
      __m256i* hv = reinterpret_cast<__m256i*>(hp + o);
      _mm256_storeu_si256(
          hv, _mm256_min_epu16(_mm256_add_epi16(_mm256_loadu_si256(hv), Bytes16(t + pl)), maxH));
      const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fp + o));
      const __m256i c = _mm256_srli_epi16(_mm256_mullo_epi16(Bytes16(t), f), 6);
      const __m256i ic = _mm256_sub_epi16(c255, c);
      __m256i* rv = reinterpret_cast<__m256i*>(rp + o);
      __m256i* gv = reinterpret_cast<__m256i*>(gp + o);
      __m256i* bv = reinterpret_cast<__m256i*>(bp + o);
      _mm256_storeu_si256(rv, Mix(_mm256_loadu_si256(rv), Bytes16(t + 2 * pl), c, ic));
      _mm256_storeu_si256(gv, Mix(_mm256_loadu_si256(gv), Bytes16(t + 3 * pl), c, ic));
      _mm256_storeu_si256(bv, Mix(_mm256_loadu_si256(bv), Bytes16(t + 4 * pl), c, ic));
    }
  }
}

// Eight stamp factors from the paint's flat colours and coverage: 0 where unpainted
// or more than 104 from the fill, else 104 - e above 40 and 64 up to it.
MQ_AVX2_INLINE __m256i Factors8(const uint32_t* flat, const uint8_t* cov, __m256i fill) {
  const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(flat));
  const __m256i ad =
      _mm256_and_si256(_mm256_or_si256(_mm256_subs_epu8(f, fill), _mm256_subs_epu8(fill, f)),
                       _mm256_set1_epi32(0x00FFFFFF));
  const __m256i e =
      _mm256_madd_epi16(_mm256_maddubs_epi16(ad, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
  const __m256i c = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cov)));
  const __m256i off = _mm256_or_si256(_mm256_cmpeq_epi32(c, _mm256_setzero_si256()),
                                      _mm256_cmpgt_epi32(e, _mm256_set1_epi32(104)));
  const __m256i v =
      _mm256_blendv_epi8(_mm256_set1_epi32(64), _mm256_sub_epi32(_mm256_set1_epi32(104), e),
                         _mm256_cmpgt_epi32(e, _mm256_set1_epi32(40)));
  return _mm256_andnot_si256(off, v);
}
MQ_AVX2_INLINE void Store16(uint16_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
MQ_AVX2_INLINE __m256i Widen8(const uint16_t* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
MQ_AVX2_INLINE __m256i Pack16(__m256i lo, __m256i hi) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
}

// A row segment of n pixels into the 16-bit planes: height, blue, green, red and the
// stamp factor against the fill.
__attribute__((target("avx2"))) void LoadSegmentAvx2(int n, const uint32_t* wk, const uint16_t* hg,
                                                     const uint32_t* flat, const uint8_t* cov,
                                                     uint32_t fill, uint16_t* hp, uint16_t* bp,
                                                     uint16_t* gp, uint16_t* rp, uint16_t* fp) {
  const __m256i vfill = _mm256_set1_epi32(int(fill));
  const __m256i m8 = _mm256_set1_epi32(255);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wk + x));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wk + x + 8));
    Store16(hp + x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hg + x)));
    Store16(bp + x, Pack16(_mm256_and_si256(a0, m8), _mm256_and_si256(a1, m8)));
    Store16(gp + x, Pack16(_mm256_and_si256(_mm256_srli_epi32(a0, 8), m8),
                           _mm256_and_si256(_mm256_srli_epi32(a1, 8), m8)));
    Store16(rp + x, Pack16(_mm256_and_si256(_mm256_srli_epi32(a0, 16), m8),
                           _mm256_and_si256(_mm256_srli_epi32(a1, 16), m8)));
    Store16(fp + x,
            Pack16(Factors8(flat + x, cov + x, vfill), Factors8(flat + x + 8, cov + x + 8, vfill)));
  }
  for (; x < n; ++x) {
    const uint32_t a = wk[x];
    hp[x] = hg[x];
    bp[x] = uint16_t(a & 255);
    gp[x] = uint16_t((a >> 8) & 255);
    rp[x] = uint16_t((a >> 16) & 255);
    const int e = ColourDist(flat[x], fill);
    fp[x] = cov[x] == kUnpainted || e > 104 ? 0 : uint16_t(e > 40 ? 104 - e : 64);
  }
}

// The planes back into the row segment; the alpha bytes stay.
__attribute__((target("avx2"))) void StoreSegmentAvx2(int n, uint32_t* wk, uint16_t* hg,
                                                      const uint16_t* hp, const uint16_t* bp,
                                                      const uint16_t* gp, const uint16_t* rp) {
  const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hg + x),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(hp + x)));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wk + x));
    const __m256i v =
        _mm256_or_si256(_mm256_and_si256(a, alpha),
                        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(Widen8(rp + x), 16),
                                                        _mm256_slli_epi32(Widen8(gp + x), 8)),
                                        Widen8(bp + x)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(wk + x), v);
  }
  for (; x < n; ++x) {
    hg[x] = hp[x];
    wk[x] =
        (wk[x] & 0xFF000000u) | (uint32_t(rp[x]) << 16) | (uint32_t(gp[x]) << 8) | uint32_t(bp[x]);
  }
}
#undef MQ_AVX2_INLINE
#endif

// The process-wide generator's step: state * kDrawMul + kDrawAdd.
constexpr uint32_t kDrawMul = 134775813u, kDrawAdd = 1u;

// The process-wide generator's sequence, drawn locally for one blob's strokes.
struct TStrokeDraws {
  uint32_t State = plat::RandSeed();
  TStrokeDraws() = default;
  ~TStrokeDraws() { plat::SetRandSeed(State); }
  TStrokeDraws(const TStrokeDraws&) = delete;
  TStrokeDraws& operator=(const TStrokeDraws&) = delete;
  static uint32_t Next(uint32_t s) { return s * kDrawMul + kDrawAdd; }
  static int32_t Scale(uint32_t s, int32_t range) {
    return range <= 0 ? 0 : int32_t((uint64_t(s) * uint32_t(range)) >> 32);
  }
  int32_t Int(int32_t range) {
    State = Next(State);
    return Scale(State, range);
  }
  double Float() {
    State = Next(State);
    return State / 4294967296.0;
  }
};

// Eight draws on at once: state * kMul8 + kAdd8.
constexpr uint32_t kMul8 = [] {
  uint32_t m = 1;
  for (int k = 0; k < 8; ++k) m *= kDrawMul;
  return m;
}();
constexpr uint32_t kAdd8 = [] {
  uint32_t a = 0;
  for (int k = 0; k < 8; ++k) a = a * kDrawMul + kDrawAdd;
  return a;
}();

// For eight draws' low bits (bit k: draw k gives Int(3) = 0) and whether the first
// of them is the second draw of a pixel: bits 0-7 the draws that start a pixel, bit
// 8 whether the draw after them is a pixel's second draw.
struct TGrainParse {
  uint16_t Next[2][256];
  constexpr TGrainParse() : Next() {
    for (int c = 0; c < 2; ++c)
      for (int x = 0; x < 256; ++x) {
        int second = c, starts = 0;
        for (int k = 0; k < 8; ++k) {
          const int start = !second;
          starts |= start << k;
          second = start & (x >> k & 1);
        }
        Next[c][x] = uint16_t(starts | second << 8);
      }
  }
};
constexpr TGrainParse kGrainParse{};
// The largest draw for which Int(3) gives 0.
constexpr uint32_t kLowDraw = 1431655765u;

#if defined(__x86_64__) && defined(__GNUC__)
// From the first eight draws, groups of eight more and each group's low bits.
__attribute__((target("avx2"))) void GrainAheadAvx2(uint32_t* draws, uint8_t* lows, size_t groups) {
  const __m256i mul = _mm256_set1_epi32(int(kMul8)), add = _mm256_set1_epi32(int(kAdd8));
  const __m256i top = _mm256_set1_epi32(int(kLowDraw));
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(draws));
  for (size_t g = 0; g < groups; ++g) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(draws + 8 * g), v);
    const __m256i low = _mm256_cmpeq_epi32(_mm256_min_epu32(v, top), v);
    lows[g] = uint8_t(_mm256_movemask_ps(_mm256_castsi256_ps(low)));
    v = _mm256_add_epi32(_mm256_mullo_epi32(v, mul), add);
  }
}

// Per set of bits of a byte, the shuffle that gathers those bytes of eight in order.
struct TGatherBytes {
  uint64_t Ctrl[256];
  constexpr TGatherBytes() : Ctrl() {
    for (int x = 0; x < 256; ++x) {
      uint64_t c = ~uint64_t(0);
      int at = 0;
      for (int k = 0; k < 8; ++k)
        if (x >> k & 1) {
          c &= ~(uint64_t(0xFF) << (8 * at));
          c |= uint64_t(k) << (8 * at);
          ++at;
        }
      Ctrl[x] = c;
    }
  }
};
constexpr TGatherBytes kGatherBytes{};

// The parse of GrainDraws on groups of eight draws: each draw's grain, were it a
// pixel's first, made at once, then the pixels' firsts gathered. draws holds
// 8 * groups + 8 draws; the index of the last draw the n pixels take.
__attribute__((target("avx2,popcnt,bmi"))) size_t GrainParseAvx2(const uint32_t* draws,
                                                                 const uint8_t* lows, size_t groups,
                                                                 int n, int amp, uint8_t* idx) {
  thread_local std::vector<uint8_t> vals, out;
  vals.resize(8 * groups);
  out.resize(size_t(n) + 8);
  const __m256i range = _mm256_set1_epi32(amp + 1), vAmp = _mm256_set1_epi32(amp);
  const __m256i only = _mm256_set1_epi32(2 * amp), top = _mm256_set1_epi32(int(kLowDraw));
  for (size_t g = 0; g < groups; ++g) {
    const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(draws + 8 * g));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(draws + 8 * g + 1));
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(next, range), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(next, 32), range);
    const __m256i v = _mm256_sub_epi32(vAmp, _mm256_blend_epi32(even, odd, 0xAA));
    const __m256i low = _mm256_cmpeq_epi32(_mm256_min_epu32(cur, top), cur);
    const __m256i val = _mm256_blendv_epi8(only, v, low);
    __m128i p = _mm_packus_epi32(_mm256_castsi256_si128(val), _mm256_extracti128_si256(val, 1));
    p = _mm_packus_epi16(p, p);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(vals.data() + 8 * g), p);
  }
  int t = 0, second = 0;
  size_t last = 0;
  for (size_t g = 0;; ++g) {
    const unsigned e = kGrainParse.Next[second][lows[g]];
    second = int(e >> 8);
    const unsigned starts = e & 255;
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vals.data() + 8 * g));
    const __m128i ctrl = _mm_cvtsi64_si128(int64_t(kGatherBytes.Ctrl[starts]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.data() + t), _mm_shuffle_epi8(bytes, ctrl));
    const int c = __builtin_popcount(starts);
    if (t + c >= n) {
      unsigned s = starts;
      for (int r = n - t; r > 1; --r) s &= s - 1;
      const int k = __builtin_ctz(s);
      last = 8 * g + size_t(k) + (lows[g] >> k & 1);
      break;
    }
    t += c;
  }
  std::memcpy(idx, out.data(), size_t(n));
  return last;
}

// From the first eight draws, the index of the last draw that n pixels take: the
// draws' low bits made and parsed a group at a time, none stored.
__attribute__((target("avx2,popcnt,bmi"))) size_t LastGrainDrawAvx2(const uint32_t* first, int n) {
  const __m256i mul = _mm256_set1_epi32(int(kMul8)), add = _mm256_set1_epi32(int(kAdd8));
  const __m256i top = _mm256_set1_epi32(int(kLowDraw));
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first));
  int t = 0, second = 0;
  for (size_t g = 0;; v = _mm256_add_epi32(_mm256_mullo_epi32(v, mul), add), ++g) {
    const __m256i isLow = _mm256_cmpeq_epi32(_mm256_min_epu32(v, top), v);
    const unsigned low = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(isLow)));
    const unsigned e = kGrainParse.Next[second][low];
    second = int(e >> 8);
    const unsigned starts = e & 255;
    const int c = __builtin_popcount(starts);
    if (t + c >= n) {
      unsigned s = starts;
      for (int r = n - t; r > 1; --r) s &= s - 1;
      const int k = __builtin_ctz(s);
      return 8 * g + size_t(k) + (low >> k & 1);
    }
    t += c;
  }
}

// The generator's state after k draws from s.
uint32_t AdvanceDraws(uint32_t s, size_t k) {
  uint32_t mul = kDrawMul, add = kDrawAdd;  // one draw, then squared per bit
  for (; k != 0; k >>= 1) {
    if (k & 1) s = s * mul + add;
    add = add * mul + add;
    mul *= mul;
  }
  return s;
}
#endif

// Round r of a polling wait: the spin-wait hint, every 1024th round a yield.
inline void Pause(int r) {
  if (r % 1024 == 0)
    std::this_thread::yield();
  else
    plat::CpuPause();
}

// Brings an angle difference into -pi/2 .. pi/2 (orientations, not directions).
double OrientationStep(double diff) {
  while (diff > kPi / 2) diff -= kPi;
  while (diff < -kPi / 2) diff += kPi;
  return diff;
}
}  // namespace

uint32_t GrainDraws(uint32_t state, int n, int amp, uint8_t* idx) {
  if (n <= 0) return state;
  // A pixel takes one draw, or two when the first gives Int(3) = 0: the draws are
  // made ahead, eight chains at a time, and parsed eight at a time.
  const size_t m = (2 * size_t(n) + 1 + 63) / 64 * 64;
  thread_local std::vector<uint32_t> draws;
  thread_local std::vector<uint8_t> lows;
  draws.resize(m + 8);
  lows.resize(m / 8 + 1);
  uint32_t s = state;
  for (int k = 0; k < 8; ++k) draws[size_t(k)] = s = TStrokeDraws::Next(s);
#if defined(__x86_64__) && defined(__GNUC__)
  if (plat::Avx2Enabled()) {
    if (!idx) return AdvanceDraws(state, LastGrainDrawAvx2(draws.data(), n) + 1);
    GrainAheadAvx2(draws.data(), lows.data(), m / 8 + 1);
    return draws[GrainParseAvx2(draws.data(), lows.data(), m / 8, n, amp, idx)];
  }
#endif
  {
    for (size_t j = 8; j < m + 8; ++j) draws[j] = draws[j - 8] * kMul8 + kAdd8;
    for (size_t g = 0; g < m / 8 + 1; ++g) {
      unsigned f = 0;
      for (int k = 0; k < 8; ++k) f |= unsigned(draws[8 * g + size_t(k)] <= kLowDraw) << k;
      lows[g] = uint8_t(f);
    }
  }
  size_t last = 0;
  int t = 0, second = 0;
  for (size_t g = 0; t < n; ++g) {
    const unsigned low = lows[g];
    const unsigned e = kGrainParse.Next[second][low];
    second = int(e >> 8);
    for (unsigned starts = e & 255; starts != 0 && t < n; starts &= starts - 1) {
      const int k = __builtin_ctz(starts);
      const size_t j = 8 * g + size_t(k);
      const bool two = (low >> k & 1) != 0;
      if (idx) {
        const int v = amp + TStrokeDraws::Scale(draws[j + 1], amp + 1);
        idx[t] = uint8_t(2 * amp - (-int(two) & v));
      }
      ++t;
      last = j + two;
    }
  }
  return draws[last];
}

void TGouacheRun::PrepareStrokes(const std::vector<uint8_t>& tip, int tipW, int tipH) {
  BrAlpha = tip;
  BrW = tipW;
  BrH = tipH;
  RemoveSpecks(BrAlpha, BrW, BrH);
  Hgt.assign(size_t(w) * h, 0);
  BrArea = BrW * BrH;
  Strokes.StBrW2.assign(kMaxStrokes, 0);
  Strokes.StBrH2.assign(kMaxStrokes, 0);
  Strokes.StStart.assign(kMaxStrokes, 0);
  Strokes.StCount.assign(kMaxStrokes, 0);
  Strokes.StampX.assign(kMaxStamps, 0);
  Strokes.StampY.assign(kMaxStamps, 0);
  TableState = std::make_unique<std::atomic<int>[]>(size_t(kMaxStrokes));
  const size_t tables = size_t(kMaxStrokes) * size_t(std::max(BrArea, 0));
  Strokes.AlphaLUT.assign(tables, 0);
  Strokes.HgtInc.assign(tables, 0);
  Strokes.GrainSeed.assign(kMaxStrokes, 0);
  Strokes.GrainShades.assign(size_t(kMaxStrokes) * 3 * kShades, 0);
  Sent = Strokes;
  const size_t kinds = size_t(std::max(S.HeightAmp / 2 + S.HeightAmp / 8, 0)) + 1;
  KAlpha.assign(kinds * size_t(std::max(BrArea, 0)), 0);
  KInc.assign(KAlpha.size(), 0);
  KMade.assign(kinds, 0);

  // Orientation field: doubled-angle structure vectors per 8 x 8 cell.
  FGW = (w + 7) / 8;
  FGH = (h + 7) / 8;
  FldX.assign(size_t(FGW) * FGH, 0.0f);
  FldY.assign(size_t(FGW) * FGH, 0.0f);
  const uint8_t* lu = LumaPlane.data();
  For(FGH, [&](int a) {
    float* fx = FldX.data() + size_t(a) * FGW;
    float* fy = FldY.data() + size_t(a) * FGW;
    for (int y = std::max(8 * a, 1); y <= std::min(8 * a + 7, h - 2); ++y) {
      const size_t row = size_t(y) * w;
      for (int x = 1; x <= w - 2; ++x) {
        const int gx = int(lu[row + x + 1]) - int(lu[row + x - 1]);
        const int gy = int(lu[row + w + x]) - int(lu[row - w + x]);
        fx[x / 8] += float(gx * gx - gy * gy);
        fy[x / 8] += float(2 * gx * gy);
      }
    }
  });
  std::vector<float> nx(FldX.size()), ny(FldY.size());
  for (int round = 0; round < 20; ++round) {
    for (int a = 0; a < FGH; ++a)
      for (int b = 0; b < FGW; ++b) {
        float sx = 0, sy = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          const size_t r = size_t(std::clamp(a + dy, 0, FGH - 1)) * FGW;
          for (int dx = -1; dx <= 1; ++dx) {
            const size_t i = r + size_t(std::clamp(b + dx, 0, FGW - 1));
            sx += FldX[i];
            sy += FldY[i];
          }
        }
        nx[size_t(a) * FGW + b] = sx / 9;
        ny[size_t(a) * FGW + b] = sy / 9;
      }
    FldX.swap(nx);
    FldY.swap(ny);
  }
}

void TGouacheRun::StrokeBlob(int n, uint32_t fill) {
  if (BrArea <= 0 || n <= 0) return;
  const int L = std::min(QMaxR + 10, 160);
  const int g = std::max(L * BrH / 2, 1);
  const int K = std::clamp(4 * n / g, 3, kMaxStrokes);
  const int fr = ChR(fill), fg = ChG(fill), fb = ChB(fill);
  auto fieldAngle = [&](int px, int py) {
    const size_t cell = size_t(std::min(py / 8, FGH - 1)) * FGW + size_t(std::min(px / 8, FGW - 1));
    return 0.5 * std::atan2(double(FldY[cell]), double(FldX[cell])) + kPi / 2;
  };
  int c = 0;
  {
    TStrokeDraws rnd;
    for (int i = 0; i < K; ++i) {
      Strokes.StStart[size_t(i)] = c;
      const int start = BlobPix[size_t(rnd.Int(n))];
      const int sx = start % w, sy = start / w;
      const double jit = rnd.Float() * 0.12 - 0.06;
      const double phi0 = fieldAngle(sx, sy) + 0.22 * std::sin(0.012 * sx + 0.015 * sy) + jit;
      const double s = double(S.StrokeScale) * (1 + rnd.Float() * rnd.Float());
      Strokes.StBrW2[size_t(i)] = plat::RoundI(BrW * s);
      Strokes.StBrH2[size_t(i)] = plat::RoundI(BrH * s);
      const int o = rnd.Int(S.StrokeAmp + 1) - S.StrokeAmp / 2;
      const int br = Clamp255(fr + o), bg = Clamp255(fg + o), bb = Clamp255(fb + o);
      const size_t t0 = size_t(i) * size_t(BrArea);
      // The grain offsets run from -amp to amp: each base channel plus each, clamped.
      const int amp = S.GrainAmp;
      uint8_t* shades = Strokes.GrainShades.data() + size_t(i) * 3 * kShades;
      for (int d = -amp; d <= amp; ++d) {
        shades[d + amp] = uint8_t(Clamp255(br + d));
        shades[kShades + d + amp] = uint8_t(Clamp255(bg + d));
        shades[2 * kShades + d + amp] = uint8_t(Clamp255(bb + d));
      }
      // The grain itself is drawn with the stroke's tables.
      Strokes.GrainSeed[size_t(i)] = rnd.State;
      rnd.State = GrainDraws(rnd.State, BrArea, amp, nullptr);
      const int k = rnd.Int(S.HeightAmp / 2 + 1) + S.HeightAmp / 8;
      uint8_t* ka = KAlpha.data() + size_t(k) * size_t(BrArea);
      uint8_t* ki = KInc.data() + size_t(k) * size_t(BrArea);
      if (!KMade[size_t(k)]) {
        for (int t = 0; t < BrArea; ++t) {
          const int v = int(BrAlpha[size_t(t)]) * k;
          ki[t] = uint8_t(v / 2550);
          ka[t] = uint8_t((v + 127) / 255);
        }
        KMade[size_t(k)] = 1;
      }
      std::copy_n(ki, BrArea, Strokes.HgtInc.data() + t0);
      std::copy_n(ka, BrArea, Strokes.AlphaLUT.data() + t0);
      for (int dir = 0; dir <= 1; ++dir) {
        double x = sx, y = sy;
        double phi = phi0 + dir * kPi;
        double drift = rnd.Float() * 0.009 - 0.0045;
        if (dir == 1) {
          x += std::cos(phi);
          y += std::sin(phi);
        }
        for (int stepIdx = dir; stepIdx <= L; ++stepIdx) {
          const int px = RoundEven(x), py = RoundEven(y);
          if (px < 0 || py < 0 || px >= w || py >= h) break;
          const size_t pi = size_t(py) * w + px;
          if (Coverage[pi] == kUnpainted || ColourDist(Flat[pi], fill) > 104) break;
          if (stepIdx % 3 == 0) {
            Strokes.StampX[size_t(c)] = px;
            Strokes.StampY[size_t(c)] = py;
            ++c;
          }
          if (stepIdx % 4 == 3) {
            const double target = fieldAngle(px, py) + 0.22 * std::sin(0.012 * x + 0.015 * y) + jit;
            phi += std::clamp(OrientationStep(target - phi), -0.08, 0.08);
          }
          if (rnd.Int(100) > 80) drift += rnd.Float() * 0.003 - 0.0015;
          phi += drift;
          x += std::cos(phi);
          y += std::sin(phi);
        }
      }
      Strokes.StCount[size_t(i)] = c - Strokes.StStart[size_t(i)];
    }
  }
  if (c <= 0) return;
  // One blob's stamps at a time, in blob order.
  FinishStamps();
  Strokes.Swap(Sent);
  TBox& box = SentBox;
  box.HMax = box.WMax = 0;
  for (int i = 0; i < K; ++i) {
    box.HMax = std::max(box.HMax, Sent.StBrH2[size_t(i)]);
    box.WMax = std::max(box.WMax, Sent.StBrW2[size_t(i)]);
  }
  int ymin = Sent.StampY[0], ymax = Sent.StampY[0], xmin = Sent.StampX[0], xmax = Sent.StampX[0];
  for (int k = 1; k < c; ++k) {
    ymin = std::min(ymin, Sent.StampY[size_t(k)]);
    ymax = std::max(ymax, Sent.StampY[size_t(k)]);
    xmin = std::min(xmin, Sent.StampX[size_t(k)]);
    xmax = std::max(xmax, Sent.StampX[size_t(k)]);
  }
  box.X0 = std::max(xmin - box.WMax, 0);
  box.X1 = std::min(xmax + box.WMax, w - 1);
  box.Y0 = std::max(ymin - box.HMax, 0);
  box.Y1 = std::min(ymax + box.HMax, h - 1);
  // The stamp tables grow here, on the thread that keeps them, rather than on a worker.
  size_t tables = 0;
  for (int i = 0; i < K; ++i)
    tables += size_t(std::max(Sent.StBrW2[size_t(i)] + 2 * kRowPad, 0)) *
              size_t(std::max(Sent.StBrH2[size_t(i)], 0));
  if (StampTables.size() < tables * 5) StampTables.resize(tables * 5);
  if (StampSpans.size() < tables * 2) StampSpans.resize(tables * 2);
  if (Pool && Pool->MaxWorkers() > 1) {
    ++StampsSent;
    Stamping = Pool->Submit([this, K, fill] { ApplyStamps(K, fill); });
  } else {
    ApplyStamps(K, fill);
  }
}

void TGouacheRun::FinishStamps() {
  if (!Stamping.Valid()) return;
  plat::Task t = std::move(Stamping);
  Stamping = plat::Task();
  // Runs the stamps here when no worker has taken them yet; else takes their items
  // too once they are laid out, then polls a while before it sleeps: waking this
  // thread again takes longer than the last items mostly do.
  if (t.Wait(0)) return;
  for (int r = 0; r < kFinishSpin && !t.Finished(); ++r) {
    if (StampsOpen.load(std::memory_order_acquire) == StampsSent) {
      try {
        TakeStampItems();
      } catch (...) {
        try {
          t.Wait();
        } catch (...) {
        }
        throw;
      }
      break;
    }
    plat::CpuPause();
  }
  for (int r = 0; r < kFinishSpin && !t.Finished(); ++r) plat::CpuPause();
  t.Wait();
}

void TGouacheRun::TStrokeSet::Swap(TStrokeSet& o) {
  StBrW2.swap(o.StBrW2);
  StBrH2.swap(o.StBrH2);
  StStart.swap(o.StStart);
  StCount.swap(o.StCount);
  StampX.swap(o.StampX);
  StampY.swap(o.StampY);
  AlphaLUT.swap(o.AlphaLUT);
  HgtInc.swap(o.HgtInc);
  GrainSeed.swap(o.GrainSeed);
  GrainShades.swap(o.GrainShades);
}

bool TGouacheRun::StampsMeet(int x0, int y0, int x1, int y1) const {
  if (!Stamping.Valid()) return false;
  const TBox& b = SentBox;
  return x0 <= b.X1 && b.X0 <= x1 && y0 <= b.Y1 && b.Y0 <= y1;
}

TGouacheRun::~TGouacheRun() {
  // A run left by an exception may still have stamps in flight over its planes.
  try {
    FinishStamps();
  } catch (...) {
  }
}

void TGouacheRun::ApplyStamps(int strokes, uint32_t fill) {
  const TBox& box = SentBox;
  const int wmax = box.WMax;
  TStampJob& job = Job;
  job.Strokes = strokes;
  job.Fill = fill;
  job.BandY0 = box.Y0;
  job.BandY1 = box.Y1;
  int64_t estimate = 0;
  for (int i = 0; i < strokes; ++i)
    estimate += int64_t(Sent.StCount[size_t(i)]) * Sent.StBrW2[size_t(i)] * Sent.StBrH2[size_t(i)];
  // Rows are independent, so any split gives the same paint; bands of 16 rows or
  // more keep the workers evenly loaded.
  int bands = std::clamp((job.BandY1 - job.BandY0 + 1) / 16, 1, 64);
  if (estimate < 65536) bands = 1;
  job.Bands = bands;
  job.BandH = (job.BandY1 + bands - job.BandY0) / bands;

  // Per pixel of the stamps' box, the stamp opacity in 64ths that the blob's colour
  // allows: 0 keeps the paint (unpainted, or another colour).
  job.BoxX0 = box.X0;
  job.BoxW = box.X1 - box.X0 + 1;

  // Per stroke its tables' place; a stroke without stamps has none.
  StampOffset.resize(size_t(strokes) + 1);
  StampOffset[0] = 0;
  for (int i = 0; i < strokes; ++i) {
    const bool used =
        Sent.StBrW2[size_t(i)] > 0 && Sent.StBrH2[size_t(i)] > 0 && Sent.StCount[size_t(i)] > 0;
    StampOffset[size_t(i) + 1] =
        StampOffset[size_t(i)] +
        (used ? size_t(Sent.StBrW2[size_t(i)] + 2 * kRowPad) * Sent.StBrH2[size_t(i)] : 0);
  }
  // Grown only: the effect thread sizes them before the stamps go to the pool.
  if (StampTables.size() < StampOffset[size_t(strokes)] * 5)
    StampTables.resize(StampOffset[size_t(strokes)] * 5);
  if (StampSpans.size() < StampOffset[size_t(strokes)] * 2)
    StampSpans.resize(StampOffset[size_t(strokes)] * 2);
  for (int i = 0; i < strokes; ++i) TableState[size_t(i)].store(0, std::memory_order_relaxed);

  // The compact entries hold table offsets below 2^32 and stamp columns below 2^16.
  job.Lanes = plat::Avx2Enabled() && StampTables.size() < (size_t(1) << 32) && wmax < (1 << 16);
  if (!job.Lanes) StampFactor.resize(size_t(job.BoxW) * size_t(job.BandY1 - job.BandY0 + 1));
  // Per band, the stamps that reach its rows, in their order, with their strokes.
  BandFirst.assign(size_t(bands) + 1, 0);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      for (int b = 0; b < bands; ++b) BandFirst[size_t(b) + 1] += BandFirst[size_t(b)];
      BandStamps.resize(2 * size_t(BandFirst[size_t(bands)]));
      BandFill.assign(BandFirst.begin(), BandFirst.end() - 1);
    }
    for (int i = 0; i < strokes; ++i) {
      if (StampOffset[size_t(i) + 1] == StampOffset[size_t(i)]) continue;
      const int sh = Sent.StBrH2[size_t(i)];
      const int first = Sent.StStart[size_t(i)], last = first + Sent.StCount[size_t(i)];
      for (int st = first; st < last; ++st) {
        const int top = Sent.StampY[size_t(st)] - sh / 2;
        const int lo = std::max(top, job.BandY0), hi = std::min(top + sh - 1, job.BandY1);
        if (lo > hi) continue;
        for (int b = (lo - job.BandY0) / job.BandH, b1 = (hi - job.BandY0) / job.BandH; b <= b1;
             ++b) {
          if (pass == 0) {
            ++BandFirst[size_t(b) + 1];
          } else {
            const size_t at = 2 * size_t(BandFill[size_t(b)]++);
            BandStamps[at] = i;
            BandStamps[at + 1] = st;
          }
        }
      }
    }
  }

  // The tables, then the bands, each waiting for the tables it uses, taken in order
  // by the pool and by the effect thread once it waits for them.
  job.Items = strokes + bands;
  StampNext.store(0, std::memory_order_relaxed);
  if (!Pool || Pool->MaxWorkers() <= 1) {
    TakeStampItems();
    return;
  }
  StampsOpen.store(StampsSent, std::memory_order_release);
  if (bands == 1)
    TakeStampItems();
  else
    For(std::min(Pool->MaxWorkers(), job.Items), [this](int) { TakeStampItems(); });
}

void TGouacheRun::TakeStampItems() {
  for (int i; (i = StampNext.fetch_add(1, std::memory_order_relaxed)) < Job.Items;) StampItem(i);
}

void TGouacheRun::StampItem(int i) {
  if (i >= Job.Strokes) {
    StampBand(i - Job.Strokes);
    return;
  }
  // Marked built even when the build fails, so that no band waits for ever; the
  // loop then raises the failure.
  struct TBuilt {
    std::atomic<int>& State;
    ~TBuilt() { State.store(2, std::memory_order_release); }
  } built{TableState[size_t(i)]};
  BuildStrokeTables(i);
}

// The tip scaled to stroke i's size by nearest neighbour, plane by plane (opacity,
// height step, grain red, green, blue), and per stamp row the span between its first
// and last pixel of non-zero opacity: outside it nothing changes. Each table row has
// kRowPad entries of zero opacity and step either side.
void TGouacheRun::BuildStrokeTables(int i) {
  const size_t plane = StampOffset[size_t(i) + 1] - StampOffset[size_t(i)];
  if (plane == 0) return;
  const int sw = Sent.StBrW2[size_t(i)], sh = Sent.StBrH2[size_t(i)];
  const int stride = sw + 2 * kRowPad;
  const size_t t0 = size_t(i) * size_t(BrArea);
  const uint8_t* shades = Sent.GrainShades.data() + size_t(i) * 3 * kShades;
  uint8_t* sa = StampTables.data() + StampOffset[size_t(i)] * 5;
  int* spans = StampSpans.data() + StampOffset[size_t(i)] * 2;
  thread_local std::vector<uint8_t> grain;
  grain.resize(size_t(BrArea));
  GrainDraws(Sent.GrainSeed[size_t(i)], BrArea, S.GrainAmp, grain.data());
  thread_local std::vector<int> colMap;
  colMap.resize(size_t(sw));
  for (int k = 0; k < sw; ++k) colMap[size_t(k)] = k * BrW / sw;
  int prevTip = -1;
  for (int m = 0; m < sh; ++m) {
    const int tipRow = m * BrH / sh;
    const size_t o = size_t(m) * stride + kRowPad;
    if (tipRow == prevTip) {
      // The same tip row as the stamp row above: its table rows again.
      for (int p = 0; p < 5; ++p)
        std::memcpy(sa + p * plane + o - kRowPad, sa + p * plane + o - kRowPad - stride,
                    size_t(stride));
      spans[2 * m] = spans[2 * m - 2];
      spans[2 * m + 1] = spans[2 * m - 1];
      continue;
    }
    prevTip = tipRow;
    const size_t tr = t0 + size_t(tipRow * BrW);
    int firstK = sw, lastK = -1;
    for (int k = 0; k < sw; ++k) {
      const size_t t = tr + size_t(colMap[size_t(k)]);
      sa[o + k] = Sent.AlphaLUT[t];
      sa[plane + o + k] = Sent.HgtInc[t];
      const int d = grain[t - t0];
      sa[2 * plane + o + k] = shades[d];
      sa[3 * plane + o + k] = shades[kShades + d];
      sa[4 * plane + o + k] = shades[2 * kShades + d];
      if (Sent.AlphaLUT[t] > 0) {
        firstK = std::min(firstK, k);
        lastK = k;
      }
    }
    for (int p = 0; p < 5; ++p) {
      std::fill_n(sa + p * plane + o - kRowPad, kRowPad, uint8_t(0));
      std::fill_n(sa + p * plane + o + sw, kRowPad, uint8_t(0));
    }
    spans[2 * m] = firstK;
    spans[2 * m + 1] = lastK;
  }
}

void TGouacheRun::StampBand(int b) {
  const TStampJob& job = Job;
  const int r0 = job.BandY0 + b * job.BandH;
  const int r1 = std::min(job.BandY1, r0 + job.BandH - 1);
  if (r0 > r1) return;
  const int jFirst = BandFirst[size_t(b)], jEnd = BandFirst[size_t(b) + 1];
  // The tables of the band's strokes, whose entries follow each other.
  for (int j = jFirst, prev = -1; j < jEnd; ++j) {
    const int i = BandStamps[2 * size_t(j)];
    if (i == prev) continue;
    prev = i;
    const std::atomic<int>& state = TableState[size_t(i)];
    for (int r = 1; state.load(std::memory_order_acquire) != 2; ++r) Pause(r);
  }
  // Each stamp row that meets picture rows ra .. rb of the band, with its picture row.
  auto eachRow = [&](int ra, int rb, auto&& fn) {
    for (int j = jFirst; j < jEnd; ++j) {
      const int i = BandStamps[2 * size_t(j)], st = BandStamps[2 * size_t(j) + 1];
      const size_t plane = StampOffset[size_t(i) + 1] - StampOffset[size_t(i)];
      const int sw = Sent.StBrW2[size_t(i)], sh = Sent.StBrH2[size_t(i)];
      const int stride = sw + 2 * kRowPad;
      const size_t sa = StampOffset[size_t(i)] * 5 + kRowPad;
      const int* spans = StampSpans.data() + StampOffset[size_t(i)] * 2;
      const int left = Sent.StampX[size_t(st)] - sw / 2, top = Sent.StampY[size_t(st)] - sh / 2;
      const int m0 = std::max(0, ra - top), m1 = std::min(sh - 1, rb - top);
      for (int m = m0; m <= m1; ++m) {
        const int k0 = std::max(spans[2 * m], -left);
        const int k1 = std::min(spans[2 * m + 1], w - 1 - left);
        if (k0 > k1) continue;
        fn(top + m, TStampEntry{uint32_t(sa + size_t(m) * stride), uint32_t(plane), left,
                                uint16_t(k0), uint16_t(k1)});
      }
    }
  };
  const uint32_t fill = job.Fill;
#if defined(__x86_64__) && defined(__GNUC__)
  if (job.Lanes) {
    // Row by row: the entries bucketed by picture row in their order, a group of
    // rows at a time to bound the memory, then each row's segment of the box in
    // 16-bit planes, painted and written back.
    constexpr int kGroupEntries = 1 << 16;
    thread_local std::vector<int> rowStart, fillAt, rowX0, rowX1;
    thread_local std::vector<TStampEntry> entries;
    thread_local std::vector<uint16_t> planes;
    const int rows = r1 - r0 + 1;
    rowStart.assign(size_t(rows) + 1, 0);
    rowX0.assign(size_t(rows), w);
    rowX1.assign(size_t(rows), -1);
    eachRow(r0, r1, [&](int y, const TStampEntry& e) {
      const size_t r = size_t(y - r0);
      ++rowStart[r + 1];
      rowX0[r] = std::min(rowX0[r], e.Left + e.K0);
      rowX1[r] = std::max(rowX1[r], e.Left + e.K1);
    });
    for (int r = 0; r < rows; ++r) rowStart[size_t(r) + 1] += rowStart[size_t(r)];
    const int groups = (job.BoxW + 15) / 16;
    const size_t seg = size_t(groups) * 16;
    planes.resize(seg * 5);
    uint16_t *hp = planes.data(), *bp = hp + seg, *gp = bp + seg, *rp = gp + seg, *fp = rp + seg;
    for (int ga = 0; ga < rows;) {
      int gb = ga + 1;
      while (gb < rows && rowStart[size_t(gb) + 1] - rowStart[size_t(ga)] <= kGroupEntries) ++gb;
      const int base = rowStart[size_t(ga)];
      entries.resize(size_t(rowStart[size_t(gb)] - base));
      fillAt.assign(rowStart.begin() + ga, rowStart.begin() + gb);
      eachRow(r0 + ga, r0 + gb - 1, [&](int y, const TStampEntry& e) {
        entries[size_t(fillAt[size_t(y - r0 - ga)]++ - base)] = e;
      });
      for (int y = r0 + ga; y < r0 + gb; ++y) {
        const int from = rowStart[size_t(y - r0)], count = rowStart[size_t(y - r0) + 1] - from;
        if (count == 0) continue;
        // The row's segment: from its first to its last changed pixel.
        const int sx0 = rowX0[size_t(y - r0)], segW = rowX1[size_t(y - r0)] - sx0 + 1;
        const size_t row = size_t(y) * w + size_t(sx0);
        uint32_t* wk = Work.data() + row;
        uint16_t* hg = Hgt.data() + row;
        LoadSegmentAvx2(segW, wk, hg, Flat.data() + row, Coverage.data() + row, fill, hp, bp, gp,
                        rp, fp);
        std::fill(fp + segW, fp + (segW + 15) / 16 * 16, uint16_t(0));
        StampSegmentAvx2(StampTables.data(), entries.data() + (from - base), count, sx0, hp, bp, gp,
                         rp, fp);
        StoreSegmentAvx2(segW, wk, hg, hp, bp, gp, rp);
      }
      ga = gb;
    }
    return;
  }
#endif
  for (int y = r0; y <= r1; ++y) {
    uint8_t* f = StampFactor.data() + size_t(y - job.BandY0) * job.BoxW;
    const size_t row = size_t(y) * w + job.BoxX0;
    for (int x = 0; x < job.BoxW; ++x) {
      const size_t p = row + size_t(x);
      const int e = ColourDist(Flat[p], fill);
      f[x] = Coverage[p] == kUnpainted || e > 104 ? 0 : uint8_t(e > 40 ? 104 - e : 64);
    }
  }
  eachRow(r0, r1, [&](int y, const TStampEntry& e) {
    const int x0 = e.Left + e.K0;
    const size_t row = size_t(y) * w + size_t(x0);
    const uint8_t* t = StampTables.data() + e.Row + e.K0;
    const size_t pl = e.Plane;
    StampRow(e.K1 - e.K0 + 1, Hgt.data() + row, Work.data() + row,
             StampFactor.data() + size_t(y - job.BandY0) * job.BoxW + size_t(x0 - job.BoxX0), t,
             t + pl, t + 2 * pl, t + 3 * pl, t + 4 * pl);
  });
}

void TGouacheRun::Relief() {
  std::vector<uint16_t> tmp(Hgt.size());
  For(h, [&](int y) {
    const uint16_t* up = Hgt.data() + size_t(std::max(y - 1, 0)) * w;
    const uint16_t* mid = Hgt.data() + size_t(y) * w;
    const uint16_t* dn = Hgt.data() + size_t(std::min(y + 1, h - 1)) * w;
    uint16_t* o = tmp.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const int xl = std::max(x - 1, 0), xr = std::min(x + 1, w - 1);
      o[x] = uint16_t(
          (up[xl] + up[x] + up[xr] + mid[xl] + mid[x] + mid[xr] + dn[xl] + dn[x] + dn[xr]) / 9);
    }
  });
  Hgt.swap(tmp);
  const int gain = S.StrokeAmp + 40;
  For(std::max(h - 2, 0), [&](int r) {
    const int y = r + 1;
    const uint16_t* up = Hgt.data() + size_t(y - 1) * w;
    const uint16_t* dn = Hgt.data() + size_t(y + 1) * w;
    uint32_t* row = Work.data() + size_t(y) * w;
    for (int x = 1; x <= w - 2; ++x) {
      const int d = int(dn[x + 1]) - int(up[x - 1]);
      if (d == 0) continue;
      const int f = std::clamp(d * gain / 768, -52, 52);
      const uint32_t a = row[x];
      row[x] = (a & 0xFF000000u) | (uint32_t(Clamp255(ChR(a) + f)) << 16) |
               (uint32_t(Clamp255(ChG(a) + f)) << 8) | uint32_t(Clamp255(ChB(a) + f));
    }
  });
}

void TGouacheRun::Contours() {
  CheckCancellation();
  std::vector<uint8_t> mask;
  BuildLineMask(Raster, w, h, S.P5, 20, mask);
  if (mask.size() < size_t(w) * h) return;
  For(h, [&](int y) {
    const uint8_t* m = mask.data() + size_t(y) * w;
    uint32_t* row = Work.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const int b = m[x];
      if (b == 0) continue;
      const uint32_t a = row[x];
      auto dark = [&](int ch) { return (ch * (255 - b) + 18 * b) / 255; };
      row[x] = (a & 0xFF000000u) | (uint32_t(dark(ChR(a))) << 16) | (uint32_t(dark(ChG(a))) << 8) |
               uint32_t(dark(ChB(a)));
    }
  });
}

}  // namespace gouache
