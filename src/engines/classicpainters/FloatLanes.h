#pragma once
// Eight-float steps shared by the classic painters' AVX2 loops, every lane as the
// one-value code computes it. Only for AVX2 functions.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#define MQ_FLOAT_LANES __attribute__((target("avx2"), always_inline)) inline

namespace cpaint::lanes {

// SmoothUnit of eight values.
MQ_FLOAT_LANES __m256 Smooth8(__m256 t) {
  const __m256 one = _mm256_set1_ps(1), zero = _mm256_setzero_ps();
  __m256 r =
      _mm256_mul_ps(_mm256_mul_ps(t, t), _mm256_sub_ps(_mm256_set1_ps(3), _mm256_add_ps(t, t)));
  r = _mm256_blendv_ps(r, one, _mm256_cmp_ps(t, one, _CMP_GE_OQ));
  return _mm256_blendv_ps(r, zero, _mm256_cmp_ps(t, zero, _CMP_LE_OQ));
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

}  // namespace cpaint::lanes

#endif
