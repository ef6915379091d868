#include <immintrin.h>

#include "engines/labstyle/ComicNetLoops.h"

#define MQ_AVX512 __attribute__((target("avx512f,avx2,fma")))
#define MQ_TILE_TARGET MQ_AVX512

namespace comicnet {

namespace {

struct TVec {
  using T = __m512;
  static constexpr int L = 16;
  MQ_AVX512 static T Set1(float v) { return _mm512_set1_ps(v); }
  MQ_AVX512 static T Load(const float* p) { return _mm512_loadu_ps(p); }
  MQ_AVX512 static void Store(float* p, T v) { _mm512_storeu_ps(p, v); }
  MQ_AVX512 static T Fma(T a, T b, T c) { return _mm512_fmadd_ps(a, b, c); }
};

}  // namespace

}  // namespace comicnet

#include "engines/labstyle/ComicNetTiles.h"

namespace comicnet {

MQ_AVX512 void Tile3Avx512(const float* in, std::size_t cs, std::size_t rs, int ci, const float* w,
                           const float* bias, int vecs, float out[4][48]) {
  Tile3Of(in, cs, rs, ci, w, bias, vecs, out);
}

MQ_AVX512 void Tile1Avx512(const float* p, std::size_t ps, int taps, const float* w,
                           const float* bias, int vecs, float out[4][48]) {
  Tile1Of(p, ps, taps, w, bias, vecs, out);
}

}  // namespace comicnet
