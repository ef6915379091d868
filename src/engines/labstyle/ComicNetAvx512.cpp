#include <immintrin.h>

#include "engines/labstyle/ComicNetLoops.h"

#define MQ_AVX512 __attribute__((target("avx512f,avx2,fma")))

namespace comicnet {

namespace {

// Accumulators a[c][v]: columns 16v..16v+15 of output channel c.
template <int V>
struct TAcc {
  __m512 A[4][V];
};

template <int V>
MQ_AVX512 inline void Start(TAcc<V>& a, const float* bias) {
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c)
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) a.A[c][v] = _mm512_set1_ps(bias[c]);
}

template <int V>
MQ_AVX512 inline void Store(const TAcc<V>& a, float out[4][48]) {
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c)
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) _mm512_storeu_ps(out[c] + 16 * v, a.A[c][v]);
}

template <int V>
MQ_AVX512 inline void Tap(TAcc<V>& a, const float* p, const float* w) {
  __m512 x[V];
#pragma GCC unroll 3
  for (int v = 0; v < V; ++v) x[v] = _mm512_loadu_ps(p + 16 * v);
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) {
    const __m512 k = _mm512_set1_ps(w[c]);
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) a.A[c][v] = _mm512_fmadd_ps(k, x[v], a.A[c][v]);
  }
}

template <int V>
MQ_AVX512 void Tile3V(const float* in, std::size_t cs, std::size_t rs, int ci, const float* w,
                      const float* bias, float out[4][48]) {
  TAcc<V> a;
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
MQ_AVX512 void Tile1V(const float* p, std::size_t ps, int taps, const float* w, const float* bias,
                      float out[4][48]) {
  TAcc<V> a;
  Start<V>(a, bias);
  for (int t = 0; t < taps; ++t, p += ps, w += 4) Tap<V>(a, p, w);
  Store<V>(a, out);
}

}  // namespace

MQ_AVX512 void Tile3Avx512(const float* in, std::size_t cs, std::size_t rs, int ci, const float* w,
                           const float* bias, int vecs, float out[4][48]) {
  if (vecs >= 3)
    Tile3V<3>(in, cs, rs, ci, w, bias, out);
  else if (vecs == 2)
    Tile3V<2>(in, cs, rs, ci, w, bias, out);
  else
    Tile3V<1>(in, cs, rs, ci, w, bias, out);
}

MQ_AVX512 void Tile1Avx512(const float* p, std::size_t ps, int taps, const float* w,
                           const float* bias, int vecs, float out[4][48]) {
  if (vecs >= 3)
    Tile1V<3>(p, ps, taps, w, bias, out);
  else if (vecs == 2)
    Tile1V<2>(p, ps, taps, w, bias, out);
  else
    Tile1V<1>(p, ps, taps, w, bias, out);
}

}  // namespace comicnet
