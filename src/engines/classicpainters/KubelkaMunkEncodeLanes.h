#pragma once
// Encoding on eight lanes that also gives what a later mix reads of the encoded paint,
// from one table of four floats an entry read with plain loads (no gathers). Every lane
// as KMEncode8 then KMPaint8 compute it. Only for AVX2 functions.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <cstdint>

#include "engines/classicpainters/KubelkaMunk.h"
#include "engines/classicpainters/KubelkaMunkLanes.h"

#define MQ_KM_ENCODE_LANES __attribute__((target("avx2"), always_inline)) inline

namespace cpaint::lanes {

// Entry k: Encode[k], then Lin and KS at KMIndex(Encode[k]).
struct TKMEncodePaint {
  alignas(16) float E[4097][4];
  TKMEncodePaint() {
    for (int k = 0; k < 4097; ++k) {
      const float e = KMTables.Encode[k];
      const int i = KMIndex(e);
      E[k][0] = e;
      E[k][1] = KMTables.Lin[i];
      E[k][2] = KMTables.KS[i];
      E[k][3] = 0;
    }
  }
};

inline const TKMEncodePaint& KMEncodePaint() {
  static const TKMEncodePaint t;
  return t;
}

// The eight indices of k in at, read back one by one from memory: a load a lane costs
// less than taking the lanes out of the register.
MQ_KM_ENCODE_LANES void Indices8(__m256i k, int32_t* at) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), k);
  __asm__("" : "+m"(*reinterpret_cast<int32_t(*)[8]>(at)));
}

// The entries k (0 .. 4096) of the eight lanes.
MQ_KM_ENCODE_LANES void EncodeEntries8(const TKMEncodePaint& t, __m256i k, __m256& v, __m256& lin,
                                       __m256& ks) {
  alignas(32) int32_t at[8];
  Indices8(k, at);
  const auto row = [&](int l) { return _mm_load_ps(t.E[at[l]]); };
  const __m256 t0 = _mm256_insertf128_ps(_mm256_castps128_ps256(row(0)), row(4), 1),
               t1 = _mm256_insertf128_ps(_mm256_castps128_ps256(row(1)), row(5), 1),
               t2 = _mm256_insertf128_ps(_mm256_castps128_ps256(row(2)), row(6), 1),
               t3 = _mm256_insertf128_ps(_mm256_castps128_ps256(row(3)), row(7), 1);
  const __m256 u0 = _mm256_unpacklo_ps(t0, t1), u1 = _mm256_unpackhi_ps(t0, t1),
               u2 = _mm256_unpacklo_ps(t2, t3), u3 = _mm256_unpackhi_ps(t2, t3);
  v = _mm256_shuffle_ps(u0, u2, 0x44);
  lin = _mm256_shuffle_ps(u0, u2, 0xEE);
  ks = _mm256_shuffle_ps(u1, u3, 0x44);
}

// t[k] of the eight lanes k, one plain load a lane.
MQ_KM_ENCODE_LANES __m256 Entries8(const float* t, __m256i k) {
  alignas(32) int32_t at[8];
  Indices8(k, at);
  return _mm256_setr_ps(t[at[0]], t[at[1]], t[at[2]], t[at[3]], t[at[4]], t[at[5]], t[at[6]],
                        t[at[7]]);
}

// KMEncode8 of the lanes of m (mid: y in (0, 1); ge: y >= 1), with plain loads.
MQ_KM_ENCODE_LANES __m256 KMEncodeLoads8(__m256 y, __m256 ge, __m256 mid) {
  const __m256i k = _mm256_and_si256(RoundEven8(_mm256_mul_ps(_mm256_sqrt_ps(y), Set(4096.0f))),
                                     _mm256_castps_si256(mid));
  return _mm256_blendv_ps(_mm256_and_ps(Entries8(KMTables.Encode, k), mid), Set(1), ge);
}

MQ_KM_ENCODE_LANES __m256 KMEncodeLoads8(__m256 y) {
  const __m256 ge = _mm256_cmp_ps(y, Set(1), _CMP_GE_OQ);
  return KMEncodeLoads8(y, ge,
                        _mm256_andnot_ps(ge, _mm256_cmp_ps(y, _mm256_setzero_ps(), _CMP_GT_OQ)));
}

// KMPaint8 with plain loads of the pairs of Lin and KS.
MQ_KM_ENCODE_LANES TKMPaint8 KMPaintLoads8(__m256 r, __m256 g, __m256 b) {
  TKMPaint8 p;
  const __m256 c[3] = {r, g, b};
  for (int ch = 0; ch < 3; ++ch) {
    alignas(32) int32_t at[8];
    Indices8(KMIndex8(c[ch]), at);
    const auto two = [&](int l0, int l1) {
      return _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(
                              reinterpret_cast<const __m128i*>(KMTables.LinKS[at[l0]]))),
                          reinterpret_cast<const __m64*>(KMTables.LinKS[at[l1]]));
    };
    // Lanes 0 1 4 5 and 2 3 6 7 apart, so that the halves pair up.
    const __m256 a = _mm256_set_m128(two(4, 5), two(0, 1)),
                 e = _mm256_set_m128(two(6, 7), two(2, 3));
    p.Lin[ch] = _mm256_shuffle_ps(a, e, 0x88);
    p.KS[ch] = _mm256_shuffle_ps(a, e, 0xDD);
  }
  p.S = KMStrengthLin8(p.Lin[0], p.Lin[1], p.Lin[2]);
  return p;
}

