// The brush model of a stroke (brush kind, bristles, steps along the path, landing
// profile, groove texture) and the bristle simulation along the steps.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engines/classicpainters/ExpLanes.h"
#include "engines/classicpainters/FloatLanes.h"
#include "engines/classicpainters/KubelkaMunk.h"
#include "engines/classicpainters/KubelkaMunkEncodeLanes.h"
#include "engines/classicpainters/KubelkaMunkLanes.h"
#include "engines/classicpainters/PaintTiles.h"
#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PainterMath.h"
#include "platform/CpuFeatures.h"
#include "platform/Rounding.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace cpaint {

namespace {

// Grows the array and keeps it that size, so scratch tables are reused from stroke to stroke.
// Elements past what the current stroke fills still hold values of an earlier one, so callers
// write a cell before reading it. to must be at least need: the bristle arrays pass 96, the
// largest bristle count, and so grow once.
template <typename T>
void AtLeast(std::vector<T>& a, size_t need, size_t to) {
  if (a.size() < need) a.resize(to);
}

// The numbers that tell one brush kind from another. BuildBrush fills them by position in its
// switch, so a field added or moved here shifts the values of every kind. A and B are the lengths
// before the path start and past its end in pixels, and TaperLen is in pixels too; the others are
// ratios.
struct TKind {
  float A, B, TaperEnd, TaperLen, Splay, Wander, ReachJ, WidthJ, Bulge, Heap, EdgeSoft, Lip, Relief;
};

#if defined(__x86_64__) && defined(__GNUC__)
using namespace lanes;

// Forced inlining lets these helpers join callers built for AVX2 while the rest of the file keeps
// the default target. Whoever calls those functions has to check the processor first, as
// TuftContact, TuftPaint and TuftSpread do.
#define MQ_TUFT_LANE __attribute__((target("avx2"), always_inline)) inline

// Lanes whose mask is off read as 0 and their memory is not touched, so a group that runs past the
// end of an array can still be loaded with one call.
MQ_TUFT_LANE __m256 MaskLoad(const float* p, __m256i m) { return _mm256_maskload_ps(p, m); }
MQ_TUFT_LANE __m256 MaskLoad(const std::vector<float>& a, size_t i, __m256i m) {
  return _mm256_maskload_ps(a.data() + i, m);
}

// The lanes in of v at q; whole: all eight floats from q may be written (a masked store
// is slow).
MQ_TUFT_LANE void Store8(float* q, __m256i in, __m256 v, bool whole) {
  if (whole)
    _mm256_storeu_ps(q, v);
  else
    _mm256_maskstore_ps(q, in, v);
}

// LatticeValue(i, j, seed) of the eight rows j.
MQ_TUFT_LANE __m256 Lattice8(int32_t i, __m256i j, int32_t seed) {
  // The products of i and seed are taken in uint32_t, where overflow wraps by definition, and
  // match the wrapping low halves that the lane multiplies give.
  __m256i h = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_set1_epi32(int32_t(uint32_t(i) * 0x165667B1u)),
                       _mm256_mullo_epi32(j, _mm256_set1_epi32(int32_t(0x27D4EB2Fu)))),
      _mm256_set1_epi32(int32_t(uint32_t(seed) * 0x85EBCA77u)));
  h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 13));
  h = _mm256_mullo_epi32(h, _mm256_set1_epi32(int32_t(0x4BF19F61u)));
  h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 16));
  // Only 24 bits are kept, which a float holds exactly, so the result runs from 0 to 16777215 /
  // 16777216 and does not reach 1.
  return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(h, _mm256_set1_epi32(0xFFFFFF))),
                       Set(1.0f / 16777216.0f));
}

// The canvas plane pl at the eight pixels at.
MQ_TUFT_LANE __m256 Under8(const float* pl, const size_t* at) {
  return _mm256_setr_ps(CanvasLoad(pl + at[0]), CanvasLoad(pl + at[1]), CanvasLoad(pl + at[2]),
                        CanvasLoad(pl + at[3]), CanvasLoad(pl + at[4]), CanvasLoad(pl + at[5]),
                        CanvasLoad(pl + at[6]), CanvasLoad(pl + at[7]));
}

// The pixel indices y * w + x of the eight lanes, in 64 bits.
MQ_TUFT_LANE void PixelAt8(__m256i x, __m256i y, int32_t w, size_t* at) {
  // The products are 64 bits wide because y * w can pass the 32-bit range: row 49999 of a canvas
  // 50000 wide starts at 2499950000. The multiply takes its inputs as unsigned, so x and y must be
  // clamped to the canvas before the call.
  const __m256i wv = _mm256_set1_epi64x(w);
  const __m256i lo =
      _mm256_add_epi64(_mm256_mul_epu32(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(y)), wv),
                       _mm256_cvtepi32_epi64(_mm256_castsi256_si128(x)));
  const __m256i hi =
      _mm256_add_epi64(_mm256_mul_epu32(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(y, 1)), wv),
                       _mm256_cvtepi32_epi64(_mm256_extracti128_si256(x, 1)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), lo);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 4), hi);
}

// Built for AVX2 and FMA for the exponentials inline; the file is built with no
// contraction into FMA (CMakeLists.txt), which would change the values.
#define MQ_TUFT_LOOP __attribute__((target("avx2,fma")))
#define MQ_TUFT_EXP __attribute__((target("avx2,fma"), always_inline)) inline

// Exp8 where ExpLanesExact() holds.
MQ_TUFT_EXP __m256 ExactExp8(__m256 v, __m256 m) {
  // Lanes outside m are fed 0 and come back as 0, so a sentinel such as -FLT_MAX or a NaN in an
  // idle lane does not enter the exponential. Callers blend by the same mask, since that 0 is no
  // usable result.
  return _mm256_and_ps(ExpLanes8Inline(_mm256_and_ps(v, m)), m);
}

// How many steps ahead the bristles fetch the canvas they pick up from.
constexpr int kPickAhead = 3;

// The steps of the bristles j0 .. j0 + n - 1 (n <= 8) of TuftPaint side by side, one
// bristle a lane, every lane computed as the one-bristle loop does. Only where
// ExpLanesExact() holds.
MQ_TUFT_LOOP void TuftPaintLanes(TPainter& P, const TTuftRun& tr, int j0, int n) {
  // The carried paint (amount xs, colour xr, xg, xb) stays in registers through all steps and goes
  // back to the bristle arrays at the end. Each step depends on the one before it, so the steps
  // run in order while the bristles run side by side.
  const int ntu = tr.NTu;
  const float* cv[3] = {P.Cv[0]->data(), P.Cv[1]->data(), P.Cv[2]->data()};
  const float* cov = P.Cov->data();
  const __m256 zero = _mm256_setzero_ps(), one = Set(1), sign = Set(-0.0f);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Lane l takes part when l < n: with n = 5, lanes 0 to 4 are all ones and 5 to 7 are zero.
  const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
  const __m256 inF = _mm256_castsi256_ps(in);
  const size_t J = size_t(j0);
  // All the bristles, fewer than eight, write all eight lanes while they stay in the
  // tables: the lanes past the last bristle land on later steps, which write over them.
  const bool alone = j0 == 0 && n == ntu;
  const size_t cells = size_t(tr.NU) * size_t(ntu);
#define ld(a) MaskLoad(a, J, in)
  const __m256 tp = ld(P.TP), load = ld(P.TLoad), first = ld(P.TFirst);
  const __m256 tpr = _mm256_mul_ps(tp, Set(tr.Rad));
  const __m256 dry = _mm256_mul_ps(Set(-0.18f * tr.DryK), ld(P.TRate));
  // Both sentinels are shut out: FLT_MAX means the bristle has not touched down, -FLT_MAX that it
  // did so behind the front. Neither gets the heap of paint at its landing.
  const __m256 landed =
      _mm256_and_ps(inF, _mm256_and_ps(_mm256_cmp_ps(first, Set(-FLT_MAX), _CMP_GT_OQ),
                                       _mm256_cmp_ps(first, Set(FLT_MAX), _CMP_LT_OQ)));
  const __m256i firstK = _mm256_maskload_epi32(P.TFirstK.data() + J, in);
  const __m256 ts1 = ld(P.TS1), ts2 = ld(P.TS2);
  const __m256 body[3] = {ld(P.TCR), ld(P.TCG), ld(P.TCB)},
               dried[3] = {ld(P.TDR), ld(P.TDG), ld(P.TDB)};
  const __m256 q1[3] = {ld(P.TQ1R), ld(P.TQ1G), ld(P.TQ1B)},
               q2[3] = {ld(P.TQ2R), ld(P.TQ2G), ld(P.TQ2B)};
  // Outer bristles pick up more: the factor is 0.6 at the middle (tp = 0) and 1.8 at the edge (tp
  // = 1 or -1).
  const __m256 pick =
      _mm256_mul_ps(_mm256_mul_ps(Set(tr.PickK), ld(P.TPick)),
                    _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(Set(1.2f), tp), tp), Set(0.6f)));
  __m256 xs = ld(P.TXS), xr = ld(P.TXR), xg = ld(P.TXG), xb = ld(P.TXB);
