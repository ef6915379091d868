#include "effects/painting/Brushstrokes2.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "brushes/Repository.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/IEffectHost.h"
#include "core/SharedRaster.h"
#include "effects/painting/BrushCells.h"
#include "effects/photolab/Sharpen.h"
#include "effects/photolab/Vibrance.h"
#include "platform/CpuClones.h"
#include "platform/CpuFeatures.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/Random.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

using plat::RoundI;

namespace painting {

TBrushstrokes2Settings Brushstrokes2Settings(int p1, int p2, int p3, int p4) {
  TBrushstrokes2Settings s;
  s.D = std::max(1, 28 - p1 / 10);
  s.I = (2 * p2) / 25 + 1;
  s.F = 1.0f + float(p3) / 256.0f;
  s.A = std::clamp(2 * p4 - 100, -100, 100);
  return s;
}

namespace {

constexpr int kBlock = 32;

inline int Rgb(uint32_t a, uint32_t b) {
  auto d = [&](int sh) {
    const int x = int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF);
    return x < 0 ? -x : x;
  };
  return d(16) + d(8) + d(0);
}

inline uint32_t Clamp255(int v) { return uint32_t(std::clamp(v, 0, 255)); }

// a when pick, else b, by a mask rather than a branch (the draw chains' picks are
// unpredictable).
inline uint32_t Pick(bool pick, uint32_t a, uint32_t b) {
  return b ^ ((a ^ b) & (0u - uint32_t(pick)));
}
// a when x <= bound, else b: on x86-64 a compare and a conditional move, the shortest
// step of a draw chain (the compiler would branch).
inline uint32_t PickAtMost(uint32_t x, uint32_t bound, uint32_t a, uint32_t b) {
#if defined(__x86_64__) && defined(__GNUC__)
  asm("cmpl %[bound], %[x]\n\tcmovbel %[a], %[b]"
      : [b] "+r"(b)
      : [x] "r"(x), [bound] "ri"(bound), [a] "rm"(a)
      : "cc");
  return b;
#else
  return x <= bound ? a : b;
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
// a when bit d (below 64) of bits is set, else b: a bit test and a conditional move.
inline uint32_t PickBit(uint64_t bits, uint64_t d, uint32_t a, uint32_t b) {
  asm("btq %[d], %[bits]\n\tcmovcl %[a], %[b]"
      : [b] "+r"(b)
      : [bits] "r"(bits), [d] "r"(d), [a] "rm"(a)
      : "cc");
  return b;
}
// a when x < bound, else b: a compare and a conditional move.
inline uint32_t PickBelow(uint64_t x, uint64_t bound, uint32_t a, uint32_t b) {
  asm("cmpq %[bound], %[x]\n\tcmovbl %[a], %[b]"
      : [b] "+r"(b)
      : [x] "r"(x), [bound] "r"(bound), [a] "rm"(a)
      : "cc");
  return b;
}
#endif

// One tip pixel over P: the tip's coverage m mixes the colour in, the opacity o lays it.
// x div 255 for 0 <= x <= 255 * 255.
inline uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }
inline uint32_t LayChannel(uint32_t p, uint32_t c, uint32_t m, uint32_t o) {
  const uint32_t mix = Div255(p * (255 - m) + c * m);
  return Div255((255 - o) * p + o * mix);
}
// One row of tip pixels over the canvas: the coverage m mixes each pixel's colour in,
// the opacity o lays it, alpha becomes opaque. Coverage 0 (and, with a transparent
// source, a source alpha of 0) leaves the pixel as it is; no branches, so the loop
// vectorises.
template <bool kSourceAlpha>
__attribute__((always_inline)) inline void LayRowOf(uint32_t* __restrict dst,
                                                    const uint32_t* __restrict src,
                                                    const uint8_t* __restrict mask,
                                                    const uint32_t* __restrict colours, int count,
                                                    uint32_t o) {
  for (int i = 0; i < count; ++i) {
    uint32_t m = mask[i];
    if constexpr (kSourceAlpha) m &= 0u - uint32_t((src[i] >> 24) != 0);
    const uint32_t P = dst[i], C = colours[i];
    const uint32_t alpha = m ? 0xFF000000u : (P & 0xFF000000u);
    dst[i] = alpha | (LayChannel((P >> 16) & 0xFF, (C >> 16) & 0xFF, m, o) << 16) |
             (LayChannel((P >> 8) & 0xFF, (C >> 8) & 0xFF, m, o) << 8) |
             LayChannel(P & 0xFF, C & 0xFF, m, o);
  }
}
MQ_CLONES_AVX2 void LayRowOpaque(uint32_t* dst, const uint32_t* src, const uint8_t* mask,
                                 const uint32_t* colours, int count, uint32_t o) {
  LayRowOf<false>(dst, src, mask, colours, count, o);
}
MQ_CLONES_AVX2 void LayRowAlpha(uint32_t* dst, const uint32_t* src, const uint8_t* mask,
                                const uint32_t* colours, int count, uint32_t o) {
  LayRowOf<true>(dst, src, mask, colours, count, o);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define MQ_LAY_AVX2 1
// x div 255 in 16-bit lanes, x up to 255 * 255.
__attribute__((target("avx2"), always_inline)) inline __m256i Div255x16(__m256i x) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(short(0x8081))), 7);
}
// LayRowOf eight pixels at a time, the channels in 16-bit lanes (every product and sum
// stays below 2^16); the same pixels.
template <bool kSourceAlpha>
__attribute__((target("avx2"))) void LayRowAvx2(uint32_t* dst, const uint32_t* src,
                                                const uint8_t* mask, const uint32_t* colours,
                                                int count, uint32_t o) {
  const __m256i zero = _mm256_setzero_si256(), c255 = _mm256_set1_epi16(255);
  const __m256i vo = _mm256_set1_epi16(short(o)), keepO = _mm256_set1_epi16(short(255 - o));
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF), opaque = _mm256_set1_epi32(int(0xFF000000u));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (int i = 0; i < count; i += 8) {
    // The last pixels of the row through masked loads and stores, with coverage 0
    // past its end.
    const bool whole = i + 8 <= count;
    const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), lane);
    // (The mask rows are readable eight bytes past their end.)
    __m256i m32 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + i)));
    if (!whole) m32 = _mm256_and_si256(m32, in);
    auto load = [&](const uint32_t* at) __attribute__((target("avx2"))) {
      return whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
                   : _mm256_maskload_epi32(reinterpret_cast<const int*>(at), in);
    };
    if constexpr (kSourceAlpha) {
      const __m256i s = load(src + i);
      m32 = _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), zero), m32);
    }
    const __m256i P = load(dst + i);
    const __m256i C = load(colours + i);
    // Each pixel's coverage in the 16-bit lanes of its four channels.
    const __m256i m16 = _mm256_mullo_epi32(m32, _mm256_set1_epi32(0x00010001));
    const __m256i mLo = _mm256_unpacklo_epi32(m16, m16), mHi = _mm256_unpackhi_epi32(m16, m16);
    auto half = [&](__m256i p, __m256i c, __m256i m) __attribute__((target("avx2"))) {
      const __m256i mix = Div255x16(_mm256_add_epi16(
          _mm256_mullo_epi16(p, _mm256_sub_epi16(c255, m)), _mm256_mullo_epi16(c, m)));
      return Div255x16(_mm256_add_epi16(_mm256_mullo_epi16(keepO, p), _mm256_mullo_epi16(vo, mix)));
    };
    const __m256i lo = half(_mm256_unpacklo_epi8(P, zero), _mm256_unpacklo_epi8(C, zero), mLo);
    const __m256i hi = half(_mm256_unpackhi_epi8(P, zero), _mm256_unpackhi_epi8(C, zero), mHi);
    const __m256i colour = _mm256_and_si256(_mm256_packus_epi16(lo, hi), rgb);
    const __m256i alpha =
        _mm256_blendv_epi8(opaque, _mm256_andnot_si256(rgb, P), _mm256_cmpeq_epi32(m32, zero));
    const __m256i out = _mm256_or_si256(colour, alpha);
    if (whole)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
    else
      _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), in, out);
  }
}

