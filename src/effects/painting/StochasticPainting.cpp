#include "effects/painting/StochasticPainting.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <thread>

#include "brushes/Repository.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/IEffectHost.h"
#include "core/OrderedJobQueue.h"
#include "core/SharedRaster.h"
#include "effects/painting/BrushAngle.h"
#include "effects/painting/BrushStamp.h"
#include "effects/painting/StampLay.h"
#include "effects/sketch/SketchRandom.h"
#include "platform/CpuFeatures.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/Random.h"
#include "platform/Rounding.h"
#include "platform/System.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#include <immintrin.h>
#define MQ_EVALUATE_AVX2 1
#endif

using plat::RoundI;

namespace painting {

TStochasticSettings StochasticSettings(int p1, int p2, int p3, int p4, int p5, int w, int h) {
  TStochasticSettings s;
  s.MinSize = std::clamp(2 * p1, 5, 250);
  s.MaxSize = std::clamp(2 * p2, 10, 250);
  if (s.MaxSize < s.MinSize) std::swap(s.MinSize, s.MaxSize);
  s.Precision = std::clamp(p4, 1, 100);
  s.Alpha = std::clamp(RoundI(2.55 * p5), 20, 255);
  s.Density = p3 / 100.0 * 150 + 5;
  if (s.Precision > 80) s.Density *= 0.75;
  s.Strokes = plat::Round(double((int64_t(w) * h) / 400) * s.Density);
  s.Step = std::max(10 - s.Precision / 10, 1);
  if (p3 > 60) s.Step = std::max(s.Step, 2);
  if (p3 > 85) s.Step = std::max(s.Step, 3);
  s.Attempts = s.Precision / 10 + 1;
  if (p3 > 50) s.Attempts = std::min(s.Attempts, 5);
  if (p3 > 80) s.Attempts = std::min(s.Attempts, 2);
  s.ProgressInterval = std::max(s.Strokes / 100, 100LL);
  s.LapInterval = s.Strokes > 3 ? s.Strokes / 4 : 1;
  return s;
}

namespace {

constexpr int kBrushCount = 38, kBrushSide = 250, kBrushesPerRow = 5;
// The scoring reads the brushes in 8 x 8 blocks of 64 bytes (a cache line each), and
// only the blocks with a pixel whose alpha is above 10, the least it counts: most
// blocks have none, and the packed table stays in cache where the full one would not.
constexpr int kBlocksPerSide = (kBrushSide + 7) / 8;
struct alignas(64) TTexelBlock {
  uint8_t Alpha[64];
};
constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;

struct TGradientInfo {
  float Angle = 0;
  uint8_t Magnitude = 0;
};

struct TBrush {
  std::vector<uint8_t> Alpha;  // kBrushSide^2, row-major, until the blocks are packed
  // Per block (bx, by) at by * kBlocksPerSide + bx, its place in the run's packed
  // table, 0 (a block of zeros) for one without paint.
  // One more entry, for the gathers' four-byte reads at the last.
  std::array<uint16_t, kBlocksPerSide * kBlocksPerSide + 1> BlockAt{};
  TCellCoverage Cover;  // the brush laid out as a 256 x 256 cell for drawing
  TCellQuads Quads;     // Cover's levels that the run's stroke sizes draw with
  float Angle = 0;
  // The box of the texels with alpha above 10 (empty where U0 > U1).
  int U0 = kBrushSide, U1 = -1, V0 = kBrushSide, V1 = -1;
  // The farthest of those texels from the brush's centre, and a pixel more.
  float Reach = 0;
};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The brush i of the template sheet as white with alpha one minus the luminance.
TBrush BrushOf(const gfx::Image& sheet, int i) {
  TBrush b;
  b.Alpha.assign(size_t(kBrushSide) * kBrushSide, 0);
  const int x0 = (i % kBrushesPerRow) * kBrushSide, y0 = (i / kBrushesPerRow) * kBrushSide;
  const int w = std::min(kBrushSide, sheet.width() - x0),
            h = std::min(kBrushSide, sheet.height() - y0);
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = sheet.row32(y0 + y) + x0;
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      const uint32_t a = p >> 24;
      if (a == 0) continue;
      auto ch = [&](int sh) {
        return std::min(255.0f, float((p >> sh) & 0xFF) * 255.0f / float(a));
      };
      const float lum = 0.299f * ch(16) + 0.587f * ch(8) + 0.114f * ch(0);
      b.Alpha[size_t(y) * kBrushSide + size_t(x)] =
          uint8_t(std::clamp(std::nearbyint(255.0f - lum), 0.0f, 255.0f));
    }
  }
  std::vector<uint32_t> px(b.Alpha.size());
  for (size_t k = 0; k < px.size(); ++k) px[k] = uint32_t(b.Alpha[k]) * 0x01010101u;
  const gfx::Image img =
      gfx::Image::MakeCopyBGRA(kBrushSide, kBrushSide, px.data(), kBrushSide * 4);
  b.Angle = BrushPrincipalAngle(img);
  auto cell = gfx::Surface::MakeRaster(kBrushCell, kBrushCell);
  if (cell) {
    cell->canvas()->drawImageRect(img, gfx::Rect::MakeWH(kBrushSide, kBrushSide),
                                  gfx::Rect::MakeWH(kBrushCell, kBrushCell),
                                  gfx::SamplingOptions::Linear(), nullptr);
    b.Cover = CellCoverageOf(cell->makeImageSnapshot());
  }
  return b;
}

inline int ColourDistance(uint32_t a, uint32_t b) {
  auto d = [&](int sh) {
    const int x = int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF);
    return x < 0 ? -x : x;
  };
  return d(16) + d(8) + d(0);
}

// Packs the blocks of b's alpha with paint onto table (which starts with a block of
// zeros) and frees the alpha.
void PackBrush(TBrush& b, std::vector<TTexelBlock>& table) {
  int far2 = -1;
  for (int by = 0; by < kBlocksPerSide; ++by)
    for (int bx = 0; bx < kBlocksPerSide; ++bx) {
      TTexelBlock block{};
      bool paint = false;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const int u = bx * 8 + x, v = by * 8 + y;
          if (u >= kBrushSide || v >= kBrushSide) continue;
          const uint8_t a = b.Alpha[size_t(v) * kBrushSide + size_t(u)];
          block.Alpha[y * 8 + x] = a;
          if (a > 10) {
            b.U0 = std::min(b.U0, u);
            b.U1 = std::max(b.U1, u);
            b.V0 = std::min(b.V0, v);
            b.V1 = std::max(b.V1, v);
            far2 = std::max(far2, (u - 125) * (u - 125) + (v - 125) * (v - 125));
          }
          paint = paint || a > 10;
        }
      if (!paint) continue;
      b.BlockAt[size_t(by * kBlocksPerSide + bx)] = uint16_t(table.size());
      table.push_back(block);
    }
  b.Alpha = {};
  b.Reach = far2 < 0 ? 0.0f : std::sqrt(float(far2)) + 1;
}

// The sums of one evaluation: the error removed, the error left, the pixels sampled.
struct TEvalSums {
  long long Gain = 0, ErrorSum = 0, Count = 0;
};

// The samples of one stroke's box that its brush, turned any way, may cover, gathered
// once for all its attempts: the source and canvas words and the offsets from the
// stroke's centre, padded to whole groups of eight.
struct TStrokeSamples {
  std::vector<uint32_t> Q, P;
  std::vector<float> Dx, Dy;
  int N = 0;
  // Room for n samples, and for the offsets written eight at a time past the last.
  void Reserve(size_t n) {
    n = ((n + 7) & ~size_t(7)) + 8;
    if (Q.size() >= n) return;
    Q.resize(n);
    P.resize(n);
    Dx.resize(n);
    Dy.resize(n);
  }
};

