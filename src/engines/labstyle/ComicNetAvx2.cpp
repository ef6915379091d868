/*
 * Supplies the eight-lane loops: the tile functions, which ComicNetTiles.h builds from TVec and
 * the two tile macros, and the row functions written out below. TVec and the macros must therefore
 * stand before that include. Callers check for AVX2 and FMA first.
 */
#include <immintrin.h>

#include "engines/labstyle/ComicNetLoops.h"

#define MQ_AVX2 __attribute__((target("avx2,fma")))

#define MQ_TILE_TARGET MQ_AVX2
#define MQ_TILE_NAME(base) base##Avx2

namespace comicnet {

namespace {

struct TVec {
  using T = __m256;
  static constexpr int L = 8;
  MQ_AVX2 static T Set1(float v) { return _mm256_set1_ps(v); }
  MQ_AVX2 static T Load(const float* p) { return _mm256_loadu_ps(p); }
  MQ_AVX2 static void Store(float* p, T v) { _mm256_storeu_ps(p, v); }
  MQ_AVX2 static T Fma(T a, T b, T c) { return _mm256_fmadd_ps(a, b, c); }
};

}  // namespace

}  // namespace comicnet

#include "engines/labstyle/ComicNetTiles.h"

namespace comicnet {

// Works in whole vectors: n = 13 updates 16 values of acc and reads 18 of src, so both arrays need
// slack behind n.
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
  // Must follow the loop, which fills t in whole vectors: with n = 10 it writes t[1] to t[16], and
  // t[11] has to become the repeated edge value.
  t[n + 1] = t[n];
  for (int i = 0; i < nr; i += 8) {
    const __m256 c = _mm256_mul_ps(q3, _mm256_loadu_ps(t + i + 1));
    const __m256 e = _mm256_fmadd_ps(q1, _mm256_loadu_ps(t + i), c);
    const __m256 o = _mm256_fmadd_ps(q1, _mm256_loadu_ps(t + i + 2), c);
    // Unpacking interleaves within each 128-bit half, giving e0 o0 e1 o1 e4 o4 e5 o5 in lo; the
    // two permutes put the halves back in column order.
    const __m256 lo = _mm256_unpacklo_ps(e, o), hi = _mm256_unpackhi_ps(e, o);
    _mm256_storeu_ps(dst + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(dst + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
}

}  // namespace comicnet
