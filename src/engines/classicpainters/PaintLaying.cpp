// Laying a stroke into the stroke buffers: alpha, colour, height and grooves of every
// pixel, with the finishing that thick judged paint defers until it is accepted.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engines/classicpainters/ExpLanes.h"
#include "engines/classicpainters/FloatLanes.h"
#include "engines/classicpainters/GrainLanes.h"
#include "engines/classicpainters/KubelkaMunk.h"
#include "engines/classicpainters/KubelkaMunkLanes.h"
#include "engines/classicpainters/PaintTiles.h"
#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PainterMath.h"
#include "platform/CpuFeatures.h"

namespace cpaint {

namespace {

constexpr float kErr = 0.57735f;
// The height of a judged pixel whose layer over the canvas waits for the acceptance
// (other heights are finite).
constexpr float kLayerLater = -std::numeric_limits<float>::infinity();

inline float GrainBilinear(const float* g, float a, float b) {
  const int ia = int(a), ib = int(b);
  const float fa = a - float(ia), fb = b - float(ib);
  auto at = [g](int r, int c) { return g[((r & 511) << 9) + (c & 511)]; };
  return (at(ia, ib) * (1 - fb) + at(ia, ib + 1) * fb) * (1 - fa) +
         (at(ia + 1, ib) * (1 - fb) + at(ia + 1, ib + 1) * fb) * fa;
}

// Blank records each side of the laying's cell records: a lane reads up to six cells
// before its first bristle and after its last.
constexpr size_t kRecPad = 6;
// The floats of a cell record: position, spreads right and left, depth; the steps of
// these to the next step's cell; colour and lip; their steps.
constexpr size_t kRecW = 16;
// Blank shades each side of the copy of the bristle shades the laying reads eight of a
// lane, up to seven bristles before its first and after its last.
constexpr size_t kShadePad = 8;
// Where that copy starts in KRec, after the records of cells cells.
constexpr size_t ShadeCopyAt(size_t cells) { return kRecW * (cells + 2 * kRecPad) + kShadePad; }
// Where the steps' reach across the stroke starts in KRec, after the copy of ntu shades.
constexpr size_t ReachAt(size_t cells, size_t ntu) { return ShadeCopyAt(cells) + ntu + kShadePad; }

// What the laying of a pixel needs before its finishing: the tables of the stroke and
// the box buffers (Rec: the record of cell 0, Shade: the padded copy of the shades).
struct TLayTables {
  const float *Rec, *Shade, *Reach, *KSpl, *LandU, *Grain, *GrainPairs;
  const int32_t* SMark;
  const float *SDist, *SU, *SV;
  float *SA, *SCv;
  int32_t Stamp, WOffX, WOffY, Cells;
  // One past the box index of the last pixel of the rows this call lays: a whole store
  // below it writes only rows this thread lays, and leaves the lanes it does not set.
  size_t BoxLimit;
};

// Per lane results of the front of the laying of eight pixels.
struct TLayLanes {
  float Alpha[8], Cr[8], Cg[8], Cb[8], Hs[8], I[8], DL[8], B[8], Slip[8];
};

// A band's judging sums in four lanes each, every lane adding its own pixels.
struct TJudgeLanes {
  alignas(32) double So[4] = {}, Sn[4] = {}, Sa[4] = {};
};

#if defined(__x86_64__) && defined(__GNUC__)
using namespace lanes;

// Built for AVX2 and FMA for the exponentials inline; the file is built with no
// contraction into FMA (CMakeLists.txt), which would change the values.
#define MQ_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

// Asks for the cache line at p. Unlike _mm_prefetch it stays in loops that do nothing
// else, which the compiler may drop as loops without effects.
inline void AskLine(const void* p) {
  __asm__ volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
}

MQ_AVX2_INLINE __m256 Pick8(__m256 a, __m256 b, __m256 m) { return _mm256_blendv_ps(a, b, m); }

// acc + v in the lanes of m, acc in the others: adding +0 keeps every sum that is not -0,
// and sums that start at +0 and only add never are -0 (cheaper than a blend).
MQ_AVX2_INLINE __m256 AddIn8(__m256 acc, __m256 v, __m256 m) {
  return _mm256_add_ps(acc, _mm256_and_ps(v, m));
}

MQ_AVX2_INLINE __m256 Pair4(const float* const* q, ptrdiff_t off, int l) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(q[l] + off)),
                              _mm_loadu_ps(q[l + 4] + off), 1);
}

// Four consecutive floats at q[l] + off for each lane l, as four vectors.
MQ_AVX2_INLINE void Fetch4(const float* const* q, ptrdiff_t off, __m256& a, __m256& b, __m256& c,
                           __m256& d) {
  const __m256 r0 = Pair4(q, off, 0), r1 = Pair4(q, off, 1), r2 = Pair4(q, off, 2),
               r3 = Pair4(q, off, 3);
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1),
               t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
  a = _mm256_shuffle_ps(t0, t2, 0x44);
  b = _mm256_shuffle_ps(t0, t2, 0xEE);
  c = _mm256_shuffle_ps(t1, t3, 0x44);
  d = _mm256_shuffle_ps(t1, t3, 0xEE);
}

// a + (b - a) f from a and b - a.
MQ_AVX2_INLINE __m256 Step8(__m256 a, __m256 ba, __m256 f) {
  return _mm256_add_ps(a, _mm256_mul_ps(ba, f));
}

// The records of cells cells from the eight tables f (position, spreads right and left,
// depth, colour, lip), each with its steps to the cell ntu on; the last step's cells,
// which have no next step, get steps that are not read.
__attribute__((target("avx2,fma"))) void CellRecordsAvx2(const float* const* f, size_t cells,
                                                         size_t ntu, float* rec) {
  size_t x = 0;
  for (; x + 8 + ntu <= cells; x += 8) {
    __m256 v[16];
    for (int k = 0; k < 8; ++k) {
      const __m256 a = _mm256_loadu_ps(f[k] + x);
      // Record order: four values, their steps, four values, their steps.
      v[k + k / 4 * 4] = a;
      v[k + k / 4 * 4 + 4] = _mm256_sub_ps(_mm256_loadu_ps(f[k] + x + ntu), a);
    }
    for (int h = 0; h < 2; ++h) {
      const __m256* q = v + 8 * h;
      const __m256 t0 = _mm256_unpacklo_ps(q[0], q[1]), t1 = _mm256_unpackhi_ps(q[0], q[1]),
                   t2 = _mm256_unpacklo_ps(q[2], q[3]), t3 = _mm256_unpackhi_ps(q[2], q[3]),
                   t4 = _mm256_unpacklo_ps(q[4], q[5]), t5 = _mm256_unpackhi_ps(q[4], q[5]),
                   t6 = _mm256_unpacklo_ps(q[6], q[7]), t7 = _mm256_unpackhi_ps(q[6], q[7]);
      const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE),
                   s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE),
                   s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE),
                   s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
      float* r = rec + kRecW * x + 8 * size_t(h);
      _mm256_storeu_ps(r, _mm256_permute2f128_ps(s0, s4, 0x20));
      _mm256_storeu_ps(r + kRecW, _mm256_permute2f128_ps(s1, s5, 0x20));
      _mm256_storeu_ps(r + 2 * kRecW, _mm256_permute2f128_ps(s2, s6, 0x20));
      _mm256_storeu_ps(r + 3 * kRecW, _mm256_permute2f128_ps(s3, s7, 0x20));
      _mm256_storeu_ps(r + 4 * kRecW, _mm256_permute2f128_ps(s0, s4, 0x31));
      _mm256_storeu_ps(r + 5 * kRecW, _mm256_permute2f128_ps(s1, s5, 0x31));
      _mm256_storeu_ps(r + 6 * kRecW, _mm256_permute2f128_ps(s2, s6, 0x31));
      _mm256_storeu_ps(r + 7 * kRecW, _mm256_permute2f128_ps(s3, s7, 0x31));
    }
  }
  for (; x < cells; ++x) {
    float* r = rec + kRecW * x;
    for (int k = 0; k < 8; ++k) {
      const float a = f[k][x], b = x + ntu < cells ? f[k][x + ntu] : 0.0f;
      r[k + k / 4 * 4] = a;
      r[k + k / 4 * 4 + 4] = b - a;
    }
  }
}

// The least and the greatest of eight values (none NaN).
MQ_AVX2_INLINE float Low8(__m256 v) {
  v = _mm256_min_ps(v, _mm256_permute2f128_ps(v, v, 1));
  v = _mm256_min_ps(v, _mm256_shuffle_ps(v, v, 0x4E));
  return _mm256_cvtss_f32(_mm256_min_ps(v, _mm256_shuffle_ps(v, v, 0xB1)));
}
MQ_AVX2_INLINE float High8(__m256 v) {
  v = _mm256_max_ps(v, _mm256_permute2f128_ps(v, v, 1));
  v = _mm256_max_ps(v, _mm256_shuffle_ps(v, v, 0x4E));
  return _mm256_cvtss_f32(_mm256_max_ps(v, _mm256_shuffle_ps(v, v, 0xB1)));
}