// A pixel's four channels in 16-bit words (blue first): a tip's 255 - m per colour
// channel with (m ? 0 : 255) for alpha, and a stroke's colour times m with (m ? 255 * 255
// : 0) for alpha. Over them LayChannel is Div255(keep p + o Div255(p km + cm)) in every
// word, alpha included when its keep is 0 and its o 255: m ? 255 : the pixel's alpha.
void TipKeepWords(const uint8_t* mask, int count, uint64_t* keep) {
  for (int i = 0; i < count; ++i) {
    const uint64_t k = 255u - mask[i];
    keep[i] = k | (k << 16) | (k << 32) | (uint64_t(mask[i] != 0 ? 0 : 255) << 48);
  }
}
// The colour words of count pixels from their colours (alpha not read) and the tip's
// keep words.
__attribute__((target("avx2"))) void ColourWords(const uint32_t* colours, const uint64_t* keep,
                                                 int count, uint64_t* out) {
  const __m256i c255 = _mm256_set1_epi16(255);
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i c =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + i)), opaque);
    const __m256i m =
        _mm256_sub_epi16(c255, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_mullo_epi16(_mm256_cvtepu8_epi16(c), m));
  }
  for (; i < count; ++i) {
    const uint32_t c = colours[i] | 0xFF000000u;
    uint64_t w = 0;
    for (int sh = 0; sh < 4; ++sh) {
      const uint64_t m = 255u - ((keep[i] >> (16 * sh)) & 0xFFFF);
      w |= (((c >> (8 * sh)) & 0xFF) * m) << (16 * sh);
    }
    out[i] = w;
  }
}
// LayRowOf on an opaque source from the words above, eight pixels a time; both word
// rows are read up to seven pixels past count. The last pixels go through words that
// leave a pixel as it is, with a whole store when room (the row's pixels from dst)
// holds eight.
__attribute__((target("avx2"))) void LayRowWords(uint32_t* dst, const uint64_t* keep,
                                                 const uint64_t* colour, int count, int room,
                                                 uint32_t o) {
  const uint64_t ko = 255u - o;
  const __m256i vKeep = _mm256_set1_epi64x(int64_t(ko | (ko << 16) | (ko << 32)));
  const __m256i vO =
      _mm256_set1_epi64x(int64_t(o | (o << 16) | (uint64_t(o) << 32) | (uint64_t(255) << 48)));
  auto words = [&](const uint64_t* at) __attribute__((target("avx2"), always_inline)) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  };
  auto half = [&](__m256i p, __m256i k, __m256i c) __attribute__((target("avx2"), always_inline)) {
    const __m256i mix = Div255x16(_mm256_add_epi16(_mm256_mullo_epi16(p, k), c));
    return Div255x16(_mm256_add_epi16(_mm256_mullo_epi16(vKeep, p), _mm256_mullo_epi16(vO, mix)));
  };
  auto lay = [&](__m256i P, __m256i k0, __m256i k1, __m256i c0, __m256i c1)
      __attribute__((target("avx2"), always_inline)) {
    const __m256i lo = half(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(P)), k0, c0);
    const __m256i hi = half(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(P, 1)), k1, c1);
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
  };
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i P = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(dst + i),
        lay(P, words(keep + i), words(keep + i + 4), words(colour + i), words(colour + i + 4)));
  }
  if (i == count) return;
  // Past count: keep words of 255 and colour words of 0.
  const __m256i left = _mm256_set1_epi64x(count - i), c255 = _mm256_set1_epi16(255);
  const __m256i in0 = _mm256_cmpgt_epi64(left, _mm256_setr_epi64x(0, 1, 2, 3));
  const __m256i in1 = _mm256_cmpgt_epi64(left, _mm256_setr_epi64x(4, 5, 6, 7));
  const __m256i k0 = _mm256_blendv_epi8(c255, words(keep + i), in0);
  const __m256i k1 = _mm256_blendv_epi8(c255, words(keep + i + 4), in1);
  const __m256i c0 = _mm256_and_si256(words(colour + i), in0);
  const __m256i c1 = _mm256_and_si256(words(colour + i + 4), in1);
  if (i + 8 <= room) {
    const __m256i P = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), lay(P, k0, k1, c0, c1));
    return;
  }
  const __m256i in =
      _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i P = _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + i), in);
  _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), in, lay(P, k0, k1, c0, c1));
}
#endif

// One row of tip pixels laid over the canvas, with the AVX2 loop when lanes; the mask
// is read up to kMaskSlack bytes past count.
constexpr int kMaskSlack = 8;
inline void LayRow([[maybe_unused]] bool lanes, bool sourceAlpha, uint32_t* dst,
                   const uint32_t* src, const uint8_t* mask, const uint32_t* colours, int count,
                   uint32_t o) {
#ifdef MQ_LAY_AVX2
  if (lanes) {
    if (sourceAlpha)
      LayRowAvx2<true>(dst, src, mask, colours, count, o);
    else
      LayRowAvx2<false>(dst, src, mask, colours, count, o);
    return;
  }
#endif
  if (sourceAlpha)
    LayRowAlpha(dst, src, mask, colours, count, o);
  else
    LayRowOpaque(dst, src, mask, colours, count, o);
}

// The sums of the accept test over one row of a stroke's box: the pixels the stroke
// covers (where the source is not transparent, with sourceAlpha), their distances to
// the source before and after it.
struct TRowScore {
  int64_t Count = 0, Old = 0, New = 0;
};
template <bool kSourceAlpha>
__attribute__((always_inline)) inline void ScoreRowOf(const uint8_t* __restrict cover,
                                                      const uint32_t* __restrict src,
                                                      const uint32_t* __restrict before,
                                                      const uint32_t* __restrict after, int count,
                                                      TRowScore& score) {
  int n = 0, eOld = 0, eNew = 0;
  for (int i = 0; i < count; ++i) {
    bool on = cover[i] != 0;
    if constexpr (kSourceAlpha) on = on && (src[i] >> 24) != 0;
    const int take = on ? 1 : 0;
    n += take;
    eOld += take * Rgb(before[i], src[i]);
    eNew += take * Rgb(after[i], src[i]);
  }
  score.Count += n;
  score.Old += eOld;
  score.New += eNew;
}
MQ_CLONES_AVX2 void ScoreRowOpaque(const uint8_t* cover, const uint32_t* src,
                                   const uint32_t* before, const uint32_t* after, int count,
                                   TRowScore& score) {
  ScoreRowOf<false>(cover, src, before, after, count, score);
}
MQ_CLONES_AVX2 void ScoreRowAlpha(const uint8_t* cover, const uint32_t* src, const uint32_t* before,
                                  const uint32_t* after, int count, TRowScore& score) {
  ScoreRowOf<true>(cover, src, before, after, count, score);
}
#ifdef MQ_LAY_AVX2
// ScoreRowOf eight pixels at a time: the pixels left out are cleared in all three rows,
// so their colour distances are 0, and each distance is the byte sum of |a - b| over
// the colour bytes.
template <bool kSourceAlpha>
__attribute__((target("avx2"))) void ScoreRowAvx2(const uint8_t* cover, const uint32_t* src,
                                                  const uint32_t* before, const uint32_t* after,
                                                  int count, TRowScore& score) {
  const __m256i zero = _mm256_setzero_si256(), rgb = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i eOld = zero, eNew = zero;
  int64_t n = 0;
  for (int i = 0; i < count; i += 8) {
    const bool whole = i + 8 <= count;
    const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), lane);
    auto load = [&](const uint32_t* at) __attribute__((target("avx2"))) {
      return whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
                   : _mm256_maskload_epi32(reinterpret_cast<const int*>(at), in);
    };
    uint64_t c8 = 0;
    std::memcpy(&c8, cover + i, size_t(std::min(8, count - i)));
    if (c8 == 0) continue;
    __m256i on = _mm256_andnot_si256(
        _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(c8))), zero), in);
    const __m256i s = load(src + i);
    if constexpr (kSourceAlpha)
      on = _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), zero), on);
    const __m256i keep = _mm256_and_si256(on, rgb);
    const __m256i sv = _mm256_and_si256(s, keep);
    eOld = _mm256_add_epi64(eOld, _mm256_sad_epu8(_mm256_and_si256(load(before + i), keep), sv));
    eNew = _mm256_add_epi64(eNew, _mm256_sad_epu8(_mm256_and_si256(load(after + i), keep), sv));
    n += __builtin_popcount(unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(on))));
  }
  alignas(32) int64_t o[4], w[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(o), eOld);
  _mm256_store_si256(reinterpret_cast<__m256i*>(w), eNew);
  score.Count += n;
  score.Old += o[0] + o[1] + o[2] + o[3];
  score.New += w[0] + w[1] + w[2] + w[3];
}
#endif

// The accept test's sums over one row, with the AVX2 loop when lanes.
inline void ScoreRow([[maybe_unused]] bool lanes, bool sourceAlpha, const uint8_t* cover,
                     const uint32_t* src, const uint32_t* before, const uint32_t* after, int count,
                     TRowScore& score) {
#ifdef MQ_LAY_AVX2
  if (lanes) {
    (sourceAlpha ? ScoreRowAvx2<true> : ScoreRowAvx2<false>)(cover, src, before, after, count,
                                                             score);
    return;
  }
#endif
  (sourceAlpha ? ScoreRowAlpha : ScoreRowOpaque)(cover, src, before, after, count, score);
}

// cover |= mask over count bytes.
MQ_CLONES_AVX2 void CoverRow(uint8_t* __restrict cover, const uint8_t* __restrict mask, int count) {
  for (int i = 0; i < count; ++i) cover[i] |= mask[i];
}

// The process-wide stream drawn without its atomic step while one stroke (or one block
// of the underpainting) is made: the same numbers, handed back when it ends.
class TStrokeRandom {
 public:
  TStrokeRandom() : state_(plat::RandSeed()) {}
  ~TStrokeRandom() { plat::SetRandSeed(state_); }
  TStrokeRandom(const TStrokeRandom&) = delete;
  TStrokeRandom& operator=(const TStrokeRandom&) = delete;
  int Random(int range) {
    Advance();
    return range <= 0 ? 0 : int((uint64_t(state_) * uint32_t(range)) >> 32);
  }
  double Real() {
    Advance();
    return state_ / 4294967296.0;
  }
  // The state k steps on, the stream left where it is: a pixel's possible draws are all
  // made from the state it starts with, so that the next pixel waits for one step only.
  uint32_t Ahead(int k) const { return AheadOf(state_, k); }
  static uint32_t AheadOf(uint32_t state, int k) {
    return kJump[size_t(k)].Mul * state + kJump[size_t(k)].Add;
  }
  // The state count steps on from state.
  static uint32_t After(uint32_t state, uint64_t count) {
    uint32_t mul = kMul, add = 1u;  // 2^i steps
    for (; count != 0; count >>= 1) {
      if (count & 1) state = mul * state + add;
      add = mul * add + add;
      mul *= mul;
    }
    return state;
  }
  static uint32_t Next(uint32_t state) { return state * kMul + 1u; }
  // The state one step before state.
  static uint32_t Back(uint32_t state) { return (state - 1u) * kMulInverse; }
  // Random(range) of the draw that leaves the stream at state.
  static int DrawAt(uint32_t state, int range) {
    return int((uint64_t(state) * uint32_t(range)) >> 32);
  }
  void MoveTo(uint32_t state) { state_ = state; }

