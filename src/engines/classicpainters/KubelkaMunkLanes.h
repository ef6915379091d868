#pragma once
// The paint mixing of KubelkaMunk.h on eight values at a time, every lane computed as
// the one-value routines do. Only for AVX2 functions.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <cmath>

#include "engines/classicpainters/ExpLanes.h"
#include "engines/classicpainters/FloatLanes.h"
#include "engines/classicpainters/KubelkaMunk.h"

#define MQ_KM_LANES __attribute__((target("avx2"), always_inline)) inline

namespace cpaint::lanes {

MQ_KM_LANES __m256 Set(float v) { return _mm256_set1_ps(v); }

MQ_KM_LANES __m256i RoundEven8(__m256 v) { return _mm256_cvtps_epi32(v); }

MQ_KM_LANES __m256 Gather8(const float* t, __m256i i, __m256 m) {
  return _mm256_mask_i32gather_ps(_mm256_setzero_ps(), t, i, m, 4);
}

MQ_KM_LANES __m256 Table8(const float* t, __m256i i) { return _mm256_i32gather_ps(t, i, 4); }

// KMIndex of eight values.
MQ_KM_LANES __m256i KMIndex8(__m256 x) {
  __m256i r = RoundEven8(_mm256_mul_ps(x, Set(4096.0f)));
  r = _mm256_blendv_epi8(r, _mm256_set1_epi32(4098),
                         _mm256_castps_si256(_mm256_cmp_ps(x, Set(1), _CMP_GE_OQ)));
  return _mm256_blendv_epi8(
      r, _mm256_set1_epi32(4097),
      _mm256_castps_si256(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_NGT_UQ)));
}

MQ_KM_LANES __m256 KMEncode8(__m256 y) {
  const __m256 one = Set(1), zero = _mm256_setzero_ps();
  const __m256 ge = _mm256_cmp_ps(y, one, _CMP_GE_OQ);
  const __m256 mid = _mm256_andnot_ps(ge, _mm256_cmp_ps(y, zero, _CMP_GT_OQ));
  __m256 r =
      Gather8(KMTables.Encode, RoundEven8(_mm256_mul_ps(_mm256_sqrt_ps(y), Set(4096.0f))), mid);
  return _mm256_blendv_ps(r, one, ge);
}

// KMStrength from the decoded channels.
MQ_KM_LANES __m256 KMStrengthLin8(__m256 lr, __m256 lg, __m256 lb) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(Set(0.2126f), lr), Set(0.15f)),
                                     _mm256_mul_ps(Set(0.7152f), lg)),
                       _mm256_mul_ps(Set(0.0722f), lb));
}

MQ_KM_LANES __m256 KMStrength8(__m256 r, __m256 g, __m256 b) {
  return KMStrengthLin8(Table8(KMTables.Lin, KMIndex8(r)), Table8(KMTables.Lin, KMIndex8(g)),
                        Table8(KMTables.Lin, KMIndex8(b)));
}

// What a mix reads of a paint: its strength, its decoded channels and their KS values.
struct TKMPaint8 {
  __m256 S, Lin[3], KS[3];
};

MQ_KM_LANES TKMPaint8 KMPaint8(__m256 r, __m256 g, __m256 b) {
  TKMPaint8 p;
  GatherPairs8<8>(KMTables.LinKS[0], KMIndex8(r), p.Lin[0], p.KS[0]);
  GatherPairs8<8>(KMTables.LinKS[0], KMIndex8(g), p.Lin[1], p.KS[1]);
  GatherPairs8<8>(KMTables.LinKS[0], KMIndex8(b), p.Lin[2], p.KS[2]);
  p.S = KMStrengthLin8(p.Lin[0], p.Lin[1], p.Lin[2]);
  return p;
}

// The encoding a mix uses: the table searched.
struct TKMEncodeSearch {
  MQ_KM_LANES static __m256 At(__m256 y) { return KMEncode8(y); }
};

template <class TEncode = TKMEncodeSearch>
MQ_KM_LANES __m256 KMMixKS8(__m256 ks1, __m256 ks2, __m256 w) {
  const __m256 k =
      _mm256_add_ps(_mm256_mul_ps(ks1, _mm256_sub_ps(Set(1), w)), _mm256_mul_ps(ks2, w));
  return TEncode::At(
      _mm256_sub_ps(_mm256_add_ps(Set(1), k),
                    _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(k, k), _mm256_mul_ps(Set(2), k)))));
}

