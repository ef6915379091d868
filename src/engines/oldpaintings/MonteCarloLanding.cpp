#include "engines/oldpaintings/MonteCarloLanding.h"

#include <algorithm>
#include <array>
#include <bit>

#include "platform/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MQ_LANDING_AVX2 1
#endif

namespace {

inline bool Bit(const uint64_t* bits, int i) { return (bits[i >> 6] >> (i & 63)) & 1; }

// Samples [k, m) of the chunk one by one; false once the run has left the object.
inline bool LandPlain(TMCRowWalk& w, int k, int m, int W, int H, const uint64_t* solid,
                      TMCSampleRun& run) {
  float u = w.U, v = w.V;
  int at = w.At;
  bool started = w.Started;
  int n = run.N;
  bool inside = true;
  for (; k < m; ++k) {
    if (u >= 0 && v >= 0 && int(u) < W && int(v) < H) {
      started = true;
      const int idx = int(v) * W + int(u);
      run.Idx[n] = idx;
      run.At[n] = at;
      n += int(solid == nullptr || Bit(solid, idx));
    } else if (started) {
      inside = false;
      break;
    }
    u += w.DU;
    v += w.DV;
    at += w.Step;
  }
  w.U = u;
  w.V = v;
  w.At = at;
  w.Started = started;
  run.N = n;
  return inside;
}

#ifdef MQ_LANDING_AVX2
#define MQ_AVX2 __attribute__((target("avx2,bmi,popcnt")))

// Per mask of eight lanes, the kept lanes' numbers packed low, four bits each.
constexpr std::array<uint32_t, 256> kPack = [] {
  std::array<uint32_t, 256> t{};
  for (uint32_t m = 0; m < 256; ++m) {
    uint32_t v = 0;
    int n = 0;
    for (uint32_t i = 0; i < 8; ++i)
      if (m & (1u << i)) v |= i << (4 * n++);
    t[m] = v;
  }
  return t;
}();

// The eight running sums s, s + d, (s + d) + d, ... and the next one in next, with the
// values adding in order gives. Guessed as s + k * ((s + d) - s) and checked bit for bit:
// a lane is right when the lanes before it are and the one before plus d gives it. The
// lanes after the first wrong one are added in turn.
MQ_AVX2 inline __m256 RunningSums(float s, float d, float& next) {
  const float d1 = (s + d) - s;
  const __m256 vs = _mm256_set1_ps(s), vd1 = _mm256_set1_ps(d1);
  const __m256 c = _mm256_add_ps(vs, _mm256_mul_ps(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), vd1));
  const __m256 cn = _mm256_add_ps(vs, _mm256_mul_ps(_mm256_setr_ps(1, 2, 3, 4, 5, 6, 7, 8), vd1));
  const unsigned same = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(
      _mm256_castps_si256(_mm256_add_ps(c, _mm256_set1_ps(d))), _mm256_castps_si256(cn)))));
  if (same == 0xFFu && std::bit_cast<uint32_t>(_mm256_cvtss_f32(c)) == std::bit_cast<uint32_t>(s)) {
    next = _mm_cvtss_f32(_mm_permute_ps(_mm256_extractf128_ps(cn, 1), 3));
    return c;
  }
  alignas(32) float t[8];
  _mm256_store_ps(t, c);
  int i = 1;
  if (std::bit_cast<uint32_t>(t[0]) != std::bit_cast<uint32_t>(s)) {
    t[0] = s;
  } else {
    i = 1 + __builtin_ctz(~same);  // lanes 0..i-1 are right
  }
  for (; i < 8; ++i) t[i] = t[i - 1] + d;
  next = t[7] + d;
  return _mm256_load_ps(t);
}

MQ_AVX2 void LandAvx2(TMCRowWalk& w, int m, int W, int H, const uint64_t* solid,
                      TMCSampleRun& run) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
  const __m256i vw = _mm256_set1_epi32(W), vh = _mm256_set1_epi32(H);
  const __m256i atSteps = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(w.Step));
  const __m256 zero = _mm256_setzero_ps();
  float u = w.U, v = w.V;
  int at = w.At;
  bool started = w.Started;
  int n = run.N;
  int k = 0;
  for (; k + 8 <= m; k += 8) {
    float nu, nv;
    const __m256 cu = RunningSums(u, w.DU, nu), cv = RunningSums(v, w.DV, nv);
    const __m256i iu = _mm256_cvttps_epi32(cu), iv = _mm256_cvttps_epi32(cv);
    const __m256 nonNeg =
        _mm256_and_ps(_mm256_cmp_ps(cu, zero, _CMP_GE_OQ), _mm256_cmp_ps(cv, zero, _CMP_GE_OQ));
    const __m256i on =
        _mm256_and_si256(_mm256_castps_si256(nonNeg),
                         _mm256_and_si256(_mm256_cmpgt_epi32(vw, iu), _mm256_cmpgt_epi32(vh, iv)));
    const unsigned onBits = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(on)));
    int first = 0;
    if (!started) {
      if (onBits == 0) {
        u = nu, v = nv, at += 8 * w.Step;
        continue;
      }
      first = __builtin_ctz(onBits);
      started = true;
    }
    const unsigned off = ~onBits & (0xFFu << first) & 0xFFu;
    const int end = off != 0 ? __builtin_ctz(off) : 8;
    unsigned take = (0xFFu << first) & ((1u << end) - 1);
    const __m256i idx = _mm256_add_epi32(_mm256_mullo_epi32(iv, vw), iu);
    if (solid != nullptr && take != 0) {
      // The bits sit in a few cache lines: tested one by one, faster than a gather.
      alignas(32) int32_t t[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(t), idx);
      unsigned keep = 0;
      for (unsigned b = take; b != 0; b &= b - 1) {
        const int i = __builtin_ctz(b);
        keep |= unsigned(Bit(solid, t[i])) << i;
      }
      take = keep;
    }
    const __m256i perm = _mm256_and_si256(
        _mm256_srlv_epi32(_mm256_set1_epi32(int(kPack[take])), shifts), _mm256_set1_epi32(7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(run.Idx + n),
                        _mm256_permutevar8x32_epi32(idx, perm));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(run.At + n),
        _mm256_permutevar8x32_epi32(_mm256_add_epi32(_mm256_set1_epi32(at), atSteps), perm));
    n += __builtin_popcount(take);
    if (off != 0) {
      w.Started = true;
      w.Done = true;
      run.N = n;
      return;
    }
    u = nu, v = nv, at += 8 * w.Step;
  }
  w.U = u;
  w.V = v;
  w.At = at;
  w.Started = started;
  run.N = n;
  if (!LandPlain(w, k, m, W, H, solid, run)) w.Done = true;
}
#endif

}  // namespace

void MCLandSamples(TMCRowWalk& w, int objW, int objH, const uint64_t* solid, TMCSampleRun& run) {
  const int m = std::min(w.Left, TMCSampleRun::kSize);
  w.Left -= m;
#ifdef MQ_LANDING_AVX2
  if (plat::Avx2Enabled()) {
    LandAvx2(w, m, objW, objH, solid, run);
    if (w.Left == 0) w.Done = true;
    return;
  }
#endif
  if (!LandPlain(w, 0, m, objW, objH, solid, run) || w.Left == 0) w.Done = true;
}