#undef ld
  // What the mixes read of the body and dried colours, and of the paint carried, kept
  // as the paint carried changes.
  const TKMEncodePaint& encode = KMEncodePaint();
  const TKMPaint8 bodyP = KMPaintLoads8(body[0], body[1], body[2]),
                  driedP = KMPaintLoads8(dried[0], dried[1], dried[2]);
  TKMPaint8 carried = KMPaintLoads8(xr, xg, xb);
  // The wander noise lines: row and its smoothed fraction of each bristle.
  alignas(32) int32_t fy[8] = {};
  alignas(32) float fsy[8] = {};
  for (int l = 0; l < n; ++l) {
    const float y = 0.7f * float(j0 + l);
    fy[l] = int(y);
    if (float(fy[l]) > y) --fy[l];
    fsy[l] = SmoothUnit(y - float(fy[l]));
  }
  const __m256i rowY = _mm256_load_si256(reinterpret_cast<const __m256i*>(fy)),
                rowY1 = _mm256_add_epi32(rowY, _mm256_set1_epi32(1));
  const __m256 sy = _mm256_load_ps(fsy);
  const int32_t wSeed = tr.Sd + 5;
  // The four lattice rows of corner values are recomputed only when the noise cell changes. cellOK
  // forces the first fetch, since a first step in cell 0 would otherwise match the initial cellX
  // and use zeros.
  int cellX = 0;
  bool cellOK = false;
  __m256 f00 = zero, f10 = zero, f01 = zero, f11 = zero;
  const float wanderK = 2 * tr.Wander * tr.TSp, heapL = 0.35f * tr.Rad;
  const float fw = float(P.W), fh = float(P.H);
  __m256 prevDep = zero;
  for (int i = 0; i < tr.NU; ++i) {
    const size_t I = size_t(i), x = I * size_t(ntu) + J;
    // A full group owns all eight lanes. A partial group beside others must mask its stores, as
    // its spare lanes would hit the first bristles of the next step, which another group may have
    // written. Alone it may spill while inside the table: with 5 bristles and 100 steps (500
    // cells), step 98 ends at 498 and spills, step 99 would end at 503 and is masked.
    const bool whole = n == 8 || (alone && x + 8 <= cells);
    const __m256 c = MaskLoad(P.KC.data() + x, in);
    const float wx = P.PUa[I] * tr.InvWander;
    // Conversion to int truncates toward zero, and the steps start before the path, where wx is
    // negative. The decrement turns it into a floor: -0.3 gives 0, then -1, leaving a fraction of
    // 0.7.
    int ix = int(wx);
    if (float(ix) > wx) --ix;
    if (ix != cellX || !cellOK) {
      cellX = ix;
      cellOK = true;
      f00 = Lattice8(ix, rowY, wSeed);
      f10 = Lattice8(ix + 1, rowY, wSeed);
      f01 = Lattice8(ix, rowY1, wSeed);
      f11 = Lattice8(ix + 1, rowY1, wSeed);
    }
    const __m256 sx = Set(SmoothUnit(wx - float(ix)));
    const __m256 na = _mm256_add_ps(f00, _mm256_mul_ps(_mm256_sub_ps(f10, f00), sx)),
                 nb = _mm256_add_ps(f01, _mm256_mul_ps(_mm256_sub_ps(f11, f01), sx));
    const __m256 wn = _mm256_add_ps(na, _mm256_mul_ps(_mm256_sub_ps(nb, na), sy));
    const __m256 pos = _mm256_add_ps(_mm256_mul_ps(tpr, Set(P.KSpl[I])),
                                     _mm256_mul_ps(Set(wanderK), _mm256_sub_ps(wn, Set(0.5f))));
    Store8(P.KPos.data() + x, in, pos, whole);
    if (tr.PickK > 0 && i + kPickAhead < tr.NU) {
      // The canvas the bristles pick up from a few steps on, at their offsets of this step.
      const size_t A = I + kPickAhead;
      const __m256 ax = _mm256_sub_ps(Set(P.PAx[A]), _mm256_mul_ps(Set(P.PDy[A]), pos)),
                   ay = _mm256_add_ps(Set(P.PAy[A]), _mm256_mul_ps(Set(P.PDx[A]), pos));
      size_t ahead[8];
      // Clamping to the canvas makes each index valid without a bounds test. The offset is a guess
      // from this step, so a poor one costs only a wasted fetch and does not alter a value.
      PixelAt8(_mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(ax, zero), Set(fw - 1))),
               _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(ay, zero), Set(fh - 1))), P.W,
               ahead);
      for (int k = 0; k < n; ++k) {
        const size_t p = ahead[k];
        _mm_prefetch(reinterpret_cast<const char*>(cov + p), _MM_HINT_T0);
        for (int ch = 0; ch < 3; ++ch)
          _mm_prefetch(reinterpret_cast<const char*>(cv[ch] + p), _MM_HINT_T0);
      }
    }
    __m256 l = _mm256_mul_ps(
        load,
        ExactExp8(_mm256_div_ps(_mm256_mul_ps(dry, MaskLoad(P.KUb.data() + x, in)), Set(tr.Rad)),
                  inF));
    // There is no greater-or-equal compare for integers, so i >= firstK is written as i + 1 >
    // firstK.
    const __m256 hm = _mm256_and_ps(
        landed, _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(i + 1), firstK)));
    // Skipping the exponential when no lane needs it saves time, and the blend leaves the other
    // lanes of l exactly as they were, as the one-bristle loop does.
    if (!_mm256_testz_ps(hm, hm))
      l = _mm256_blendv_ps(
          l,
          _mm256_add_ps(
              l,
              _mm256_mul_ps(
                  Set(tr.Heap),
                  ExactExp8(_mm256_div_ps(_mm256_sub_ps(first, Set(P.PUa[I])), Set(heapL)), hm))),
          hm);
    const __m256 live = _mm256_and_ps(inF, _mm256_cmp_ps(c, zero, _CMP_GT_OQ));
    const __m256 cm = _mm256_and_ps(live, _mm256_cmp_ps(xs, zero, _CMP_GT_OQ));
    if (!_mm256_testz_ps(cm, cm))
      xs = _mm256_blendv_ps(
          xs,
          _mm256_mul_ps(xs,
                        ExactExp8(_mm256_mul_ps(_mm256_mul_ps(_mm256_xor_ps(c, sign), Set(tr.DU)),
                                                Set(tr.InvCarry)),
                                  cm)),
          cm);
    const __m256 dp = _mm256_add_ps(l, xs);
    Store8(P.KDp.data() + x, in, dp, whole);
    const __m256 dep = _mm256_mul_ps(_mm256_mul_ps(c, dp), Set(P.PPr[I]));
    Store8(P.KDep.data() + x, in, dep, whole);
    // The lip comes from the fall in deposit since the previous step, so it forms where the paint
    // thins out along the path. A rise gives 0, and the first step has nothing to compare with.
    Store8(P.KLip.data() + x, in,
           i == 0
               ? zero
               : _mm256_mul_ps(_mm256_max_ps(_mm256_sub_ps(prevDep, dep), zero), Set(tr.LipScale)),
           whole);
    prevDep = dep;
    // The body colour as the paint dries out and the heap comes in.
    __m256 o = _mm256_sub_ps(one, _mm256_div_ps(l, load));
    // Held to [0, 1] as o < 0 ? 0 : o, then 1 < o ? 1 : o (max and min in that order).
    o = _mm256_min_ps(one, _mm256_max_ps(zero, o));
    o = _mm256_mul_ps(o, _mm256_sub_ps(Set(2), o));
    const __m256 none = _mm256_cmp_ps(o, zero, _CMP_LE_OQ);
    const __m256 os = _mm256_mul_ps(o, ts2);
    o = _mm256_blendv_ps(
        o, _mm256_div_ps(os, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, o), ts1), os)),
        _mm256_andnot_ps(none, _mm256_cmp_ps(o, one, _CMP_LT_OQ)));
    const __m256 full = _mm256_andnot_ps(none, _mm256_cmp_ps(o, one, _CMP_GE_OQ));
    // Idle lanes loaded 0 for both l and load, so o is NaN there. Ordered compares are false on
    // NaN, which leaves these lanes out of none and full; without inF they would count as mixed.
    const __m256 mix = _mm256_andnot_ps(_mm256_or_ps(none, full), inF);
    const bool mixed = !_mm256_testz_ps(mix, mix);
    // The paint carried mixes into the body colour: what that mix reads of the colour
    // comes with it.
    const bool carries = !_mm256_testz_ps(_mm256_cmp_ps(xs, zero, _CMP_GT_OQ), inF);
    __m256 col[3];
    TKMPaint8 colP;  // set where carries; zeroing it costs stores
    for (int ch = 0; ch < 3; ++ch) {
      __m256 v = zero, lin = Set(KMTables.Lin[4097]), ks = Set(KMTables.KS[4097]);
      if (mixed) {
        const __m256 K =
            _mm256_add_ps(_mm256_mul_ps(q1[ch], _mm256_sub_ps(one, o)), _mm256_mul_ps(q2[ch], o));
        const __m256 r = _mm256_sub_ps(
            _mm256_add_ps(K, one),
            _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(K, K), _mm256_mul_ps(Set(2), K))));
        const __m256 ge = _mm256_cmp_ps(r, one, _CMP_GE_OQ);
        const __m256 mid =
            _mm256_and_ps(mix, _mm256_andnot_ps(ge, _mm256_cmp_ps(r, zero, _CMP_GT_OQ)));
        if (carries) {
          KMEncodeAt8(encode, r, ge, mid, v, lin, ks);
        } else {
          v = KMEncodeLoads8(r, ge, mid);
        }
      }
      // The order of the blends settles the cases: the mixed value first, the dried colour where o
      // reached 1, then the body colour where o is 0.
      v = _mm256_blendv_ps(v, dried[ch], full);
      col[ch] = _mm256_blendv_ps(v, body[ch], none);
      if (carries) {
        colP.Lin[ch] =
            _mm256_blendv_ps(_mm256_blendv_ps(lin, driedP.Lin[ch], full), bodyP.Lin[ch], none);
        colP.KS[ch] =
            _mm256_blendv_ps(_mm256_blendv_ps(ks, driedP.KS[ch], full), bodyP.KS[ch], none);
      }
    }
    if (carries) {
      colP.S = KMStrengthLin8(colP.Lin[0], colP.Lin[1], colP.Lin[2]);
      KMMixLoads8(col[0], col[1], col[2], xr, xg, xb, _mm256_div_ps(xs, dp), inF, colP, carried);
    }
    Store8(P.KR.data() + x, in, col[0], whole);
    Store8(P.KG.data() + x, in, col[1], whole);
    Store8(P.KB.data() + x, in, col[2], whole);
    // The colours are stored before any pickup, so paint taken from the canvas at this step first
    // shows in the next step.
    if (!(tr.PickK > 0) || _mm256_testz_ps(live, live)) continue;
    // The paint picked up from the canvas under the bristles.
    const __m256 qx = _mm256_sub_ps(Set(P.PAx[I]), _mm256_mul_ps(Set(P.PDy[I]), pos)),
                 qy = _mm256_add_ps(Set(P.PAy[I]), _mm256_mul_ps(Set(P.PDx[I]), pos));
    const __m256 inside = _mm256_and_ps(
        _mm256_and_ps(live, _mm256_and_ps(_mm256_cmp_ps(qx, zero, _CMP_GE_OQ),
                                          _mm256_cmp_ps(qx, Set(fw), _CMP_LT_OQ))),
        _mm256_and_ps(_mm256_cmp_ps(qy, zero, _CMP_GE_OQ), _mm256_cmp_ps(qy, Set(fh), _CMP_LT_OQ)));
    const int bits = _mm256_movemask_ps(inside);
    if (bits == 0) continue;
    // Every lane reads the canvas, those outside it at its nearest pixel, so the values
    // go straight into registers: lanes written one by one to memory and read back whole
    // wait for the stores. The lanes outside are masked off below.
    const __m256i cx = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(qx, zero), Set(fw - 1))),
                  cy = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(qy, zero), Set(fh - 1)));
    if (P.Track) {
      alignas(32) int32_t px[8], py[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(px), cx);
      _mm256_store_si256(reinterpret_cast<__m256i*>(py), cy);
      // Clearing the lowest set bit on each turn visits just the lanes inside the canvas. The
      // shift by 3 maps pixels to 8 by 8 tiles: pixel (21, 10) lies in column 2 of tile row 1.
      for (int b = bits; b != 0; b &= b - 1) {
        const int k = __builtin_ctz(unsigned(b));
        P.TouchTile((py[k] >> 3) * P.TilesW + (px[k] >> 3));
      }
    }
    size_t at[8];
    PixelAt8(cx, cy, P.W, at);
    const __m256 D = _mm256_div_ps(
        _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(pick, c), Under8(cov, at)), Set(tr.DU)),
        Set(tr.Rad));
    const __m256 dm = _mm256_and_ps(inside, _mm256_cmp_ps(D, zero, _CMP_GT_OQ));
    if (_mm256_testz_ps(dm, dm)) continue;
    // xs grows before the division, so D / xs is the new paint's share of the total. With 0.3
    // carried and 0.1 picked up the share is 0.25; on an empty bristle it is 1, so the initial
    // black does not tint the colour.
    xs = _mm256_blendv_ps(xs, _mm256_add_ps(xs, D), dm);
    KMMixInto8(encode, xr, xg, xb, carried, Under8(cv[0], at), Under8(cv[1], at), Under8(cv[2], at),
               _mm256_div_ps(D, xs), dm);
  }
  _mm256_maskstore_ps(P.TXS.data() + J, in, xs);
  _mm256_maskstore_ps(P.TXR.data() + J, in, xr);
  _mm256_maskstore_ps(P.TXG.data() + J, in, xg);
  _mm256_maskstore_ps(P.TXB.data() + J, in, xb);
}