 private:
  static constexpr uint32_t kMul = 134775813u;
  static constexpr uint32_t kMulInverse = [] {
    uint32_t x = kMul;  // Newton's steps double the bits of the inverse that are right
    for (int i = 0; i < 5; ++i) x *= 2u - kMul * x;
    return x;
  }();
  static_assert(kMul * kMulInverse == 1u);
  static constexpr int kAhead = 6;
  struct TJump {
    uint32_t Mul, Add;
  };
  static constexpr std::array<TJump, kAhead + 1> kJump = [] {
    std::array<TJump, kAhead + 1> j{};
    j[0] = {1u, 0u};
    for (size_t k = 1; k <= kAhead; ++k) j[k] = {j[k - 1].Mul * kMul, j[k - 1].Add * kMul + 1u};
    return j;
  }();
  void Advance() { state_ = state_ * kMul + 1u; }
  uint32_t state_;
};

// What a row of bristles inside the picture loads, eight at a time.
struct TColourRow {
  const uint32_t* States;  // each bristle's generator state after its first draw
  uint32_t* Colours;
  const uint32_t* Src;  // the source's first pixel, StrideWords pixels a row
  size_t StrideWords = 0;
  int R = 0, X0 = 0, Sy = 0, W = 0, H = 0, Sccx = 0, Sccy = 0, Bias = 0, CentreBelow = 0,
      Spread = 0;
};
#ifdef MQ_LAY_AVX2
// The high 32 bits of each lane's 32 x 32-bit product: Random(range) of a state.
__attribute__((target("avx2"), always_inline)) inline __m256i DrawLanes(__m256i state,
                                                                        __m256i range) {
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(state, range), 32);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(state, 32), _mm256_srli_epi64(range, 32));
  return _mm256_blend_epi32(even, odd, 0xAA);
}
// Each lane's state k steps on (a step is x -> a x + b: k of them, x -> A x + B with
// B the step from 0 and A + B the step from 1).
__attribute__((target("avx2"), always_inline)) inline __m256i AheadLanes(__m256i state, int k) {
  const uint32_t add = TStrokeRandom::AheadOf(0, k), mul = TStrokeRandom::AheadOf(1, k) - add;
  return _mm256_add_epi32(_mm256_mullo_epi32(state, _mm256_set1_epi32(int(mul))),
                          _mm256_set1_epi32(int(add)));
}
// Colours of the row's columns c, c + 1, ... eight at a time up to end, as ColourStroke
// finds them one by one; returns the first column not done.
__attribute__((target("avx2"))) int ColourLanes(const TColourRow& row, int c, int end) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i one = _mm256_set1_epi32(1), three = _mm256_set1_epi32(3);
  const __m256i bias = _mm256_set1_epi32(row.Bias), below = _mm256_set1_epi32(row.CentreBelow);
  const __m256i spread = _mm256_set1_epi32(row.Spread);
  const __m256i wMax = _mm256_set1_epi32(row.W - 1), hMax = _mm256_set1_epi32(row.H - 1);
  const __m256i zero = _mm256_setzero_si256(), bytes = _mm256_set1_epi32(0x01010101);
  const __m256i stride = _mm256_set1_epi32(int(row.StrideWords));
  const __m256i sy = _mm256_set1_epi32(row.Sy);
  for (; c + 8 <= end; c += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.States + c));
    const __m256i col = _mm256_add_epi32(_mm256_set1_epi32(c), lane);
    const __m256i s1 = s, s2 = AheadLanes(s, 1), s3 = AheadLanes(s, 2), s4 = AheadLanes(s, 3),
                  s5 = AheadLanes(s, 4), s6 = AheadLanes(s, 5);
    // Random(c + r + 1) % 3 != 0: the draw is below 2^16, where (d 0xAAAB) >> 17 = d / 3.
    const __m256i d1 = DrawLanes(s1, _mm256_add_epi32(col, _mm256_set1_epi32(row.R + 1)));
    const __m256i third = _mm256_srli_epi32(_mm256_mullo_epi32(d1, _mm256_set1_epi32(0xAAAB)), 17);
    const __m256i heavy = _mm256_cmpeq_epi32(d1, _mm256_mullo_epi32(third, three));
    const __m256i j = _mm256_blendv_epi8(
        _mm256_set1_epi32(25), _mm256_sub_epi32(zero, DrawLanes(s2, _mm256_set1_epi32(20))), heavy);
    const __m256i t0 = _mm256_blendv_epi8(s2, s3, heavy), t1 = _mm256_blendv_epi8(s3, s4, heavy),
                  t2 = _mm256_blendv_epi8(s4, s5, heavy), t3 = _mm256_blendv_epi8(s5, s6, heavy);
    const __m256i centre =
        _mm256_cmpgt_epi32(below, _mm256_add_epi32(DrawLanes(t0, _mm256_set1_epi32(150)), bias));
    const __m256i wide = _mm256_cmpgt_epi32(spread, DrawLanes(t1, _mm256_set1_epi32(100)));
    const __m256i range = _mm256_blendv_epi8(three, _mm256_set1_epi32(7), wide);
    const __m256i off = _mm256_blendv_epi8(one, three, wide);
    const __m256i sx = _mm256_add_epi32(_mm256_set1_epi32(row.X0), col);
    __m256i px = _mm256_sub_epi32(_mm256_add_epi32(sx, DrawLanes(t2, range)), off);
    __m256i py = _mm256_sub_epi32(_mm256_add_epi32(sy, DrawLanes(t3, range)), off);
    px = _mm256_blendv_epi8(px, _mm256_set1_epi32(row.Sccx), centre);
    py = _mm256_blendv_epi8(py, _mm256_set1_epi32(row.Sccy), centre);
    px = _mm256_min_epi32(_mm256_max_epi32(px, zero), wMax);
    py = _mm256_min_epi32(_mm256_max_epi32(py, zero), hMax);
    const __m256i q =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(row.Src),
                               _mm256_add_epi32(_mm256_mullo_epi32(py, stride), px), 4);
    // Each channel plus j, held in 0..255.
    const __m256i up = _mm256_mullo_epi32(_mm256_max_epi32(j, zero), bytes);
    const __m256i down =
        _mm256_mullo_epi32(_mm256_max_epi32(_mm256_sub_epi32(zero, j), zero), bytes);
    const __m256i out = _mm256_and_si256(_mm256_subs_epu8(_mm256_adds_epu8(q, up), down),
                                         _mm256_set1_epi32(0x00FFFFFF));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.Colours + c), out);
  }
  return c;
}
#endif

// What a stroke draws, found from the random numbers and the source alone: where it
// goes, its opacity, its path (the tip's corner at each step) and its loaded colours.
// The draws are made first, in the stream's order (each tip pixel's generator state
// after its first draw in States); the colours follow from those states and the source.
struct TStrokePlan {
  bool Drawn = false, Inside = false;
  int Cx = 0, Cy = 0, N = 0, X0 = 0, Y0 = 0, Bias = 0;
  // The box the path's tips reach, clipped to the picture (empty when X1 <= X0 or
  // Y1 <= Y0).
  int BoxX0 = 0, BoxY0 = 0, BoxX1 = 0, BoxY1 = 0;
  uint32_t O = 0;
  std::vector<int> PathX, PathY;
  std::vector<uint32_t> States, Colours;
};

// Plans handed from the thread that makes them to the painters, in order. Each painter
// takes the next plan, waits for it and for the earlier plans still being laid whose
// boxes meet its own, lays it and reports it done; the plans are released in order as
// they are done. A side that has to wait spins a little, then yields and naps while it
// looks again.
class TPlanRing {
 public:
  static constexpr uint64_t kSlots = 256;
  struct TBox {
    bool Paints = false;
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  };
  explicit TPlanRing(size_t colours) : slots_(kSlots) {
    for (TStrokePlan& p : slots_) {
      p.PathX.assign(151, 0);
      p.PathY.assign(151, 0);
      p.States.assign(colours, 0);
    }
  }
  // A pass's plans from the first.
  void Reset() {
    head_.store(0);
    tail_.store(0);
    claim_.store(0);
    stop_.store(false);
    for (std::atomic<uint64_t>& d : done_) d.store(0, std::memory_order_relaxed);
  }
  // The maker's next free slot; null once the painting has stopped.
  TStrokePlan* Free() {
    const uint64_t h = head_.load(std::memory_order_relaxed);
    return Await([&] { return h - tail_.load() < kSlots; }) ? &slots_[h % kSlots] : nullptr;
  }
  void Publish() {
    const uint64_t at = head_.load(std::memory_order_relaxed);
    const TStrokePlan& plan = slots_[at % kSlots];
    boxes_[at % kTrack] = {plan.Drawn && plan.BoxX0 < plan.BoxX1 && plan.BoxY0 < plan.BoxY1,
                           plan.BoxX0, plan.BoxY0, plan.BoxX1, plan.BoxY1};
    head_.fetch_add(1);
  }
  void Stop() { stop_.store(true); }

  uint64_t Claim() { return claim_.fetch_add(1); }
  // The plan t once published; null when the painting has stopped.
  const TStrokePlan* WaitFor(uint64_t t) {
    if (!Await([&] { return head_.load() > t; })) return nullptr;
    return &slots_[t % kSlots];
  }
  // The plans before From() are all done (and may be gone); the boxes of those from it
  // up to a published plan are kept.
  uint64_t From() const { return tail_.load(); }
  const TBox& Box(uint64_t t) const { return boxes_[t % kTrack]; }
  bool IsDone(uint64_t t) const { return done_[t % kTrack].load() > t; }
  // Waits until plan t is done; false when the painting has stopped.
  bool WaitDone(uint64_t t) {
    return Await([&] { return IsDone(t); });
  }
  void Done(uint64_t t) {
    done_[t % kTrack].store(t + 1);
    // The tail moves over the plans done in a row, by whichever painter sees them.
    uint64_t tail = tail_.load();
    while (done_[tail % kTrack].load() > tail)
      if (tail_.compare_exchange_weak(tail, tail + 1)) ++tail;
  }