// For each step m < nu - 1 the pair lo, hi of v outside which no bristle of steps m and
// m + 1 adds to a pixel: every bristle whose depth is above 0 at either step reaches
// across no further than its outermost position plus its widest half-width, 1 / its
// smallest spread, with a margin for rounding. Unknown: all v.
__attribute__((target("avx2,fma"))) void StepReachAvx2(const float* pos, const float* ir,
                                                       const float* il, const float* dep, int nu,
                                                       int ntu, float* out) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 inf = _mm256_set1_ps(INFINITY), ninf = _mm256_set1_ps(-INFINITY);
  for (int m = 0; m + 1 < nu; ++m) {
    __m256 lo = inf, hi = ninf, wide = zero, far = zero, bad = zero;
    for (int j = 0; j < ntu; j += 8) {
      const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(ntu - j), lane);
      const size_t a = size_t(m) * size_t(ntu) + size_t(j), b = a + size_t(ntu);
      const __m256 live = _mm256_and_ps(
          _mm256_castsi256_ps(in),
          _mm256_or_ps(_mm256_cmp_ps(_mm256_maskload_ps(dep + a, in), zero, _CMP_GT_OQ),
                       _mm256_cmp_ps(_mm256_maskload_ps(dep + b, in), zero, _CMP_GT_OQ)));
      const __m256 pa = _mm256_maskload_ps(pos + a, in), pb = _mm256_maskload_ps(pos + b, in);
      const __m256 ra = _mm256_maskload_ps(ir + a, in), rb = _mm256_maskload_ps(ir + b, in);
      const __m256 la = _mm256_maskload_ps(il + a, in), lb = _mm256_maskload_ps(il + b, in);
      // Spreads not above 0 (or NaN), positions not finite: no bound.
      __m256 ok =
          _mm256_and_ps(_mm256_cmp_ps(ra, zero, _CMP_GT_OQ), _mm256_cmp_ps(rb, zero, _CMP_GT_OQ));
      ok = _mm256_and_ps(ok, _mm256_and_ps(_mm256_cmp_ps(la, zero, _CMP_GT_OQ),
                                           _mm256_cmp_ps(lb, zero, _CMP_GT_OQ)));
      ok = _mm256_and_ps(ok,
                         _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(pa, absMask), inf, _CMP_LT_OQ),
                                       _mm256_cmp_ps(_mm256_and_ps(pb, absMask), inf, _CMP_LT_OQ)));
      bad = _mm256_or_ps(bad, _mm256_andnot_ps(ok, live));
      const __m256 use = _mm256_and_ps(live, ok);
      const __m256 hr = _mm256_div_ps(one, _mm256_blendv_ps(one, _mm256_min_ps(ra, rb), use)),
                   hl = _mm256_div_ps(one, _mm256_blendv_ps(one, _mm256_min_ps(la, lb), use));
      const __m256 p0 = _mm256_min_ps(pa, pb), p1 = _mm256_max_ps(pa, pb);
      lo = _mm256_blendv_ps(lo, _mm256_min_ps(lo, _mm256_sub_ps(p0, hl)), use);
      hi = _mm256_blendv_ps(hi, _mm256_max_ps(hi, _mm256_add_ps(p1, hr)), use);
      wide = _mm256_blendv_ps(wide, _mm256_max_ps(wide, _mm256_max_ps(hl, hr)), use);
      far = _mm256_blendv_ps(
          far,
          _mm256_max_ps(far, _mm256_max_ps(_mm256_and_ps(p0, absMask), _mm256_and_ps(p1, absMask))),
          use);
    }
    float flo = Low8(lo), fhi = High8(hi);
    const float fw = High8(wide), ff = High8(far);
    if (!_mm256_testz_ps(bad, bad)) {
      flo = -INFINITY;
      fhi = INFINITY;
    } else {
      // A hundredth of the widest half-width and the rounding of the positions.
      const float margin = 0.01f * fw + 1e-5f * ff + 1e-30f;
      flo -= margin;
      fhi += margin;
    }
    out[2 * m] = flo;
    out[2 * m + 1] = fhi;
  }
}

// The front of the laying of the n <= 8 pixels from x of row y (box index bi), every
// lane computed as the plain loop does; returns the lanes that go on to the finishing.
__attribute__((target("avx2,fma"))) int LayFrontAvx2(const TStrokeLay& lay, const TLayTables& t,
                                                     int x, int y, size_t bi, int n, TLayLanes& o) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
  if (n == 8) {
    _mm256_storeu_ps(t.SA + bi, zero);
    _mm256_storeu_ps(t.SCv + bi, zero);
  } else {
    const bool whole = bi + 8 <= t.BoxLimit;
    Put8(t.SA + bi, _mm256_castsi256_ps(in), zero, whole);
    Put8(t.SCv + bi, _mm256_castsi256_ps(in), zero, whole);
  }
  const __m256i mk = _mm256_maskload_epi32(t.SMark + bi, in);
  const __m256 dist = _mm256_maskload_ps(t.SDist + bi, in);
  __m256 act = _mm256_and_ps(
      _mm256_castsi256_ps(_mm256_and_si256(in, _mm256_cmpeq_epi32(mk, _mm256_set1_epi32(t.Stamp)))),
      _mm256_cmp_ps(dist, _mm256_set1_ps(lay.Reach), _CMP_NGT_UQ));
  if (_mm256_testz_ps(act, act)) return 0;
  const __m256i ai = _mm256_castps_si256(act);
  const __m256 u = _mm256_maskload_ps(t.SU + bi, ai), v = _mm256_maskload_ps(t.SV + bi, ai);
  const __m256 s =
      _mm256_mul_ps(_mm256_sub_ps(u, _mm256_set1_ps(lay.UMin)), _mm256_set1_ps(lay.InvDU));
  act = _mm256_and_ps(
      act, _mm256_and_ps(_mm256_cmp_ps(s, zero, _CMP_GE_OQ),
                         _mm256_cmp_ps(s, _mm256_set1_ps(float(lay.NU) - 1.001f), _CMP_LE_OQ)));
  if (_mm256_testz_ps(act, act)) return 0;
  const int ntu = lay.NTu;
  const __m256i m = _mm256_cvttps_epi32(s);
  {
    // Lanes beyond the reach of every bristle of their steps get no paint.
    __m256 lo, hi;
    GatherPairs8<8>(t.Reach, _mm256_and_si256(m, _mm256_castps_si256(act)), lo, hi);
    act = _mm256_and_ps(
        act, _mm256_and_ps(_mm256_cmp_ps(v, lo, _CMP_GT_OQ), _mm256_cmp_ps(v, hi, _CMP_LT_OQ)));
    if (_mm256_testz_ps(act, act)) return 0;
  }
  // Lanes before the landing get no paint either.
  const __m256i k = _mm256_min_epi32(
      _mm256_max_epi32(
          _mm256_add_epi32(RoundEven8(_mm256_add_ps(v, v)), _mm256_set1_epi32(lay.LandOff)),
          _mm256_setzero_si256()),
      _mm256_set1_epi32(2 * lay.LandOff));
  const __m256 dL = _mm256_sub_ps(u, Gather8(t.LandU, k, act));
  const __m256 rampU = _mm256_set1_ps(lay.RampU);
  const __m256 oo = _mm256_mul_ps(dL, rampU);
  act = _mm256_and_ps(act, _mm256_cmp_ps(oo, zero, _CMP_NLE_UQ));
  if (_mm256_testz_ps(act, act)) return 0;
  const __m256 f = _mm256_sub_ps(s, _mm256_cvtepi32_ps(m));
  const __m256i s0 = _mm256_mullo_epi32(m, _mm256_set1_epi32(ntu));
  const __m256 spl = Gather8(t.KSpl, m, act);
  const __m256 cq = _mm256_sub_ps(
      _mm256_mul_ps(
          _mm256_mul_ps(
              _mm256_add_ps(_mm256_div_ps(v, _mm256_mul_ps(_mm256_set1_ps(lay.Rad), spl)), one),
              _mm256_set1_ps(0.5f)),
          _mm256_set1_ps(float(ntu))),
      _mm256_set1_ps(0.5f));
  const __m256i c = RoundEven8(cq);
  const __m256 k2 = _mm256_set1_ps(2.2222f), six = _mm256_set1_ps(6);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  // Each lane's records from cell c of step m. With the blank records each side of the
  // table every lane whose cells meet the bristles reads inside it at each d; the other
  // lanes' bases are clamped in.
  alignas(32) int32_t ob[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(ob),
                     _mm256_slli_epi32(_mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(s0, c),
                                                                         _mm256_set1_epi32(-3)),
                                                        _mm256_set1_epi32(t.Cells - ntu + 2)),
                                       4));
  const float* rq[8];
  for (int l = 0; l < 8; ++l) rq[l] = t.Rec + ob[l];
  // Each lane's shades of bristles c - 3 .. c + 4, read where its c meets the bristles
  // (the others read blanks or shades they do not use).
  alignas(32) int32_t oc[8];
  _mm256_store_si256(
      reinterpret_cast<__m256i*>(oc),
      _mm256_min_epi32(_mm256_max_epi32(c, _mm256_set1_epi32(-3)), _mm256_set1_epi32(ntu + 2)));
  const float* sq[8];
  for (int l = 0; l < 8; ++l) sq[l] = t.Shade + oc[l] - 3;
  __m256 shade[8];
  Fetch4(sq, 0, shade[0], shade[1], shade[2], shade[3]);
  Fetch4(sq, 4, shade[4], shade[5], shade[6], shade[7]);
  __m256 sa = zero, sw = zero, swr = zero, swg = zero, swb = zero, swh = zero, slip = zero,
         sad = zero, gv = zero, gu = zero;