// TuftContact of the bristles j0 .. j0 + n - 1 (n <= 8) side by side.
__attribute__((target("avx2"))) void TuftContactLanes(TPainter& P, const TTuftRun& tr, int j0,
                                                      int n) {
  const size_t ntu = size_t(tr.NTu), J = size_t(j0);
  // As in TuftPaintLanes: all the bristles, fewer than eight, write all eight lanes.
  const bool alone = j0 == 0 && size_t(n) == ntu;
  const size_t cells = size_t(tr.NU) * ntu;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
  const __m256 inF = _mm256_castsi256_ps(in);
  const __m256 tlo = MaskLoad(P.TLO, J, in), reach = MaskLoad(P.TReach, J, in);
  // Clearing the sign bit gives the absolute value.
  const __m256 atp = _mm256_andnot_ps(Set(-0.0f), MaskLoad(P.TP, J, in));
  const __m256 rampE = Set(tr.RampE), rampV = Set(tr.RampV), du = Set(tr.DU);
  const float near = 0.3f * tr.Rad;
  __m256 first = MaskLoad(P.TFirst, J, in);
  // -1 stays in TFirstK for a bristle that makes no contact in the whole stroke.
  __m256i firstK = _mm256_set1_epi32(-1);
  // A lane is open until its first contact. This relies on BuildBrush setting TFirst to FLT_MAX
  // for each bristle of the new stroke.
  __m256 open = _mm256_and_ps(inF, _mm256_cmp_ps(first, Set(FLT_MAX), _CMP_EQ_OQ));
  __m256 travel = _mm256_setzero_ps();
  for (int i = 0; i < tr.NU; ++i) {
    const size_t I = size_t(i), x = I * ntu + J;
    const bool whole = n == 8 || (alone && x + 8 <= cells);
    const float u = P.PUa[I];
    const __m256 lf = Smooth8(_mm256_mul_ps(_mm256_sub_ps(tlo, Set(u)), rampE));
    const __m256 c = _mm256_mul_ps(
        Smooth8(_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(Set(P.PWd[I]), reach), atp), rampV)), lf);
    Store8(P.KLf.data() + x, in, lf, whole);
    Store8(P.KC.data() + x, in, c, whole);
    const __m256 hit = _mm256_and_ps(open, _mm256_cmp_ps(c, Set(0.1f), _CMP_GT_OQ));
    if (!_mm256_testz_ps(hit, hit)) {
      firstK = _mm256_blendv_epi8(firstK, _mm256_set1_epi32(i), _mm256_castps_si256(hit));
      // A landing within 0.3 of the radius from the path start, or before it, keeps its position,
      // from which TuftPaint fades the heap. A later one is marked -FLT_MAX, which TuftSteps looks
      // for when it corrects travel.
      first = _mm256_blendv_ps(first, Set(u < near ? u : -FLT_MAX), hit);
      open = _mm256_andnot_ps(hit, open);
    }
    // KUb is the travel before this step and KUa after it. A step adds between 0.4 and 1 step
    // length with contact, so a bristle in the air still dries: at c = 0.5 and a step of 1 it adds
    // 0.7.
    Store8(P.KUb.data() + x, in, travel, whole);
    travel = _mm256_add_ps(
        travel, _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(Set(0.6f), c), Set(0.4f)), du));
    Store8(P.KUa.data() + x, in, travel, whole);
  }
  _mm256_maskstore_ps(P.TFirst.data() + J, in, first);
  _mm256_maskstore_epi32(P.TFirstK.data() + J, in, firstK);
}