// The weight w of paint 2 in a mix, in the lanes of m where it is below 1, taken by the
// paints' strengths s1 and s2.
MQ_KM_LANES __m256 KMStrengthWeight8(__m256 w, __m256 m, __m256 s1, __m256 s2) {
  const __m256 one = Set(1);
  const __m256 lt = _mm256_and_ps(m, _mm256_cmp_ps(w, one, _CMP_LT_OQ));
  if (_mm256_testz_ps(lt, lt)) return w;
  const __m256 ws2 = _mm256_mul_ps(w, s2);
  return _mm256_blendv_ps(
      w, _mm256_div_ps(ws2, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, w), s1), ws2)), lt);
}

// KMMix in the lanes of m, all of whose weights are above 0, of paints of which q1 and q2
// hold what the mix reads.
template <class TEncode>
MQ_KM_LANES void KMMixRead8(__m256& r1, __m256& g1, __m256& b1, __m256 r2, __m256 g2, __m256 b2,
                            __m256 w, __m256 m, const TKMPaint8& q1, const TKMPaint8& q2) {
  w = KMStrengthWeight8(w, m, q1.S, q2.S);
  const __m256 full = _mm256_and_ps(m, _mm256_cmp_ps(w, Set(1), _CMP_GE_OQ));
  const __m256 mix = _mm256_andnot_ps(full, m);
  if (!_mm256_testz_ps(mix, mix)) {
    __m256 out[3];
    for (int ch = 0; ch < 3; ++ch) out[ch] = KMMixKS8<TEncode>(q1.KS[ch], q2.KS[ch], w);
    r1 = _mm256_blendv_ps(r1, out[0], mix);
    g1 = _mm256_blendv_ps(g1, out[1], mix);
    b1 = _mm256_blendv_ps(b1, out[2], mix);
  }
  r1 = _mm256_blendv_ps(r1, r2, full);
  g1 = _mm256_blendv_ps(g1, g2, full);
  b1 = _mm256_blendv_ps(b1, b2, full);
}

// KMMix in the lanes of m; Known1 / Known2: p1 / p2 hold what the mix reads of paint 1 / 2.
template <bool Known1, bool Known2>
MQ_KM_LANES void KMMixKnown8(__m256& r1, __m256& g1, __m256& b1, __m256 r2, __m256 g2, __m256 b2,
                             __m256 w, __m256 m, const TKMPaint8& p1, const TKMPaint8& p2) {
  m = _mm256_and_ps(m, _mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_GT_OQ));
  if (_mm256_testz_ps(m, m)) return;
  // What the mix reads of both paints (almost every mix reads all of it).
  const TKMPaint8 q1 = Known1 ? p1 : KMPaint8(r1, g1, b1), q2 = Known2 ? p2 : KMPaint8(r2, g2, b2);
  KMMixRead8<TKMEncodeSearch>(r1, g1, b1, r2, g2, b2, w, m, q1, q2);
}

MQ_KM_LANES void KMMix8(__m256& r1, __m256& g1, __m256& b1, __m256 r2, __m256 g2, __m256 b2,
                        __m256 w, __m256 m) {
  const TKMPaint8 none{};
  KMMixKnown8<false, false>(r1, g1, b1, r2, g2, b2, w, m, none, none);
}

// std::exp of the lanes of m (the others 0), eight at a time where that gives std::exp's
// values, else one lane at a time.
MQ_KM_LANES __m256 Exp8(__m256 v, __m256 m) {
  if (ExpLanesExact()) return _mm256_and_ps(ExpLanes8(_mm256_and_ps(v, m)), m);
  alignas(32) float a[8];
  _mm256_store_ps(a, v);
  for (int bits = _mm256_movemask_ps(m), l = 0; bits != 0; bits &= bits - 1) {
    l = __builtin_ctz(unsigned(bits));
    a[l] = std::exp(a[l]);
  }
  return _mm256_and_ps(_mm256_load_ps(a), m);
}

}  // namespace cpaint::lanes

#undef MQ_KM_LANES
#endif