#pragma GCC unroll 7
  for (int d = -3; d <= 3; ++d) {
    const __m256i j = _mm256_add_epi32(c, _mm256_set1_epi32(d));
    __m256 lv = _mm256_and_ps(
        act, _mm256_castsi256_ps(_mm256_and_si256(_mm256_cmpgt_epi32(j, _mm256_set1_epi32(-1)),
                                                  _mm256_cmpgt_epi32(_mm256_set1_epi32(ntu), j))));
    if (_mm256_testz_ps(lv, lv)) continue;
    const ptrdiff_t at = ptrdiff_t(kRecW) * d;
    __m256 pos0, ir0, il0, dep0, pos1, ir1, il1, dd;
    Fetch4(rq, at, pos0, ir0, il0, dep0);
    Fetch4(rq, at + 4, pos1, ir1, il1, dd);
    const __m256 op = Step8(pos0, pos1, f);
    const __m256 right = _mm256_cmp_ps(v, op, _CMP_GT_OQ);
    const __m256 ir = Step8(ir0, ir1, f);
    const __m256 il = Step8(il0, il1, f);
    const __m256 iota = Pick8(_mm256_xor_ps(il, sign), ir, right);
    const __m256 q = _mm256_mul_ps(_mm256_sub_ps(v, op), iota);
    lv = _mm256_and_ps(lv, _mm256_cmp_ps(q, one, _CMP_LT_OQ));
    if (_mm256_testz_ps(lv, lv)) continue;
    const __m256 dep = _mm256_add_ps(dep0, _mm256_mul_ps(dd, f));
    lv = _mm256_and_ps(lv, _mm256_cmp_ps(dep, zero, _CMP_GT_OQ));
    if (_mm256_testz_ps(lv, lv)) continue;
    const __m256 p = _mm256_mul_ps(_mm256_sub_ps(one, q), k2);
    // The curve from p held at 1 from p = 1 on, where it is 1 (a NaN passes through).
    const __m256 pc = _mm256_min_ps(one, p);
    const __m256 w0 = _mm256_mul_ps(_mm256_mul_ps(pc, pc),
                                    _mm256_sub_ps(_mm256_set1_ps(3), _mm256_add_ps(pc, pc)));
    const __m256 a = _mm256_mul_ps(w0, dep);
    const __m256 a2 = _mm256_mul_ps(a, a), w = _mm256_mul_ps(a2, a2);
    __m256 r0, g0, b0, l0, r1, g1, b1, l1;
    Fetch4(rq, at + 8, r0, g0, b0, l0);
    Fetch4(rq, at + 12, r1, g1, b1, l1);
    const __m256 kr = Step8(r0, r1, f), kg = Step8(g0, g1, f), kb = Step8(b0, b1, f),
                 kl = Step8(l0, l1, f);
    const __m256 sh = shade[d + 3];
    sa = AddIn8(sa, a, lv);
    sw = AddIn8(sw, w, lv);
    swr = AddIn8(swr, _mm256_mul_ps(w, kr), lv);
    swg = AddIn8(swg, _mm256_mul_ps(w, kg), lv);
    swb = AddIn8(swb, _mm256_mul_ps(w, kb), lv);
    swh = AddIn8(swh, _mm256_mul_ps(w, sh), lv);
    slip = AddIn8(slip, _mm256_mul_ps(w0, kl), lv);
    sad = AddIn8(sad, _mm256_mul_ps(a, dep), lv);
    const __m256 gt = _mm256_mul_ps(
        _mm256_mul_ps(
            _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(dep, six), p), _mm256_sub_ps(one, p)), k2),
        iota);
    gv = _mm256_sub_ps(gv, _mm256_and_ps(gt, _mm256_and_ps(lv, _mm256_cmp_ps(p, one, _CMP_LT_OQ))));
    gu = AddIn8(gu, _mm256_mul_ps(w0, dd), lv);
  }
  act = _mm256_and_ps(act, _mm256_cmp_ps(sa, _mm256_set1_ps(0.01f), _CMP_GT_OQ));
  if (_mm256_testz_ps(act, act)) return 0;
  {
    const __m256 sm = _mm256_and_ps(act, _mm256_cmp_ps(oo, one, _CMP_LT_OQ));
    const __m256 sg = Smooth8(oo);
    gv = Pick8(gv, _mm256_mul_ps(gv, sg), sm);
    const __m256 ramp = _mm256_mul_ps(
        _mm256_mul_ps(
            _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(sa, six), oo), _mm256_sub_ps(one, oo)),
            rampU),
        _mm256_set1_ps(lay.DU));
    gu = Pick8(gu, _mm256_add_ps(_mm256_mul_ps(gu, sg), ramp), sm);
    sa = Pick8(sa, _mm256_mul_ps(sa, sg), sm);
    sad = Pick8(sad, _mm256_mul_ps(sad, sg), sm);
  }
  // The canvas grain under the eight pixels: one row of the tile unless it wraps.
  const int gx = (x + t.WOffX) & 511, grow = ((y + t.WOffY) & 511) << 9;
  __m256 gp;
  if (gx <= 504) {
    gp = _mm256_loadu_ps(t.Grain + grow + gx);
  } else {
    const __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(x + t.WOffX), lane);
    gp = Gather8(
        t.Grain,
        _mm256_add_epi32(_mm256_set1_epi32(grow), _mm256_and_si256(xi, _mm256_set1_epi32(511))),
        act);
  }
  const __m256 gOffU = _mm256_set1_ps(lay.GOffU), gOffV = _mm256_set1_ps(lay.GOffV);
  const __m256 g = _mm256_add_ps(
      _mm256_mul_ps(_mm256_set1_ps(0.55f), gp),
      _mm256_mul_ps(
          _mm256_set1_ps(0.45f),
          GrainBilinear8(t.GrainPairs, _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.3f), u), gOffU),
                         _mm256_add_ps(v, gOffV))));
  const __m256 gun = _mm256_mul_ps(gu, _mm256_set1_ps(lay.InvDU));
  const __m256 G = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(gv, gv), _mm256_mul_ps(gun, gun)));
  const __m256 E = _mm256_sub_ps(_mm256_add_ps(sa, _mm256_mul_ps(_mm256_set1_ps(0.6f), g)),
                                 _mm256_set1_ps(0.54f));
  __m256 alpha = Smooth8(_mm256_add_ps(_mm256_div_ps(E, _mm256_max_ps(_mm256_set1_ps(lay.Sig), G)),
                                       _mm256_set1_ps(0.5f)));
  const __m256 I = _mm256_div_ps(E, _mm256_max_ps(_mm256_set1_ps(0.0001f), G));
  act = _mm256_and_ps(act, _mm256_cmp_ps(alpha, zero, _CMP_GT_OQ));
  if (_mm256_testz_ps(act, act)) return 0;
  const __m256 b = _mm256_div_ps(sad, sa);
  __m256 g2 = _mm256_add_ps(
      _mm256_mul_ps(_mm256_set1_ps(0.25f), g),
      _mm256_mul_ps(_mm256_set1_ps(0.75f),
                    GrainBilinear8(t.GrainPairs,
                                   _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.12f), u), gOffU),
                                   _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.8f), v), gOffV))));
  if (lay.Kind == 4) g2 = _mm256_sub_ps(one, g2);
  alpha = _mm256_mul_ps(
      alpha, Smooth8(_mm256_mul_ps(
                 _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(1.6f), b),
                                             _mm256_mul_ps(_mm256_sub_ps(g2, _mm256_set1_ps(0.5f)),
                                                           _mm256_set1_ps(0.8f))),
                               _mm256_set1_ps(0.55f)),
                 _mm256_set1_ps(3))));
  act = _mm256_and_ps(act, _mm256_cmp_ps(alpha, _mm256_set1_ps(0.002f), _CMP_GT_OQ));
  const int bits = _mm256_movemask_ps(act);
  if (bits == 0) return 0;
  _mm256_storeu_ps(o.Alpha, alpha);
  _mm256_storeu_ps(o.Cr, _mm256_div_ps(swr, sw));
  _mm256_storeu_ps(o.Cg, _mm256_div_ps(swg, sw));
  _mm256_storeu_ps(o.Cb, _mm256_div_ps(swb, sw));
  _mm256_storeu_ps(o.Hs, _mm256_div_ps(swh, sw));
  _mm256_storeu_ps(o.I, I);
  _mm256_storeu_ps(o.DL, dL);
  _mm256_storeu_ps(o.B, b);
  _mm256_storeu_ps(o.Slip, slip);
  return bits;
}

// What the tail of the laying (finishing and judging) reads and writes.
struct TTailPlanes {
  const float *Cv[3], *Cov, *Rf[3], *Grain, *GrainPairs, *SU, *SV;
  float *SA, *SCv, *STmp, *SHt, *SGr, *SR, *SG, *SB, *SRim, *SVis, *SEo, *SEn, *SAl;
  int32_t W, H;
  // One past the last box index and the last packed index of this call's rows.
  size_t BoxLimit, SpanLimit;
  // ExpLanesExact().
  bool RefOK, ExpExact;
  float RefSigma, Thickness, TestR, TestG, TestB, BareW;
};

MQ_AVX2_INLINE __m256 Lanes(int bits) {
  const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  return _mm256_castsi256_ps(
      _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(bits), bit), bit));
}

// The eight floats from q in the lanes of m, 0 in the others (what Gather8 of eight
// consecutive indices gives).
MQ_AVX2_INLINE __m256 Load8(const float* q, __m256 m) {
  return _mm256_maskload_ps(q, _mm256_castps_si256(m));
}

// Exp8 with the eight-lane steps inline where exact: they give std::exp's values.
MQ_AVX2_INLINE __m256 LayExp8(__m256 v, __m256 m, bool exact) {
  if (exact) return _mm256_and_ps(ExpLanes8Inline(_mm256_and_ps(v, m)), m);
  return Exp8(v, m);
}

// KMOver of one channel in the lanes of m, from the decoded ground rg.
MQ_AVX2_INLINE __m256 KMOver8(__m256 paint, __m256 rg, __m256 depth, __m256 m, bool exact) {
  const __m256i i = KMIndex8(paint);
  __m256 ks, b;
  GatherPairs8<8>(KMTables.KSOver[0], i, ks, b);
  const __m256 a = _mm256_add_ps(ks, Set(1)), h = _mm256_mul_ps(b, depth);
  const __m256 thin = _mm256_cmp_ps(depth, Set(0.0001f), _CMP_LT_OQ);
  const __m256 big = _mm256_cmp_ps(h, Set(9), _CMP_GT_OQ);
  const __m256 tiny = _mm256_cmp_ps(h, Set(0.001f), _CMP_LT_OQ);
  const __m256 em = _mm256_andnot_ps(_mm256_or_ps(thin, _mm256_or_ps(big, tiny)), m);
  __m256 c = _mm256_setzero_ps();
  if (!_mm256_testz_ps(em, em)) {
    const __m256 e = LayExp8(_mm256_mul_ps(Set(-2), h), em, exact);
    c = _mm256_div_ps(_mm256_mul_ps(b, _mm256_add_ps(Set(1), e)), _mm256_sub_ps(Set(1), e));
  }
  if (!_mm256_testz_ps(tiny, tiny))
    c = _mm256_blendv_ps(
        c, _mm256_add_ps(_mm256_div_ps(Set(1), depth), _mm256_div_ps(_mm256_mul_ps(b, h), Set(3))),
        tiny);
  c = _mm256_blendv_ps(c, b, big);
  __m256 r = _mm256_div_ps(_mm256_sub_ps(Set(1), _mm256_mul_ps(rg, _mm256_sub_ps(a, c))),
                           _mm256_sub_ps(_mm256_add_ps(a, c), rg));
  r = _mm256_blendv_ps(r, rg, thin);
  return KMEncode8(r);
}

