#pragma once
// Eight-float steps shared by the classic painters' AVX2 loops, every lane as the
// one-value code computes it. Only for AVX2 functions.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#define MQ_FLOAT_LANES __attribute__((target("avx2"), always_inline)) inline

namespace cpaint::lanes {

// SmoothUnit of eight values.
MQ_FLOAT_LANES __m256 Smooth8(__m256 t) {
  // Clamped first (the curve is 0 at 0, -0 included, and 1 at 1): a NaN passes through
  // as the second operand of max and min, as it does through the curve.
  t = _mm256_min_ps(_mm256_set1_ps(1), _mm256_max_ps(_mm256_setzero_ps(), t));
  return _mm256_mul_ps(_mm256_mul_ps(t, t), _mm256_sub_ps(_mm256_set1_ps(3), _mm256_add_ps(t, t)));
}

// The lanes of m of v stored at q. whole: the eight floats from q belong to the caller
// alone, and the other lanes are written back as they were (a masked store is slow on
// some processors).
MQ_FLOAT_LANES void Put8(float* q, __m256 m, __m256 v, bool whole) {
  if (whole)
    _mm256_storeu_ps(q, _mm256_blendv_ps(_mm256_loadu_ps(q), v, m));
  else
    _mm256_maskstore_ps(q, _mm256_castps_si256(m), v);
}

// The two floats from t + Scale / 4 * i of every lane of i, one 64-bit read a lane
// (Scale 4: t[i] and t[i + 1]; Scale 8: the pair i of a table of pairs).
template <int Scale>
MQ_FLOAT_LANES void GatherPairs8(const float* t, __m256i i, __m256& lo, __m256& hi) {
  // Lanes 0 1 4 5 and 2 3 6 7 read apart, so that the halves of the two reads pair up.
  const __m256i q = _mm256_permute4x64_epi64(i, 0xD8);
  const long long* base = reinterpret_cast<const long long*>(t);
  const __m256 a =
      _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_castsi256_si128(q), Scale));
  const __m256 b =
      _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_extracti128_si256(q, 1), Scale));
  lo = _mm256_shuffle_ps(a, b, 0x88);
  hi = _mm256_shuffle_ps(a, b, 0xDD);
}

}  // namespace cpaint::lanes

#endif