// The constants of one evaluation: the brush's packed blocks, its turn and scale, the
// stroke's alpha and colour.
struct TEvalBrush {
  const TTexelBlock* Texels;
  const uint16_t* BlockAt;
  float Du, Dv, S, C, Scale;
  uint32_t A, Colour;
  // The box of the brush's texels with alpha above 10: no sample outside it counts.
  int U0, U1, V0, V1;
};

// The samples from..to: the brush pixel under each (rounded to nearest, halves to even),
// the pixel the stroke would leave, and the distances to the source before and after.
void EvaluatePlain(const TEvalBrush& e, const TStrokeSamples& m, int from, int to,
                   TEvalSums& sums) {
  const int cr = int((e.Colour >> 16) & 0xFF), cg = int((e.Colour >> 8) & 0xFF),
            cb = int(e.Colour & 0xFF);
  for (int i = from; i < to; ++i) {
    const float dx = m.Dx[size_t(i)], dy = m.Dy[size_t(i)];
    const float u0 = -dy * e.S * e.Scale + 125, v0 = dy * e.C * e.Scale + 125;
    const long u = std::lrint(dx * e.Du + u0), v = std::lrint(dx * e.Dv + v0);
    if (u < 0 || u >= kBrushSide || v < 0 || v >= kBrushSide) continue;
    const uint16_t at = e.BlockAt[size_t((v >> 3) * kBlocksPerSide + (u >> 3))];
    if (at == 0) continue;
    const uint32_t a = e.Texels[at].Alpha[(v & 7) * 8 + (u & 7)];
    if (a <= 10) continue;
    const uint32_t Q = m.Q[size_t(i)], P = m.P[size_t(i)];
    const uint32_t K = a * e.A / 255;
    uint32_t N = P;
    if (K == 255) {
      N = e.Colour;
    } else if (K != 0) {
      const uint32_t k1 = 255 - K;
      N = (((cr * K + ((P >> 16) & 0xFF) * k1) / 255) << 16) |
          (((cg * K + ((P >> 8) & 0xFF) * k1) / 255) << 8) | ((cb * K + (P & 0xFF) * k1) / 255);
    }
    const int before = ColourDistance(Q, P), after = ColourDistance(Q, N);
    sums.Gain += before - after;
    sums.ErrorSum += after;
    ++sums.Count;
  }
}

#ifdef MQ_EVALUATE_AVX2
// EvaluatePlain eight samples at a time; the same sums. The rounding of the brush
// coordinates is the processor's (nearest, halves to even), as lrint's; x / 255 is
// (x * 0x8081) >> 23 for x up to 255 * 255: the high halfword of x * 0x8081, >> 7.
// The samples 0..m.N in groups of eight (the last group's lanes past m.N left out).
__attribute__((target("avx2"))) void EvaluateAvx2(const TEvalBrush& e, const TStrokeSamples& m,
                                                  TEvalSums& sums) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i uBelow = _mm256_set1_epi32(e.U0 - 1), uAbove = _mm256_set1_epi32(e.U1 + 1),
                vBelow = _mm256_set1_epi32(e.V0 - 1), vAbove = _mm256_set1_epi32(e.V1 + 1);
  const __m256i ten = _mm256_set1_epi32(10), i255 = _mm256_set1_epi32(255);
  const __m256i div255 = _mm256_set1_epi16(int16_t(0x8081)), A = _mm256_set1_epi32(int(e.A));
  const __m256i spreadLo = _mm256_broadcastsi128_si256(
                    _mm_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1)),
                spreadHi = _mm256_broadcastsi128_si256(
                    _mm_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1));
  const __m256i colour = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(e.Colour)), zero);
  const __m256 du = _mm256_set1_ps(e.Du), dv = _mm256_set1_ps(e.Dv);
  const __m256 sn = _mm256_set1_ps(e.S), cs = _mm256_set1_ps(e.C), sc = _mm256_set1_ps(e.Scale);
  const __m256 centre = _mm256_set1_ps(125.0f), negZero = _mm256_set1_ps(-0.0f);
  const auto* texels = reinterpret_cast<const uint8_t*>(e.Texels);
  const uint16_t* blockAt = e.BlockAt;
  const __m256i seven = _mm256_set1_epi32(7);
  __m256i before = zero, after = zero;
  long long count = 0;
  for (int i = 0; i < m.N; i += 8) {
    __m256i ok = _mm256_cmpgt_epi32(_mm256_set1_epi32(m.N - i), lane);
    const __m256 dx = _mm256_loadu_ps(m.Dx.data() + i), dy = _mm256_loadu_ps(m.Dy.data() + i);
    // u0 = -dy * s * scale + 125 and v0 = dy * c * scale + 125, as the plain loop has them.
    const __m256 u0 =
        _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_xor_ps(dy, negZero), sn), sc), centre);
    const __m256 v0 = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(dy, cs), sc), centre);
    const __m256i u = _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(dx, du), u0));
    const __m256i v = _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(dx, dv), v0));
    ok = _mm256_and_si256(
        ok, _mm256_and_si256(
                _mm256_and_si256(_mm256_cmpgt_epi32(u, uBelow), _mm256_cmpgt_epi32(uAbove, u)),
                _mm256_and_si256(_mm256_cmpgt_epi32(v, vBelow), _mm256_cmpgt_epi32(vAbove, v))));
    if (_mm256_testz_si256(ok, ok)) continue;
    // Samples in blocks without paint need no brush pixel.
    const __m256i block =
        _mm256_add_epi32(_mm256_slli_epi32(_mm256_srli_epi32(v, 3), 5), _mm256_srli_epi32(u, 3));
    static_assert(kBlocksPerSide == 32);
    // Eight loads beat the gathers here; the lanes outside read the first entry.
    alignas(32) uint32_t where[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(where), _mm256_and_si256(block, ok));
    const __m256i blockAt16 = _mm256_setr_epi32(
        blockAt[where[0]], blockAt[where[1]], blockAt[where[2]], blockAt[where[3]],
        blockAt[where[4]], blockAt[where[5]], blockAt[where[6]], blockAt[where[7]]);
    ok = _mm256_andnot_si256(_mm256_cmpeq_epi32(blockAt16, zero), ok);
    if (_mm256_testz_si256(ok, ok)) continue;
    const __m256i at =
        _mm256_add_epi32(_mm256_slli_epi32(blockAt16, 6),
                         _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(v, seven), 3),
                                          _mm256_and_si256(u, seven)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(where), _mm256_and_si256(at, ok));
    // Four bytes read at each texel, the low one kept: the table is padded by a block.
    auto word = [texels](uint32_t k) {
      int w;
      std::memcpy(&w, texels + k, 4);
      return w;
    };
    const __m256i a = _mm256_and_si256(
        _mm256_setr_epi32(word(where[0]), word(where[1]), word(where[2]), word(where[3]),
                          word(where[4]), word(where[5]), word(where[6]), word(where[7])),
        i255);
    ok = _mm256_and_si256(ok, _mm256_cmpgt_epi32(a, ten));
    if (_mm256_testz_si256(ok, ok)) continue;
    const __m256i Q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m.Q.data() + i));
    const __m256i P = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m.P.data() + i));
    // The products and sums fit in halfwords (at most 255 * 255): the mixing is done on
    // halfwords, the colour's channels (and alpha, left out after) side by side.
    const __m256i K = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(a, A), div255), 7);
    const __m256i k1 = _mm256_sub_epi32(i255, K);
    // Each sample's K and 255 - K beside its four channels, as the unpacking lays them.
    auto mix = [&](__m256i p, __m256i spread) __attribute__((target("avx2"))) {
      const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(colour, _mm256_shuffle_epi8(K, spread)),
                                         _mm256_mullo_epi16(p, _mm256_shuffle_epi8(k1, spread)));
      return _mm256_srli_epi16(_mm256_mulhi_epu16(x, div255), 7);
    };
    const __m256i N = _mm256_packus_epi16(mix(_mm256_unpacklo_epi8(P, zero), spreadLo),
                                          mix(_mm256_unpackhi_epi8(P, zero), spreadHi));
    const __m256i keep = _mm256_and_si256(ok, rgb);
    const __m256i q = _mm256_and_si256(Q, keep);
    before = _mm256_add_epi64(before, _mm256_sad_epu8(q, _mm256_and_si256(P, keep)));
    after = _mm256_add_epi64(after, _mm256_sad_epu8(q, _mm256_and_si256(N, keep)));
    count += __builtin_popcount(unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(ok))));
  }
  alignas(32) long long b[4], f[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(b), before);
  _mm256_store_si256(reinterpret_cast<__m256i*>(f), after);
  const long long sb = b[0] + b[1] + b[2] + b[3], sf = f[0] + f[1] + f[2] + f[3];
  sums.Gain += sb - sf;
  sums.ErrorSum += sf;
  sums.Count += count;
}