MQ_AVX2_INLINE __m256i Mirror8(__m256i c, int period) {
  const __m256i w = _mm256_and_si256(c, _mm256_set1_epi32(2 * period - 1));
  return _mm256_blendv_epi8(w, _mm256_sub_epi32(_mm256_set1_epi32(2 * period - 1), w),
                            _mm256_cmpgt_epi32(w, _mm256_set1_epi32(period - 1)));
}

// TileValue of the signed low byte of each lane.
MQ_AVX2_INLINE __m256 TileValue8(__m256i w) {
  const __m256 b = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(w, 24), 24));
  const __m256 x = _mm256_mul_ps(b, Set(0.6f)), r = Set(1.0f / 127.0f);
  // x / 127 without the divider: the product with the reciprocal, corrected once by its
  // remainder, is the rounded quotient of every one of the 256 bytes. The file is built
  // with no contraction into FMA, hence the asm.
  __m256 q = _mm256_mul_ps(x, r), e = x;
  __asm__("vfnmadd231ps %[q], %[k], %[e]" : [e] "+x"(e) : [q] "x"(q), [k] "x"(Set(127.0f)));
  __asm__("vfmadd231ps %[e], %[r], %[q]" : [q] "+x"(q) : [e] "x"(e), [r] "x"(r));
  return q;
}

// TileSampleAt of eight positions. The two columns of a row are neighbours (or one
// column at a mirror seam), so one four-byte read from the lower of them holds both.
MQ_AVX2_INLINE __m256 TileSample8(const int8_t* t, __m256 x, __m256 y) {
  const __m256i ix = _mm256_cvttps_epi32(x), iy = _mm256_cvttps_epi32(y);
  const __m256 fx = _mm256_sub_ps(x, _mm256_cvtepi32_ps(ix)),
               fy = _mm256_sub_ps(y, _mm256_cvtepi32_ps(iy));
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i x0 = Mirror8(ix, kTileW), x1 = Mirror8(_mm256_add_epi32(ix, one), kTileW);
  const __m256i r0 = _mm256_slli_epi32(Mirror8(iy, kTileH), 9),
                r1 = _mm256_slli_epi32(Mirror8(_mm256_add_epi32(iy, one), kTileH), 9);
  const __m256i lo = _mm256_min_epi32(x0, x1);
  const int* base = reinterpret_cast<const int*>(t);
  const __m256i w0 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r0, lo), 1),
                w1 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r1, lo), 1);
  // The byte of column x0 is the second of the read where x0 is the higher column.
  const __m256i e8 = _mm256_set1_epi32(8);
  const __m256i n0 = _mm256_and_si256(_mm256_cmpgt_epi32(x0, x1), e8),
                n1 = _mm256_and_si256(_mm256_cmpgt_epi32(x1, x0), e8);
  const __m256 ifx = _mm256_sub_ps(Set(1), fx);
  const __m256 top = _mm256_add_ps(_mm256_mul_ps(TileValue8(_mm256_srlv_epi32(w0, n0)), ifx),
                                   _mm256_mul_ps(TileValue8(_mm256_srlv_epi32(w0, n1)), fx));
  const __m256 bot = _mm256_add_ps(_mm256_mul_ps(TileValue8(_mm256_srlv_epi32(w1, n0)), ifx),
                                   _mm256_mul_ps(TileValue8(_mm256_srlv_epi32(w1, n1)), fx));
  return _mm256_add_ps(_mm256_mul_ps(top, _mm256_sub_ps(Set(1), fy)), _mm256_mul_ps(bot, fy));
}

MQ_AVX2_INLINE __m256 Abs8(__m256 v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }

// Put8, a plain store where all: m holds every lane.
MQ_AVX2_INLINE void PutLanes8(float* q, __m256 m, __m256 v, bool whole, bool all) {
  if (all)
    _mm256_storeu_ps(q, v);
  else
    Put8(q, m, v, whole);
}

// The front of FinishPaint of the lanes of fin, what the judging reads: the wet edge and
// landing mixed into the colour in place; returns the paint depth, hide its cover.
MQ_AVX2_INLINE __m256 FinishMix8(const TStrokeLay& lay, const TTailPlanes& t, int x, int y,
                                 __m256 fin, const __m256* cvp, __m256 covp, __m256& cr, __m256& cg,
                                 __m256& cb, __m256 edgeD, __m256 landD, __m256 uu, __m256 vv,
                                 __m256 th, __m256& hide, TKMPaint8& ground, bool& groundKnown) {
  const __m256 zero = _mm256_setzero_ps(), one = Set(1);
  const __m256 covered = _mm256_and_ps(fin, _mm256_cmp_ps(covp, zero, _CMP_GT_OQ));
  // What both mixes (and the layer after them) read of the canvas, once.
  groundKnown = false;
  if (lay.WetEdgeK > 0 && t.RefOK) {
    const __m256 wm = _mm256_and_ps(covered, _mm256_cmp_ps(edgeD, Set(2 * lay.EdgeW), _CMP_LT_OQ));
    if (!_mm256_testz_ps(wm, wm)) {
      const __m256i px =
          _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
      const __m256i rowi = _mm256_set1_epi32(y * t.W);
      const __m256i xl = _mm256_add_epi32(
          rowi,
          _mm256_max_epi32(_mm256_sub_epi32(px, _mm256_set1_epi32(1)), _mm256_setzero_si256()));
      const __m256i xr = _mm256_add_epi32(
          rowi,
          _mm256_min_epi32(_mm256_add_epi32(px, _mm256_set1_epi32(1)), _mm256_set1_epi32(t.W - 1)));
      // Away from the picture's sides the neighbours are eight consecutive floats.
      const bool inner = x >= 1 && x + 8 < t.W;
      const size_t row = size_t(y) * size_t(t.W) + size_t(x),
                   up = size_t(std::max(y - 1, 0)) * size_t(t.W) + size_t(x),
                   dn = size_t(std::min(y + 1, t.H - 1)) * size_t(t.W) + size_t(x);
      __m256 gr = zero, dc2 = zero;
      for (int ch = 0; ch < 3; ++ch) {
        const float* rf = t.Rf[ch];
        const __m256 l = inner ? Load8(rf + row - 1, wm) : Gather8(rf, xl, wm),
                     r = inner ? Load8(rf + row + 1, wm) : Gather8(rf, xr, wm);
        const __m256 s = _mm256_add_ps(Abs8(_mm256_sub_ps(r, l)),
                                       Abs8(_mm256_sub_ps(Load8(rf + dn, wm), Load8(rf + up, wm))));
        const __m256 d = _mm256_sub_ps(cvp[ch], Load8(rf + row, wm));
        gr = ch == 0 ? s : _mm256_add_ps(gr, s);
        dc2 = ch == 0 ? _mm256_mul_ps(d, d) : _mm256_add_ps(dc2, _mm256_mul_ps(d, d));
      }
      const __m256 eps = Smooth8(_mm256_mul_ps(
          _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(gr, Set(t.RefSigma)), Set(0.5f)), Set(0.04f)),
          Set(12)));
      const __m256 eb = Smooth8(_mm256_div_ps(
          _mm256_mul_ps(edgeD, Set(lay.InvEdgeW)),
          _mm256_add_ps(_mm256_mul_ps(Set(1.4f), _mm256_sub_ps(one, eps)), Set(0.6f))));
      const __m256 dc = Smooth8(_mm256_mul_ps(
          _mm256_sub_ps(_mm256_mul_ps(Set(kErr), _mm256_sqrt_ps(dc2)), Set(0.04f)), Set(8)));
      const __m256 gg = GrainBilinear8(
          t.GrainPairs, _mm256_add_ps(_mm256_mul_ps(Set(0.04f), uu), Set(lay.GOffU)),
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(Set(0.7f), vv), Set(lay.GOffV)), Set(57)));
      const __m256 k = _mm256_mul_ps(
          _mm256_mul_ps(
              _mm256_mul_ps(
                  _mm256_mul_ps(_mm256_mul_ps(Set(lay.WetEdgeK), covp), _mm256_sub_ps(one, eb)),
                  _mm256_sub_ps(one, dc)),
              _mm256_add_ps(_mm256_mul_ps(Set(0.7f), _mm256_sub_ps(one, eps)), Set(0.3f))),
          _mm256_add_ps(_mm256_mul_ps(Set(1.5f), gg), Set(0.25f)));
      const __m256 mm = _mm256_and_ps(wm, _mm256_cmp_ps(k, zero, _CMP_GT_OQ));
      if (!_mm256_testz_ps(mm, mm)) {
        ground = KMPaint8(cvp[0], cvp[1], cvp[2]);
        groundKnown = true;
        KMMixKnown8<false, true>(cr, cg, cb, cvp[0], cvp[1], cvp[2], _mm256_min_ps(k, Set(0.92f)),
                                 mm, ground, ground);
      }
    }
  }
  if (lay.LandK > 0) {
    const __m256 lm = _mm256_and_ps(covered, _mm256_cmp_ps(landD, Set(lay.LandL), _CMP_LT_OQ));
    if (!_mm256_testz_ps(lm, lm)) {
      const __m256 d0 = _mm256_sub_ps(cr, cvp[0]), d1 = _mm256_sub_ps(cg, cvp[1]),
                   d2 = _mm256_sub_ps(cb, cvp[2]);
      const __m256 cd = Smooth8(_mm256_mul_ps(
          _mm256_sub_ps(_mm256_mul_ps(Set(kErr), _mm256_sqrt_ps(_mm256_add_ps(
                                                     _mm256_add_ps(_mm256_mul_ps(d0, d0),
                                                                   _mm256_mul_ps(d1, d1)),
                                                     _mm256_mul_ps(d2, d2)))),
                        Set(0.05f)),
          Set(6)));
      const __m256 gg = GrainBilinear8(
          t.GrainPairs, _mm256_add_ps(_mm256_mul_ps(Set(0.05f), uu), Set(lay.GOffU)),
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(Set(0.7f), vv), Set(lay.GOffV)), Set(91)));
      const __m256 tt =
          _mm256_sub_ps(one, _mm256_div_ps(_mm256_max_ps(landD, zero), Set(lay.LandL)));
      const __m256 kk = _mm256_mul_ps(
          _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(Set(lay.LandK), covp), tt), tt),
                        _mm256_sub_ps(one, cd)),
          _mm256_add_ps(gg, Set(0.5f)));
      const __m256 mm = _mm256_and_ps(lm, _mm256_cmp_ps(kk, zero, _CMP_GT_OQ));
      if (!_mm256_testz_ps(mm, mm)) {
        if (!groundKnown) ground = KMPaint8(cvp[0], cvp[1], cvp[2]);
        groundKnown = true;
        KMMixKnown8<false, true>(cr, cg, cb, cvp[0], cvp[1], cvp[2], _mm256_min_ps(kk, Set(0.9f)),
                                 mm, ground, ground);
      }
    }
  }
  const __m256 v = _mm256_mul_ps(
      _mm256_mul_ps(_mm256_mul_ps(Set(lay.HdLoad), th), KMStrength8(cr, cg, cb)), Set(3.0303f));
  const __m256 opaque = _mm256_cmp_ps(v, Set(6), _CMP_GT_OQ);
  const __m256 hm = _mm256_andnot_ps(opaque, fin);
  hide = one;
  if (!_mm256_testz_ps(hm, hm))
    hide = _mm256_blendv_ps(
        one, _mm256_sub_ps(one, LayExp8(_mm256_mul_ps(Set(-1.5f), v), hm, t.ExpExact)), hm);
  return v;
}

