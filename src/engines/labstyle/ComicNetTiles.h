#pragma once
// The convolution tiles of ComicNetLoops.h over one vector width. A file that includes
// this defines MQ_TILE_TARGET (its target attribute), MQ_TILE_NAME (its entry points'
// names) and, in comicnet's unnamed
// namespace, a struct TVec with the vector type T, its lanes L and Set1, Load, Store
// and Fma (a * b + c); every definition here but the two entry points is local to
// that file.
#include <cstddef>

namespace comicnet {

namespace {

// Accumulators A[c][v]: columns L v .. L v + L - 1 of output channel c.
template <int V>
struct TTileAcc {
  TVec::T A[4][V];
};

template <int V>
MQ_TILE_TARGET inline void TileStart(TTileAcc<V>& a, const float* bias) {
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c)
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) a.A[c][v] = TVec::Set1(bias[c]);
}

template <int V>
MQ_TILE_TARGET inline void TileStore(const TTileAcc<V>& a, float out[4][48]) {
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c)
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) TVec::Store(out[c] + TVec::L * v, a.A[c][v]);
}

// One tap: the V input vectors at p times the 4 channels' weights at w.
template <int V>
MQ_TILE_TARGET inline void TileTap(TTileAcc<V>& a, const float* p, const float* w) {
  typename TVec::T x[V];
#pragma GCC unroll 3
  for (int v = 0; v < V; ++v) x[v] = TVec::Load(p + TVec::L * v);
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) {
    const typename TVec::T k = TVec::Set1(w[c]);
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) a.A[c][v] = TVec::Fma(k, x[v], a.A[c][v]);
  }
}

template <int V>
MQ_TILE_TARGET void Tile3V(const float* in, std::size_t cs, std::size_t rs, int ci, const float* w,
                           const float* bias, float out[4][48]) {
  TTileAcc<V> a;
  TileStart<V>(a, bias);
  for (int i = 0; i < ci; ++i, in += cs)
#pragma GCC unroll 3
    for (int ky = 0; ky < 3; ++ky) {
      const float* p = in + ky * rs;
      TileTap<V>(a, p, w);
      TileTap<V>(a, p + 1, w + 4);
      TileTap<V>(a, p + 2, w + 8);
      w += 12;
    }
  TileStore<V>(a, out);
}

template <int V>
MQ_TILE_TARGET void Tile1V(const float* p, std::size_t ps, int taps, const float* w,
                           const float* bias, float out[4][48]) {
  TTileAcc<V> a;
  TileStart<V>(a, bias);
  for (int t = 0; t < taps; ++t, p += ps, w += 4) TileTap<V>(a, p, w);
  TileStore<V>(a, out);
}

// The entry points for 1..3 vectors.
MQ_TILE_TARGET inline void Tile3Of(const float* in, std::size_t cs, std::size_t rs, int ci,
                                   const float* w, const float* bias, int vecs, float out[4][48]) {
  if (vecs >= 3)
    Tile3V<3>(in, cs, rs, ci, w, bias, out);
  else if (vecs == 2)
    Tile3V<2>(in, cs, rs, ci, w, bias, out);
  else
    Tile3V<1>(in, cs, rs, ci, w, bias, out);
}

MQ_TILE_TARGET inline void Tile1Of(const float* p, std::size_t ps, int taps, const float* w,
                                   const float* bias, int vecs, float out[4][48]) {
  if (vecs >= 3)
    Tile1V<3>(p, ps, taps, w, bias, out);
  else if (vecs == 2)
    Tile1V<2>(p, ps, taps, w, bias, out);
  else
    Tile1V<1>(p, ps, taps, w, bias, out);
}

}  // namespace

// The including file's entry points, named by its MQ_TILE_NAME (e.g. Tile3 -> Tile3Avx2).
MQ_TILE_TARGET void MQ_TILE_NAME(Tile3)(const float* in, std::size_t cs, std::size_t rs, int ci,
                                        const float* w, const float* bias, int vecs,
                                        float out[4][48]) {
  Tile3Of(in, cs, rs, ci, w, bias, vecs, out);
}

MQ_TILE_TARGET void MQ_TILE_NAME(Tile1)(const float* p, std::size_t ps, int taps, const float* w,
                                        const float* bias, int vecs, float out[4][48]) {
  Tile1Of(p, ps, taps, w, bias, vecs, out);
}

}  // namespace comicnet
