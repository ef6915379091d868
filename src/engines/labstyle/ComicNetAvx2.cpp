#include <immintrin.h>

#include "engines/labstyle/ComicNetLoops.h"

#define MQ_AVX2 __attribute__((target("avx2,fma")))

namespace comicnet {

namespace {

// The 4 x 16 accumulators: a[2c] and a[2c + 1] hold columns 0-7 and 8-15 of channel c.
using TAcc = __m256[8];

MQ_AVX2 inline void Start(TAcc& a, const float* bias) {
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) a[2 * c] = a[2 * c + 1] = _mm256_set1_ps(bias[c]);
}

MQ_AVX2 inline void Store(const TAcc& a, float out[4][16]) {
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) {
    _mm256_storeu_ps(out[c], a[2 * c]);
    _mm256_storeu_ps(out[c] + 8, a[2 * c + 1]);
  }
}

}  // namespace

MQ_AVX2 void Block3Avx2(const float* p, int rows, const float* w, std::size_t cs, const float* bias,
                        float out[4][16]) {
  TAcc a;
  Start(a, bias);
  for (int r = 0; r < rows; ++r, p += 40, w += 3) {
    const __m256 x0 = _mm256_loadu_ps(p), y0 = _mm256_loadu_ps(p + 8);
    const __m256 x1 = _mm256_loadu_ps(p + 1), y1 = _mm256_loadu_ps(p + 9);
    const __m256 x2 = _mm256_loadu_ps(p + 2), y2 = _mm256_loadu_ps(p + 10);
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
      const float* k = w + c * cs;
      const __m256 k0 = _mm256_broadcast_ss(k), k1 = _mm256_broadcast_ss(k + 1),
                   k2 = _mm256_broadcast_ss(k + 2);
      a[2 * c] =
          _mm256_fmadd_ps(k2, x2, _mm256_fmadd_ps(k1, x1, _mm256_fmadd_ps(k0, x0, a[2 * c])));
      a[2 * c + 1] =
          _mm256_fmadd_ps(k2, y2, _mm256_fmadd_ps(k1, y1, _mm256_fmadd_ps(k0, y0, a[2 * c + 1])));
    }
  }
  Store(a, out);
}

MQ_AVX2 void Block1Avx2(const float* p, int rows, const float* w, std::size_t cs, const float* bias,
                        float out[4][16]) {
  TAcc a;
  Start(a, bias);
  for (int r = 0; r < rows; ++r, p += 32, ++w) {
    const __m256 x = _mm256_loadu_ps(p), y = _mm256_loadu_ps(p + 8);
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
      const __m256 k = _mm256_broadcast_ss(w + c * cs);
      a[2 * c] = _mm256_fmadd_ps(k, x, a[2 * c]);
      a[2 * c + 1] = _mm256_fmadd_ps(k, y, a[2 * c + 1]);
    }
  }
  Store(a, out);
}

MQ_AVX2 void Axpy3Avx2(float* acc, const float* src, float w0, float w1, float w2, int n) {
  const __m256 k0 = _mm256_set1_ps(w0), k1 = _mm256_set1_ps(w1), k2 = _mm256_set1_ps(w2);
  for (int j = 0; j < n; j += 8) {
    __m256 a = _mm256_loadu_ps(acc + j);
    a = _mm256_fmadd_ps(k0, _mm256_loadu_ps(src + j), a);
    a = _mm256_fmadd_ps(k1, _mm256_loadu_ps(src + j + 1), a);
    a = _mm256_fmadd_ps(k2, _mm256_loadu_ps(src + j + 2), a);
    _mm256_storeu_ps(acc + j, a);
  }
}

MQ_AVX2 void AxpyAvx2(float* acc, const float* src, float w, int n) {
  const __m256 k = _mm256_set1_ps(w);
  for (int j = 0; j < n; j += 8)
    _mm256_storeu_ps(acc + j,
                     _mm256_fmadd_ps(k, _mm256_loadu_ps(src + j), _mm256_loadu_ps(acc + j)));
}

MQ_AVX2 void EnlargeRowAvx2(const float* near, const float* far, float* t, float* dst, int n) {
  const __m256 q3 = _mm256_set1_ps(0.75f), q1 = _mm256_set1_ps(0.25f);
  const int nr = (n + 7) / 8 * 8;
  for (int i = 0; i < nr; i += 8)
    _mm256_storeu_ps(t + i + 1, _mm256_fmadd_ps(q3, _mm256_loadu_ps(near + i),
                                                _mm256_mul_ps(q1, _mm256_loadu_ps(far + i))));
  t[0] = t[1];
  t[n + 1] = t[n];
  for (int i = 0; i < nr; i += 8) {
    const __m256 c = _mm256_mul_ps(q3, _mm256_loadu_ps(t + i + 1));
    const __m256 e = _mm256_fmadd_ps(q1, _mm256_loadu_ps(t + i), c);
    const __m256 o = _mm256_fmadd_ps(q1, _mm256_loadu_ps(t + i + 2), c);
    const __m256 lo = _mm256_unpacklo_ps(e, o), hi = _mm256_unpackhi_ps(e, o);
    _mm256_storeu_ps(dst + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(dst + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
}

}  // namespace comicnet
