#include <immintrin.h>

#include "engines/labstyle/ComicNetLoops.h"

#define MQ_AVX2 __attribute__((target("avx2,fma")))

namespace comicnet {

namespace {

// Accumulators a[c][v]: columns 8v..8v+7 of output channel c.
template <int V>
MQ_AVX2 inline void Start(__m256 (&a)[4][V], const float* bias) {
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c)
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) a[c][v] = _mm256_set1_ps(bias[c]);
}

template <int V>
MQ_AVX2 inline void Store(const __m256 (&a)[4][V], float out[4][48]) {
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c)
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) _mm256_storeu_ps(out[c] + 8 * v, a[c][v]);
}

// One tap: the V input vectors at p times the 4 channels' weights at w.
template <int V>
MQ_AVX2 inline void Tap(__m256 (&a)[4][V], const float* p, const float* w) {
  __m256 x[V];
#pragma GCC unroll 3
  for (int v = 0; v < V; ++v) x[v] = _mm256_loadu_ps(p + 8 * v);
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) {
    const __m256 k = _mm256_broadcast_ss(w + c);
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) a[c][v] = _mm256_fmadd_ps(k, x[v], a[c][v]);
  }
}

template <int V>
MQ_AVX2 void Tile3V(const float* in, std::size_t cs, std::size_t rs, int ci, const float* w,
                    const float* bias, float out[4][48]) {
  __m256 a[4][V];
  Start<V>(a, bias);
  for (int i = 0; i < ci; ++i, in += cs)
#pragma GCC unroll 3
    for (int ky = 0; ky < 3; ++ky) {
      const float* p = in + ky * rs;
      Tap<V>(a, p, w);
      Tap<V>(a, p + 1, w + 4);
      Tap<V>(a, p + 2, w + 8);
      w += 12;
    }
  Store<V>(a, out);
}

template <int V>
MQ_AVX2 void Tile1V(const float* p, std::size_t ps, int taps, const float* w, const float* bias,
                    float out[4][48]) {
  __m256 a[4][V];
  Start<V>(a, bias);
  for (int t = 0; t < taps; ++t, p += ps, w += 4) Tap<V>(a, p, w);
  Store<V>(a, out);
}

}  // namespace

MQ_AVX2 void Tile3Avx2(const float* in, std::size_t cs, std::size_t rs, int ci, const float* w,
                       const float* bias, int vecs, float out[4][48]) {
  if (vecs >= 3)
    Tile3V<3>(in, cs, rs, ci, w, bias, out);
  else if (vecs == 2)
    Tile3V<2>(in, cs, rs, ci, w, bias, out);
  else
    Tile3V<1>(in, cs, rs, ci, w, bias, out);
}

MQ_AVX2 void Tile1Avx2(const float* p, std::size_t ps, int taps, const float* w, const float* bias,
                       int vecs, float out[4][48]) {
  if (vecs >= 3)
    Tile1V<3>(p, ps, taps, w, bias, out);
  else if (vecs == 2)
    Tile1V<2>(p, ps, taps, w, bias, out);
  else
    Tile1V<1>(p, ps, taps, w, bias, out);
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