// The rest of FinishPaint of the lanes of fin from the mixed colour and the depth v: the
// layer over the canvas in place, the height and groove planes stored. cvLin: the decoded
// canvas when the mixes read it, else null.
MQ_AVX2_INLINE void FinishLayer8(const TStrokeLay& lay, const TTailPlanes& t, size_t bi, __m256 fin,
                                 const __m256* cvp, const __m256* cvLin, __m256& cr, __m256& cg,
                                 __m256& cb, __m256 v, __m256 uu, __m256 vv, __m256 th,
                                 __m256 alpha) {
  const __m256 one = Set(1);
  const __m256 om = _mm256_and_ps(fin, _mm256_cmp_ps(v, Set(40), _CMP_LT_OQ));
  if (!_mm256_testz_ps(om, om)) {
    __m256 rg[3];
    for (int ch = 0; ch < 3; ++ch)
      rg[ch] = cvLin ? cvLin[ch] : Table8(KMTables.Lin, KMIndex8(cvp[ch]));
    cr = _mm256_blendv_ps(cr, KMOver8(cr, rg[0], v, om, t.ExpExact), om);
    cg = _mm256_blendv_ps(cg, KMOver8(cg, rg[1], v, om, t.ExpExact), om);
    cb = _mm256_blendv_ps(cb, KMOver8(cb, rg[2], v, om, t.ExpExact), om);
  }
  const bool whole = bi + 8 <= t.BoxLimit, all = _mm256_movemask_ps(fin) == 0xFF;
  PutLanes8(
      t.SHt + bi, fin,
      _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(Set(t.Thickness * 0.7f),
                                                              _mm256_min_ps(Set(1.8f), th)),
                                                _mm256_min_ps(_mm256_mul_ps(Set(1.25f), th), one)),
                                  alpha),
                    Set(lay.Op)),
      whole, all);
  const __m256 tu = _mm256_add_ps(
      _mm256_mul_ps(Abs8(_mm256_sub_ps(uu, Set(lay.UMin))), Set(lay.PaintSU)), Set(lay.PaintOU));
  const __m256 tv = _mm256_add_ps(
      _mm256_mul_ps(Abs8(_mm256_add_ps(_mm256_add_ps(vv, Set(lay.Reach)), Set(lay.VaryM))),
                    Set(lay.PaintS)),
      Set(lay.PaintOV));
  __m256 gs;
  if (lay.CutU || lay.CutV) {
    alignas(32) float a[8] = {}, bu[8], bv[8];
    _mm256_store_ps(bu, tu);
    _mm256_store_ps(bv, tv);
    for (int b = _mm256_movemask_ps(fin); b != 0; b &= b - 1) {
      const int l = __builtin_ctz(unsigned(b));
      a[l] = TileSampleCut(lay.CutU, lay.CutV, lay.Sd, lay.PaintI, bu[l], bv[l]);
    }
    gs = _mm256_load_ps(a);
  } else {
    gs = TileSample8(lay.PaintTile, tu, tv);
  }
  PutLanes8(t.SGr + bi, fin, _mm256_mul_ps(Set(lay.PaintK), gs), whole, all);
}

// FinishPaint of the lanes of fin: the colour in place, the height and groove planes
// stored; returns cover times hide.
MQ_AVX2_INLINE __m256 Finish8(const TStrokeLay& lay, const TTailPlanes& t, int x, int y, size_t bi,
                              __m256 fin, const __m256* cvp, __m256 covp, __m256& cr, __m256& cg,
                              __m256& cb, __m256 edgeD, __m256 landD, __m256 uu, __m256 vv,
                              __m256 th, __m256 alpha) {
  __m256 hide;
  TKMPaint8 ground;  // set where groundKnown
  bool groundKnown;
  const __m256 v = FinishMix8(lay, t, x, y, fin, cvp, covp, cr, cg, cb, edgeD, landD, uu, vv, th,
                              hide, ground, groundKnown);
  FinishLayer8(lay, t, bi, fin, cvp, groundKnown ? ground.Lin : nullptr, cr, cg, cb, v, uu, vv, th,
               alpha);
  return _mm256_mul_ps(alpha, hide);
}

MQ_AVX2_INLINE __m256 CanvasRow8(const float* q) {
  return _mm256_setr_ps(CanvasLoad(q), CanvasLoad(q + 1), CanvasLoad(q + 2), CanvasLoad(q + 3),
                        CanvasLoad(q + 4), CanvasLoad(q + 5), CanvasLoad(q + 6), CanvasLoad(q + 7));
}

// The canvas under the lanes of bits from pixel p (the other lanes are not used); the
// cover too where cover.
MQ_AVX2_INLINE void Canvas8(const TTailPlanes& t, size_t p, int bits, __m256* cvp, __m256& covp,
                            bool cover = true) {
  covp = _mm256_setzero_ps();
  if (bits == 0xFF || p + 8 <= size_t(t.W) * size_t(t.H)) {
    // Built in registers: lane stores read back whole stall the load.
    for (int ch = 0; ch < 3; ++ch) cvp[ch] = CanvasRow8(t.Cv[ch] + p);
    if (cover) covp = CanvasRow8(t.Cov + p);
    return;
  }
  alignas(32) float ld[4][8] = {};
  for (int b = bits; b != 0; b &= b - 1) {
    const int l = __builtin_ctz(unsigned(b));
    for (int ch = 0; ch < 3; ++ch) ld[ch][l] = CanvasLoad(t.Cv[ch] + p + size_t(l));
    if (cover) ld[3][l] = CanvasLoad(t.Cov + p + size_t(l));
  }
  for (int ch = 0; ch < 3; ++ch) cvp[ch] = _mm256_load_ps(ld[ch]);
  if (cover) covp = _mm256_load_ps(ld[3]);
}

// The lanes of m of v added into the four sums at acc.
MQ_AVX2_INLINE void AddLanes(double* acc, __m256 v, __m256 m) {
  v = _mm256_and_ps(v, m);
  const __m256d s = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)),
                                  _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
  _mm256_store_pd(acc, _mm256_add_pd(_mm256_load_pd(acc), s));
}