// The spread b narrowed where the gap t between two bristles (depths d0, d1) opens.
MQ_TUFT_LANE __m256 SpreadOpen(__m256 b, __m256 t, __m256 d0, __m256 d1) {
  // b is an inverse width, so dividing it by less than 1 makes the bristle's side narrower. The
  // gap opens where the threshold t exceeds the mean depth of the two bristles: while Smooth8
  // gives 0, b is unchanged, and at 1 it becomes b / 0.25, four times as large.
  const __m256 avg = _mm256_div_ps(_mm256_add_ps(d0, d1), Set(2));
  return _mm256_div_ps(
      b, _mm256_sub_ps(Set(1), _mm256_mul_ps(Set(0.75f), Smooth8(_mm256_mul_ps(
                                                             Set(10), _mm256_sub_ps(t, avg))))));
}

// The address one value before p, for a load whose first lane is masked off: at the
// first bristle it lies before the array, which pointer arithmetic may not reach.
MQ_TUFT_LANE const float* OneBefore(const float* p) {
  return reinterpret_cast<const float*>(reinterpret_cast<uintptr_t>(p) - sizeof(float));
}

// TuftSpread of steps ka .. kb, eight bristles side by side.
__attribute__((target("avx2"))) void TuftSpreadLanes(TPainter& P, const TTuftRun& tr, int ka,
                                                     int kb) {
  const int ntu = tr.NTu;
  const bool pointed = P.St.Pointed > 0;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // The limit is the end of this band, not of the table. Spare lanes may spill into a row this
  // call has yet to write, but not into row kb + 1, which another worker may already have filled.
  const size_t end = size_t(kb + 1) * size_t(ntu);
  for (int i = ka; i <= kb; ++i) {
    const size_t row = size_t(i) * size_t(ntu);
    const float spl = P.KSpl[size_t(i)];
    const bool bySpl = pointed && spl < 1;
    const float* dp = P.KDp.data() + row;
    for (int j = 0; j < ntu; j += 8) {
      const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(j), lane);
      const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(ntu), at);
      // Lanes past the row land on the next row, which writes over them.
      const bool whole = size_t(row) + size_t(j) + 8 <= end;
      // Bristles with a neighbour on the left and on the right.
      const __m256i left = _mm256_and_si256(in, _mm256_cmpgt_epi32(at, _mm256_setzero_si256()));
      // With 10 bristles the second group has lanes for bristles 8 and 9; both have a left
      // neighbour, but only 8 has a right one.
      const __m256i right = _mm256_cmpgt_epi32(_mm256_set1_epi32(ntu - 1), at);
      const __m256 d = _mm256_maskload_ps(dp + j, in);
      __m256 b = _mm256_div_ps(
          _mm256_maskload_ps(P.TInvHW.data() + j, in),
          _mm256_mul_ps(
              _mm256_add_ps(_mm256_mul_ps(Set(0.35f), _mm256_min_ps(Set(1.5f), d)), Set(0.75f)),
              _mm256_add_ps(
                  _mm256_mul_ps(Set(0.7f), _mm256_maskload_ps(P.KLf.data() + row + j, in)),
                  Set(0.3f))));
      if (bySpl) b = _mm256_div_ps(b, Set(spl));
      const __m256 il = SpreadOpen(b, _mm256_maskload_ps(OneBefore(P.TOpen.data() + j), left),
                                   _mm256_maskload_ps(OneBefore(dp + j), left), d);
      const __m256 ir = SpreadOpen(b, _mm256_maskload_ps(P.TOpen.data() + j, right), d,
                                   _mm256_maskload_ps(dp + j + 1, right));
      // The outermost bristles have no neighbour on one side, so that side keeps the plain b in
      // place of a value computed from masked zeros.
      Store8(P.KIL.data() + row + j, in, _mm256_blendv_ps(b, il, _mm256_castsi256_ps(left)), whole);
      Store8(P.KIR.data() + row + j, in, _mm256_blendv_ps(b, ir, _mm256_castsi256_ps(right)),
             whole);
    }
  }
}
// What the profile of the steps along the path reads.
struct TStepShape {
  // Filled by position in BuildBrush, so the order of the fields matters. A and B are the cap
  // lengths after their 0.6 pixel floor, not the raw ones of TKind.
  float U0, DU, Rad, A, B, L, TaperLen, TaperEnd, WidthJ, Bulge, Splay, Pointed, Pm;
  bool Tapers;
};

// The pressure, width (over the width noise pwd holds) and splay of the nu steps, eight
// at a time, every lane computed as the one-step loop does. Only where ExpLanesExact()
// holds.
MQ_TUFT_LOOP void StepShapeLanes(const TStepShape& s, int nu, float* ppr, float* pwd, float* spl) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 one = Set(1), half = Set(0.5f);
  const __m256 lb = Set(s.L + s.B), aDiv = Set(std::max(1.0f, s.A)),
               bDiv = Set(std::max(1.0f, s.B));
  const __m256 taperAt = Set(s.L + s.B - s.TaperLen);
  for (int j = 0; j < nu; j += 8) {
    const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(nu - j), lane);
    const __m256 inF = _mm256_castsi256_ps(in);
    const bool whole = j + 8 <= nu;
    const __m256 u = _mm256_add_ps(
        Set(s.U0),
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(j), lane)), Set(s.DU)));
    __m256 taper = one;
    if (s.Tapers) {
      const __m256 t = _mm256_sub_ps(
          one, _mm256_mul_ps(Set(1 - s.TaperEnd),
                             Smooth8(_mm256_div_ps(
                                 _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(u, Set(s.L)), Set(s.B)),
                                               Set(s.TaperLen)),
                                 Set(s.TaperLen)))));
      // Not-less-than, true for NaN as well, matches the !(u < ...) test of the one-step loop.
      taper = _mm256_blendv_ps(one, t, _mm256_cmp_ps(u, taperAt, _CMP_NLT_UQ));
    }
    const __m256 front = Smooth8(_mm256_div_ps(_mm256_add_ps(u, Set(s.A)), aDiv)),
                 back = Smooth8(_mm256_div_ps(_mm256_sub_ps(lb, u), bDiv));
    // Pressure starts at 0.35, rises over the front cap, and falls again over the back cap. The
    // divisors are held to at least 1, so a short cap ramps more gently and does not reach full
    // pressure within its own length.
    Store8(ppr + j, in,
           _mm256_add_ps(Set(0.35f), _mm256_mul_ps(_mm256_mul_ps(Set(0.65f), front), back)), whole);
    const __m256 t = _mm256_div_ps(_mm256_sub_ps(u, Set(0.25f * s.Rad)), Set(0.7f * s.Rad));
    // A bell curve centred a quarter radius into the path: 0.7 of a radius away from that centre
    // it has dropped to exp(-1), about 0.37 of Bulge.
    const __m256 bulge =
        _mm256_mul_ps(Set(s.Bulge), ExactExp8(_mm256_xor_ps(_mm256_mul_ps(t, t), Set(-0.0f)), inF));
    // pwd carries the noise in and the width out, so each group is read before its own store.
    // Stores past nu are masked, as the array is promised only nu entries.
    const __m256 z = _mm256_maskload_ps(pwd + j, in);
    Store8(pwd + j, in,
           _mm256_mul_ps(
               taper, _mm256_add_ps(
                          _mm256_add_ps(_mm256_mul_ps(Set(s.WidthJ), _mm256_sub_ps(z, half)), one),
                          bulge)),
           whole);
    __m256 sp = _mm256_add_ps(
        one, _mm256_mul_ps(
                 Set(s.Splay),
                 Smooth8(_mm256_div_ps(_mm256_add_ps(_mm256_sub_ps(u, Set(s.L)), Set(0.5f * s.Rad)),
                                       Set(s.B + 0.5f * s.Rad)))));
    if (s.Pointed > 0) {
      const __m256 pt = Set(s.Pointed), pm = Set(s.Pm);
      const __m256 f = _mm256_sub_ps(
          one, _mm256_mul_ps(
                   pt, _mm256_sub_ps(one, Smooth8(_mm256_div_ps(_mm256_add_ps(u, Set(s.A)), pm)))));
      const __m256 g = _mm256_sub_ps(
          one,
          _mm256_mul_ps(pt, _mm256_sub_ps(one, Smooth8(_mm256_div_ps(_mm256_sub_ps(lb, u), pm)))));
      sp = _mm256_mul_ps(sp, _mm256_mul_ps(f, g));
    }
    Store8(spl + j, in, sp, whole);
  }
}

#undef MQ_TUFT_LANE
#undef MQ_TUFT_LOOP
#undef MQ_TUFT_EXP
// Tells the methods below that the lane versions exist. On other targets they compile to the
// one-bristle loops alone, which therefore have to give the same values.
#define MQ_TUFT_LANES 1
#endif
}  // namespace

