/*
 * Supplies the sixteen-lane tile functions, built by ComicNetTiles.h from TVec and the macros
 * above that include. No row functions are defined here; the kernels use the AVX2 ones for those
 * paths.
 */
#include <immintrin.h>

#include "engines/labstyle/ComicNetLoops.h"

#define MQ_AVX512 __attribute__((target("avx512f,avx2,fma")))
#define MQ_TILE_TARGET MQ_AVX512
#define MQ_TILE_NAME(base) base##Avx512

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