 private:
  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // Waits until ready() holds; false when the painting has stopped first.
  template <typename F>
  bool Await(const F& ready) {
    for (int spin = 0;; ++spin) {
      if (ready()) return true;
      if (stop_.load()) return false;
      if (spin < 256)
        Pause();
      else if (spin < 272)
        std::this_thread::yield();
      else
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }

  std::vector<TStrokePlan> slots_;
  std::atomic<uint64_t> head_{0}, tail_{0}, claim_{0};
  std::atomic<bool> stop_{false};
  // The boxes and done marks of the plans, kept for twice the slots: a painter looks
  // back less than a ring's length.
  static constexpr uint64_t kTrack = 2 * kSlots;
  std::array<TBox, kTrack> boxes_{};
  std::array<std::atomic<uint64_t>, kTrack> done_{};
};

// What one painter keeps while it lays and tests a stroke: under the accept test, the
// canvas in the stroke's box before it and the pixels its tips cover there, and the
// columns of each box row its tips reach (from, past the last); the stroke's colour
// words (TipKeepWords).
struct TPaintScratch {
  std::vector<uint32_t> Before;
  std::vector<uint8_t> Cover;
  std::vector<int> RowFrom, RowTo;
  std::vector<uint32_t> Colours;
  std::vector<uint64_t> ColourWords;
};

// How the accept test ended for a stroke: what it does to its centre block's
// rejection count.
enum class TStrokeOutcome : uint8_t { Untested, TakenBack, Kept };

class TBrushstrokes2Run {
 public:
  TBrushstrokes2Run(gfx::Surface& dst, bool preview) : dst_(dst), preview_(preview) {}
  void Run(const gfx::Image& src, int p1, int p2, int p3, int p4, int p5);

 private:
  uint32_t Src(int x, int y) const {
    return *reinterpret_cast<const uint32_t*>(sbase_ + size_t(y) * sstride_ + size_t(x) * 4);
  }
  const uint32_t* SrcRow(int y) const {
    return reinterpret_cast<const uint32_t*>(sbase_ + size_t(y) * sstride_);
  }
  uint32_t& Dst(int x, int y) {
    return *reinterpret_cast<uint32_t*>(dbase_ + size_t(y) * dstride_ + size_t(x) * 4);
  }
  bool Inside(int x, int y) const { return x >= 0 && x < W && y >= 0 && y < H; }
  bool ReadRows();
  void Report(int pct);
  void PrepareCanvas();
  void GradientField();
  void LoadTips();
  bool Underpaint();
  void ErrorMap();
  void WorkLimits();
  void Distribution();
  int DrawBlock(TStrokeRandom& rnd) const;
  void Pass(int p);
  // The stroke's numbers, in the generator's order; false when it is skipped.
  // The loaded colours are left to the painter unless colour.
  bool PlanStroke(int p, TStrokePlan& plan, bool colour) const;
  // The loaded colours of a plan whose draws are made, from its states and the source.
  void ColourStroke(const TStrokePlan& plan, uint32_t* colours) const;
  // Lays the plan's stroke and makes its accept test; block errors move as the test
  // says (atomically when shared: strokes with boxes apart are laid at once).
  TStrokeOutcome PaintStroke(const TStrokePlan& plan, const uint32_t* colours,
                             TPaintScratch& scratch, bool shared);
  void Settle(const TStrokePlan& plan, TStrokeOutcome outcome);
  // Paints the pass's count plans as the ring brings them, on the team.
  void PaintAll(TPlanRing& ring, int64_t count);
  void Finish();