// The offsets of count samples from dx0 on, step apart, on the row dy, eight at a
// time: up to seven words past the last are written too.
__attribute__((target("avx2"))) void FillOffsetsAvx2(float* dx, float* dy, int dx0, int step,
                                                     float row, size_t count) {
  __m256i at = _mm256_add_epi32(
      _mm256_set1_epi32(dx0),
      _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step)));
  const __m256i jump = _mm256_set1_epi32(8 * step);
  const __m256 y = _mm256_set1_ps(row);
  for (size_t j = 0; j < count; j += 8) {
    _mm256_storeu_ps(dx + j, _mm256_cvtepi32_ps(at));
    _mm256_storeu_ps(dy + j, y);
    at = _mm256_add_epi32(at, jump);
  }
}

#if !defined(__clang__)
// GCC 12's AVX-512 headers start some intrinsics from an undefined register.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
// Each product and sum rounded apart: the operators would fuse into multiply-adds here.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"), always_inline)) inline __m512 Mul16(
    __m512 a, __m512 b) {
  return _mm512_maskz_mul_round_ps(__mmask16(0xFFFF), a, b, _MM_FROUND_CUR_DIRECTION);
}
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"), always_inline)) inline __m512 Add16(
    __m512 a, __m512 b) {
  return _mm512_maskz_add_round_ps(__mmask16(0xFFFF), a, b, _MM_FROUND_CUR_DIRECTION);
}

// EvaluateAvx2 sixteen samples at a time, the brush pixels gathered; the same sums.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"))) void EvaluateAvx512(
    const TEvalBrush& e, const TStrokeSamples& m, TEvalSums& sums) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i rgb = _mm512_set1_epi32(0x00FFFFFF), side = _mm512_set1_epi32(kBrushSide);
  const __m512i ten = _mm512_set1_epi32(10), seven = _mm512_set1_epi32(7);
  // The products and sums below fit in halfwords (at most 255 * 255), so the mixing is
  // done on halfwords, the colour's channels (and alpha, left out after) side by side.
  const __m512i div255 = _mm512_set1_epi16(int16_t(0x8081)), A = _mm512_set1_epi32(int(e.A));
  const __m512i i255 = _mm512_set1_epi32(255);
  const __m512i spreadLo = _mm512_broadcast_i32x4(
                    _mm_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1)),
                spreadHi = _mm512_broadcast_i32x4(
                    _mm_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1));
  const __m512i colour = _mm512_unpacklo_epi8(_mm512_set1_epi32(int(e.Colour)), zero);
  const __m512 du = _mm512_set1_ps(e.Du), dv = _mm512_set1_ps(e.Dv);
  const __m512 sn = _mm512_set1_ps(-e.S), cs = _mm512_set1_ps(e.C), sc = _mm512_set1_ps(e.Scale);
  const __m512 centre = _mm512_set1_ps(125.0f);
  __m512i before = zero, after = zero;
  long long count = 0;
  for (int i = 0; i < m.N; i += 16) {
    const int left = m.N - i;
    __mmask16 ok = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
    const __m512 dx = _mm512_maskz_loadu_ps(ok, m.Dx.data() + i);
    const __m512 dy = _mm512_maskz_loadu_ps(ok, m.Dy.data() + i);
    // -dy * s is dy * -s exactly.
    const __m512 u0 = Add16(Mul16(Mul16(dy, sn), sc), centre);
    const __m512 v0 = Add16(Mul16(Mul16(dy, cs), sc), centre);
    const __m512i u = _mm512_cvtps_epi32(Add16(Mul16(dx, du), u0));
    const __m512i v = _mm512_cvtps_epi32(Add16(Mul16(dx, dv), v0));
    // Below the side unsigned: negatives (and the conversion's overflow) are not.
    ok = _mm512_mask_cmplt_epu32_mask(ok, u, side);
    ok = _mm512_mask_cmplt_epu32_mask(ok, v, side);
    if (ok == 0) continue;
    const __m512i block =
        _mm512_add_epi32(_mm512_slli_epi32(_mm512_srli_epi32(v, 3), 5), _mm512_srli_epi32(u, 3));
    // Four bytes read at each halfword; the table is padded for the last.
    const __m512i blockAt = _mm512_and_si512(
        _mm512_mask_i32gather_epi32(zero, ok, block, e.BlockAt, 2), _mm512_set1_epi32(0xFFFF));
    ok = _mm512_mask_cmpneq_epi32_mask(ok, blockAt, zero);
    if (ok == 0) continue;
    const __m512i at =
        _mm512_add_epi32(_mm512_slli_epi32(blockAt, 6),
                         _mm512_add_epi32(_mm512_slli_epi32(_mm512_and_si512(v, seven), 3),
                                          _mm512_and_si512(u, seven)));
    // Likewise four bytes at each texel, the packed table padded by a block.
    const __m512i a = _mm512_and_si512(_mm512_mask_i32gather_epi32(zero, ok, at, e.Texels, 1),
                                       _mm512_set1_epi32(0xFF));
    ok = _mm512_mask_cmpgt_epi32_mask(ok, a, ten);
    if (ok == 0) continue;
    const __m512i Q = _mm512_maskz_loadu_epi32(ok, m.Q.data() + i);
    const __m512i P = _mm512_maskz_loadu_epi32(ok, m.P.data() + i);
    // x / 255 is (x * 0x8081) >> 23 for x up to 255 * 255: the high halfword, >> 7.
    const __m512i K = _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_mullo_epi16(a, A), div255), 7);
    const __m512i k1 = _mm512_sub_epi32(i255, K);
    // Each sample's K and 255 - K beside its four channels, as the unpacking lays them.
    auto mix = [&](__m512i p, __m512i spread)
        __attribute__((target("avx512f,avx512bw,avx512vl,avx2"))) {
      const __m512i x = _mm512_add_epi16(_mm512_mullo_epi16(colour, _mm512_shuffle_epi8(K, spread)),
                                         _mm512_mullo_epi16(p, _mm512_shuffle_epi8(k1, spread)));
      return _mm512_srli_epi16(_mm512_mulhi_epu16(x, div255), 7);
    };
    const __m512i N = _mm512_packus_epi16(mix(_mm512_unpacklo_epi8(P, zero), spreadLo),
                                          mix(_mm512_unpackhi_epi8(P, zero), spreadHi));
    const __m512i q = _mm512_maskz_and_epi32(ok, Q, rgb);
    before = _mm512_add_epi64(before, _mm512_sad_epu8(q, _mm512_maskz_and_epi32(ok, P, rgb)));
    after = _mm512_add_epi64(after, _mm512_sad_epu8(q, _mm512_maskz_and_epi32(ok, N, rgb)));
    count += __builtin_popcount(unsigned(ok));
  }
  const long long sb = _mm512_reduce_add_epi64(before), sf = _mm512_reduce_add_epi64(after);
  sums.Gain += sb - sf;
  sums.ErrorSum += sf;
  sums.Count += count;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