// Sets up one stroke and returns the relief of its brush kind. The bristle arrays come first, then
// the path steps, then TuftSteps, which needs both, and last the landing table and the layout in
// lay. pts needs at least one point, and with two or more SSeg must already hold the distance
// along the path at which each segment starts.
float TPainter::BuildBrush(const std::vector<TPointF>& pts, float len, float rad, float cr,
                           float cg, float cb, int32_t seed, bool check, TStrokeLay& lay) {
  const float luma = 0.299f * cr + 0.587f * cg + 0.114f * cb;
  const float L = len;
  int k = St.Brush;
  if (St.Brush2 >= 0 && luma > St.Brush2Light) k = St.Brush2;
  if (k < 0 || k > 5) k = 0;
  // Kinds 1 and 4 need a path of at least 1.5 radii and otherwise fall back to kind 0: at radius
  // 10 a path of 14 is too short, one of 15 is enough.
  if ((k == 1 || k == 4) && 1.5f * rad > L) k = 0;
  const int32_t sd = int32_t(uint32_t(seed) * 7919u);
  TCPRandom rnd;
  rnd.Init(sd);
  // Each call moves the sequence on, so a draw added, dropped or moved changes every later random
  // value of the stroke. The draws must stay in this order for a seed to give the same stroke.
  auto r = [&rnd] { return rnd.Next(); };
  // A hash of the stroke seed and a constant, in [0, 1). It does not touch the sequence of r, so
  // values taken from it can be added or moved without disturbing the other draws.
  auto h = [sd](int32_t c) {
    uint32_t x = uint32_t(sd) * 374761393u + uint32_t(c);
    x ^= x >> 13;
    x *= 1274126177u;
    x ^= x >> 16;
    return float(x & 0xFFFFFFu) / 16777216.0f;
  };
  // The random factor spreads the spacing between 0.8 and 1.3 of its nominal value, and the floor
  // of 1.2 pixels limits how many bristles a thin stroke gets.
  const float pitch = std::max(1.2f, (St.BristleSpacing * U + 0.04f * rad) * (0.5f * r() + 0.8f));
  TKind kc;
  const float t15 = std::min(L, 1.5f * rad);
  switch (k) {
    case 1:
      kc = {0.1f * rad, 0.14f * rad, 1,    0,           0.03f, 0.2f, 0.1f,
            0.3f,       0,           0.2f, St.EdgeSoft, 0.12f, 0.18f};
      break;
    case 2:
      kc = {0.6f * rad, 0.5f * rad, 0.85f, t15,         0.08f, 0.3f, 0.1f,
            0.3f,       0.07f,      0.5f,  St.EdgeSoft, 0.35f, 0.15f};
      break;
    case 3: {
      const float b = rad * (0.5f * r() + 0.5f);
      // The taper length of 0.6 L + b, counted back from L + b, makes the narrowing start at 0.4
      // of the path whatever b was drawn.
      kc = {0.6f * rad, b,     0.12f, 0.6f * L + b, 0.15f, 0.3f, 0.1f,
            0.3f,       0.12f, 0.3f,  St.EdgeSoft,  0.1f,  0.22f};
      break;
    }
    case 4:
      kc = {0.2f * rad, 0.45f * rad, 0.75f, t15, 0, 0, 0.03f, 0.04f, 0, 0.15f, 0.02f, 0.3f, 0.08f};
      break;
    case 5:
      kc = {rad, rad, 1, 0, 0.08f, 0.3f, 0.1f, 0.3f, 0, 0.3f, St.EdgeSoft, 0.1f, 0.2f};
      break;
    default:
      kc = {St.CapStart * rad,
            St.CapEnd * rad,
            1 - St.Taper,
            t15,
            0.08f,
            0.3f,
            0.1f,
            0.3f,
            0.07f,
            0.3f,
            St.EdgeSoft,
            0.15f,
            0.22f};
      break;
  }
  // The floor keeps both caps above zero on tiny brushes and for kinds whose caps are set to
  // nothing.
  const float a = std::max(0.6f, kc.A), b = std::max(0.6f, kc.B);
  // Shape draws.
  float e1 = 1.2f * r() + 2, sigma = (2 * r() - 1) * 0.25f, e2 = 2.3f * r() + 1.2f,
        tau = (2 * r() - 1) * 0.2f, rho = 0.3f * r() + 0.05f;
  // These kinds draw again after the five common draws, so the sequence from here on depends on
  // the kind. e1 and e2 set how round the landing and lift-off edges are, sigma and tau how
  // slanted they are, and rho how ragged the lift-off is.
  if (k == 1 || k == 4) {
    sigma = (2 * r() - 1) * 0.3f;
    tau = (2 * r() - 1) * 0.3f;
    rho = 0.4f * r() + 0.08f;
  } else if (k == 3) {
    e1 = 0.5f * r() + 2;
    e2 = 0.6f * r() + 1.1f;
  } else if (k == 5) {
    e1 = 0.6f * r() + 2;
    sigma *= 0.1f;
    e2 = 0.6f * r() + 2;
    tau *= 0.1f;
    rho = 0.1f * r() + 0.05f;
  }
  // Without a second colour the stroke's own colour stands in, so the two-tone mix blends a colour
  // with itself. The flag is cleared below, so a second colour serves one stroke only.
  if (!HasTwo) {
    TwoR = cr;
    TwoG = cg;
    TwoB = cb;
  }
  HasTwo = false;
  float op = St.Opacity;
  // The ramp reaches its end at a luma of 0.45 (1 / 2.2222), so only darker colours lose opacity;
  // black keeps 1 - ThinDarks of it.
  if (St.ThinDarks > 0) op *= 1 - St.ThinDarks * (1 - SmoothUnit(luma * 2.2222f));
  float thick = 1;
  // With ThickLight = 1 black gets 0.2 and white 2.4, and the factor is 1 near a luma of 0.6. The
  // floor of 0.1 keeps the thickness positive at stronger settings.
  if (St.ThickLight > 0) thick = std::max(0.1f, 1 + St.ThickLight * (2.2f * luma * luma - 0.8f));
  float dry = St.Dryness * DryMul;
  if (St.DryLights > 0) dry *= 1 + St.DryLights * SmoothUnit(3 * (luma - 0.45f));
  const float lambda = 0.5f * r() + 0.75f;
  int ntu;
  // The upper bound of 96 matches the fixed arrays here and in TuftSteps and must not be raised
  // alone. At radius 20 and a pitch of 2.5 kind 4 gets 5 bristles and the others 16; the lower
  // bound m keeps 3 to 7 bristles in a narrow stroke.
  if (k == 4) {
    ntu = std::clamp(plat::RoundI(2 * rad / (3 * pitch)), 2, 24);
  } else {
    const int m = std::clamp(plat::RoundI(2 * rad / 1.3f), 3, 7);
    ntu = std::clamp(plat::RoundI(2 * rad / pitch), m, 96);
  }
  const float tsp = 2 * rad / float(ntu);
  for (auto* v : {&TP,    &THW,  &TInvHW, &TReach, &TLO, &TLoad, &TRate, &TFirst, &TOpen, &TShade,
                  &TCR,   &TCG,  &TCB,    &TDR,    &TDG, &TDB,   &TXR,   &TXG,    &TXB,   &TXS,
                  &TPick, &TQ1R, &TQ1G,   &TQ1B,   &TS1, &TQ2R,  &TQ2G,  &TQ2B,   &TS2})
    AtLeast(*v, size_t(ntu), 96);
  AtLeast(TFirstK, 96, 96);
  float wsum = 0;
  for (int j = 0; j < ntu; ++j) {
    // For now THW holds a relative weight; the bristle loop below turns it into a half width in
    // pixels.
    THW[size_t(j)] = k == 4 ? 1.0f : 0.9f * r() + 0.55f;
    wsum += THW[size_t(j)];
  }
  const TCPStyle& st = St;
  // The noise the bristles read (rows 0.5 and 2.5 of the body colour, 7.5 and 9.5 of the
  // dried colour, 1.5 of the load), all bristles at once: their places come first.
  {
    // The weights are scaled to sum to 2, so the bristles tile the width from -1 to 1 and TP is
    // the centre of each. Weights of 1, 1 and 2 take 0.5, 0.5 and 1, with centres at -0.75, -0.25
    // and 0.5.
    float q = -1;
    for (int j = 0; j < ntu; ++j) {
      const float c = 2 * THW[size_t(j)] / wsum;
      TP[size_t(j)] = q + c / 2;
      q += c;
    }
  }
  std::array<float, 96> at19, at24, at25, zBody1, zBody2, zDried1, zDried2, zLoad;
  for (int j = 0; j < ntu; ++j) {
    const float tp = TP[size_t(j)];
    at19[size_t(j)] = 1.9f * tp;
    at24[size_t(j)] = 2.4f * tp;
    at25[size_t(j)] = 2.5f * tp;
  }
  const size_t nTu = size_t(ntu);
  TNoiseLine(0.5f, sd + 21).AtEach(at19.data(), zBody1.data(), nTu);
  TNoiseLine(2.5f, sd + 22).AtEach(at24.data(), zBody2.data(), nTu);
  TNoiseLine(7.5f, sd + 21).AtEach(at19.data(), zDried1.data(), nTu);
  TNoiseLine(9.5f, sd + 22).AtEach(at24.data(), zDried2.data(), nTu);
  TNoiseLine(1.5f, sd + 23).AtEach(at25.data(), zLoad.data(), nTu);
  // Gives a bristle its own tint: first a share of the second colour, then a shade that mixes
  // toward white when s is positive and scales the channels down otherwise. It takes two draws on
  // every path, so both calls per bristle advance the sequence equally.
  auto tuftColour = [&](float z1, float z2, float amount, float& R, float& G, float& B,
                        float& shade) {
    const float f = SmoothUnit((0.8f * z1 + 0.2f * r() - 0.5f) * 4 + 0.5f);
    const float s = amount * (0.75f * z2 + 0.25f * r() - 0.5f);
    shade = 1 + 2 * st.BristleShade * s;
    R = cr;
    G = cg;
    B = cb;
    KMMix(R, G, B, TwoR, TwoG, TwoB, amount * st.TwoTone * f);
    if (s > 0) {
      KMMix(R, G, B, 1, 1, 1, 3 * st.BristleShade * s);
    } else {
      R *= shade;
      G *= shade;
      B *= shade;
    }
  };
  float maxLO = -FLT_MAX;
  for (int j = 0; j < ntu; ++j) {
    const size_t J = size_t(j);
    // The weight has to be read here, before the next statement replaces it.
    const float c = 2 * THW[J] / wsum;
    // c * rad is the bristle's slot in pixels, and the half width is 0.85 to 1.3 of it, so
    // neighbouring bristles overlap.
    THW[J] = k == 4 ? 1.6f * tsp : c * rad * (0.45f * r() + 0.85f);
    TInvHW[J] = 1 / std::max(0.7f, THW[J]);
    TReach[J] = 1 + kc.ReachJ * (2 * r() - 1);
    if (k == 1 || k == 4) {
      TLO[J] = L + b + rad * (rho * (2 * r() - 1) + tau * TP[J]);
    } else {
      // The ratio is held to 1 so that the base of the power does not go negative. With e2 = 2 the
      // lift-off edge is an ellipse: a bristle at 0.6 of its reach lifts at 0.8 of b past the path
      // end.
      const float qq = std::min(1.0f, std::fabs(TP[J]) / TReach[J]);
      const float prof = qq < 1 ? std::pow(1 - std::pow(qq, e2), 1 / e2) : 0;
      TLO[J] = L + b * prof + rad * (rho * (2 * r() - 1) + tau * TP[J]);
    }
    maxLO = std::max(maxLO, TLO[J]);
    const float tp = TP[J];
    // Outer bristles carry less paint: the last factor is 1 in the middle, about 0.96 at half the
    // width and 0.65 at the edge.
    TLoad[J] = lambda * 1.45f * ((zLoad[J] - 0.5f) * 0.5f + 1 + (r() - 0.5f) * 0.2f) *
               (1 - 0.35f * tp * tp * std::fabs(tp));
    TRate[J] = 0.6f * r() + 0.7f;
    TFirst[J] = FLT_MAX;
    const float ro = r();
    // Cubing the draw favours small thresholds within 0.1 to 0.85, so few gaps open while the
    // paint is still deep. A draw of 0.5 gives about 0.19.
    TOpen[J] = 0.75f * ro * ro * ro + 0.1f;
    tuftColour(zBody1[J], zBody2[J], 1, TCR[J], TCG[J], TCB[J], TShade[J]);
    float dsh;
    tuftColour(zDried1[J], zDried2[J], 0.7f, TDR[J], TDG[J], TDB[J], dsh);
    // The mixing coefficients of the body and dried colours are taken once per bristle, so
    // TuftPaint can blend them at each step without converting the colours again.
    KMCoeffs(TCR[J], TCG[J], TCB[J], TQ1R[J], TQ1G[J], TQ1B[J], TS1[J]);
    KMCoeffs(TDR[J], TDG[J], TDB[J], TQ2R[J], TQ2G[J], TQ2B[J], TS2[J]);
    // The arrays outlive the stroke, so the carried paint is emptied here or the last stroke's
    // colour would bleed into this one.
    TXS[J] = 0;
    TXR[J] = TXG[J] = TXB[J] = 0;
    const float rp = r();
    TPick[J] = 2.2f * rp * rp * rp + 0.15f;
    (void)r();
  }
  // Steps along the path.
  const float du = std::max(0.75f, 0.06f * rad);
  const float u0 = -a - 0.45f * rad - std::max(0.7f, 0.06f * rad) - 1;
  // The range ends past both the longest regular cap and the last drawn lift-off, so each
  // bristle's lift ramp ends within the steps.
  const float u1 = std::max(L + b * (kc.ReachJ + 1) + 1, maxLO + std::max(0.7f, 0.2f * rad));
  const int nu = int(std::ceil((u1 - u0) / du)) + 2;
  for (auto* v : {&PUa, &PAx, &PAy, &PDx, &PDy, &PWd, &PPr, &KSpl})
    AtLeast(*v, size_t(nu), 2 * size_t(nu));
  // The tables are laid out step after step: bristle j of step i is at i * ntu + j. Left and right
  // neighbours are thus adjacent, and the previous step is ntu cells back.
  const size_t cells = size_t(nu) * size_t(ntu);
  for (auto* v : {&KPos, &KDep, &KLip, &KIL, &KIR, &KR, &KG, &KB, &KC, &KLf, &KDp, &KUb, &KUa})
    AtLeast(*v, cells, 2 * cells);
  const int n = int(pts.size());
  TPointF dir1{1, 0};
  if (n == 1) dir1 = FlowAt(pts[0].X, pts[0].Y);
  int seg = 0;
  const float pm = std::max(1.0f, std::min((L + a + b) / 2, 2 * rad));
  // The width noise of every step, taken first into PWd.
  for (int J = 0; J < nu; ++J) PWd[size_t(J)] = 1.3f * (u0 + float(J) * du) / (2.5f * rad);
  TNoiseLine(0.5f, sd + 6).AtEach(PWd.data(), PWd.data(), size_t(nu));
  const bool tapers = !(k == 1 || k == 4) && kc.TaperLen > 0;
  bool shaped = false;
#ifdef MQ_TUFT_LANES
  if (ExpLanesExact()) {
    const TStepShape sh{u0,          du,        rad,      a,        b,          L,  kc.TaperLen,
                        kc.TaperEnd, kc.WidthJ, kc.Bulge, kc.Splay, St.Pointed, pm, tapers};
    StepShapeLanes(sh, nu, PPr.data(), PWd.data(), KSpl.data());
    shaped = true;
  }
#endif
  for (int J = 0; J < nu; ++J) {
    const float u = u0 + float(J) * du;
    TPointF pt, dv;
    if (n == 1) {
      dv = dir1;
      pt = {pts[0].X + u * dv.X, pts[0].Y + u * dv.Y};
    } else {
      while (seg < n - 2 && u > SSeg[size_t(seg + 1)]) ++seg;
      // seg only moves forward, as u grows from step to step, and stops at the last segment. Steps
      // before the start or past the end therefore extend the first or last segment in a straight
      // line. A segment of almost no length takes the direction (1, 0) so nothing is divided by
      // zero.
      const TPointF& A = pts[size_t(seg)];
      const TPointF& B = pts[size_t(seg + 1)];
      const float dx = B.X - A.X, dy = B.Y - A.Y, dl = std::sqrt(dx * dx + dy * dy);
      dv = dl < 0.000001f ? TPointF{1, 0} : TPointF{dx / dl, dy / dl};
      const float along = u - SSeg[size_t(seg)];
      pt = {A.X + dv.X * along, A.Y + dv.Y * along};
    }
    const size_t j = size_t(J);
    // Until here PWd still holds the noise, which the width line below reads and replaces, so this
    // block must run at most once per step.
    if (!shaped) {
      float taper = 1;
      if (tapers && !(u < L + b - kc.TaperLen))
        taper = 1 - (1 - kc.TaperEnd) * SmoothUnit((u - L - b + kc.TaperLen) / kc.TaperLen);
      PPr[j] = 0.35f + 0.65f * SmoothUnit((u + a) / std::max(1.0f, a)) *
                           SmoothUnit((L + b - u) / std::max(1.0f, b));
      PWd[j] = taper * (kc.WidthJ * (PWd[j] - 0.5f) + 1 +
                        kc.Bulge * std::exp(-std::pow((u - 0.25f * rad) / (0.7f * rad), 2.0f)));
      float spl = 1 + kc.Splay * SmoothUnit((u - L + 0.5f * rad) / (b + 0.5f * rad));
      if (St.Pointed > 0)
        spl *= (1 - St.Pointed * (1 - SmoothUnit((u + a) / pm))) *
               (1 - St.Pointed * (1 - SmoothUnit((L + b - u) / pm)));
      KSpl[j] = spl;
    }
    PUa[j] = u;
    PAx[j] = pt.X;
    PAy[j] = pt.Y;
    PDx[j] = dv.X;
    PDy[j] = dv.Y;
  }
  TTuftRun tr;
  tr.NU = nu;
  tr.NTu = ntu;
  tr.Sd = sd;
  tr.Rad = rad;
  tr.DU = du;
  tr.RampE = 1 / std::max(0.7f, 0.2f * rad);
  tr.RampV = rad / std::max(0.5f, 1.2f * tsp);
  tr.Wander = kc.Wander;
  tr.TSp = tsp;
  tr.InvWander = 1 / (2.5f * rad);
  tr.DryK = dry;
  tr.Heap = kc.Heap;
  // Dividing by the step length turns the drop between two steps into a slope, so the lip does not
  // depend on how finely the path is stepped.
  tr.LipScale = kc.Lip * 0.12f * rad / du;
  // With no wetness this is 0, and TuftPaint then skips the canvas altogether.
  tr.PickK = 0.75f * St.Wet;
  tr.InvCarry = 1 / (1.5f * rad);
  TuftSteps(tr);
  // Landing table.
  const float reach = 1.5f * rad + 2;
  // The table has one entry per half pixel across the stroke, with v = 0 at index landOff. At
  // radius 20 reach is 32 and landOff 64, so the 130 entries run from -32 to 32.5.
  const int landOff = int(std::ceil(2 * reach));
  AtLeast(LandU, size_t(2 * landOff + 2), size_t(2 * (2 * landOff + 2)));
  const float nd = rad * (kc.ReachJ + 1 + kc.Bulge + 0.5f * kc.WidthJ);
  // The two landing noises of every entry, taken first into LandU and landZ.
  const size_t nLand = size_t(2 * landOff + 2);
  thread_local std::vector<float> landZ;
  AtLeast(landZ, nLand, 2 * nLand);
  for (size_t kk = 0; kk < nLand; ++kk) {
    const float v = float(int(kk) - landOff) / 2;
    LandU[kk] = 5 * v / (2.5f * rad);
    landZ[kk] = 17 * v / (2.5f * rad);
  }
  TNoiseLine(3.5f, sd + 41).AtEach(LandU.data(), LandU.data(), nLand);
  TNoiseLine(5.5f, sd + 42).AtEach(landZ.data(), landZ.data(), nLand);
  // The landing profile of |v| = m / 2, the same on both sides.
  thread_local std::vector<float> landProf;
  const bool profiled = !(k == 1 || k == 4);
  if (profiled) {
    AtLeast(landProf, size_t(landOff + 2), size_t(2 * (landOff + 2)));
    for (int m = 0; m <= landOff + 1; ++m) {
      const float qq = std::min(1.0f, float(m) / 2 / nd);
      landProf[size_t(m)] = qq < 1 ? std::pow(1 - std::pow(qq, e1), 1 / e1) : 0;
    }
  }
  // Each entry is the position along the path where the stroke begins at that offset: the curved
  // profile puts the middle furthest ahead, at -a, and sigma slants the edge. The two noises
  // together move it by at most 0.075 of the radius.
  for (int kk = 0; kk <= 2 * landOff + 1; ++kk) {
    const float v = float(kk - landOff) / 2;
    float lu;
    if (!profiled)
      lu = sigma * v - a;
    else
      lu = -a * landProf[size_t(std::abs(kk - landOff))] + sigma * v;
    lu += rad * ((LandU[size_t(kk)] - 0.5f) * 0.1f + (landZ[size_t(kk)] - 0.5f) * 0.05f);
    LandU[size_t(kk)] = lu;
  }
  const float gOffU = 400 * r() + 1000, gOffV = 400 * r() + 1000;
  // Groove texture.
  const float paintS = std::min(1.0f, std::sqrt(2.25f / U));
  const int nt = PaintTileCount();
  // With no tiles the index comes out as -1, and the test below then leaves PaintTile alone.
  lay.PaintI = std::min(nt - 1, int(h(950039722) * float(nt)));
  if (const int8_t* tiles = PaintTileBytes(); tiles != nullptr && lay.PaintI >= 0)
    lay.PaintTile = tiles + size_t(lay.PaintI) * kTileSize;
  // fu is what the stroke's length leaves free of a 512 wide stretch. A stroke covering 200 can
  // start anywhere in the other 312, in the first or second stretch by a further hash; one that
  // does not fit starts at 0 and sets CutU. Across the stroke the same is done with 128.
  const float fu = 512 - (u1 - u0) * paintS;
  if (fu > 0) {
    lay.PaintOU = h(238425471) * fu + 512 * float(int(2 * h(-473188780)));
    lay.CutU = false;
  } else {
    lay.PaintOU = 0;
    lay.CutU = true;
  }
  const float fv = 128 - 2 * reach * paintS;
  if (fv > 0) {
    lay.PaintOV = h(-1184803031) * fv + 128 * float(int(2 * h(-1896417282)));
    lay.CutV = false;
  } else {
    lay.PaintOV = 0;
    lay.CutV = true;
  }
  lay.PaintK = (St.BristleContrast + 0.4f) * (0.8f * h(1119785586) + 0.6f) *
               std::clamp(std::sqrt(rad / (8 * U)), 0.4f, 1.0f);
  lay.PaintS = lay.PaintSU = paintS;
  lay.VaryInvU = 1 / std::max(1.0f, 2.5f * rad);
  lay.VaryInvV = 1 / std::max(1.0f, 0.35f * rad);
  lay.VaryM = 0;
  lay.Sig = 0.6f * kc.EdgeSoft + 0.14f;
  lay.WetEdgeK = 1.6f * St.Wet;
  lay.EdgeW = std::max(1.5f, 0.3f * rad);
  lay.InvEdgeW = 1 / lay.EdgeW;
  lay.LandK = 3 * St.Wet;
  lay.LandL = 2 * rad;
  lay.HdLoad = HideDepth(op);
  lay.X0 = BX0;
  lay.Y0 = BY0;
  lay.NU = nu;
  lay.NTu = ntu;
  lay.LandOff = landOff;
  lay.Sd = sd;
  lay.Kind = k;
  lay.Check = check;
  lay.Rad = rad;
  lay.UMin = u0;
  lay.InvDU = 1 / du;
  lay.Reach = reach;
  lay.RampU = 1 / std::max(0.7f, 0.06f * rad);
  lay.DU = du;
  lay.GOffU = gOffU;
  lay.GOffV = gOffV;
  lay.Op = op;
  lay.ThickMul = thick;
  return kc.Relief;
}