  gfx::Surface& dst_;
  bool preview_;
  gfx::Image src_;
  int W = 0, H = 0;
  int p2_ = 0, p3_ = 0, p4_ = 0, p5_ = 0;
  TBrushstrokes2Settings set_;
  bool hasAlpha_ = false, doClear_ = false, acceptTest_ = false;
  // Whether the AVX2 rows run, read once a run.
  bool lanes_ = false;
  uint8_t* dbase_ = nullptr;
  size_t dstride_ = 0;
  const uint8_t* sbase_ = nullptr;
  size_t sstride_ = 0;
  // The gradient field in two planes: each pixel's strength (at most 255, so a byte)
  // and its angle.
  std::vector<uint8_t> length_;
  std::vector<float> angle_;
  TBrushMask tips_[3];
  // Each tip row's columns from its first to past its last covering pixel.
  std::vector<std::pair<int, int>> spans_[3];
  // With the AVX2 rows on an opaque source: the tips' keep words and the stroke's colour
  // words (TipKeepWords), each with eight more.
  bool words_ = false;
  std::vector<uint64_t> keepWords_[3];
  int tip_ = 0, M_ = 1;
  int nbx_ = 0, nby_ = 0;
  std::vector<int64_t> err_, cum_;
  std::vector<int32_t> rej_;
  std::vector<uint8_t> active_;
  float Q_ = 1;
  int R_ = 0;
  TBrushWork work_;
  size_t colourCount_ = 0;
  std::unique_ptr<TPlanRing> ring_;
  TStrokePlan plan_;
  // One for each painter.
  std::vector<TPaintScratch> scratch_;
  // Each stroke's centre block (-1 outside) and outcome in a pass laid on the team.
  std::vector<int32_t> centres_;
  std::vector<TStrokeOutcome> outcomes_;
};

bool TBrushstrokes2Run::ReadRows() {
  dbase_ = static_cast<uint8_t*>(dst_.pixels());
  dstride_ = dst_.rowBytes();
  return dbase_ != nullptr;
}

void TBrushstrokes2Run::Report(int pct) {
  if (preview_) {
    // The report may take a snapshot, after which the pixels move on the next write.
    SafeUpdatePreview(&dst_, pct);
    ReadRows();
  } else {
    SafeUpdateProgress(pct);
  }
}

void TBrushstrokes2Run::PrepareCanvas() {
  doClear_ = false;
  const gfx::IRect pr = GetPreviewRect();
  gfx::Canvas* canvas = dst_.canvas();
  if (!preview_ || PreviewKeepsPicture(preview_)) {
    plat::Synchronize([&] {
      IEffectHost* host = EffectHost();
      doClear_ = !host || host->EraseBackground();
      if (doClear_) {
        canvas->clear(hasAlpha_ ? gfx::kColorTransparent : gfx::kColorWhite);
      } else if (!host->DisplayedImage().isNull()) {
        canvas->clear(gfx::kColorTransparent);
        gfx::Image kept = KeptPictureOverride();
        if (kept.isNull()) kept = DisplayedImageCrop(preview_, pr);
        if (!kept.isNull()) canvas->drawImage(kept, 0, 0);
      }
    });
  } else {
    canvas->clear(gfx::kColorTransparent);
    doClear_ = true;
  }
  dst_.flush();
}

void TBrushstrokes2Run::GradientField() {
  length_.assign(size_t(W) * size_t(H), 0);
  angle_.assign(size_t(W) * size_t(H), 0.0f);
  // The strongest of the three channels' Sobel responses, in parallel. Weak pixels get
  // random angles, one draw each in row order: each row's first draw is found from the
  // weak pixels above it, so the rows draw theirs in parallel too.
  std::vector<uint64_t> weakBefore(size_t(H) + 1, 0);
  plat::ParallelFor(1, std::max(H - 1, 1), [&](int y) {
    const uint32_t* up = src_.row32(y - 1);
    const uint32_t* mid = src_.row32(y);
    const uint32_t* dn = src_.row32(y + 1);
    uint8_t* lengths = length_.data() + size_t(y) * W;
    float* angles = angle_.data() + size_t(y) * W;
    uint64_t weak = 0;
    for (int x = 1; x < W - 1; ++x) {
      int bv = 0, bh = 0;
      for (int sh = 16; sh >= 0; sh -= 8) {
        auto I = [&](const uint32_t* row, int xx) { return int((row[xx] >> sh) & 0xFF); };
        const int v = 3 * I(up, x - 1) + 10 * I(up, x) + 3 * I(up, x + 1) - 3 * I(dn, x - 1) -
                      10 * I(dn, x) - 3 * I(dn, x + 1);
        const int h = 3 * I(up, x - 1) + 10 * I(mid, x - 1) + 3 * I(dn, x - 1) - 3 * I(up, x + 1) -
                      10 * I(mid, x + 1) - 3 * I(dn, x + 1);
        if (sh == 16 || std::abs(v) > std::abs(bv)) bv = v;
        if (sh == 16 || std::abs(h) > std::abs(bh)) bh = h;
      }
      const int length = (std::abs(bv) + std::abs(bh)) / 32;
      lengths[x] = uint8_t(length);
      if (length >= 5)
        angles[x] = std::atan2(float(bv), float(bh)) + 1.5707f;
      else
        ++weak;
    }
    weakBefore[size_t(y) + 1] = weak;
  });
  for (size_t y = 1; y < weakBefore.size(); ++y) weakBefore[y] += weakBefore[y - 1];
  const uint32_t seed = plat::RandSeed();
  plat::ParallelFor(1, std::max(H - 1, 1), [&](int y) {
    uint32_t state = TStrokeRandom::After(seed, weakBefore[size_t(y)]);
    const uint8_t* lengths = length_.data() + size_t(y) * W;
    float* angles = angle_.data() + size_t(y) * W;
    for (int x = 1; x < W - 1; ++x)
      if (lengths[x] < 5) {
        state = TStrokeRandom::Next(state);
        angles[x] = float(state / 4294967296.0 * 6.28);
      }
  });
  plat::SetRandSeed(TStrokeRandom::After(seed, weakBefore[size_t(std::max(H - 1, 1))]));
  for (int y = 64; y < H - 1; y += 64) {
    CheckCancellation();
    Report(RoundI(5.0 * y / H));
  }
  CheckCancellation();
  LapTiming("sobel");
}

void TBrushstrokes2Run::LoadTips() {
  static const char* const kFiles[3] = {"PaintBrushSim.png", "PaintBrushSim2.png",
                                        "PaintBrushSim3.png"};
  gfx::Image images[3];
  plat::Synchronize([&] {
    const TRepository& repo = Repository();
    images[0] = repo.PaintBrushSim;
    images[1] = repo.PaintBrushSim2;
    images[2] = repo.PaintBrushSim3;
  });
  for (int i = 0; i < 3; ++i) {
    tips_[i] = LoadBrushMask(images[i], kFiles[i]);
    tips_[i].Mask.resize(tips_[i].Mask.size() + kMaskSlack, 0);
    const TBrushMask& t = tips_[i];
    spans_[i].assign(size_t(t.Height), {0, 0});
    for (int r = 0; r < t.Height; ++r) {
      const uint8_t* row = t.Mask.data() + size_t(r) * t.Width;
      int a = 0, b = t.Width;
      while (a < b && row[a] == 0) ++a;
      while (b > a && row[b - 1] == 0) --b;
      spans_[i][size_t(r)] = {a, b};
    }
#ifdef MQ_LAY_AVX2
    if (words_) {
      keepWords_[i].assign(size_t(t.Width) * t.Height + 8, 0);
      TipKeepWords(t.Mask.data(), t.Width * t.Height, keepWords_[i].data());
    }
#endif
  }
  tip_ = 0;
  CheckCancellation();
  LapTiming("brushes");
}

bool TBrushstrokes2Run::Underpaint() {
  int uw = W / 2, uh = H / 2;
  if (uw < 10 || uh < 10) {
    uw = W;
    uh = H;
  }
  auto under = gfx::Surface::MakeRaster(uw, uh);
  if (!under) return false;
  under->clear(gfx::kColorWhite);
  auto* ubase = static_cast<uint8_t*>(under->pixels());
  if (!ubase) return false;
  const size_t ustride = under->rowBytes();
  const TBrushMask& tip = tips_[0];
  const int BW = tip.Width, BH = tip.Height;
  std::vector<uint8_t> rowMask(static_cast<size_t>(BW + kMaskSlack));
  std::vector<uint32_t> rowColours(static_cast<size_t>(BW));
  const int blockRows = uh / 40;
  const bool opaque = !hasAlpha_;
  for (int by = 0; by <= blockRows; ++by) {
    if (by % 4 == 0) {
      CheckCancellation();
      Report(RoundI(15.0 * by / (blockRows + 1)) + 5);
    }
    for (int bx = 0; bx <= uw / 40; ++bx) {
      CheckCancellation();
      TStrokeRandom rnd;
      const int x0 = 40 * bx, y0 = 40 * by;
      float theta = angle_[size_t(std::clamp(BH / 2 + y0 / 2, 1, H - 2)) * W +
                           size_t(std::clamp(BW / 2 + x0 / 2, 1, W - 2))];
      double k = rnd.Real() * 0.005 - 0.0025;
      const uint32_t o = Clamp255(rnd.Random(p5_ / 10) + 15);
      const uint32_t C =
          Src(std::clamp((BW / 2 + x0) * 2, 0, W - 1), std::clamp((BH / 2 + y0) * 2, 0, H - 1));
      if (hasAlpha_ && (C >> 24) == 0) continue;
      const int n = rnd.Random((uw + uh) / 128) + rnd.Random(20) + 10;
      // The colour with each jitter: 15, or 0 down to -9 (jittered[-j]).
      auto jitter = [&](int j) {
        return (Clamp255(int((C >> 16) & 0xFF) + j) << 16) |
               (Clamp255(int((C >> 8) & 0xFF) + j) << 8) | Clamp255(int(C & 0xFF) + j);
      };
      const uint32_t light = jitter(15);
      uint32_t jittered[10];
      for (int d = 0; d < 10; ++d) jittered[d] = jitter(-d);
      for (int s = 0; s <= n; ++s) {
        const int cx = x0 + int(std::floor(s * std::cos(double(theta))));
        const int cy = y0 + int(std::floor(s * std::sin(double(theta))));
        if (rnd.Random(100) >= 75) k += rnd.Real() * 0.003 - 0.0015;
        theta = float(theta + k);
        for (int r = 0; r < BH; ++r) {
          const int Y = cy + r;
          if (Y < 0 || Y >= uh) continue;
          auto* urow = reinterpret_cast<uint32_t*>(ubase + size_t(Y) * ustride);
          const uint8_t* mrow = tip.Mask.data() + size_t(r) * BW;
          const int c0 = std::max(spans_[0][size_t(r)].first, -cx);
          const int c1 = std::min(spans_[0][size_t(r)].second, uw - cx);
          if (c0 >= c1) continue;
          // The row's colours first (the draws in pixel order), then one wide lay; a
          // pixel left out has coverage 0 and stays as it is. The chain carries the
          // state after a covered pixel's first draw, without branches.
          uint32_t u = rnd.Ahead(1);
          // Random(c + r + 1) % 3 == 0 (as in the strokes) when the draw times 3's inverse
          // mod 2^32 is at most a third.
          auto third = [r](uint32_t state, int c) {
            return uint32_t((uint64_t(state) * uint32_t(c + r + 1)) >> 32) * 0xAAAAAAABu;
          };
          constexpr uint32_t kThird = 0x55555555u;
          uint8_t* masks = rowMask.data();
          uint32_t* colours = rowColours.data();
          for (int c = c0; c < c1;) {
            // Two covered pixels at a step: the second's test is made from both states
            // the first can leave, so the chain waits for one of them only.
            for (; opaque && c + 1 < c1 && mrow[c] != 0 && mrow[c + 1] != 0; c += 2) {
              const uint32_t j1 = TStrokeRandom::AheadOf(u, 1), j2 = TStrokeRandom::AheadOf(u, 2);
              const uint32_t j3 = TStrokeRandom::AheadOf(u, 3), j4 = TStrokeRandom::AheadOf(u, 4);
              const uint32_t d = third(u, c);
              const uint32_t dLight = third(j1, c + 1), dHeavy = third(j2, c + 1);
              const bool heavy = d <= kThird;
              const bool heavy1 = Pick(heavy, dHeavy, dLight) <= kThird;
              masks[c - c0] = mrow[c];
              masks[c + 1 - c0] = mrow[c + 1];
              colours[c - c0] = Pick(heavy, jittered[TStrokeRandom::DrawAt(j1, 10)], light);
              colours[c + 1 - c0] =
                  Pick(heavy1, jittered[TStrokeRandom::DrawAt(Pick(heavy, j3, j2), 10)], light);
              u = PickAtMost(d, kThird, PickAtMost(dHeavy, kThird, j4, j3),
                             PickAtMost(dLight, kThird, j3, j2));
            }
            if (c >= c1) break;
            const int X = cx + c;
            uint8_t m = mrow[c];
            if (m != 0 && !opaque &&
                (Src(std::clamp(2 * X, 0, W - 1), std::clamp(2 * Y, 0, H - 1)) >> 24) == 0)
              m = 0;
            const uint32_t j1 = TStrokeRandom::AheadOf(u, 1), j2 = TStrokeRandom::AheadOf(u, 2);
            const uint32_t d = third(u, c);
            const uint32_t Cj = Pick(d <= kThird, jittered[TStrokeRandom::DrawAt(j1, 10)], light);
            masks[c - c0] = m;
            colours[c - c0] = Pick(m != 0, Cj, 0);
            u = Pick(m != 0, PickAtMost(d, kThird, j2, j1), u);
            ++c;
          }
          rnd.MoveTo(TStrokeRandom::Back(u));
          LayRow(lanes_, false, urow + cx + c0, nullptr, rowMask.data(), rowColours.data(), c1 - c0,
                 o);
        }
      }
    }
  }
  CheckCancellation();
  under->flush();
  const gfx::Image img = under->makeImageSnapshot();
  dst_.canvas()->drawImageRect(
      img, gfx::Rect::MakeWH(float(uw), float(uh)), gfx::Rect::MakeWH(float(W), float(H)),
      gfx::SamplingOptions::Medium(), nullptr, gfx::SrcRectConstraint::Fast);
  dst_.flush();
  if (!preview_ && IntermediateResultsShown()) {
    const gfx::Image feedback = dst_.makeImageSnapshot();
    QueueIntermediateResult(feedback, -1);
  }
  return ReadRows();
}

void TBrushstrokes2Run::ErrorMap() {
  plat::ParallelFor(0, nby_, [&](int by) {
    for (int bx = 0; bx < nbx_; ++bx) {
      int64_t sum = 0;
      const int x1 = std::min(W, (bx + 1) * kBlock), y1 = std::min(H, (by + 1) * kBlock);
      for (int y = by * kBlock; y < y1; ++y) {
        const uint32_t* srow = src_.row32(y);
        const auto* drow = reinterpret_cast<const uint32_t*>(dbase_ + size_t(y) * dstride_);
        for (int x = bx * kBlock; x < x1; ++x) sum += Rgb(drow[x], srow[x]);
      }
      err_[size_t(by) * nbx_ + bx] = sum;
    }
  });
  std::fill(rej_.begin(), rej_.end(), 0);
}

void TBrushstrokes2Run::WorkLimits() {
  if (!work_.Active()) return;
  int lmax = 0;
  for (const uint8_t l : length_) lmax = std::max(lmax, int(l));
  const int lcap = std::min(150, std::max(8, 500 / set_.D + (2 * lmax) / set_.D));
  int tmax = 0;
  for (const TBrushMask& t : tips_) tmax = std::max({tmax, t.Width, t.Height});
  R_ = lcap + tmax + 32;
  active_.assign(err_.size(), 0);
  double all = 0, on = 0;
  for (int by = 0; by < nby_; ++by)
    for (int bx = 0; bx < nbx_; ++bx) {
      const size_t b = size_t(by) * nbx_ + bx;
      active_[b] = work_.Near(kBlock * bx + 16, kBlock * by + 16, R_ + 32);
      const double w = double(std::max<int64_t>(err_[b], 1));
      all += w;
      if (active_[b]) on += w;
    }
  Q_ = all > 0 ? float(on / all) : 1.0f;
}

void TBrushstrokes2Run::Distribution() {
  int64_t total = 0;
  for (size_t b = 0; b < err_.size(); ++b) {
    int64_t w = err_[b];
    if (rej_[b] > 20) w /= (rej_[b] / 20 + 1);
    if (!active_.empty() && !active_[b])
      w = 0;
    else
      w = std::max<int64_t>(w, 1);
    total += w;
    cum_[b] = total;
  }
}

int TBrushstrokes2Run::DrawBlock(TStrokeRandom& rnd) const {
  const int64_t total = cum_.empty() ? 0 : cum_.back();
  if (total <= 0) return rnd.Random(int(cum_.size()));
  const int64_t a = int64_t(rnd.Real() * double(total));
  return int(std::lower_bound(cum_.begin(), cum_.end(), a) - cum_.begin());
}

void TBrushstrokes2Run::Run(const gfx::Image& src, int p1, int p2, int p3, int p4, int p5) {
  if (src.isNull()) return;
  CheckCancellation();
  src_ = src.asPremulBGRA();
  if (src_.isNull() || src_.pixels() == nullptr) return;
  sbase_ = static_cast<const uint8_t*>(src_.pixels());
  sstride_ = src_.rowBytes();
  W = src_.width();
  H = src_.height();
  if (W <= 9 || H <= 9) return;
  hasAlpha_ = HasNonOpaquePixel(src_);
  lanes_ = plat::Avx2Enabled();
#ifdef MQ_LAY_AVX2
  words_ = lanes_ && !hasAlpha_;
#endif
  p2_ = p2;
  p3_ = p3;
  p4_ = p4;
  p5_ = p5;
  CheckCancellation();
  PrepareCanvas();
  if (!ReadRows()) return;

  CheckCancellation();
  set_ = Brushstrokes2Settings(p1, p2, p3, p4);
  nbx_ = (W + kBlock - 1) / kBlock;
  nby_ = (H + kBlock - 1) / kBlock;
  const size_t blocks = size_t(nbx_) * size_t(nby_);
  err_.assign(blocks, 0);
  cum_.assign(blocks, 0);
  rej_.assign(blocks, 0);
  LapTiming("setup");
  acceptTest_ = !doClear_;

  GradientField();
  LoadTips();
  if (doClear_ && !Underpaint()) return;
  CheckCancellation();
  LapTiming("underpaint");
  ErrorMap();
  work_ = GetBrushWork();
  WorkLimits();
  Distribution();
  int maxW = 0, maxH = 0;
  for (const TBrushMask& t : tips_) {
    maxW = std::max(maxW, t.Width);
    maxH = std::max(maxH, t.Height);
  }
  colourCount_ = size_t(maxW) * size_t(maxH);
  ring_ = std::make_unique<TPlanRing>(colourCount_);
  plan_.PathX.assign(151, 0);
  plan_.PathY.assign(151, 0);
  plan_.States.assign(colourCount_, 0);
  plan_.Colours.assign(colourCount_, 0);
  // A path goes at most 150 steps from its start: its box is within 301 + the tip's side.
  const size_t boxMax = size_t(std::min(W, 301 + maxW)) * size_t(std::min(H, 301 + maxH));
  scratch_.resize(size_t(std::max(1, plat::ParallelWorkers())));
  for (TPaintScratch& sc : scratch_) {
    sc.Colours.assign(colourCount_, 0);
    if (words_) sc.ColourWords.assign(colourCount_ + 8, 0);
    sc.Before.assign(boxMax, 0);
    sc.Cover.assign(boxMax, 0);
    sc.RowFrom.assign(size_t(std::min(H, 301 + maxH)), 0);
    sc.RowTo.assign(sc.RowFrom.size(), 0);
  }
  LapTiming("errmap");

  for (int p = 0; p <= 500; ++p) Pass(p);
  Finish();
}

void TBrushstrokes2Run::Pass(int p) {
  if (p == 15 || p == 50 || p == 200 || p == 400) LapTiming("loop<" + std::to_string(p));
  if (p == 50) tip_ = 1;
  if (p == 400) {
    tip_ = 2;
    M_ = 12;
  }
  if (p == 15 && doClear_) acceptTest_ = true;
  if (p == 5 || p == 10 || p == 15 || p == 50 || p == 200 || p == 400) ErrorMap();
  Distribution();
  const int64_t S = ((int64_t(W) * H * set_.I) / 48400) * M_;
  // The strokes' numbers and colours depend on no earlier stroke's painting: with a
  // second worker the numbers are made ahead on a thread of their own, and the team
  // colours and lays the strokes (PaintAll).
  TPlanRing& ring = *ring_;
  ring.Reset();
  const bool ahead = plat::ParallelWorkers() > 1 && S > 0;
  std::thread maker;
  if (ahead)
    maker = std::thread([this, &ring, p, S] {
      for (int64_t t = 0; t <= S; ++t) {
        TStrokePlan* plan = ring.Free();
        if (plan == nullptr) return;
        plan->Drawn = PlanStroke(p, *plan, false);
        ring.Publish();
      }
    });
  struct TJoin {
    TPlanRing& Ring;
    std::thread& Maker;
    ~TJoin() {
      Ring.Stop();
      if (Maker.joinable()) Maker.join();
    }
  } join{ring, maker};
  for (int64_t t = 0; t <= S; ++t) {
    if (t % 25 == 0) {
      CheckCancellation();
      if (p % 5 == 0 && t == 0) {
        const int pct = RoundI(80.0 * p / 500) + 20;
        Report(pct);
        if (!preview_ && p % 10 == 0 && IntermediateResultsShown()) {
          dst_.flush();
          const gfx::Image temp = dst_.makeImageSnapshot();
          if (!ReadRows()) return;
          QueueIntermediateResult(temp, -1);
        }
      }
    }
    if (ahead) {
      PaintAll(ring, S + 1);
      break;
    } else {
      plan_.Drawn = PlanStroke(p, plan_, true);
      if (plan_.Drawn) Settle(plan_, PaintStroke(plan_, plan_.Colours.data(), scratch_[0], false));
    }
  }
}

void TBrushstrokes2Run::PaintAll(TPlanRing& ring, int64_t count) {
  // A stroke reads and writes its box only (and the block errors, which move by sums),
  // so strokes may be laid in any order that keeps each one after the earlier strokes
  // whose boxes meet its own. The wide rows store up to seven pixels past a tip row's
  // end, unchanged: boxes meet seven columns further right.
  constexpr int kReach = 7;
  centres_.assign(size_t(count), -1);
  outcomes_.assign(size_t(count), TStrokeOutcome::Untested);
  const int painters = std::min<int64_t>(count, int64_t(scratch_.size()));
  plat::ParallelFor(0, painters, [&](int w) {
    TPaintScratch& scratch = scratch_[size_t(w)];
    try {
      for (;;) {
        const uint64_t t = ring.Claim();
        if (t >= uint64_t(count)) return;
        const TStrokePlan* plan = ring.WaitFor(t);
        if (plan == nullptr) return;
        const TPlanRing::TBox& box = ring.Box(t);
        if (box.Paints) {
          ColourStroke(*plan, scratch.Colours.data());
          // Every earlier plan is taken by a painter that goes on to finish it.
          for (uint64_t j = ring.From(); j < t; ++j) {
            if (ring.IsDone(j)) continue;
            const TPlanRing::TBox& b = ring.Box(j);
            if (!b.Paints || box.X0 >= b.X1 + kReach || b.X0 >= box.X1 + kReach || box.Y0 >= b.Y1 ||
                b.Y0 >= box.Y1)
              continue;
            if (!ring.WaitDone(j)) return;
          }
          outcomes_[size_t(t)] = PaintStroke(*plan, scratch.Colours.data(), scratch, true);
          if (plan->Inside)
            centres_[size_t(t)] =
                int32_t(size_t(plan->Cy / kBlock) * nbx_ + size_t(plan->Cx / kBlock));
        }
        ring.Done(t);
      }
    } catch (...) {
      ring.Stop();
      throw;
    }
  });
  // The rejection counts move in the strokes' order.
  for (int64_t t = 0; t < count; ++t) {
    const int32_t c = centres_[size_t(t)];
    if (c < 0 || outcomes_[size_t(t)] == TStrokeOutcome::Untested) continue;
    if (outcomes_[size_t(t)] == TStrokeOutcome::TakenBack)
      ++rej_[size_t(c)];
    else
      rej_[size_t(c)] = 0;
  }
}

void TBrushstrokes2Run::Settle(const TStrokePlan& plan, TStrokeOutcome outcome) {
  if (outcome == TStrokeOutcome::Untested || !plan.Inside) return;
  int32_t& rej = rej_[size_t(plan.Cy / kBlock) * nbx_ + size_t(plan.Cx / kBlock)];
  if (outcome == TStrokeOutcome::TakenBack)
    ++rej;
  else
    rej = 0;
}

bool TBrushstrokes2Run::PlanStroke(int p, TStrokePlan& plan, bool colour) const {
  TStrokeRandom rnd;
  const TBrushMask& tip = tips_[tip_];
  const int BW = tip.Width, BH = tip.Height;
  int x0, y0;
  const bool importance = rnd.Random(100) < 90;
  if (importance) {
    if (!active_.empty() && rnd.Real() >= Q_) return false;
    const int b = DrawBlock(rnd);
    x0 = kBlock * (b % nbx_) + rnd.Random(kBlock) - BW / 2;
    y0 = kBlock * (b / nbx_) + rnd.Random(kBlock) - BH / 2;
  } else {
    x0 = rnd.Random(W - 1) - BW / 2;
    y0 = rnd.Random(H - 1) - BH / 2;
  }
  const int cx = x0 + BW / 2, cy = y0 + BH / 2;
  const bool inside = Inside(cx, cy);
  const int length = inside ? length_[size_t(cy) * W + cx] : 0;
  if (!importance) {
    if (work_.Active() && !work_.Near(cx, cy, R_)) return false;
    if (rnd.Random(290) < 255 - 2 * p2_) return false;
    if (p > 50 && (!inside || length < rnd.Random(p / 4))) return false;
  } else if (p > 50 && inside && length < rnd.Random(p / 8)) {
    return false;
  }

  double theta = (cx >= 1 && cx <= W - 2 && cy >= 1 && cy <= H - 2)
                     ? double(angle_[size_t(cy) * W + cx])
                     : rnd.Real() * 6.28;
  const int bias = rnd.Random(100) < 70 ? -50 : 100;
  double k = rnd.Real() * 0.009 - 0.0045;
  int n = std::min(150, rnd.Random((500 - p) / set_.D) + (2 * length) / set_.D);
  n = std::max(n, inside ? 8 : 10);
  const uint32_t o = uint32_t(std::clamp(rnd.Random(p5_ / 2 + p / 30) + p5_ / 8, 1, 255));

  // Loaded bristles: each tip pixel carries its own colour along the path. Its draws
  // (the jitter, one or two, the centre test and, when it fails, the spread test and two
  // offsets) are all made from the states foreseen after its first draw, which is kept;
  // bristles that start outside the picture draw no numbers.
  plan.Cx = cx;
  plan.Cy = cy;
  plan.X0 = x0;
  plan.Y0 = y0;
  plan.Bias = bias;
  // The tip's rows of the picture (and the three around) are asked for ahead of the
  // colours: a stroke lands anywhere, so they are rarely in the cache.
  if (colour) {
    const int xa = std::clamp(x0 - 3, 0, W - 1), xb = std::clamp(x0 + BW + 3, 0, W - 1);
    for (int y = std::max(0, y0 - 3), ye = std::min(H - 1, y0 + BH + 3); y <= ye; ++y) {
      const uint8_t* row = sbase_ + size_t(y) * sstride_;
      for (int x = xa; x <= xb + 15; x += 16) __builtin_prefetch(row + size_t(std::min(x, xb)) * 4);
    }
  }
  // The chain carries the state after a pixel's first draw, u; the pixel's next u is
  // one of four jumps from it, chosen without branches. The centre test,
  // Random(150) + bias < centreBelow, is its state below a bound.
  const int centreBelow = p3_ / 5 + 80, below = centreBelow - bias;
  const uint64_t centreBound = below <= 0     ? 0
                               : below >= 150 ? uint64_t(1) << 32
                                              : ((uint64_t(below) << 32) + 149) / 150;
  uint32_t u = rnd.Ahead(1);
  for (int r = 0; r < BH; ++r) {
    const int sy = y0 + r;
    if (sy < 0 || sy >= H) continue;
    uint32_t* states = plan.States.data() + size_t(r) * BW;
    int c = std::max(0, -x0);
    const int c1 = std::min(BW, W - x0);
#if defined(__x86_64__) && defined(__GNUC__)
    // While c + r + 1 <= 64 the draw Random(c + r + 1) is below 64, and whether it is a
    // multiple of 3 is a bit of a mask: a shorter step of the chain.
    for (const int cBits = std::min(c1, 64 - r); c < cBits; ++c) {
      states[c] = u;
      auto ahead = [u](int k) { return TStrokeRandom::AheadOf(u, k); };
      const uint32_t j1 = ahead(1), j2 = ahead(2), j3 = ahead(3), j5 = ahead(5), j6 = ahead(6);
      const uint32_t lightNext = PickBelow(j1, centreBound, j2, j5);
      const uint32_t heavyNext = PickBelow(j2, centreBound, j3, j6);
      const uint64_t d = (uint64_t(u) * uint32_t(c + r + 1)) >> 32;
      u = PickBit(0x9249249249249249ull, d, heavyNext, lightNext);
    }
#endif
    for (; c < c1; ++c) {
      states[c] = u;
      auto ahead = [u](int k) { return TStrokeRandom::AheadOf(u, k); };
      const uint32_t j1 = ahead(1), j2 = ahead(2), j3 = ahead(3), j5 = ahead(5), j6 = ahead(6);
      const uint32_t lightNext = Pick(j1 < centreBound, j2, j5);
      const uint32_t heavyNext = Pick(j2 < centreBound, j3, j6);
      // Random(c + r + 1) % 3 == 0: the draw times 3's inverse mod 2^32 is at most a third.
      const uint32_t d = uint32_t((uint64_t(u) * uint32_t(c + r + 1)) >> 32);
      u = PickAtMost(d * 0xAAAAAAABu, 0x55555555u, heavyNext, lightNext);
    }
  }
  rnd.MoveTo(TStrokeRandom::Back(u));

  if (colour) ColourStroke(plan, plan.Colours.data());

  for (int s = 0; s <= n; ++s) {
    const int sx0 = x0 + int(std::floor(s * std::cos(theta)));
    const int sy0 = y0 + int(std::floor(s * std::sin(theta)));
    if (acceptTest_) {
      if (rnd.Random(100) > 80) k += rnd.Real() * 0.003 - 0.0015;
    } else if (rnd.Random(100) > 85) {
      k += rnd.Real() * 0.002 - 0.001;
    }
    theta = double(float(theta + k));
    plan.PathX[size_t(s)] = sx0;
    plan.PathY[size_t(s)] = sy0;
  }
  int bx0 = W, by0 = H, bx1 = -1, by1 = -1;
  for (int s = 0; s <= n; ++s) {
    bx0 = std::min(bx0, plan.PathX[size_t(s)]);
    by0 = std::min(by0, plan.PathY[size_t(s)]);
    bx1 = std::max(bx1, plan.PathX[size_t(s)] + BW);
    by1 = std::max(by1, plan.PathY[size_t(s)] + BH);
  }
  plan.BoxX0 = std::max(bx0, 0);
  plan.BoxY0 = std::max(by0, 0);
  plan.BoxX1 = std::min(bx1, W);
  plan.BoxY1 = std::min(by1, H);
  plan.Inside = inside;
  plan.N = n;
  plan.O = o;
  return true;
}

void TBrushstrokes2Run::ColourStroke(const TStrokePlan& plan, uint32_t* buffer) const {
  const TBrushMask& tip = tips_[tip_];
  const int BW = tip.Width, BH = tip.Height, x0 = plan.X0, y0 = plan.Y0, bias = plan.Bias;
  // Bristles that start outside the picture carry the colour of its nearest point, not
  // whatever an earlier stroke left in the buffer.
  const int sccx = std::clamp(plan.Cx, 0, W - 1), sccy = std::clamp(plan.Cy, 0, H - 1);
  const int centreBelow = p3_ / 5 + 80;
#ifdef MQ_LAY_AVX2
  // The gather's pixel index is a 32-bit lane.
  const bool lanes =
      plat::Avx2Enabled() && sstride_ % 4 == 0 && size_t(H) * (sstride_ / 4) < (size_t(1) << 31);
#endif
  for (int r = 0; r < BH; ++r) {
    const int sy = y0 + r;
    const bool rowOutside = sy < 0 || sy >= H;
    const uint8_t* mrow = tip.Mask.data() + size_t(r) * BW;
    const uint32_t* states = plan.States.data() + size_t(r) * BW;
    uint32_t* colours = buffer + size_t(r) * BW;
    int c = 0;
#ifdef MQ_LAY_AVX2
    // The bristles inside the picture in lanes (those never laid too: their colour is
    // not read).
    if (lanes && !rowOutside) {
      for (; c < BW && x0 + c < 0; ++c) colours[c] = Src(0, sy) & 0x00FFFFFFu;
      const TColourRow row{states,       colours, reinterpret_cast<const uint32_t*>(sbase_),
                           sstride_ / 4, r,       x0,
                           sy,           W,       H,
                           sccx,         sccy,    bias,
                           centreBelow,  p3_};
      c = ColourLanes(row, c, std::min(BW, W - x0));
    }
#endif
    for (; c < BW; ++c) {
      const int sx = x0 + c;
      if (rowOutside || sx < 0 || sx >= W) {
        colours[c] = Src(std::clamp(sx, 0, W - 1), std::clamp(sy, 0, H - 1)) & 0x00FFFFFFu;
        continue;
      }
      if (mrow[c] == 0) continue;  // never laid
      auto ahead = [s = states[c]](int k) { return TStrokeRandom::AheadOf(s, k - 1); };
      const uint32_t s1 = ahead(1), s2 = ahead(2), s3 = ahead(3), s4 = ahead(4), s5 = ahead(5),
                     s6 = ahead(6);
      int j;
      uint32_t t0, t1, t2, t3;  // the states of the draws after the jitter
      if (TStrokeRandom::DrawAt(s1, c + r + 1) % 3 != 0) {
        j = 25;
        t0 = s2, t1 = s3, t2 = s4, t3 = s5;
      } else {
        j = -TStrokeRandom::DrawAt(s2, 20);
        t0 = s3, t1 = s4, t2 = s5, t3 = s6;
      }
      int px, py;
      if (TStrokeRandom::DrawAt(t0, 150) + bias < centreBelow) {
        px = sccx;
        py = sccy;
      } else {
        const bool wide = TStrokeRandom::DrawAt(t1, 100) < p3_;
        const int range = wide ? 7 : 3, off = wide ? 3 : 1;
        px = sx + TStrokeRandom::DrawAt(t2, range) - off;
        py = sy + TStrokeRandom::DrawAt(t3, range) - off;
      }
      const uint32_t q = Src(std::clamp(px, 0, W - 1), std::clamp(py, 0, H - 1));
      colours[c] = (Clamp255(int((q >> 16) & 0xFF) + j) << 16) |
                   (Clamp255(int((q >> 8) & 0xFF) + j) << 8) | Clamp255(int(q & 0xFF) + j);
    }
  }
}

TStrokeOutcome TBrushstrokes2Run::PaintStroke(const TStrokePlan& plan, const uint32_t* colours,
                                              TPaintScratch& scratch, bool shared) {
  const TBrushMask& tip = tips_[tip_];
  const std::vector<std::pair<int, int>>& spans = spans_[tip_];
  const int BW = tip.Width, BH = tip.Height;
  const int n = plan.N;
  const uint32_t o = plan.O;
  const int bx0 = plan.BoxX0, by0 = plan.BoxY0, bx1 = plan.BoxX1, by1 = plan.BoxY1;
  if (bx1 <= bx0 || by1 <= by0) return TStrokeOutcome::Untested;
  const int bw = bx1 - bx0, bh = by1 - by0;
  // A tip row's columns that cover, clipped to the picture: c0..c1-1.
  const auto clip = [&](int sx0, int r, int& c0, int& c1) {
    c0 = std::max(spans[size_t(r)].first, -sx0);
    c1 = std::min(spans[size_t(r)].second, W - sx0);
    return c0 < c1;
  };
  if (acceptTest_) {
    // Only the columns the tips reach in each row are kept, tested and put back.
    int* from = scratch.RowFrom.data();
    int* to = scratch.RowTo.data();
    std::fill_n(from, bh, bw);
    std::fill_n(to, bh, 0);
    for (int s = 0; s <= n; ++s) {
      const int sx0 = plan.PathX[size_t(s)], sy0 = plan.PathY[size_t(s)];
      for (int r = std::max(0, -sy0), r1 = std::min(BH, H - sy0); r < r1; ++r) {
        int c0, c1;
        if (!clip(sx0, r, c0, c1)) continue;
        const int Y = sy0 + r - by0;
        from[Y] = std::min(from[Y], sx0 + c0 - bx0);
        to[Y] = std::max(to[Y], sx0 + c1 - bx0);
      }
    }
    for (int y = by0; y < by1; ++y) {
      const int a = from[y - by0], b = to[y - by0];
      if (a >= b) continue;
      const size_t at = size_t(y - by0) * bw;
      std::fill_n(scratch.Cover.begin() + ptrdiff_t(at + a), b - a, uint8_t(0));
      std::copy_n(&Dst(bx0 + a, y), b - a, scratch.Before.data() + at + a);
      // The test reads the picture under the box after the tips are laid: its lines are
      // asked for now (a stroke lands anywhere, so they are rarely in the cache).
      const uint32_t* srow = SrcRow(y) + bx0;
      for (int x = a; x < b; x += 16) __builtin_prefetch(srow + x);
      __builtin_prefetch(srow + b - 1);
    }
  }
#ifdef MQ_LAY_AVX2
  if (words_) ColourWords(colours, keepWords_[tip_].data(), BW * BH, scratch.ColourWords.data());
#endif
  for (int s = 0; s <= n; ++s) {
    const int sx0 = plan.PathX[size_t(s)], sy0 = plan.PathY[size_t(s)];
    const int r0 = std::max(0, -sy0), r1 = std::min(BH, H - sy0);
    for (int r = r0; r < r1; ++r) {
      int c0, c1;
      if (!clip(sx0, r, c0, c1)) continue;
      const int Y = sy0 + r;
      auto* drow = reinterpret_cast<uint32_t*>(dbase_ + size_t(Y) * dstride_);
      const uint8_t* mrow = tip.Mask.data() + size_t(r) * BW;
      if (acceptTest_)
        CoverRow(scratch.Cover.data() + size_t(Y - by0) * bw + size_t(sx0 + c0 - bx0), mrow + c0,
                 c1 - c0);
#ifdef MQ_LAY_AVX2
      if (words_) {
        const size_t at = size_t(r) * BW + size_t(c0);
        LayRowWords(drow + sx0 + c0, keepWords_[tip_].data() + at, scratch.ColourWords.data() + at,
                    c1 - c0, W - (sx0 + c0), o);
        continue;
      }
#endif
      const uint32_t* srow = SrcRow(Y);
      const uint32_t* crow = colours + size_t(r) * BW;
      LayRow(lanes_, hasAlpha_, drow + sx0 + c0, srow + sx0 + c0, mrow + c0, crow + c0, c1 - c0, o);
    }
  }
  if (!acceptTest_) return TStrokeOutcome::Untested;

  // The accept test over the pixels the stroke covers, with their colours before it.
  const int* from = scratch.RowFrom.data();
  const int* to = scratch.RowTo.data();
  const uint32_t* kept = scratch.Before.data();
  const uint8_t* covered = scratch.Cover.data();
  TRowScore score;
  for (int y = by0; y < by1; ++y) {
    const int a = from[y - by0], b = to[y - by0];
    if (a >= b) continue;
    const size_t at = size_t(y - by0) * bw + a;
    ScoreRow(lanes_, hasAlpha_, covered + at, SrcRow(y) + bx0 + a, kept + at, &Dst(bx0 + a, y),
             b - a, score);
  }
  if (score.Count == 0) return TStrokeOutcome::Untested;
  const int64_t eOld = 32 * score.Old, eNew = 32 * score.New;
  if (double(eNew) * double(set_.F) >= double(eOld) && (doClear_ || eNew > 576 * score.Count)) {
    // Taken back: the covered columns as they were (the others are unchanged anyway).
    for (int y = by0; y < by1; ++y) {
      const int a = from[y - by0], b = to[y - by0];
      if (a < b) std::copy_n(kept + size_t(y - by0) * bw + a, b - a, &Dst(bx0 + a, y));
    }
    return TStrokeOutcome::TakenBack;
  }
  // Kept: each block's error moves by its pixels' new minus old distance. The block
  // errors are the sums of their pixels' distances, so no partial sum falls below 0
  // and the order of the pixels does not matter.
  for (int y = by0; y < by1; ++y) {
    const int a = from[y - by0], b = to[y - by0];
    if (a >= b) continue;
    const size_t at = size_t(y - by0) * bw;
    const uint8_t* cover = covered + at;
    const uint32_t* before = kept + at;
    const uint32_t* after = &Dst(bx0, y);
    const uint32_t* srow = SrcRow(y) + bx0;
    int64_t* errRow = err_.data() + size_t(y / kBlock) * nbx_;
    for (int xa = bx0 + a; xa < bx0 + b;) {
      const int xb = std::min(bx0 + b, (xa / kBlock + 1) * kBlock);
      const int i = xa - bx0;
      TRowScore part;
      ScoreRow(lanes_, hasAlpha_, cover + i, srow + i, before + i, after + i, xb - xa, part);
      int64_t& e = errRow[xa / kBlock];
      const int64_t d = part.New - part.Old;
      if (shared) {
        std::atomic_ref<int64_t> shared_e(e);
        int64_t was = shared_e.load(std::memory_order_relaxed);
        while (!shared_e.compare_exchange_weak(was, std::max<int64_t>(0, was + d),
                                               std::memory_order_relaxed)) {
        }
      } else {
        e = std::max<int64_t>(0, e + d);
      }
      xa = xb;
    }
  }
  return TStrokeOutcome::Kept;
}

void TBrushstrokes2Run::Finish() {
  CheckCancellation();
  dst_.flush();
  SharpenSurface(gfx::Image(), &dst_, doClear_ ? 40 : 10);
  if (p4_ != 128 && set_.A != 0) {
    dst_.flush();
    const gfx::Image snap = dst_.makeImageSnapshot();
    VibrancePop(snap, dst_, 0, set_.A, 0, 0, 100, false);
  }
  if (hasAlpha_) {
    dst_.flush();
    if (!ReadRows()) return;
    // The source's alpha, with the colour kept premultiplied under it.
    for (int y = 0; y < H; ++y) {
      const uint32_t* srow = src_.row32(y);
      uint32_t* drow = &Dst(0, y);
      for (int x = 0; x < W; ++x) {
        const uint32_t a = srow[x] >> 24, d = drow[x];
        const uint32_t da = d >> 24;
        if (a == da) continue;
        uint32_t out = a << 24;
        for (int sh = 0; sh < 24; sh += 8) {
          const uint32_t c = (d >> sh) & 0xFF;
          const uint32_t straight = da ? std::min(255u, c * 255 / da) : 0;
          out |= ((straight * a + 127) / 255) << sh;
        }
        drow[x] = out;
      }
    }
  }
  dst_.flush();
  if (preview_) {
    ResetProgressThrottle(0);
    SafeUpdatePreview(&dst_, 101);
  } else {
    SafeUpdateProgress(101);
  }
}

}  // namespace
}  // namespace painting

void Ollivander(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                bool preview) {
  painting::TBrushstrokes2Run run(dst, preview);
  run.Run(src, p1, p2, p3, p4, p5);
}