// The encoding a mix uses: the table read by plain loads.
struct TKMEncodeLoads {
  MQ_KM_ENCODE_LANES static __m256 At(__m256 y) { return KMEncodeLoads8(y); }
};

// KMMixKnown8<true, true> with plain loads.
MQ_KM_ENCODE_LANES void KMMixLoads8(__m256& r1, __m256& g1, __m256& b1, __m256 r2, __m256 g2,
                                    __m256 b2, __m256 w, __m256 m, const TKMPaint8& q1,
                                    const TKMPaint8& q2) {
  m = _mm256_and_ps(m, _mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_GT_OQ));
  if (_mm256_testz_ps(m, m)) return;
  KMMixRead8<TKMEncodeLoads>(r1, g1, b1, r2, g2, b2, w, m, q1, q2);
}

// KMEncode8(y) in v, and the Lin and KS KMPaint8 reads of it. ge: y >= 1; mid: the lanes
// read from the table (the others read 0 before ge's lanes are set to 1).
MQ_KM_ENCODE_LANES void KMEncodeAt8(const TKMEncodePaint& t, __m256 y, __m256 ge, __m256 mid,
                                    __m256& v, __m256& lin, __m256& ks) {
  const __m256i k = _mm256_and_si256(RoundEven8(_mm256_mul_ps(_mm256_sqrt_ps(y), Set(4096.0f))),
                                     _mm256_castps_si256(mid));
  EncodeEntries8(t, k, v, lin, ks);
  v = _mm256_blendv_ps(_mm256_and_ps(v, mid), Set(1), ge);
  lin = _mm256_blendv_ps(_mm256_blendv_ps(Set(KMTables.Lin[4097]), lin, mid),
                         Set(KMTables.Lin[4098]), ge);
  ks = _mm256_blendv_ps(_mm256_blendv_ps(Set(KMTables.KS[4097]), ks, mid), Set(KMTables.KS[4098]),
                        ge);
}

MQ_KM_ENCODE_LANES void KMEncodePaint8(const TKMEncodePaint& t, __m256 y, __m256& v, __m256& lin,
                                       __m256& ks) {
  const __m256 ge = _mm256_cmp_ps(y, Set(1), _CMP_GE_OQ);
  const __m256 mid = _mm256_andnot_ps(ge, _mm256_cmp_ps(y, _mm256_setzero_ps(), _CMP_GT_OQ));
  KMEncodeAt8(t, y, ge, mid, v, lin, ks);
}

// One channel of KMMixInto8: c1 and what is read of it (lin1, ks1) after the mix.
MQ_KM_ENCODE_LANES void KMMixIntoChannel8(const TKMEncodePaint& t, __m256& c1, __m256& lin1,
                                          __m256& ks1, __m256 c2, __m256 lin2, __m256 ks2, __m256 w,
                                          __m256 mix, __m256 full, bool mixes) {
  const __m256 one = Set(1);
  __m256 c = c1, lin = lin1, ks = ks1;
  if (mixes) {
    const __m256 k =
        _mm256_add_ps(_mm256_mul_ps(ks1, _mm256_sub_ps(one, w)), _mm256_mul_ps(ks2, w));
    __m256 ov, ol, ok;
    KMEncodePaint8(
        t,
        _mm256_sub_ps(_mm256_add_ps(one, k),
                      _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(k, k), _mm256_mul_ps(Set(2), k)))),
        ov, ol, ok);
    c = _mm256_blendv_ps(c, ov, mix);
    lin = _mm256_blendv_ps(lin, ol, mix);
    ks = _mm256_blendv_ps(ks, ok, mix);
  }
  c1 = _mm256_blendv_ps(c, c2, full);
  lin1 = _mm256_blendv_ps(lin, lin2, full);
  ks1 = _mm256_blendv_ps(ks, ks2, full);
}

// KMMixKnown8<true, false> that keeps p1 what KMPaint8 reads of the mixed paint.
MQ_KM_ENCODE_LANES void KMMixInto8(const TKMEncodePaint& t, __m256& r1, __m256& g1, __m256& b1,
                                   TKMPaint8& p1, __m256 r2, __m256 g2, __m256 b2, __m256 w,
                                   __m256 m) {
  const __m256 one = Set(1);
  m = _mm256_and_ps(m, _mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_GT_OQ));
  if (_mm256_testz_ps(m, m)) return;
  const TKMPaint8 q2 = KMPaintLoads8(r2, g2, b2);
  w = KMStrengthWeight8(w, m, p1.S, q2.S);
  const __m256 full = _mm256_and_ps(m, _mm256_cmp_ps(w, one, _CMP_GE_OQ));
  const __m256 mix = _mm256_andnot_ps(full, m);
  const bool mixes = !_mm256_testz_ps(mix, mix);
  KMMixIntoChannel8(t, r1, p1.Lin[0], p1.KS[0], r2, q2.Lin[0], q2.KS[0], w, mix, full, mixes);
  KMMixIntoChannel8(t, g1, p1.Lin[1], p1.KS[1], g2, q2.Lin[1], q2.KS[1], w, mix, full, mixes);
  KMMixIntoChannel8(t, b1, p1.Lin[2], p1.KS[2], b2, q2.Lin[2], q2.KS[2], w, mix, full, mixes);
  p1.S = KMStrengthLin8(p1.Lin[0], p1.Lin[1], p1.Lin[2]);
}

}  // namespace cpaint::lanes

#undef MQ_KM_ENCODE_LANES
#endif