// Runs the bristle simulation in an order its stages depend on: contact gives the travel, the late
// bristles' travel is corrected, painting reads that travel, and the spread reads the depths of
// neighbouring bristles that painting left. Each stage must be complete before the next starts.
void TPainter::TuftSteps(const TTuftRun& tr) {
  const bool par = Team != nullptr && Team->Size() > 1 && tr.NU * tr.NTu >= kParallelTuftCells;
  const int ts = par ? Team->Size() : 1;
  // Splits count items into at most two bands per worker, with inclusive ends that meet without
  // gap or overlap. Ten items and two workers give 0-1, 2-4, 5-6 and 7-9.
  auto bands = [&](int count, const std::function<void(int, int)>& f) {
    const int n = std::min(count, 2 * ts);
    Team->Run(n, [&](int i) { f(i * count / n, (i + 1) * count / n - 1); });
  };
  if (par)
    bands(tr.NTu, [&](int a, int b) { TuftContact(tr, a, b); });
  else
    TuftContact(tr, 0, tr.NTu - 1);
  const int ntu = tr.NTu;
  // The bristles that land behind the front, step after step, left to right at a step: a
  // bristle reads its left neighbour's travel of its step and its right neighbour's of the
  // step before.
  std::array<int32_t, 96> late;
  int nLate = 0;
  // The first step is left out because the correction below reads the row before the landing.
  for (int j = 0; j < ntu; ++j)
    if (TFirstK[size_t(j)] >= 1 && TFirst[size_t(j)] == -FLT_MAX) late[size_t(nLate++)] = j;
  // Sorting by landing step makes sure a neighbour that landed earlier is already corrected when
  // it is read; the stable sort keeps bristles of one step in left to right order.
  std::stable_sort(late.begin(), late.begin() + nLate, [this](int32_t a, int32_t b) {
    return TFirstK[size_t(a)] < TFirstK[size_t(b)];
  });
  for (int q = 0; q < nLate; ++q) {
    const int j = late[size_t(q)], i = TFirstK[size_t(j)];
    const size_t x = size_t(i) * ntu + size_t(j);
    // A late bristle takes the largest travel among itself and its neighbours, so it does not come
    // down wetter than the paint beside it. Its travel is then summed again from there to the last
    // step.
    float b = KUb[x];
    if (j > 0) b = std::max(b, KUa[x - 1]);
    if (j < ntu - 1) b = std::max(b, KUa[x - size_t(ntu) + 1]);
    for (int k = i; k < tr.NU; ++k) {
      const size_t y = size_t(k) * ntu + size_t(j);
      KUb[y] = b;
      b += (0.6f * KC[y] + 0.4f) * tr.DU;
      KUa[y] = b;
    }
  }
  if (par) {
    // Bands of whole groups of eight bristles where they run side by side.
    if (ExpLanesExact()) {
      // Whole groups keep each worker on the same sets of eight as the serial run. Twenty bristles
      // make three groups, and the last is cut off at bristle 19.
      const int groups = (tr.NTu + 7) / 8;
      bands(groups, [&](int a, int b) { TuftPaint(tr, 8 * a, std::min(tr.NTu - 1, 8 * b + 7)); });
    } else {
      bands(tr.NTu, [&](int a, int b) { TuftPaint(tr, a, b); });
    }
    bands(tr.NU, [&](int a, int b) { TuftSpread(tr, a, b); });
  } else {
    TuftPaint(tr, 0, tr.NTu - 1);
    TuftSpread(tr, 0, tr.NU - 1);
  }
}