// The finishing and the judging of the lanes of bits of eight pixels from x of row y
// (box index bi, packed index si), every lane computed as the plain loop does.
__attribute__((target("avx2,fma"))) void LayTailAvx2(const TStrokeLay& lay, const TTailPlanes& t,
                                                     int x, int y, size_t bi, size_t si, int bits,
                                                     const TLayLanes& o, TJudgeLanes& js) {
  const __m256 act = Lanes(bits), zero = _mm256_setzero_ps(), one = Set(1);
  const __m256i am = _mm256_castps_si256(act);
  const __m256 alpha = _mm256_loadu_ps(o.Alpha), th = _mm256_loadu_ps(o.B);
  const __m256 uu = _mm256_maskload_ps(t.SU + bi, am), vv = _mm256_maskload_ps(t.SV + bi, am);
  const bool boxWhole = bi + 8 <= t.BoxLimit, spanWhole = si + 8 <= t.SpanLimit;
  const bool all = bits == 0xFF;
  PutLanes8(t.SA + bi, act, alpha, boxWhole, all);
  PutLanes8(t.SCv + bi, act, alpha, boxWhole, all);
  PutLanes8(t.STmp + bi, act, _mm256_mul_ps(_mm256_loadu_ps(o.Slip), Set(t.Thickness)), boxWhole,
            all);
  __m256 cr = _mm256_loadu_ps(o.Cr), cg = _mm256_loadu_ps(o.Cg), cb = _mm256_loadu_ps(o.Cb);
  const size_t p = size_t(y) * size_t(t.W) + size_t(x);
  __m256 cvp[3], covp;
  Canvas8(t, p, bits, cvp, covp);
  __m256 defer = zero;
  if (lay.Check)
    defer = _mm256_and_ps(
        act, _mm256_cmp_ps(_mm256_mul_ps(_mm256_mul_ps(Set(lay.HdLoad), th), Set(0.454545f)),
                           Set(6.01f), _CMP_GT_OQ));
  const __m256 fin = _mm256_andnot_ps(defer, act);
  __m256 e = alpha;
  if (!_mm256_testz_ps(defer, defer)) {
    Put8(t.SHt + bi, defer, _mm256_xor_ps(th, Set(-0.0f)), boxWhole);
    Put8(t.SRim + si, defer, _mm256_loadu_ps(o.I), spanWhole);
    Put8(t.SVis + si, defer, _mm256_loadu_ps(o.DL), spanWhole);
  }
  if (!_mm256_testz_ps(fin, fin)) {
    if (lay.Check) {
      const bool allFin = _mm256_movemask_ps(fin) == 0xFF;
      // The layer over the canvas waits for the stroke's acceptance: the mixed colour, the
      // thickness and the depth are kept, the height marked.
      __m256 hide;
      TKMPaint8 ground;
      bool groundKnown;
      const __m256 v = FinishMix8(lay, t, x, y, fin, cvp, covp, cr, cg, cb, _mm256_loadu_ps(o.I),
                                  _mm256_loadu_ps(o.DL), uu, vv, th, hide, ground, groundKnown);
      e = _mm256_blendv_ps(e, _mm256_mul_ps(alpha, hide), fin);
      PutLanes8(t.SHt + bi, fin, Set(kLayerLater), boxWhole, allFin);
      PutLanes8(t.SRim + si, fin, th, spanWhole, allFin);
      PutLanes8(t.SVis + si, fin, v, spanWhole, allFin);
    } else {
      e = _mm256_blendv_ps(e,
                           Finish8(lay, t, x, y, bi, fin, cvp, covp, cr, cg, cb,
                                   _mm256_loadu_ps(o.I), _mm256_loadu_ps(o.DL), uu, vv, th, alpha),
                           fin);
    }
  }
  PutLanes8(t.SR + si, act, cr, spanWhole, all);
  PutLanes8(t.SG + si, act, cg, spanWhole, all);
  PutLanes8(t.SB + si, act, cb, spanWhole, all);
  if (!lay.Check) return;
  // The judging: the error before and after, and the cover.
  __m256 eo, d2;
  {
    const __m256 tc[3] = {Set(t.TestR), Set(t.TestG), Set(t.TestB)};
    const __m256 hs = _mm256_loadu_ps(o.Hs);
    __m256 so = zero;
    for (int ch = 0; ch < 3; ++ch) {
      const __m256 r = Load8(t.Rf[ch] + p, act);
      const __m256 dv = _mm256_sub_ps(cvp[ch], r);
      so = ch == 0 ? _mm256_mul_ps(dv, dv) : _mm256_add_ps(so, _mm256_mul_ps(dv, dv));
      const __m256 nv = _mm256_sub_ps(
          _mm256_add_ps(cvp[ch],
                        _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(tc[ch], hs), cvp[ch]), e)),
          r);
      d2 = ch == 0 ? _mm256_mul_ps(nv, nv) : _mm256_add_ps(d2, _mm256_mul_ps(nv, nv));
    }
    eo = _mm256_add_ps(_mm256_mul_ps(Set(0.57735f), _mm256_sqrt_ps(so)),
                       _mm256_mul_ps(Set(t.BareW), _mm256_sub_ps(one, covp)));
  }
  const __m256 en = _mm256_add_ps(
      _mm256_mul_ps(Set(kErr), _mm256_sqrt_ps(d2)),
      _mm256_mul_ps(
          Set(t.BareW),
          _mm256_sub_ps(one, _mm256_add_ps(covp, _mm256_mul_ps(_mm256_sub_ps(one, covp), e)))));
  PutLanes8(t.SEo + si, act, eo, spanWhole, all);
  PutLanes8(t.SEn + si, act, en, spanWhole, all);
  PutLanes8(t.SAl + si, act, e, spanWhole, all);
  AddLanes(js.So, eo, act);
  AddLanes(js.Sn, en, act);
  AddLanes(js.Sa, e, act);
}

// The deferred finishing of the pixels of a row span, eight at a time; returns whether a
// pixel was finished whole (it read the cover and the reference).
__attribute__((target("avx2,fma"))) bool FinishSpanAvx2(const TStrokeLay& lay, const TTailPlanes& t,
                                                        int y, int xa, int xb, size_t bi0,
                                                        size_t si0) {
  bool read = false;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 zero = _mm256_setzero_ps();
  for (int x = xa; x <= xb; x += 8) {
    const size_t bi = bi0 + size_t(x - xa), si = si0 + size_t(x - xa);
    const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(xb - x + 1), lane);
    const __m256 sa = _mm256_maskload_ps(t.SA + bi, in), ht = _mm256_maskload_ps(t.SHt + bi, in);
    const __m256 laid = _mm256_and_ps(_mm256_castsi256_ps(in), _mm256_cmp_ps(sa, zero, _CMP_GT_OQ));
    const __m256 later = _mm256_and_ps(laid, _mm256_cmp_ps(ht, Set(kLayerLater), _CMP_EQ_OQ));
    const __m256 fin =
        _mm256_andnot_ps(later, _mm256_and_ps(laid, _mm256_cmp_ps(ht, zero, _CMP_LT_OQ)));
    const __m256 any = _mm256_or_ps(fin, later);
    const int bits = _mm256_movemask_ps(any);
    if (bits == 0) continue;
    const __m256i fm = _mm256_castps_si256(any);
    const bool anyFin = !_mm256_testz_ps(fin, fin);
    read = read || anyFin;
    // The deferred layer does not read the cover.
    __m256 cvp[3], covp;
    Canvas8(t, size_t(y) * size_t(t.W) + size_t(x), bits, cvp, covp, anyFin);
    __m256 cr = _mm256_maskload_ps(t.SR + si, fm), cg = _mm256_maskload_ps(t.SG + si, fm),
           cb = _mm256_maskload_ps(t.SB + si, fm);
    const __m256 rim = _mm256_maskload_ps(t.SRim + si, fm),
                 vis = _mm256_maskload_ps(t.SVis + si, fm), uu = _mm256_maskload_ps(t.SU + bi, fm),
                 vv = _mm256_maskload_ps(t.SV + bi, fm);
    if (anyFin)
      Finish8(lay, t, x, y, bi, fin, cvp, covp, cr, cg, cb, rim, vis, uu, vv,
              _mm256_xor_ps(ht, _mm256_set1_ps(-0.0f)), sa);
    if (!_mm256_testz_ps(later, later))
      FinishLayer8(lay, t, bi, later, cvp, nullptr, cr, cg, cb, vis, uu, vv, rim, sa);
    const bool spanWhole = si + 8 <= t.SpanLimit;
    PutLanes8(t.SR + si, any, cr, spanWhole, bits == 0xFF);
    PutLanes8(t.SG + si, any, cg, spanWhole, bits == 0xFF);
    PutLanes8(t.SB + si, any, cb, spanWhole, bits == 0xFF);
  }
  return read;
}

// The planes of the tail for box rows up to yb.
TTailPlanes TailPlanes(TPainter& P, const TStrokeLay& lay, int yb) {
  TTailPlanes tp{};
  tp.RefOK = P.Ref[0] && P.Ref[0]->size() == size_t(P.N);
  tp.ExpExact = ExpLanesExact();
  for (int c = 0; c < 3; ++c) {
    tp.Cv[c] = P.Cv[size_t(c)]->data();
    tp.Rf[c] = tp.RefOK || lay.Check ? P.Ref[size_t(c)]->data() : nullptr;
  }
  tp.Cov = P.Cov->data();
  tp.Grain = P.Grain->data();
  tp.GrainPairs = P.GrainPairs->data();
  tp.SU = P.SU.data();
  tp.SV = P.SV.data();
  tp.SA = P.SA.data();
  tp.SCv = P.SCv.data();
  tp.STmp = P.STmp.data();
  tp.SHt = P.SHt.data();
  tp.SGr = P.SGr.data();
  tp.SR = P.SR.data();
  tp.SG = P.SG.data();
  tp.SB = P.SB.data();
  tp.SRim = P.SRim.data();
  tp.SVis = P.SVis.data();
  tp.SEo = P.SEo.data();
  tp.SEn = P.SEn.data();
  tp.SAl = P.SAl.data();
  tp.W = P.W;
  tp.H = P.H;
  tp.BoxLimit = size_t(yb + 1) * size_t(P.BW);
  tp.SpanLimit = size_t(P.SOff[size_t(yb)] + std::max(P.RowR[size_t(yb)] + 1, P.RowL[size_t(yb)]));
  tp.RefSigma = P.RefSigma;
  tp.Thickness = P.St.Thickness * lay.ThickMul;
  tp.TestR = P.TestR;
  tp.TestG = P.TestG;
  tp.TestB = P.TestB;
  tp.BareW = P.BareW;
  return tp;
}

// Asks for the lines that laying (grain: with the grain) or finishing (without: with its
// alpha and height) box row r + 1 of the rows up to yb reads first: its canvas and, where
// deep, its cover and the reference row below it, which its wet edge reads (where first,
// the rows above and at it too, which no earlier row asked for).
void AskNextRow(const TPainter& P, const TTailPlanes& t, int r, int yb, bool grain, bool deep,
                bool first = false) {
  if (r >= yb || P.RowR[size_t(r + 1)] < P.RowL[size_t(r + 1)]) return;
  const int xa = P.RowL[size_t(r + 1)], xb = P.RowR[size_t(r + 1)], y = P.BY0 + r + 1;
  if (grain) {
    const float* g = t.Grain + (size_t((y + P.WOffY) & 511) << 9);
    for (int x = xa; x <= xb + 8; x += 16) AskLine(g + ((x + P.WOffX) & 511));
  }
  const size_t p1 = size_t(y) * size_t(t.W);
  const float *c0 = t.Cv[0] + p1, *c1 = t.Cv[1] + p1, *c2 = t.Cv[2] + p1, *cc = t.Cov + p1;
  if (!grain) {
    // The finishing reads the row's alpha and height first.
    const size_t b = size_t(r + 1) * size_t(P.BW) + size_t(xa - P.BX0);
    const float *sa = t.SA + b, *sh = t.SHt + b;
    for (int x = 0; x <= xb - xa; x += 16) {
      AskLine(sa + x);
      AskLine(sh + x);
    }
    AskLine(sa + (xb - xa));
    AskLine(sh + (xb - xa));
  }
  if (!deep) {
    for (int x = xa; x <= xb; x += 16) {
      AskLine(c0 + x);
      AskLine(c1 + x);
      AskLine(c2 + x);
    }
    AskLine(c0 + xb + 1);
    AskLine(c1 + xb + 1);
    AskLine(c2 + xb + 1);
    return;
  }
  // One walk along the row asks for the line of every plane at each step.
  const auto askCanvas = [&](int x) {
    AskLine(c0 + x);
    AskLine(c1 + x);
    AskLine(c2 + x);
    AskLine(cc + x);
  };
  if (t.RefOK) {
    const int ylast = std::min(y + 1, t.H - 1);
    for (int q = first ? std::max(y - 1, 0) : ylast; q <= ylast; ++q) {
      const size_t p2 = size_t(q) * size_t(t.W);
      const float *r0 = t.Rf[0] + p2, *r1 = t.Rf[1] + p2, *r2 = t.Rf[2] + p2;
      const auto askRef = [&](int x) {
        AskLine(r0 + x);
        AskLine(r1 + x);
        AskLine(r2 + x);
      };
      for (int x = xa; x <= xb; x += 16) {
        if (q == ylast) askCanvas(x);
        askRef(x);
      }
      askRef(xb + 1);
    }
  } else {
    for (int x = xa; x <= xb; x += 16) askCanvas(x);
  }
  askCanvas(xb + 1);
}