uint32_t Unpremultiplied(uint32_t c) {
  const uint32_t a = c >> 24;
  if (a == 255 || a == 0) return c;
  auto ch = [&](int sh) { return std::min(255u, ((c >> sh) & 0xFF) * 255 / a); };
  return (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

// A stamp handed to the painter: its centre, reach, brush, size, angle and colour.
struct TStampJob {
  int X = 0, Y = 0, R = 0, Brush = 0;
  float Size = 0, Angle = 0;
  uint32_t Tint = 0;
};

// Painters that draw the stamps handed over in their order, each the rows of one band
// of the canvas: every pixel gets the stamps over it in the same order as drawn one by
// one. The boxes are the stamps' reach in canvas pixels.
class TBandPainters {
 public:
  using TDraw = std::function<void(const gfx::PixelMap& band, int top, const TStampJob& job,
                                   const TStampJob* next)>;
  TBandPainters(int bands, const gfx::PixelMap& pixels, TDraw draw) : draw_(std::move(draw)) {
    const int h = pixels.height();
    bands_.resize(size_t(bands));
    for (int i = 0; i < bands; ++i) {
      TBand& band = bands_[size_t(i)];
      band.Y0 = int(int64_t(h) * i / bands);
      band.Y1 = int(int64_t(h) * (i + 1) / bands) - 1;
      band.Queue = std::make_unique<TOrderedJobQueue<TStampJob>>(
          pixels.width(), h, [this, &band](const TStampJob& job, const TStampJob* next) {
            draw_(band.Pixels, band.Y0, job, next);
          });
    }
    SetPixels(pixels);
  }
  // The canvas's pixels, taken anew while the painters are idle.
  void SetPixels(const gfx::PixelMap& pixels) {
    for (TBand& band : bands_) {
      band.Pixels = pixels;
      band.Pixels.addr = pixels.row(band.Y0);
      band.Pixels.info.height = band.Y1 - band.Y0 + 1;
    }
  }
  void Push(const TJobBox& box, const TStampJob& job) {
    for (TBand& band : bands_)
      if (Meets(band, box)) band.Queue->Push(box, job);
  }
  void WaitForBox(const TJobBox& box) {
    for (TBand& band : bands_)
      if (Meets(band, box)) band.Queue->WaitForBox(box);
  }
  void WaitForAll() {
    for (TBand& band : bands_) band.Queue->WaitForAll();
  }
  bool BoxDone(const TJobBox& box) const {
    for (const TBand& band : bands_)
      if (Meets(band, box) && !band.Queue->BoxDone(box)) return false;
    return true;
  }
  // Whether each painter of a band box meets has fewer than n stamps to draw.
  bool FewPending(const TJobBox& box, uint64_t n) const {
    for (const TBand& band : bands_)
      if (Meets(band, box) && !band.Queue->FewerPending(n)) return false;
    return true;
  }

 private:
  struct TBand {
    int Y0 = 0, Y1 = -1;
    gfx::PixelMap Pixels;  // the band's rows of the canvas
    std::unique_ptr<TOrderedJobQueue<TStampJob>> Queue;
  };
  static bool Meets(const TBand& band, const TJobBox& box) {
    return box.y0 <= band.Y1 && box.y1 >= band.Y0;
  }
  TDraw draw_;
  std::vector<TBand> bands_;
};

class TStochasticRun {
 public:
  TStochasticRun(const gfx::Image& src, gfx::Surface& dst, bool preview)
      : dst_(dst), preview_(preview) {
    if (!src.isNull()) src_ = src.asPremulBGRA();
  }
  void Run(int p1, int p2, int p3, int p4, int p5);

 private:
  uint32_t Src(int x, int y) const { return src_.row32(y)[x]; }
  void PrepareBackground();
  void GradientGrid();
  bool LoadBrushes();
  void Stroke(long long k);
  float StrokeSize(long long k) const;
  // The error the stroke would remove within reach r of (x, y), the error left and
  // the number of sampled pixels.
  TEvalSums Evaluate(const TBrush& b, float theta, float size, uint32_t colour) const;
  // Gathers the samples of a stroke of size and reach r at (x, y) for Evaluate: those
  // that a brush whose paint lies within brushReach of its centre may cover.
  void Gather(float size, int r, int x, int y, float brushReach);
  // Asks for the pixels that a stroke of size S at (x, y) will read, and those it
  // will draw unless a painter of its own draws them.
  void Prefetch(int x, int y, float S) const;
  // Asks for the rows and brush texels that drawing the stamp job onto pixels, the
  // canvas's rows from top on, will touch.
  void PrefetchDraw(const gfx::PixelMap& pixels, int top, const TStampJob& job) const;
  // Draws the stamp job onto pixels, the canvas's rows from top on.
  void Draw(const gfx::PixelMap& pixels, int top, const TStampJob& job) const;
  void Draw(const TStampJob& job) const { Draw(canvasPixels_, 0, job); }
  // Draws the stamp job onto the canvas's grid only, as Draw then UpdateGrid would leave it.
  void DrawGrid(const TStampJob& job);
  // Has the stamp job drawn onto the grid: by the grid painter or here.
  void StampGrid(const TJobBox& box, const TStampJob& job);
  // Prefetch for the stroke the coming draws of rnd start.
  void PrefetchNext(const sketch::TRandomDraws& rnd, float S) const;
  // The direction of a stroke at (x, y): the grid's, or the draw ahead when the cell is
  // flat; used is set when that draw is taken.
  float Direction(int x, int y, double draw, bool& used) const;
  void Report(long long k);
  // The sampling grid's copies of the source and the canvas, for the strokes that
  // sample every step-th row and column: their words lie side by side, and the few
  // megabytes stay in cache where the pictures do not.
  void MakeGrids();
  // Copies the canvas words of the grid points within reach r of (x, y) to the grid.
  void UpdateGrid(int x, int y, int r);
  // The strokes land anywhere: on small pages nearly every row of a stamp would miss
  // the address cache. The canvas is painted on a copy on large pages where the system
  // has them, and copied back to the destination before anyone else reads it.
  void CopyToLargePages();
  void CopyBack();

  // The source's copy on large pages that src_ may wrap.
  std::unique_ptr<uint8_t[]> largeSource_;
  gfx::Image src_;
  gfx::Surface& dst_;
  // The surface the strokes paint: a copy of dst_ on large pages, or dst_ itself.
  gfx::Surface* canvas_ = &dst_;
  // The canvas's pixels, taken on this thread while the painter is idle: both threads
  // draw through it, and only this one ever asks the surface again.
  gfx::PixelMap canvasPixels_;
  std::unique_ptr<uint8_t[]> largeBytes_;
  std::shared_ptr<gfx::Surface> large_;
  bool preview_;
  int W = 0, H = 0;
  TStochasticSettings set_;
  bool hasTransparency_ = false, doClear_ = true;
  // Whether the canvas starts white, its pixels not yet written (CopyToLargePages).
  bool white_ = false;
  int gw_ = 0, gh_ = 0;
  std::vector<TGradientInfo> grid_;
  std::vector<int> cellColumn_, cellRow_;  // the grid cell's column of each x, row of each y
  std::vector<TBrush> brushes_;
  std::vector<TTexelBlock> texels_;  // the brushes' blocks with paint, after one of zeros
  int64_t lastReport_ = 0;
  int gridStep_ = 0, gridW_ = 0, gridH_ = 0;  // no grids when gridStep_ is 0
  std::vector<uint32_t> srcGrid_, dstGrid_;
  TStrokeSamples samples_;  // the stroke's, for its attempts
  // With a second worker the stamps are drawn on threads of their own while the next
  // strokes are scored; null when they are drawn in place.
  std::unique_ptr<TBandPainters> queue_;
  int painters_ = 0;
  bool ownGrid_ = false;  // whether this thread draws the stamps onto the grid
  // Where a core is left for it, the stamps scored on that grid are drawn onto it on a
  // thread of their own: a stroke waits only for those over its box, seldom any.
  std::unique_ptr<TOrderedJobQueue<TStampJob>> gridPainter_;
  int longGridWaits_ = 0;
  // Waits for the grid painter's stamps over box; stops it after a few long waits.
  void WaitForGridPainter(const TJobBox& box);
  void StartGridPainter() {
    gridPainter_ = std::make_unique<TOrderedJobQueue<TStampJob>>(
        W, H, [this](const TStampJob& job, const TStampJob* next) {
          if (next) {
            const TBrush& b = brushes_[size_t(next->Brush)];
            PrefetchStampTexels(b.Cover, b.Quads, next->Size);
          }
          DrawGrid(job);
        });
  }
  // Replaces the painters (idle) by n, over bands of the canvas's rows.
  void StartPainters(int n) {
    queue_.reset();
    painters_ = std::clamp(n, 1, std::max(1, H / 64));
    queue_ = std::make_unique<TBandPainters>(
        painters_, canvasPixels_,
        [this](const gfx::PixelMap& band, int top, const TStampJob& job, const TStampJob* next) {
          if (next) PrefetchDraw(band, top, *next);
          Draw(band, top, job);
          // One painter over the whole canvas keeps a grid this thread does not.
          if (!ownGrid_) UpdateGrid(job.X, job.Y, job.R);
        });
  }
  // Takes the canvas's pixels for this thread and the painters, which are idle.
  void TakePixels() {
    canvasPixels_ = canvas_->pixelMap();
    if (queue_) queue_->SetPixels(canvasPixels_);
  }
  // Waits until every stamp handed over is drawn.
  void WaitForAll() {
    if (queue_) queue_->WaitForAll();
    if (gridPainter_) gridPainter_->WaitForAll();
  }
};

void TStochasticRun::PrepareBackground() {
  const gfx::IRect pr = GetPreviewRect();
  gfx::Canvas* canvas = dst_.canvas();
  if (preview_ && !PreviewKeepsPicture(preview_)) {
    canvas->clear(gfx::kColorWhite);
    return;
  }
  white_ = false;
  plat::Synchronize([&] {
    IEffectHost* host = EffectHost();
    doClear_ = host ? host->EraseBackground() : true;
    const gfx::Image source = host ? host->SourceImage() : gfx::Image();
    if (doClear_) {
      if (hasTransparency_ && !source.isNull()) {
        // White wherever the source is not fully transparent.
        const gfx::Image s = source.asPremulBGRA();
        std::vector<uint32_t> px(size_t(s.width()) * size_t(s.height()), 0);
        for (int y = 0; y < s.height(); ++y) {
          const uint32_t* row = s.row32(y);
          for (int x = 0; x < s.width(); ++x)
            if ((row[x] >> 24) != 0) px[size_t(y) * s.width() + size_t(x)] = 0xFFFFFFFFu;
        }
        const gfx::Image white =
            gfx::Image::MakeCopyBGRA(s.width(), s.height(), px.data(), size_t(s.width()) * 4);
        canvas->clear(gfx::kColorTransparent);
        if (!white.isNull())
          canvas->drawImage(white, 0, 0);
        else
          canvas->clear(gfx::kColorWhite);
      } else {
        // Left to the copy on large pages, which is filled on the pool.
        white_ = true;
      }
    } else if (host && !host->DisplayedImage().isNull()) {
      canvas->clear(gfx::kColorTransparent);
      gfx::Image kept = KeptPictureOverride();
      if (kept.isNull()) kept = DisplayedImageCrop(preview_, pr);
      if (!kept.isNull()) canvas->drawImage(kept, 0, 0);
    }
  });
  dst_.flush();
}

void TStochasticRun::GradientGrid() {
  gw_ = std::min(W, 256);
  gh_ = RoundI(double(H) * gw_ / W);
  grid_.assign(size_t(gw_) * size_t(std::max(gh_, 0)), {});
  if (gh_ <= 0) return;
  cellColumn_.resize(size_t(W));
  cellRow_.resize(size_t(H));
  for (int x = 0; x < W; ++x)
    cellColumn_[size_t(x)] = std::clamp(int(int64_t(x) * gw_ / W), 0, gw_ - 1);
  for (int y = 0; y < H; ++y)
    cellRow_[size_t(y)] = std::clamp(int(int64_t(y) * gh_ / H), 0, gh_ - 1);
  auto small = gfx::Surface::MakeRaster(gw_, gh_);
  if (!small) return;
  small->canvas()->drawImageRect(src_, gfx::Rect::MakeWH(float(W), float(H)),
                                 gfx::Rect::MakeWH(float(gw_), float(gh_)),
                                 gfx::SamplingOptions::Linear(), nullptr);
  auto R = [&](int x, int y) { return int((small->row32(y)[x] >> 16) & 0xFF); };
  for (int y = 1; y < gh_ - 1; ++y)
    for (int x = 1; x < gw_ - 1; ++x) {
      const int gx = (R(x + 1, y - 1) + 2 * R(x + 1, y) + R(x + 1, y + 1)) -
                     (R(x - 1, y - 1) + 2 * R(x - 1, y) + R(x - 1, y + 1));
      const int gy = (R(x - 1, y + 1) + 2 * R(x, y + 1) + R(x + 1, y + 1)) -
                     (R(x - 1, y - 1) + 2 * R(x, y - 1) + R(x + 1, y - 1));
      TGradientInfo& g = grid_[size_t(y) * gw_ + size_t(x)];
      g.Magnitude = uint8_t(std::min(std::abs(gx) + std::abs(gy), 255));
      g.Angle = std::atan2(float(gy), float(gx)) + std::numbers::pi_v<float> / 2;
    }
}

bool TStochasticRun::LoadBrushes() {
  gfx::Image sheet;
  plat::Synchronize([&] { sheet = Repository().TemplateMatchingBrushes; });
  if (sheet.isNull() || sheet.width() == 0 || sheet.height() == 0) return false;
  sheet = sheet.asPremulBGRA();
  brushes_.assign(kBrushCount, TBrush{});
  // The brushes are made side by side; their blocks are packed in brush order.
  plat::ParallelFor(0, kBrushCount, [&](int i) {
    TBrush& b = brushes_[size_t(i)];
    b = BrushOf(sheet, i);
    b.Quads = CellQuadsOf(b.Cover, float(set_.MinSize), float(set_.MaxSize));
  });
  texels_.assign(1, TTexelBlock{});
  for (TBrush& b : brushes_) PackBrush(b, texels_);
  // The gathers read four bytes at a texel: a block of zeros past the last.
  texels_.push_back(TTexelBlock{});
  return true;
}

void TStochasticRun::Run(int p1, int p2, int p3, int p4, int p5) {
  if (src_.isNull() || src_.pixels() == nullptr) return;
  CheckCancellation();
  W = src_.width();
  H = src_.height();
  set_ = StochasticSettings(p1, p2, p3, p4, p5, W, H);
  hasTransparency_ = HasNonOpaquePixel(src_);
  doClear_ = true;
  PrepareBackground();
  // However the run ends before its canvas is made, the destination is left white.
  struct TWhite {
    TStochasticRun& Run;
    ~TWhite() {
      if (Run.white_) Run.dst_.canvas()->clear(gfx::kColorWhite);
    }
  } white{*this};
  if (dst_.peekPixels() == nullptr) return;
  CheckCancellation();
  GradientGrid();
  CheckCancellation();
  if (!LoadBrushes()) return;
  CopyToLargePages();
  canvasPixels_ = canvas_->pixelMap();
  MakeGrids();
  lastReport_ = NowMs();
  LapTiming("setup");

  {
    // On a grid of every third pixel or sparser, drawing the stamps onto it here costs
    // less than waiting for the painters; three painters keep up with those strokes.
    ownGrid_ = gridStep_ >= 3;
    if (plat::ParallelWorkers() > 1 && set_.Strokes > 0)
      StartPainters(ownGrid_ ? std::min(plat::ParallelWorkers() - 1, 3) : 1);
    if (queue_ && ownGrid_ && plat::ParallelWorkers() > painters_ + 1) StartGridPainter();
    // However the loop ends, the painter stops and the destination gets the canvas.
    struct TFinish {
      TStochasticRun& Run;
      ~TFinish() {
        Run.gridPainter_.reset();
        Run.queue_.reset();
        Run.CopyBack();
      }
    } finish{*this};
    for (long long k = 0; k < set_.Strokes; ++k) {
      if (k > 0 && k % set_.LapInterval == 0) LapTiming("q" + std::to_string(k / set_.LapInterval));
      if (k % 500 == 0) CheckCancellation();
      Stroke(k);
    }
    WaitForAll();
  }

  dst_.flush();
  if (preview_) {
    // Dest belongs to this run: the finished preview is reported before it returns.
    SafeUpdatePreview(&dst_, 101);
    return;
  }
  const gfx::Image finalSnap = IntermediateResultsShown() ? dst_.makeImageSnapshot() : gfx::Image();
  plat::Queue([finalSnap] {
    IEffectHost* host = EffectHost();
    if (!host || host->GetCancel()) return;
    ShowIntermediateResult(finalSnap, 101);
    host->RedrawCanvas();
  });
}

float TStochasticRun::StrokeSize(long long k) const {
  const float t = 1.0f - float(k) / float(set_.Strokes);
  return float(set_.MinSize) + float(set_.MaxSize - set_.MinSize) * t * t * t;
}

// Asks for the cache lines of the words x0..x1 of row, for writing when Write is 1.
// Inlined always: a function that only prefetches counts as pure, and its calls go.
template <int Write>
[[gnu::always_inline]] inline void FetchWords(const uint32_t* row, int x0, int x1) {
  const auto last = reinterpret_cast<uintptr_t>(row + x1);
  for (auto at = reinterpret_cast<uintptr_t>(row + x0) & ~uintptr_t(63); at <= last; at += 64)
    __builtin_prefetch(reinterpret_cast<const void*>(at), Write);
}

void TStochasticRun::Prefetch(int x, int y, float S) const {
  const int r = int(std::ceil(1.414f * (S / 2)));
  const int step = S > 20 ? set_.Step : 1;
  const bool grid = gridStep_ > 1 && step == gridStep_;
  const int y0 = std::max(y - r, 0), y1 = std::min(H - 1, y + r);
  const int x0 = std::max(x - r, 0), x1 = std::min(W - 1, x + r);
  const auto* dbase = static_cast<const uint8_t*>(canvas_->peekPixels());
  const size_t dstride = canvas_->rowBytes();
  auto canvasRow = [&](int yy) {
    return reinterpret_cast<const uint32_t*>(dbase + size_t(yy) * dstride);
  };
  if (grid) {
    // A painter of its own fetches the rows it draws.
    if (!queue_)
      for (int yy = y0; yy <= y1; ++yy) FetchWords<1>(canvasRow(yy), x0, x1);
    const int g0 = (x0 + step - 1) / step, g1 = x1 / step;
    // Where the grid painter writes the grid, this thread only reads it: a fetch for
    // writing would take its lines from the painter, which must take them back.
    const bool readOnly = gridPainter_ != nullptr;
    for (int gy = (y0 + step - 1) / step; gy <= y1 / step; ++gy) {
      const size_t at = size_t(gy) * size_t(gridW_);
      FetchWords<0>(srcGrid_.data() + at, g0, g1);
      if (readOnly)
        FetchWords<0>(dstGrid_.data() + at, g0, g1);
      else
        FetchWords<1>(dstGrid_.data() + at, g0, g1);
    }
    return;
  }
  // Off the grid every row is sampled (the step is 1).
  for (int yy = y0; yy <= y1; ++yy) {
    FetchWords<1>(canvasRow(yy), x0, x1);
    FetchWords<0>(src_.row32(yy), x0, x1);
  }
}

void TStochasticRun::PrefetchDraw(const gfx::PixelMap& band, int top, const TStampJob& job) const {
  const TBrush& b = brushes_[size_t(job.Brush)];
  PrefetchStampTexels(b.Cover, b.Quads, job.Size);
  constexpr int c = 400;
  // The drawing asks for the rows after these as it goes.
  PrefetchStampRows(band, job.X, job.Y - top, c - job.R, c + job.R, c, job.Size, job.Angle,
                    kStampRowsAhead);
}

void TStochasticRun::Draw(const gfx::PixelMap& pixels, int top, const TStampJob& job) const {
  constexpr int c = 400;
  const TBrush& b = brushes_[size_t(job.Brush)];
  DrawLayStamp(pixels, job.X, job.Y - top, c - job.R, c + job.R, c, b.Cover, b.Quads, job.Size,
               job.Angle, job.Tint, float(set_.Alpha) / 255.0f);
}

void TStochasticRun::DrawGrid(const TStampJob& job) {
  constexpr int c = 400;
  const TBrush& b = brushes_[size_t(job.Brush)];
  DrawLayStampGrid(dstGrid_.data(), gridStep_, W, H, job.X, job.Y, c - job.R, c + job.R, c, b.Cover,
                   b.Quads, job.Size, job.Angle, job.Tint, float(set_.Alpha) / 255.0f);
}

float TStochasticRun::Direction(int x, int y, double draw, bool& used) const {
  if (gh_ > 0) {
    const TGradientInfo& g =
        grid_[size_t(cellRow_[size_t(y)]) * gw_ + size_t(cellColumn_[size_t(x)])];
    if (g.Magnitude >= 16) return g.Angle;
  }
  used = true;
  return float(draw) * kTwoPi;
}

void TStochasticRun::PrefetchNext(const sketch::TRandomDraws& rnd, float S) const {
  const int x = rnd.PeekInt(1, W), y = rnd.PeekInt(2, H);
  __builtin_prefetch(src_.row32(y) + x);
  if (gh_ > 0)
    __builtin_prefetch(grid_.data() + size_t(cellRow_[size_t(y)]) * gw_ +
                       size_t(cellColumn_[size_t(x)]));
  Prefetch(x, y, S);
}

void TStochasticRun::Stroke(long long k) {
  // The draws of one stroke, in the generator's order; handed back when it ends.
  sketch::TRandomDraws rnd;
  const float S = StrokeSize(k);
  const int x = rnd.Int(W), y = rnd.Int(H);
  if (hasTransparency_ && (Src(x, y) >> 24) < 10) return;

  bool drawn = false;
  const float direction = Direction(x, y, rnd.PeekFloat(1), drawn);
  if (drawn) rnd.Float();
  int b = rnd.Int(kBrushCount);
  float theta = direction - brushes_[size_t(b)].Angle + float(rnd.Float() - 0.5) * 0.2f;
  const uint32_t colour = Src(x, y);

  const float h = S / 2;
  const int r = int(std::ceil(1.414f * h));
  // A stroke scored on the grid reads only the grid; on a sparse one this thread draws
  // each stamp onto it itself (own) and does not wait for the painters. The sizes only
  // shrink, so after the first stroke scored on the canvas none reads the grid again.
  const bool grid = gridStep_ > 1 && (S > 20 ? set_.Step : 1) == gridStep_;
  const bool own = grid && ownGrid_;
  // The stamps still to be drawn over this box are drawn before it is scored.
  const TJobBox box{x - r, y - r, x + r, y + r};
  // The strokes scored on the canvas wait for the stamps over their boxes: one painter
  // follows them closer.
  if (queue_ && !own && painters_ > 1) {
    queue_->WaitForAll();
    StartPainters(1);
  }
  if (queue_ && !own) queue_->WaitForBox(box);
  if (own && gridPainter_ && !gridPainter_->BoxDone(box)) WaitForGridPainter(box);
  // The attempts' brushes are known from the draws ahead: the samples are those the
  // farthest reaching of them may cover.
  float brushReach = brushes_[size_t(b)].Reach;
  for (int attempt = 2, ahead = 1; attempt <= set_.Attempts; ++attempt, ahead += 2)
    brushReach = std::max(brushReach, brushes_[size_t(rnd.PeekInt(ahead, kBrushCount))].Reach);
  Gather(S, r, x, y, brushReach);
  bool draw = false;
  for (int attempt = 1; attempt <= set_.Attempts; ++attempt) {
    if (attempt > 1) {
      b = rnd.Int(kBrushCount);
      theta = direction - brushes_[size_t(b)].Angle + float(rnd.Float() - 0.5) * 0.3f;
    }
    // Drawn here if it scores: its texels are fetched while it is scored.
    if (!queue_) PrefetchStampTexels(brushes_[size_t(b)].Cover, brushes_[size_t(b)].Quads, S);
    const TEvalSums e = Evaluate(brushes_[size_t(b)], theta, S, colour);
    long long gain = e.Gain;
    // Over a kept picture a stroke that keeps the mean difference small still paints.
    if (gain <= 0 && !doClear_ && e.Count > 0 && e.ErrorSum <= 18 * e.Count) gain = 1;
    if (gain > 0) {
      draw = true;
      break;
    }
  }
  // The next stroke's draws are known: its pixels are fetched while this one is drawn.
  if (k + 1 < set_.Strokes) PrefetchNext(rnd, StrokeSize(k + 1));
  if (draw) {
    const TStampJob job{x, y, r, b, S, theta, Unpremultiplied(colour)};
    // Stamps as tall as this spread their rows over the pool, after the painter's.
    constexpr int kPoolRows = 256;
    // With the painters a few stamps behind, one scored on the canvas is drawn here at
    // once: its box is clear of theirs (it waited for those over it before scoring).
    constexpr uint64_t kShare = 4;
    // One scored on the grid did not wait for the painters: it is drawn here only when
    // they are further behind, and the stamps over its box are drawn.
    constexpr uint64_t kGridShare = 64;
    if (queue_ && 2 * r + 1 < kPoolRows) {
      if (own) {
        if (queue_->FewPending(box, kGridShare) || !queue_->BoxDone(box)) {
          StampGrid(box, job);
          queue_->Push(box, job);
        } else {
          Draw(job);
          if (gridPainter_)
            StampGrid(box, job);
          else
            UpdateGrid(x, y, r);
        }
      } else if (queue_->FewPending(box, kShare)) {
        queue_->Push(box, job);
      } else {
        Draw(job);
        if (grid) UpdateGrid(x, y, r);
      }
    } else {
      WaitForAll();
      Draw(job);
      if (grid) UpdateGrid(x, y, r);
    }
  }
  if (k % set_.ProgressInterval == 0) Report(k);
}

void TStochasticRun::WaitForGridPainter(const TJobBox& box) {
  const auto start = std::chrono::steady_clock::now();
  gridPainter_->WaitForBox(box);
  // Long waits mean that the system puts the painter off: this thread draws on alone.
  constexpr auto kLongWait = std::chrono::microseconds(200);
  constexpr int kLongWaits = 8;
  if (std::chrono::steady_clock::now() - start > kLongWait && ++longGridWaits_ > kLongWaits) {
    gridPainter_->WaitForAll();
    gridPainter_.reset();
  }
}

void TStochasticRun::StampGrid(const TJobBox& box, const TStampJob& job) {
  // A grid painter further behind than this (put off by the system) leaves the stamps to
  // this thread, which would otherwise soon wait for it: those over its box go to it.
  constexpr uint64_t kGridPainterShare = 16;
  if (gridPainter_ &&
      (gridPainter_->FewerPending(kGridPainterShare) || !gridPainter_->BoxDone(box)))
    gridPainter_->Push(box, job);
  else
    DrawGrid(job);
}

void TStochasticRun::Gather(float size, int r, int x, int y, float brushReach) {
  const int step = size > 20 ? set_.Step : 1;
  const int y0 = std::max(y - r, 0), y1 = std::min(H - 1, y + r);
  const int x0 = std::max(x - r, 0), x1 = std::min(W - 1, x + r);
  const int yFirst = ((y0 + step - 1) / step) * step, xFirst = ((x0 + step - 1) / step) * step;
  TStrokeSamples& m = samples_;
  m.N = 0;
  if (xFirst > x1 || yFirst > y1) return;
  const int n = (x1 - xFirst) / step + 1;
  m.Reserve(size_t((y1 - yFirst) / step + 1) * size_t(n));
  const bool grid = gridStep_ > 1 && step == gridStep_;
#ifdef MQ_EVALUATE_AVX2
  const bool avx2 = plat::Avx2Enabled();
#endif
  const auto* dbase = static_cast<const uint8_t*>(canvas_->peekPixels());
  const size_t dstride = canvas_->rowBytes();
  const size_t gridColumn = size_t(xFirst / std::max(step, 1));
  // A brush pixel (u, v) is counted only within brushReach of the brush's centre 125, 125
  // (less the rounding to it): a sample farther than that over the scale from the
  // stroke's centre lies outside at any turn (the reach taken a pixel wider still).
  const double reach = std::min(0.72 * double(size), double(brushReach) * size / kBrushSide) + 1;
  const double reach2 = reach * reach;
  // v / step for v >= 0 by a multiplication, exact below 2^32 / step.
  const uint64_t inverse = (uint64_t(1) << 32) / uint64_t(step) + 1;
  auto over = [inverse](int v) { return int((uint64_t(v) * inverse) >> 32); };
  const uint32_t* srow;
  const uint32_t* drow;
  size_t wordStep;
  int e = -1;
  for (int yy = yFirst, gy = over(yFirst); yy <= y1; yy += step, ++gy) {
    if (grid) {
      const size_t at = size_t(gy) * size_t(gridW_) + gridColumn;
      srow = srcGrid_.data() + at;
      drow = dstGrid_.data() + at;
      wordStep = 1;
    } else {
      srow = src_.row32(yy) + xFirst;
      drow = reinterpret_cast<const uint32_t*>(dbase + size_t(yy) * dstride) + xFirst;
      wordStep = size_t(step);
    }
    const int dyi = yy - y;
    const double rest = reach2 - double(dyi) * dyi;
    if (rest < 0) continue;
    // The row's samples within reach: those with |dx| <= e, the largest with e * e <= rest,
    // found from the row before's.
    if (e < 0) e = int(std::sqrt(rest));
    while (double(e + 1) * (e + 1) <= rest) ++e;
    while (e > 0 && double(e) * e > rest) --e;
    const int lo = x - e - xFirst, hi = x + e - xFirst;
    if (hi < 0) continue;
    const int i0 = lo <= 0 ? 0 : over(lo + step - 1), i1 = std::min(n - 1, over(hi));
    if (i0 > i1) continue;
    const float dy = float(dyi);
    if (hasTransparency_) {
      for (int i = i0; i <= i1; ++i) {
        const uint32_t q = srow[size_t(i) * wordStep];
        if ((q >> 24) < 10) continue;
        const size_t k = size_t(m.N++);
        m.Q[k] = q;
        m.P[k] = drow[size_t(i) * wordStep];
        m.Dx[k] = float(xFirst + i * step - x);
        m.Dy[k] = dy;
      }
      continue;
    }
    const size_t k = size_t(m.N), count = size_t(i1 - i0 + 1);
    if (wordStep == 1) {
      std::memcpy(m.Q.data() + k, srow + i0, count * 4);
      std::memcpy(m.P.data() + k, drow + i0, count * 4);
    } else {
      for (size_t j = 0; j < count; ++j) {
        m.Q[k + j] = srow[(size_t(i0) + j) * wordStep];
        m.P[k + j] = drow[(size_t(i0) + j) * wordStep];
      }
    }
    const int dx0 = xFirst + i0 * step - x;
#ifdef MQ_EVALUATE_AVX2
    if (avx2)
      FillOffsetsAvx2(m.Dx.data() + k, m.Dy.data() + k, dx0, step, dy, count);
    else
#endif
      for (size_t j = 0; j < count; ++j) {
        m.Dx[k + j] = float(dx0 + int(j) * step);
        m.Dy[k + j] = dy;
      }
    m.N += int(count);
  }
}

TEvalSums TStochasticRun::Evaluate(const TBrush& b, float theta, float size,
                                   uint32_t colour) const {
  const float c = std::cos(-theta), s = std::sin(-theta);
  const float scale = float(kBrushSide) / size;
  const TEvalBrush e{texels_.data(),       b.BlockAt.data(), c * scale, s * scale, s,    c,   scale,
                     uint32_t(set_.Alpha), colour,           b.U0,      b.U1,      b.V0, b.V1};
  TEvalSums sums;
#ifdef MQ_EVALUATE_AVX2
  if (plat::Avx2Enabled()) {
    if (plat::Avx512Enabled())
      EvaluateAvx512(e, samples_, sums);
    else
      EvaluateAvx2(e, samples_, sums);
    return sums;
  }
#endif
  EvaluatePlain(e, samples_, 0, samples_.N, sums);
  return sums;
}

void TStochasticRun::MakeGrids() {
  gridStep_ = set_.Step > 1 ? set_.Step : 0;
  if (gridStep_ == 0) return;
  gridW_ = (W + gridStep_ - 1) / gridStep_;
  gridH_ = (H + gridStep_ - 1) / gridStep_;
  const size_t n = size_t(gridW_) * size_t(gridH_);
  srcGrid_.resize(n);
  dstGrid_.resize(n);
  const auto* dbase = static_cast<const uint8_t*>(canvas_->peekPixels());
  const size_t dstride = canvas_->rowBytes();
  for (int gy = 0; gy < gridH_; ++gy) {
    const uint32_t* srow = src_.row32(gy * gridStep_);
    const auto* drow = reinterpret_cast<const uint32_t*>(dbase + size_t(gy) * gridStep_ * dstride);
    uint32_t* sg = srcGrid_.data() + size_t(gy) * gridW_;
    uint32_t* dg = dstGrid_.data() + size_t(gy) * gridW_;
    for (int gx = 0; gx < gridW_; ++gx) {
      sg[gx] = srow[size_t(gx) * gridStep_];
      dg[gx] = drow[size_t(gx) * gridStep_];
    }
  }
}

void TStochasticRun::UpdateGrid(int x, int y, int r) {
  if (gridStep_ == 0) return;
  const int step = gridStep_;
  const int y0 = std::max(y - r, 0), y1 = std::min(H - 1, y + r);
  const int x0 = std::max(x - r, 0), x1 = std::min(W - 1, x + r);
  const int gx0 = (x0 + step - 1) / step, gx1 = x1 / step;
  const auto* dbase = static_cast<const uint8_t*>(canvas_->peekPixels());
  const size_t dstride = canvas_->rowBytes();
  for (int gy = (y0 + step - 1) / step; gy <= y1 / step; ++gy) {
    const auto* drow = reinterpret_cast<const uint32_t*>(dbase + size_t(gy) * step * dstride);
    uint32_t* dg = dstGrid_.data() + size_t(gy) * gridW_;
    for (int gx = gx0; gx <= gx1; ++gx) dg[gx] = drow[size_t(gx) * step];
  }
}

constexpr size_t kLargePage = size_t(2) << 20;

// Copies bytes from `from` to `to` (or fills them with ones where from is null) in
// pieces on the pool: most of the time goes to the first touch of new pages.
void CopyOnPool(uint8_t* to, const uint8_t* from, size_t bytes) {
  plat::ParallelFor(0, int((bytes + kLargePage - 1) / kLargePage), [&](int i) {
    const size_t at = size_t(i) * kLargePage, n = std::min(kLargePage, bytes - at);
    if (from)
      std::memcpy(to + at, from + at, n);
    else
      std::memset(to + at, 0xFF, n);
  });
}

// A copy of bytes from `from` (all ones where from is null) on large pages where the
// system has them, held by hold.
uint8_t* LargePageCopy(const void* from, size_t bytes, std::unique_ptr<uint8_t[]>& hold) {
  const size_t pad = bytes >= kLargePage ? kLargePage : 0;
  // Left untouched until the copy, so that its first touch lands on large pages.
  hold.reset(new uint8_t[bytes + pad]);
  uint8_t* p = hold.get();
  if (pad != 0) p += (kLargePage - reinterpret_cast<uintptr_t>(p) % kLargePage) % kLargePage;
  plat::AdviseLargePages(p, bytes);
  CopyOnPool(p, static_cast<const uint8_t*>(from), bytes);
  return p;
}

void TStochasticRun::CopyToLargePages() {
  // A white canvas is white ones in every byte, alpha too.
  static_assert(gfx::kColorWhite == 0xFFFFFFFFu);
  uint8_t* p =
      LargePageCopy(white_ ? nullptr : dst_.peekPixels(), dst_.rowBytes() * size_t(H), largeBytes_);
  large_ = gfx::Surface::MakeRasterDirect(dst_.info(), p, dst_.rowBytes());
  if (large_)
    canvas_ = large_.get();
  else if (white_)
    dst_.canvas()->clear(gfx::kColorWhite);
  white_ = false;
  // Each stroke reads its colour from the source at a random place.
  const gfx::Image source = gfx::Image::MakeWrap(
      src_.info(), LargePageCopy(src_.pixels(), src_.rowBytes() * size_t(H), largeSource_),
      src_.rowBytes());
  if (!source.isNull()) src_ = source;
}

void TStochasticRun::CopyBack() {
  if (canvas_ == &dst_) return;
  CopyOnPool(static_cast<uint8_t*>(dst_.pixels()),
             static_cast<const uint8_t*>(canvas_->peekPixels()), dst_.rowBytes() * size_t(H));
}

void TStochasticRun::Report(long long k) {
  const int64_t now = NowMs();
  const int pct = RoundI(double(k) / double(set_.Strokes) * 100);
  if (!preview_) {
    if (now - lastReport_ <= 200) return;
    // Unseen partial pictures are not made: each would copy the canvas.
    gfx::Image snap;
    if (IntermediateResultsShown()) {
      WaitForAll();
      CopyBack();
      dst_.flush();
      snap = dst_.makeImageSnapshot();
      // Drawing on into a canvas the snapshot shares makes the surface copy it first.
      TakePixels();
    }
    plat::Queue([snap, pct] {
      IEffectHost* host = EffectHost();
      if (!host || host->GetCancel()) return;
      ShowIntermediateResult(snap, pct);
    });
  } else {
    if (now - lastReport_ <= 100) return;
    WaitForAll();
    CopyBack();
    SafeUpdatePreview(&dst_, pct);
    TakePixels();
  }
  lastReport_ = NowMs();
}

}  // namespace
}  // namespace painting

void StochasticPainting(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                        int p5, bool preview) {
  painting::TStochasticRun run(src, dst, preview);
  run.Run(p1, p2, p3, p4, p5);
}