void TPainter::TuftContact(const TTuftRun& tr, int ja, int jb) {
#ifdef MQ_TUFT_LANES
  // AVX2 is enough here, since contact takes no exponential; TuftPaint has the stricter test.
  if (plat::Avx2Enabled()) {
    for (int j = ja; j <= jb; j += 8) TuftContactLanes(*this, tr, j, std::min(8, jb - j + 1));
    return;
  }
#endif
  const int ntu = tr.NTu;
  for (int j = ja; j <= jb; ++j) {
    const size_t J = size_t(j);
    TFirstK[J] = -1;
    float travel = 0;
    for (int i = 0; i < tr.NU; ++i) {
      const size_t x = size_t(i) * ntu + J;
      KLf[x] = SmoothUnit((TLO[J] - PUa[size_t(i)]) * tr.RampE);
      KC[x] = SmoothUnit((PWd[size_t(i)] * TReach[J] - std::fabs(TP[J])) * tr.RampV) * KLf[x];
      if (KC[x] > 0.1f && TFirst[J] == FLT_MAX) {
        TFirstK[J] = i;
        TFirst[J] = PUa[size_t(i)] < 0.3f * tr.Rad ? PUa[size_t(i)] : -FLT_MAX;
      }
      KUb[x] = travel;
      travel += (0.6f * KC[x] + 0.4f) * tr.DU;
      KUa[x] = travel;
    }
  }
}