#undef MQ_AVX2_INLINE
#define MQ_LAY_AVX2 1

// The eight-lane laying takes FMA instructions (TileValue8).
bool LanesOn() {
  static const bool fma = __builtin_cpu_supports("fma");
  return fma && plat::Avx2Enabled();
}
#endif

}  // namespace

void TPainter::ParRows(const TStrokeLay& lay, bool finish, TJudgeSums* sums) {
#ifdef MQ_LAY_AVX2
  if (!finish && LanesOn()) {
    const size_t cells = size_t(lay.NU) * size_t(lay.NTu),
                 need = ReachAt(cells, size_t(lay.NTu)) + 2 * size_t(lay.NU);
    if (KRec.size() < need) KRec.resize(2 * need);
    float* rec = KRec.data();
    std::fill(rec, rec + kRecW * kRecPad, 0.0f);
    rec += kRecW * kRecPad;
    const float* f[8] = {KPos.data(), KIR.data(), KIL.data(), KDep.data(),
                         KR.data(),   KG.data(),  KB.data(),  KLip.data()};
    CellRecordsAvx2(f, cells, size_t(lay.NTu), rec);
    rec += kRecW * cells;
    std::fill(rec, rec + kRecW * kRecPad + kShadePad, 0.0f);
    rec = KRec.data() + ShadeCopyAt(cells);
    std::copy(TShade.begin(), TShade.begin() + lay.NTu, rec);
    std::fill(rec + lay.NTu, rec + lay.NTu + kShadePad, 0.0f);
    StepReachAvx2(KPos.data(), KIR.data(), KIL.data(), KDep.data(), lay.NU, lay.NTu,
                  KRec.data() + ReachAt(cells, size_t(lay.NTu)));
  }
#endif
  int64_t total = 0;
  for (int r = 0; r < BH; ++r)
    if (RowR[size_t(r)] >= RowL[size_t(r)]) total += RowR[size_t(r)] - RowL[size_t(r)] + 1;
  auto run = [&](int a, int b, TJudgeSums* js) {
    if (finish)
      FinishRows(lay, a, b);
    else
      LayRows(lay, a, b, js);
  };
  if (Team != nullptr && Team->Size() > 1 && total >= TeamPixels) {
    const int A = std::min(BH, 4 * Team->Size());
    std::vector<int> cuts(size_t(A + 1), BH);
    cuts[0] = 0;
    int64_t c = 0;
    int next = 1;
    for (int r = 0; r < BH; ++r) {
      if (RowR[size_t(r)] >= RowL[size_t(r)]) c += RowR[size_t(r)] - RowL[size_t(r)] + 1;
      while (next < A && int64_t(next) * total <= c * A) cuts[size_t(next++)] = r + 1;
    }
    std::vector<TJudgeSums> part(sums != nullptr ? size_t(A) : 0);
    Team->Run(A, [&](int j) {
      if (cuts[size_t(j + 1)] > cuts[size_t(j)])
        run(cuts[size_t(j)], cuts[size_t(j + 1)] - 1, sums != nullptr ? &part[size_t(j)] : nullptr);
    });
    for (const TJudgeSums& b : part) sums->Add(b.So, b.Sn, b.Sa);
  } else {
    run(0, BH - 1, sums);
  }
}

bool TPainter::JudgeRejects(const TJudgeSums& js, int64_t n) const {
  const double q = 0.004 * double(St.Quality);
  // The sums of n non-negative terms in any order lie within n units of the last place
  // of their size of the pixel-order sums; only a result closer to the threshold than
  // that is summed again in pixel order.
  const double d = js.Sn - (js.So - q * js.Sa);
  const double m = 4 * double(n + 4) * 0x1p-53 * (js.Sn + js.So + std::fabs(q) * js.Sa);
  if (std::isfinite(d) && std::isfinite(m) && std::fabs(d) > m) return d > 0;
  double so = 0, sn = 0, sa = 0;
  for (int r = 0; r < BH; ++r) {
    const size_t row = size_t(r) * BW;
    const ptrdiff_t off = SOff[size_t(r)];
    for (int x = RowL[size_t(r)]; x <= RowR[size_t(r)]; ++x) {
      const size_t bi = row + size_t(x - BX0);
      if (!(SA[bi] > 0)) continue;
      const size_t si = size_t(off + x);
      so += SEo[si];
      sn += SEn[si];
      sa += SAl[si];
    }
  }
  return sn > so - q * sa;
}

void TPainter::LayRows(const TStrokeLay& lay, int ya, int yb, TJudgeSums* sums) {
  const int ntu = lay.NTu;
  const float* grain = Grain->data();
  const float* cv[3] = {Cv[0]->data(), Cv[1]->data(), Cv[2]->data()};
  const float* rf[3] = {nullptr, nullptr, nullptr};
  if (lay.Check)
    for (int c = 0; c < 3; ++c) rf[c] = Ref[size_t(c)]->data();
  const float* cov = Cov->data();
  const float thickness = St.Thickness * lay.ThickMul;
  // From an accepted front to the finishing and the judging of pixel x of row y.
  auto tail = [&](int x, int y, size_t bi, float alpha, float cr, float cg, float cb, float hs,
                  float I, float dL, float u, float v, float b, float slip) {
    SA[bi] = alpha;
    SCv[bi] = alpha;
    STmp[bi] = slip * thickness;
    float e;
    const size_t si = size_t(SOff[size_t(y - lay.Y0)] + x);
    if (lay.Check && lay.HdLoad * b * 0.454545f > 6.01f) {
      SR[si] = cr;
      SG[si] = cg;
      SB[si] = cb;
      SHt[bi] = -b;
      SRim[si] = I;
      SVis[si] = dL;
      e = alpha;
    } else {
      e = FinishPaint(lay, x, y, bi, si, cr, cg, cb, I, dL, u, v, b, alpha);
    }
    if (lay.Check) {
      const size_t p = size_t(y) * W + size_t(x);
      SEo[si] = CanvasError(p);
      const float t[3] = {TestR * hs, TestG * hs, TestB * hs};
      float d2 = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const float cvv = CanvasLoad(cv[ch] + p);
        const float nv = cvv + (t[ch] - cvv) * e - rf[ch][p];
        d2 += nv * nv;
      }
      const float cv0 = CanvasLoad(cov + p);
      SEn[si] = kErr * std::sqrt(d2) + BareW * (1 - (cv0 + (1 - cv0) * e));
      SAl[si] = e;
      if (sums != nullptr) sums->Add(SEo[si], SEn[si], e);
    }
  };
#ifdef MQ_LAY_AVX2
  if (LanesOn()) {
    const size_t cells = size_t(lay.NU) * size_t(ntu);
    const TLayTables tb{KRec.data() + kRecW * kRecPad,
                        KRec.data() + ShadeCopyAt(cells),
                        KRec.data() + ReachAt(cells, size_t(ntu)),
                        KSpl.data(),
                        LandU.data(),
                        grain,
                        GrainPairs->data(),
                        SMark.data(),
                        SDist.data(),
                        SU.data(),
                        SV.data(),
                        SA.data(),
                        SCv.data(),
                        Stamp,
                        WOffX,
                        WOffY,
                        lay.NU * ntu,
                        size_t(yb + 1) * size_t(BW)};
    const TTailPlanes tp = TailPlanes(*this, lay, yb);
    {
      // The grain the front samples along and across the stroke.
      const float* pairs = GrainPairs->data();
      const float u1 = lay.UMin + float(lay.NU) * lay.DU;
      auto region = [&](float ku, float kv) {
        const int ra = int(ku * lay.UMin + lay.GOffU),
                  rb = std::min(ra + 511, int(ku * u1 + lay.GOffU) + 1);
        const int ca = int(lay.GOffV - kv * lay.Reach),
                  cb = std::min(ca + 511, int(lay.GOffV + kv * lay.Reach) + 1);
        // Row pair rr holds rows rr and rr + 1.
        for (int rr = ra; rr < rb; ++rr) {
          const float* g = pairs + 2 * kGrainPairRow * size_t(rr & 511);
          for (int cc = ca; cc <= cb + 7; cc += 8) AskLine(g + 2 * (std::min(cc, cb) & 511));
        }
      };
      region(0.3f, 1);
      region(0.12f, 0.8f);
    }
    TLayLanes o;
    TJudgeLanes js;
    // The first row is asked for too: its lines are read before any fetch ahead reaches them.
    AskNextRow(*this, tp, ya - 1, yb, true, true, true);
    for (int r = ya; r <= yb; ++r) {
      const int y = r + lay.Y0;
      const size_t row = size_t(r) * BW;
      const ptrdiff_t off = SOff[size_t(r)];
      AskNextRow(*this, tp, r, yb, true, true);
      for (int x = RowL[size_t(r)]; x <= RowR[size_t(r)]; x += 8) {
        const size_t bi = row + size_t(x - BX0);
        const int n = std::min(8, RowR[size_t(r)] - x + 1);
        const int bits = LayFrontAvx2(lay, tb, x, y, bi, n, o);
        if (bits != 0) LayTailAvx2(lay, tp, x, y, bi, size_t(off + x), bits, o, js);
      }
    }
    if (sums != nullptr)
      for (int l = 0; l < 4; ++l) sums->Add(js.So[l], js.Sn[l], js.Sa[l]);
    return;
  }
#endif
  for (int r = ya; r <= yb; ++r) {
    const int y = r + lay.Y0;
    const size_t row = size_t(r) * BW;
    for (int x = RowL[size_t(r)]; x <= RowR[size_t(r)]; ++x) {
      const size_t bi = row + size_t(x - BX0);
      SA[bi] = 0;
      SCv[bi] = 0;
      if (SMark[bi] != Stamp || SDist[bi] > lay.Reach) continue;
      const float u = SU[bi], v = SV[bi];
      const float s = (u - lay.UMin) * lay.InvDU;
      if (!(s >= 0 && s <= float(lay.NU) - 1.001f)) continue;
      const int m = int(s);
      const float f = s - float(m);
      const size_t s0 = size_t(m) * ntu, s1 = s0 + size_t(ntu);
      auto lerp = [f, s0, s1](const std::vector<float>& a, int j) {
        return a[s0 + size_t(j)] + (a[s1 + size_t(j)] - a[s0 + size_t(j)]) * f;
      };
      const int c = RoundEven((v / (lay.Rad * KSpl[size_t(m)]) + 1) * 0.5f * float(ntu) - 0.5f);
      float sa = 0, sw = 0, swr = 0, swg = 0, swb = 0, swh = 0, slip = 0, sad = 0, gv = 0, gu = 0;
      for (int j = std::max(0, c - 3); j <= std::min(ntu - 1, c + 3); ++j) {
        const float o = lerp(KPos, j);
        const float iota = v > o ? lerp(KIR, j) : -lerp(KIL, j);
        const float q = (v - o) * iota;
        if (!(q < 1)) continue;
        const float dep = lerp(KDep, j);
        if (!(dep > 0)) continue;
        const float p = (1 - q) * 2.2222f;
        const float w0 = p >= 1 ? 1 : p * p * (3 - 2 * p);
        const float a = w0 * dep;
        const float a2 = a * a, w = a2 * a2;
        sa += a;
        sw += w;
        swr += w * lerp(KR, j);
        swg += w * lerp(KG, j);
        swb += w * lerp(KB, j);
        swh += w * TShade[size_t(j)];
        slip += w0 * lerp(KLip, j);
        sad += a * dep;
        if (p < 1) gv -= dep * 6 * p * (1 - p) * 2.2222f * iota;
        gu += w0 * (KDep[s1 + size_t(j)] - KDep[s0 + size_t(j)]);
      }
      if (!(sa > 0.01f)) continue;
      const int k = std::clamp(RoundEven(2 * v) + lay.LandOff, 0, 2 * lay.LandOff);
      const float dL = u - LandU[size_t(k)];
      const float o = dL * lay.RampU;
      if (o <= 0) continue;
      if (o < 1) {
        const float sg = SmoothUnit(o);
        gv *= sg;
        gu = gu * sg + sa * 6 * o * (1 - o) * lay.RampU * lay.DU;
        sa *= sg;
        sad *= sg;
      }
      const float g = 0.55f * grain[(((y + WOffY) & 511) << 9) + ((x + WOffX) & 511)] +
                      0.45f * GrainBilinear(grain, 0.3f * u + lay.GOffU, v + lay.GOffV);
      const float G = std::sqrt(gv * gv + (gu * lay.InvDU) * (gu * lay.InvDU));
      const float E = sa + 0.6f * g - 0.54f;
      float alpha = SmoothUnit(E / std::max(G, lay.Sig) + 0.5f);
      const float I = E / std::max(G, 0.0001f);
      if (!(alpha > 0)) continue;
      const float b = sad / sa;
      float g2 =
          0.25f * g + 0.75f * GrainBilinear(grain, 0.12f * u + lay.GOffU, 0.8f * v + lay.GOffV);
      if (lay.Kind == 4) g2 = 1 - g2;
      alpha *= SmoothUnit((1.6f * b + (g2 - 0.5f) * 0.8f - 0.55f) * 3);
      if (!(alpha > 0.002f)) continue;
      tail(x, y, bi, alpha, swr / sw, swg / sw, swb / sw, swh / sw, I, dL, u, v, b, slip);
    }
  }
}

float TPainter::FinishPaint(const TStrokeLay& lay, int x, int y, size_t bi, size_t si, float cr1,
                            float cg1, float cb1, float edgeD, float landD, float uu, float vv,
                            float th, float cover) {
  const size_t p = size_t(y) * W + size_t(x);
  const float* grain = Grain->data();
  float c[3] = {cr1, cg1, cb1};
  const float cvp[3] = {CanvasLoad(Cv[0]->data() + p), CanvasLoad(Cv[1]->data() + p),
                        CanvasLoad(Cv[2]->data() + p)};
  const float covp = CanvasLoad(Cov->data() + p);
  if (lay.WetEdgeK > 0 && edgeD < 2 * lay.EdgeW && covp > 0 && Ref[0] &&
      Ref[0]->size() == size_t(N)) {
    float gr = 0;
    const size_t xl = size_t(y) * W + size_t(std::max(x - 1, 0)),
                 xr = size_t(y) * W + size_t(std::min(x + 1, W - 1));
    const size_t yu = size_t(std::max(y - 1, 0)) * W + size_t(x),
                 yd = size_t(std::min(y + 1, H - 1)) * W + size_t(x);
    float dc2 = 0;
    for (int ch = 0; ch < 3; ++ch) {
      const std::vector<float>& rf = *Ref[size_t(ch)];
      gr += std::fabs(rf[xr] - rf[xl]) + std::fabs(rf[yd] - rf[yu]);
      dc2 += (cvp[ch] - rf[p]) * (cvp[ch] - rf[p]);
    }
    const float eps = SmoothUnit((gr * RefSigma * 0.5f - 0.04f) * 12);
    const float eb = SmoothUnit(edgeD * lay.InvEdgeW / (1.4f * (1 - eps) + 0.6f));
    const float dc = SmoothUnit((kErr * std::sqrt(dc2) - 0.04f) * 8);
    const float gg = GrainBilinear(grain, 0.04f * uu + lay.GOffU, 0.7f * vv + lay.GOffV + 57);
    const float k =
        lay.WetEdgeK * covp * (1 - eb) * (1 - dc) * (0.7f * (1 - eps) + 0.3f) * (1.5f * gg + 0.25f);
    if (k > 0) KMMix(c[0], c[1], c[2], cvp[0], cvp[1], cvp[2], std::min(0.92f, k));
  }
  if (lay.LandK > 0 && landD < lay.LandL && covp > 0) {
    const float d0 = c[0] - cvp[0], d1 = c[1] - cvp[1], d2 = c[2] - cvp[2];
    const float cd = SmoothUnit((kErr * std::sqrt(d0 * d0 + d1 * d1 + d2 * d2) - 0.05f) * 6);
    const float gg = GrainBilinear(grain, 0.05f * uu + lay.GOffU, 0.7f * vv + lay.GOffV + 91);
    const float t = 1 - std::max(0.0f, landD) / lay.LandL;
    const float k = lay.LandK * covp * t * t * (1 - cd) * (gg + 0.5f);
    if (k > 0) KMMix(c[0], c[1], c[2], cvp[0], cvp[1], cvp[2], std::min(0.9f, k));
  }
  const float v = lay.HdLoad * th * KMStrength(c[0], c[1], c[2]) * 3.0303f;
  if (v < 40)
    for (int ch = 0; ch < 3; ++ch) c[ch] = KMOver(c[ch], cvp[ch], v);
  const float hide = v > 6 ? 1 : 1 - std::exp(-1.5f * v);
  SR[si] = c[0];
  SG[si] = c[1];
  SB[si] = c[2];
  SHt[bi] = St.Thickness * lay.ThickMul * 0.7f * std::min(th, 1.8f) * std::min(1.0f, 1.25f * th) *
            cover * lay.Op;
  const float tu = std::fabs(uu - lay.UMin) * lay.PaintSU + lay.PaintOU;
  const float tv = std::fabs(vv + lay.Reach + lay.VaryM) * lay.PaintS + lay.PaintOV;
  SGr[bi] = lay.PaintK * (lay.CutU || lay.CutV
                              ? TileSampleCut(lay.CutU, lay.CutV, lay.Sd, lay.PaintI, tu, tv)
                              : TileSampleAt(lay.PaintTile, tu, tv));
  return cover * hide;
}

void TPainter::FinishRows(const TStrokeLay& lay, int ya, int yb) {
#ifdef MQ_LAY_AVX2
  if (LanesOn()) {
    const TTailPlanes tp = TailPlanes(*this, lay, yb);
    // Only pixels whose paint was too thick to finish at the laying read the cover and the
    // reference here, the others the canvas alone: the rows are asked for as deep as the
    // last row needed.
    bool deep = false;
    AskNextRow(*this, tp, ya - 1, yb, false, deep);
    for (int r = ya; r <= yb; ++r) {
      AskNextRow(*this, tp, r, yb, false, deep);
      if (RowR[size_t(r)] >= RowL[size_t(r)])
        deep = FinishSpanAvx2(lay, tp, r + lay.Y0, RowL[size_t(r)], RowR[size_t(r)],
                              size_t(r) * BW + size_t(RowL[size_t(r)] - BX0),
                              size_t(SOff[size_t(r)] + RowL[size_t(r)]));
    }
    return;
  }
#endif
  for (int r = ya; r <= yb; ++r) {
    const size_t row = size_t(r) * BW;
    const ptrdiff_t off = SOff[size_t(r)];
    for (int x = RowL[size_t(r)]; x <= RowR[size_t(r)]; ++x) {
      const size_t bi = row + size_t(x - BX0);
      if (!(SA[bi] > 0) || !(SHt[bi] < 0)) continue;
      const size_t si = size_t(off + x);
      FinishPaint(lay, x, r + lay.Y0, bi, si, SR[si], SG[si], SB[si], SRim[si], SVis[si], SU[bi],
                  SV[bi], -SHt[bi], SA[bi]);
    }
  }
}

}  // namespace cpaint