void TPainter::TuftPaint(const TTuftRun& tr, int ja, int jb) {
#ifdef MQ_TUFT_LANES
  // The bristles read nothing another bristle's steps change: eight side by side where
  // the eight-lane exponentials give std::exp's values.
  if (ExpLanesExact()) {
    for (int j = ja; j <= jb; j += 8) TuftPaintLanes(*this, tr, j, std::min(8, jb - j + 1));
    return;
  }
#endif
  const int ntu = tr.NTu;
  const float* cv[3] = {Cv[0]->data(), Cv[1]->data(), Cv[2]->data()};
  const float* cov = Cov->data();
  const float wanderK = 2 * tr.Wander * tr.TSp, heapL = 0.35f * tr.Rad;
  for (int j = ja; j <= jb; ++j) {
    const size_t J = size_t(j);
    const bool landed = TFirst[J] > -FLT_MAX && TFirst[J] < FLT_MAX;
    const float tpr = TP[J] * tr.Rad, dry = -0.18f * tr.DryK * TRate[J];
    TNoiseLine wander(0.7f * float(j), tr.Sd + 5);
    for (int i = 0; i < tr.NU; ++i) {
      const size_t I = size_t(i), x = I * ntu + J;
      const float c = KC[x];
      KPos[x] = tpr * KSpl[I] + wanderK * (wander.At(PUa[I] * tr.InvWander) - 0.5f);
      // The load fades with the distance travelled in radii: at DryK = 1 and a rate of 1, ten
      // radii leave exp(-1.8), about 17 percent.
      float l = TLoad[J] * std::exp(dry * KUb[x] / tr.Rad);
      if (landed && i >= TFirstK[J]) l += tr.Heap * std::exp((TFirst[J] - PUa[I]) / heapL);
      // Carried paint wears off only in contact, with a length of 1.5 radii at full contact. It is
      // reduced before the depth is taken, so the deposit uses what is left.
      if (TXS[J] > 0 && c > 0) TXS[J] *= std::exp(-c * tr.DU * tr.InvCarry);
      KDp[x] = l + TXS[J];
      KDep[x] = c * KDp[x] * PPr[I];
      KLip[x] = i == 0 ? 0 : std::max(0.0f, KDep[x - size_t(ntu)] - KDep[x]) * tr.LipScale;
      float R, G, B;
      float o = std::clamp(1 - l / TLoad[J], 0.0f, 1.0f);
      // Eases the dried share so that it comes in early: 0.5 becomes 0.75.
      o = o * (2 - o);
      if (o <= 0) {
        R = TCR[J];
        G = TCG[J];
        B = TCB[J];
      } else {
        // Weights the share by the strength of the two paints: with o = 0.5 and strengths 1 and 3
        // the dried paint takes 0.75 of the mix.
        if (o < 1) o = o * TS2[J] / ((1 - o) * TS1[J] + o * TS2[J]);
        if (o >= 1) {
          R = TDR[J];
          G = TDG[J];
          B = TDB[J];
        } else {
          auto ch = [o](float q1, float q2) {
            // The coefficients blend linearly, the reflectances do not, so the mix is made in K
            // and then turned back: K = 0 gives 1, K = 0.5 about 0.38.
            const float K = q1 * (1 - o) + q2 * o;
            const float r = K + 1 - std::sqrt(K * K + 2 * K);
            if (r <= 0) return 0.0f;
            if (r >= 1) return 1.0f;
            // The table is indexed by the square root of the reflectance, which gives dark tones
            // more of its entries: r = 0.25 lands at index 2048 of 4096.
            return KMTables.Encode[RoundEven(std::sqrt(r) * 4096.0f)];
          };
          R = ch(TQ1R[J], TQ2R[J]);
          G = ch(TQ1G[J], TQ2G[J]);
          B = ch(TQ1B[J], TQ2B[J]);
        }
      }
      KMMix(R, G, B, TXR[J], TXG[J], TXB[J], TXS[J] / KDp[x]);
      KR[x] = R;
      KG[x] = G;
      KB[x] = B;
      if (tr.PickK > 0 && c > 0) {
        // The bristle sits off the path point along the normal (-PDy, PDx): on a path heading (1,
        // 0) an offset of 3 lies 3 pixels further down in y.
        const float qx = PAx[I] - PDy[I] * KPos[x], qy = PAy[I] + PDx[I] * KPos[x];
        // Tested as floats before the conversion, since -0.4 would truncate to pixel 0 and count
        // as inside.
        if (qx >= 0 && qx < float(W) && qy >= 0 && qy < float(H)) {
          const int px = int(qx), py = int(qy);
          if (Track) TouchTile((py >> 3) * TilesW + (px >> 3));
          const size_t p = size_t(py) * W + size_t(px);
          const float D = tr.PickK * TPick[J] * (1.2f * TP[J] * TP[J] + 0.6f) * c *
                          CanvasLoad(cov + p) * tr.DU / tr.Rad;
          if (D > 0) {
            TXS[J] += D;
            KMMix(TXR[J], TXG[J], TXB[J], CanvasLoad(cv[0] + p), CanvasLoad(cv[1] + p),
                  CanvasLoad(cv[2] + p), D / TXS[J]);
          }
        }
      }
    }
  }
}

void TPainter::TuftSpread(const TTuftRun& tr, int ka, int kb) {
#ifdef MQ_TUFT_LANES
  if (plat::Avx2Enabled()) {
    TuftSpreadLanes(*this, tr, ka, kb);
    return;
  }
#endif
  const int ntu = tr.NTu;
  for (int i = ka; i <= kb; ++i) {
    const size_t I = size_t(i);
    for (int j = 0; j < ntu; ++j) {
      const size_t J = size_t(j), x = I * ntu + J;
      // Deeper paint widens the bristle, up to a depth of 1.5, and lifting narrows it to 0.3. A
      // half width of 2 at depth 1, not yet lifting, gives 0.5 / 1.1, a half width of 2.2.
      float b = TInvHW[J] / ((0.35f * std::min(KDp[x], 1.5f) + 0.75f) * (0.7f * KLf[x] + 0.3f));
      if (St.Pointed > 0 && KSpl[I] < 1) b /= KSpl[I];
      KIL[x] = KIR[x] = b;
      if (j > 0)
        KIL[x] = b / (1 - 0.75f * SmoothUnit(10 * (TOpen[J - 1] - (KDp[x - 1] + KDp[x]) / 2)));
      // TOpen[J] belongs to the gap between bristles j and j + 1. Both test it against the same
      // mean depth, so the two sides of a gap open together.
      if (j < ntu - 1)
        KIR[x] = b / (1 - 0.75f * SmoothUnit(10 * (TOpen[J] - (KDp[x] + KDp[x + 1]) / 2)));
    }
  }
}

}  // namespace cpaint
