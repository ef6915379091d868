/*
 * Runs the row loops of the watercolour simulation eight cells at a time with AVX2, on x86-64
 * builds by compilers that define __GNUC__. The row functions send the cells a full vector cannot
 * cover to their plain counterpart: cell 0 where the loop needs a left neighbour, and whatever is
 * left at the end of the span. Sums that need double precision travel as a pair of four-lane
 * vectors and are rounded back to float at fixed points, because the results must match the plain
 * loops bit for bit. Per-cell branches become lane masks, and a block with nothing to do is
 * skipped early. All state lives in the caller's planes, and the caller must know that the
 * processor has AVX2.
 */
#include "engines/watercolour4/WC4RowsAvx2.h"

#include <bit>
#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace U_WC4Sim {

namespace {

// The target is set per function, so the rest of the program can be built for older processors. It
// names avx2 and not fma: a fused multiply-add rounds once where a product and a sum round twice,
// which would change the result bytes.
#define MQ_AVX2_TARGET __attribute__((target("avx2")))
// An always_inline helper can only be inlined into a function with a compatible target, so callers
// of these helpers must carry MQ_AVX2_TARGET too.
#define MQ_AVX2_INLINE MQ_AVX2_TARGET __attribute__((always_inline)) inline

// Running maximum in which NaN sticks. From m = 2, a NaN makes m NaN, and a later 5 leaves it NaN,
// whereas a bare comparison would drop it.
inline void KeepMaxOf(double& m, double v) {
  if (m != m) return;
  m = v != v ? v : (m > v ? m : v);
}

// Eight doubles as two halves of four, the cells of eight float lanes in order.
struct TD8 {
  __m256d Lo, Hi;
};

// Widening float to double is exact, so this step adds no rounding.
MQ_AVX2_INLINE TD8 Dbl(__m256 a) {
  return {_mm256_cvtps_pd(_mm256_castps256_ps128(a)), _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1))};
}
MQ_AVX2_INLINE TD8 Wide8(const float* p) {
  return {_mm256_cvtps_pd(_mm_loadu_ps(p)), _mm256_cvtps_pd(_mm_loadu_ps(p + 4))};
}
MQ_AVX2_INLINE TD8 Load8(const double* p) { return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
MQ_AVX2_INLINE void Store8(double* p, TD8 a) {
  _mm256_storeu_pd(p, a.Lo);
  _mm256_storeu_pd(p + 4, a.Hi);
}
MQ_AVX2_INLINE TD8 Set8(double v) { return {_mm256_set1_pd(v), _mm256_set1_pd(v)}; }
// Each call is a rounding point. Merging two of them, or moving one past a sum, changes the last
// bits of the result.
MQ_AVX2_INLINE __m256 Narrow(TD8 a) {
  return _mm256_set_m128(_mm256_cvtpd_ps(a.Hi), _mm256_cvtpd_ps(a.Lo));
}
MQ_AVX2_INLINE TD8 operator+(TD8 a, TD8 b) {
  return {_mm256_add_pd(a.Lo, b.Lo), _mm256_add_pd(a.Hi, b.Hi)};
}
MQ_AVX2_INLINE TD8 operator-(TD8 a, TD8 b) {
  return {_mm256_sub_pd(a.Lo, b.Lo), _mm256_sub_pd(a.Hi, b.Hi)};
}
MQ_AVX2_INLINE TD8 operator*(TD8 a, TD8 b) {
  return {_mm256_mul_pd(a.Lo, b.Lo), _mm256_mul_pd(a.Hi, b.Hi)};
}
MQ_AVX2_INLINE TD8 operator/(TD8 a, TD8 b) {
  return {_mm256_div_pd(a.Lo, b.Lo), _mm256_div_pd(a.Hi, b.Hi)};
}
MQ_AVX2_INLINE TD8 operator&(TD8 a, TD8 b) {
  return {_mm256_and_pd(a.Lo, b.Lo), _mm256_and_pd(a.Hi, b.Hi)};
}
MQ_AVX2_INLINE TD8 operator|(TD8 a, TD8 b) {
  return {_mm256_or_pd(a.Lo, b.Lo), _mm256_or_pd(a.Hi, b.Hi)};
}
// a > b ? a : b and a < b ? a : b per lane, as the plain loops' conditionals.
MQ_AVX2_INLINE TD8 Max(TD8 a, TD8 b) {
  // max_pd returns its second operand when either is NaN or both are zero, so the arguments are
  // not interchangeable: Max(0, NaN) is NaN, while Max(NaN, 0) is 0.
  return {_mm256_max_pd(a.Lo, b.Lo), _mm256_max_pd(a.Hi, b.Hi)};
}
MQ_AVX2_INLINE TD8 Min(TD8 a, TD8 b) {
  return {_mm256_min_pd(a.Lo, b.Lo), _mm256_min_pd(a.Hi, b.Hi)};
}
// The comparison code must be a compile-time constant for the instruction, hence a template
// parameter and not an argument.
template <int Op>
MQ_AVX2_INLINE TD8 Cmp(TD8 a, TD8 b) {
  return {_mm256_cmp_pd(a.Lo, b.Lo, Op), _mm256_cmp_pd(a.Hi, b.Hi, Op)};
}
// b where the lane of m is set, else a.
MQ_AVX2_INLINE TD8 Blend(TD8 a, TD8 b, TD8 m) {
  // blendv looks at the sign bit of each mask lane only, so m should come from a comparison or a
  // mask built from one.
  return {_mm256_blendv_pd(a.Lo, b.Lo, m.Lo), _mm256_blendv_pd(a.Hi, b.Hi, m.Hi)};
}
MQ_AVX2_INLINE bool Any(TD8 m) { return _mm256_movemask_pd(_mm256_or_pd(m.Lo, m.Hi)) != 0; }
// Keeps a where m is clear. The first argument is the one inverted.
MQ_AVX2_INLINE TD8 AndNot(TD8 m, TD8 a) {
  return {_mm256_andnot_pd(m.Lo, a.Lo), _mm256_andnot_pd(m.Hi, a.Hi)};
}

// Float lane masks as double lane masks.
MQ_AVX2_INLINE TD8 Mask64(__m256 m) {
  // Sign extension turns a 32-bit lane of all ones into a 64-bit lane of all ones and leaves zero
  // as zero.
  const __m256i i = _mm256_castps_si256(m);
  return {_mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(i))),
          _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(i, 1)))};
}

// Eight wet-mask bytes as float lanes of all ones where the byte is 1.
MQ_AVX2_INLINE __m256 IsOne8(const uint8_t* p) {
  // Only the value 1 counts; any other non-zero byte gives an empty lane. Eight bytes are read
  // whatever they hold.
  const __m256i b = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  return _mm256_castsi256_ps(_mm256_cmpeq_epi32(b, _mm256_set1_epi32(1)));
}

MQ_AVX2_INLINE bool Any(__m256 m) { return _mm256_movemask_ps(m) != 0; }

// Max(0, v) of eight floats as doubles, or of their negations with aNeg.
MQ_AVX2_INLINE TD8 Pos8(const float* p, __m256 aNeg) {
  // Flipping the sign bit with -0.0 in every lane of aNeg picks the flow in the opposite
  // direction. The 0 stands first so that a NaN velocity passes through to the result.
  return Max(Set8(0.0), Dbl(_mm256_xor_ps(_mm256_loadu_ps(p), aNeg)));
}

// v + a n (v - a n with Sub) rounded to float where the lane is set and n is not 0,
// else v.
template <bool Sub = false>
MQ_AVX2_INLINE __m256 Take8(__m256 v, __m256 aSet, TD8 a, const float* n) {
  // The product is computed in all lanes and the blend discards the unwanted ones. Skipping a zero
  // n matters when a is infinite, as infinity times 0 would make v NaN. The unordered comparison
  // counts a NaN n as non-zero, so NaN spreads.
  const __m256 q = _mm256_loadu_ps(n);
  const __m256 on = _mm256_and_ps(aSet, _mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_NEQ_UQ));
  const TD8 p = a * Dbl(q), w = Dbl(v);
  return _mm256_blendv_ps(v, Narrow(Sub ? w - p : w + p), on);
}

}  // namespace

// Cells 1..W - 2.
MQ_AVX2_TARGET double MoveRowAvx2(const TMoveRow& r, int y, int x0, int x1) {
  const int W = r.W;
  double m = 0;
  int x = x0;
  // Cell 0 has no left neighbour, and the vector loop reads x - 1 without a test.
  if (x == 0) {
    KeepMaxOf(m, MoveRowPlain(r, y, 0, 0));
    ++x;
  }
  // The last lane also reads its right neighbour, so a vector may end at W - 2 at the latest. With
  // W = 20 and a span of 0..19, cell 0 is plain, the vectors cover 1..8 and 9..16, and 17..19 are
  // plain again.
  const int hi = x1 < W - 2 ? x1 : W - 2;
  const TD8 dt = Set8(r.Dt);
  const __m256 zero = _mm256_setzero_ps(), neg = _mm256_set1_ps(-0.0f);
  const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  // NaN needs its own mask: max_ps(mx, v) returns v when either is NaN, so a NaN taken in one
  // round would be replaced by the next round's number.
  __m256 mx = zero, nan = zero;
  const size_t row = static_cast<size_t>(y) * W;
  const float* U = r.U + static_cast<size_t>(y) * (W + 1);
  const float *V = r.V + row, *Out = r.Out + row;
  const uint8_t* M = r.M + row;
  const int last = r.Planes - 1;
  for (; x + 7 <= hi; x += 8) {
    // The rows above and below are read without a test, so y must be neither the first nor the
    // last row.
    const __m256 up = IsOne8(M + x - W), left = IsOne8(M + x - 1), self = IsOne8(M + x);
    const __m256 right = IsOne8(M + x + 1), down = IsOne8(M + x + W);
    const __m256 any =
        _mm256_or_ps(_mm256_or_ps(_mm256_or_ps(up, left), _mm256_or_ps(self, right)), down);
    if (!Any(any)) {
      // No wet cell near: every plane keeps its values.
      __m256 c = zero;
      for (int j = 0; j <= last; ++j) {
        c = _mm256_loadu_ps(r.Src[j] + row + x);
        _mm256_storeu_ps(r.Dst[j] + row + x, c);
      }
      // Here c holds the last plane, the only one whose maximum is reported.
      mx = _mm256_max_ps(mx, c);
      nan = _mm256_or_ps(nan, _mm256_cmp_ps(c, c, _CMP_UNORD_Q));
      continue;
    }
    // Positive V runs down and positive U runs right, so the cell above feeds this one through its
    // bottom face when V is positive. With Dt 0.25, V 0.5 and Out 1 the factor is 0.125, and a
    // neighbour value of 2 adds 0.25. The scale is the donor's, the same one the donor uses for
    // its own loss, so gain and loss agree up to rounding.
    const TD8 aU = dt * Pos8(V + x, zero) * Wide8(Out + x - W);
    const TD8 aL = dt * Pos8(U + x, zero) * Wide8(Out + x - 1);
    // Sums the speeds that leave the cell: right and bottom faces where positive, left and top
    // faces where negative.
    const TD8 o =
        Pos8(U + x + 1, zero) + Pos8(U + x, neg) + Pos8(V + x + W, zero) + Pos8(V + x, neg);
    // The outflow is taken from every non-zero cell, 0 where the cell is dry.
    const TD8 aO = Mask64(self) & (dt * o * Wide8(Out + x));
    const TD8 aR = dt * Pos8(U + x + 1, neg) * Wide8(Out + x + 1);
    const TD8 aD = dt * Pos8(V + x + W, neg) * Wide8(Out + x + W);
    __m256 v = zero;
    for (int j = 0; j <= last; ++j) {
      const float* q = r.Src[j] + row + x;
      const __m256 c = _mm256_loadu_ps(q);
      // Each of the five terms is rounded to float before the next is added, so their order is
      // part of the result. The loss is taken from the old value at q and not from the running v.
      // Src and Dst must be different planes, since later vectors and rows still read the old
      // neighbours.
      v = Take8(c, up, aU, q - W);
      v = Take8(v, left, aL, q - 1);
      v = Take8<true>(v, all, aO, q);
      v = Take8(v, right, aR, q + 1);
      v = Take8(v, down, aD, q + W);
      // The ordered comparison is false for NaN, so a NaN survives the clamp and is reported.
      v = _mm256_blendv_ps(v, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
      // Lanes with no wet cell near take their old value back, even a negative one that the clamp
      // had set to 0.
      v = _mm256_blendv_ps(c, v, any);
      _mm256_storeu_ps(r.Dst[j] + row + x, v);
    }
    mx = _mm256_max_ps(mx, v);
    nan = _mm256_or_ps(nan, _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
  }
  alignas(32) float l[8];
  _mm256_store_ps(l, mx);
  for (float v : l) KeepMaxOf(m, v);
  // Set before the plain tail runs, because KeepMaxOf then holds the NaN whatever the tail
  // returns.
  if (Any(nan)) m = NAN;
  if (x <= x1) KeepMaxOf(m, MoveRowPlain(r, y, x, x1));
  return m;
}

namespace {

// A flux f's share of the water w: |f| / w.
MQ_AVX2_INLINE TD8 Share8(TD8 f, const float* w) {
  // The constant has every bit set but the sign, so the AND gives the magnitude. A flux of -0.5
  // out of water 2 is a share of 0.25.
  const TD8 abs = Set8(std::bit_cast<double>(0x7FFFFFFFFFFFFFFFull));
  return (f & abs) / Wide8(w);
}

// The shares where aOn is set, else 0; taken only where some lane needs one, as a
// division costs.
MQ_AVX2_INLINE TD8 ShareOn(TD8 aOn, TD8 f, const float* w) {
  // A lane that is off may divide by zero; the AND turns that result into 0.
  return Any(aOn) ? Share8(f, w) & aOn : Set8(0.0);
}

}  // namespace

// Cells 1..W - 2.
MQ_AVX2_TARGET void ShareRowAvx2(const TShareRow& r, int y, int x0, int x1) {
  const int W = r.W;
  int x = x0;
  // Cell 0 would read the flux of the face before the row's first one.
  if (x == 0) {
    ShareRowPlain(r, y, 0, 0);
    ++x;
  }
  const int hi = x1 < W - 2 ? x1 : W - 2;
  const size_t row = static_cast<size_t>(y) * W;
  const float* wt = r.Wt + row;
  const double *fr = r.Fr, *fb = r.Fb, *up = r.Up;
  double* co = r.Co;
  const TD8 zero = Set8(0.0), one = Set8(1.0);
  for (; x + 7 <= hi; x += 8) {
    const TD8 fU = Load8(up + x), fL = Load8(fr + x - 1), fR = Load8(fr + x), fD = Load8(fb + x);
    __m256 nw = _mm256_loadu_ps(wt + x);
    // The four fluxes are applied one at a time with a float rounding after each, in the order up,
    // left, right, down. A single double sum would give other bits. Positive fluxes run right and
    // down, so the first two add and the last two subtract.
    nw = Narrow(Dbl(nw) + fU);
    nw = Narrow(Dbl(nw) + fL);
    nw = Narrow(Dbl(nw) - fR);
    nw = Narrow(Dbl(nw) - fD);
    _mm256_storeu_ps(r.NewWt + row + x, nw);
    // The n masks mark a flux that is not 0, NaN included, and the p masks one above 0. A lane in
    // n but not in p flows up or left.
    const TD8 nU = Cmp<_CMP_NEQ_UQ>(fU, zero), pU = Cmp<_CMP_GT_OQ>(fU, zero);
    const TD8 nL = Cmp<_CMP_NEQ_UQ>(fL, zero), pL = Cmp<_CMP_GT_OQ>(fL, zero);
    const TD8 nR = Cmp<_CMP_NEQ_UQ>(fR, zero), pR = Cmp<_CMP_GT_OQ>(fR, zero);
    const TD8 nD = Cmp<_CMP_NEQ_UQ>(fD, zero), pD = Cmp<_CMP_GT_OQ>(fD, zero);
    if (!Any(nU | nL | nR | nD)) {
      // No flux over any face: the pigment stays where it is.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(r.Copy + x), _mm_set1_epi8(1));
      Store8(co + x, one);
      for (int d = 1; d < 5; ++d) Store8(co + d * W + x, zero);
      continue;
    }
    // A gain is divided by the neighbour's water and a loss by this cell's own. If a cell holding
    // 2 sends 0.5 upward, its own weight drops to 0.75, and the cell above gets a down weight of
    // 0.25, so the pigment is shared out whole.
    const TD8 gu = ShareOn(pU, fU, wt + x - W);
    TD8 e = one - ShareOn(AndNot(pU, nU), fU, wt + x);
    const TD8 gl = ShareOn(pL, fL, wt + x - 1);
    TD8 s = AndNot(pL, nL);
    // Share8 is unmasked here, so lanes outside s may hold the result of a division by zero; the
    // blend keeps the old e for them.
    if (Any(s)) e = Blend(e, e - Share8(fL, wt + x), s);
    s = pR;
    if (Any(s)) e = Blend(e, e - Share8(fR, wt + x), s);
    const TD8 gr = ShareOn(AndNot(pR, nR), fR, wt + x + 1);
    s = pD;
    if (Any(s)) e = Blend(e, e - Share8(fD, wt + x), s);
    const TD8 gd = ShareOn(AndNot(pD, nD), fD, wt + x + W);
    // A cell is a plain copy only when it takes nothing and its own weight is exactly 1. That
    // includes a loss so small that subtracting it from 1 rounds back to 1.
    const TD8 cp = Cmp<_CMP_EQ_OQ>(gu, zero) & Cmp<_CMP_EQ_OQ>(gl, zero) &
                   Cmp<_CMP_EQ_OQ>(gr, zero) & Cmp<_CMP_EQ_OQ>(gd, zero) & Cmp<_CMP_EQ_OQ>(e, one);
    // Joins the two four-bit masks into one bit per cell: cells 0 and 5 set give 1 | 2 << 4 = 33.
    const unsigned bits = unsigned(_mm256_movemask_pd(cp.Lo)) | unsigned(_mm256_movemask_pd(cp.Hi))
                                                                    << 4;
    for (int q = 0; q < 8; ++q) r.Copy[x + q] = (bits >> q) & 1;
    Store8(co + x, e);
    Store8(co + W + x, gu);
    Store8(co + 2 * W + x, gl);
    Store8(co + 3 * W + x, gr);
    Store8(co + 4 * W + x, gd);
  }
  if (x <= x1) ShareRowPlain(r, y, x, x1);
}

namespace {

// The fluxes from the cells holding wc (mobility mc) to the neighbours holding wn (mn).
MQ_AVX2_INLINE TD8 Flux8(const float* wc, const float* wn, const float* mc, const float* mn,
                         TD8 dt) {
  const __m256 a = _mm256_loadu_ps(wc), b = _mm256_loadu_ps(wn);
  const TD8 da = Dbl(a), db = Dbl(b), zero = Set8(0.0);
  const TD8 m = Set8(0.5) * (Wide8(mc) + Wide8(mn));
  // The flow is the mean mobility times the larger water times the difference times dt. Water 2
  // against 1 with mobility 0.5 and dt 0.1 gives 0.1; with dt 1 it would give 1 and be capped at
  // 0.4 below.
  TD8 q = m * Dbl(_mm256_max_ps(a, b)) * (da - db) * dt;
  // The sign is set aside so that the cap works on a magnitude, and the same mask then picks the
  // donor: the neighbour where q is negative, else the cell itself.
  const TD8 neg = Cmp<_CMP_LT_OQ>(q, zero);
  q = Blend(q, zero - q, neg);
  const TD8 w = Blend(da, db, neg);
  // With at most a fifth through each of its four faces, a cell cannot give away more than four
  // fifths of its water in one step.
  TD8 f = Min(q, Set8(0.2) * w);
  f = Blend(f, zero - f, neg);
  return f & Cmp<_CMP_GT_OQ>(w, Set8(1e-6));
}

// Lanes with a clear mask are not written at all, which keeps the caller's values on faces that
// are not between two wet cells.
MQ_AVX2_INLINE void MaskStore8(double* p, TD8 m, TD8 v) {
  _mm256_maskstore_pd(p, _mm256_castpd_si256(m.Lo), v.Lo);
  _mm256_maskstore_pd(p + 4, _mm256_castpd_si256(m.Hi), v.Hi);
}

}  // namespace

// Cells up to W - 2.
MQ_AVX2_TARGET void FluxRowAvx2(const TFluxRow& r, int y, int x0, int x1, double* aFr,
                                double* aFb) {
  const int W = r.W;
  // Only the right and lower neighbours are read, so cell 0 needs no special case, but the row
  // below must exist.
  const int hi = x1 < W - 2 ? x1 : W - 2;
  const TD8 dt = Set8(r.Dt);
  const size_t row = static_cast<size_t>(y) * W;
  const float *wt = r.Wt + row, *mob = r.Mob + row;
  const uint8_t* M = r.M + row;
  int x = x0;
  for (; x + 7 <= hi; x += 8) {
    const __m256 wet = IsOne8(M + x);
    // Skipping leaves the fluxes of these faces untouched and does not zero them, so the caller
    // must have set them beforehand.
    if (!Any(wet)) continue;
    const __m256 right = _mm256_and_ps(wet, IsOne8(M + x + 1)),
                 down = _mm256_and_ps(wet, IsOne8(M + x + W));
    if (aFr && Any(right))
      MaskStore8(aFr + x, Mask64(right), Flux8(wt + x, wt + x + 1, mob + x, mob + x + 1, dt));
    if (Any(down))
      MaskStore8(aFb + x, Mask64(down), Flux8(wt + x, wt + x + W, mob + x, mob + x + W, dt));
  }
  if (x <= x1) FluxRowPlain(r, y, x, x1, aFr, aFb);
}

// Whole vectors of eight cells; the dry lanes are written back as they were.
MQ_AVX2_TARGET void AbsorbCellsAvx2(const TAbsorbCells& r, size_t c0, size_t c1) {
  const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
  const __m256 wref = _mm256_set1_ps(r.WRef), alpha = _mm256_set1_ps(r.Alpha);
  const __m256 low = _mm256_set1_ps(0.001f);
  // The cells do not depend on their neighbours, so a span may start anywhere and run across row
  // ends.
  size_t c = c0;
  for (; c + 7 <= c1; c += 8) {
    const __m256 wet = IsOne8(r.M + c);
    if (!Any(wet)) continue;
    const __m256 wt = _mm256_loadu_ps(r.Wt + c);
    // Deep water slows the exchange: with WRef 1, water 4 gives 0.25, while water 0.1 gives 10 and
    // is capped at 1. The floor of 0.001 keeps an empty cell from dividing by zero.
    const __m256 f = _mm256_min_ps(one, _mm256_div_ps(wref, _mm256_max_ps(wt, low)));
    const __m256 h = _mm256_loadu_ps(r.Hh + c);
    for (int k = 0; k < r.Planes; ++k) {
      const __m256 d = _mm256_loadu_ps(r.D[k] + c);
      const __m256 s = _mm256_loadu_ps(r.G[k] + c);
      const __m256 rho = _mm256_mul_ps(_mm256_set1_ps(r.Rho[k]), f);
      const __m256 gam = _mm256_set1_ps(r.Gamma[k] * r.Texture);
      // a is the amount that settles from s to d, and u the amount that lifts from d to s. A
      // higher h lowers the first and raises the second when gam is positive.
      __m256 a = _mm256_mul_ps(_mm256_mul_ps(s, _mm256_sub_ps(one, _mm256_mul_ps(h, gam))), rho);
      __m256 u = _mm256_div_ps(
          _mm256_mul_ps(
              _mm256_mul_ps(d, _mm256_add_ps(one, _mm256_mul_ps(_mm256_sub_ps(h, one), gam))), rho),
          _mm256_set1_ps(r.Omega[k]));
      // A transfer that would carry the receiving plane above 1 is cut to the room left: d = 0.9
      // with a = 0.2 moves about 0.1. If the plane is already above 1, nothing moves.
      a = _mm256_blendv_ps(a, _mm256_max_ps(zero, _mm256_sub_ps(one, d)),
                           _mm256_cmp_ps(_mm256_add_ps(d, a), one, _CMP_GT_OQ));
      u = _mm256_blendv_ps(u, _mm256_max_ps(zero, _mm256_sub_ps(one, s)),
                           _mm256_cmp_ps(_mm256_add_ps(s, u), one, _CMP_GT_OQ));
      // Both planes are updated from the old d and s with the same a and u, so their sum is kept
      // up to rounding. Dry lanes get the loaded values back.
      _mm256_storeu_ps(r.D[k] + c, _mm256_blendv_ps(d, _mm256_sub_ps(_mm256_add_ps(d, a), u), wet));
      _mm256_storeu_ps(r.G[k] + c, _mm256_blendv_ps(s, _mm256_sub_ps(_mm256_add_ps(s, u), a), wet));
    }
    const __m256 wat = _mm256_and_ps(wet, _mm256_cmp_ps(wt, zero, _CMP_GT_OQ));
    if (!Any(wat)) continue;
    const __m256 sat = _mm256_loadu_ps(r.Sat + c);
    const __m256 room = _mm256_sub_ps(_mm256_loadu_ps(r.C + c), sat);
    // room is negative where the paper is already over capacity; the test for a > 0 below then
    // leaves both water and saturation alone.
    const __m256 a = _mm256_min_ps(_mm256_min_ps(alpha, room), wt);
    const __m256 take = _mm256_and_ps(wat, _mm256_cmp_ps(a, zero, _CMP_GT_OQ));
    _mm256_storeu_ps(r.Sat + c, _mm256_blendv_ps(sat, _mm256_add_ps(sat, a), take));
    _mm256_storeu_ps(r.Wt + c, _mm256_blendv_ps(wt, _mm256_sub_ps(wt, a), take));
  }
  if (c <= c1) AbsorbCellsPlain(r, c, c1);
}

// max_ps(v, 0) takes the second operand for a NaN and for -0, as the plain loop's
// v > 0 ? v : 0 does. Whole vectors of eight cells, the rest as the plain loop.
MQ_AVX2_TARGET void EvapRowAvx2(const TEvapRow& r, size_t aRow, int x0, int x1,
                                std::vector<int>& aCand) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 evap = _mm256_set1_ps(r.Evap), edge = _mm256_set1_ps(r.Edge);
  const __m256 quarter = _mm256_set1_ps(0.25f * r.Evap);
  const __m256 wdry = _mm256_set1_ps(r.WDry), sbond = _mm256_set1_ps(r.SBond);
  int x = x0;
  for (; x + 7 <= x1; x += 8) {
    const size_t c = aRow + x;
    const __m256 nv = _mm256_loadu_ps(r.Nv + c);
    // Zero counts as creeping: such a cell becomes wet with no water. A negative or NaN entry
    // means no creep.
    const __m256 creep = _mm256_cmp_ps(nv, zero, _CMP_GE_OQ);
    __m256i m = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.M + c)));
    __m256 wt = _mm256_loadu_ps(r.Wt + c);
    if (Any(creep)) {
      // Visits the set lanes from the lowest up; b &= b - 1 clears the lowest set bit. The mask in
      // m was loaded before these writes, so it has to be updated as well.
      for (unsigned b = unsigned(_mm256_movemask_ps(creep)); b != 0; b &= b - 1)
        r.M[c + __builtin_ctz(b)] = 1;
      m = _mm256_blendv_epi8(m, _mm256_set1_epi32(1), _mm256_castps_si256(creep));
      wt = _mm256_blendv_ps(wt, nv, creep);
    }
    const __m256i z = _mm256_setzero_si256();
    // The two tests are not opposites: a mask byte other than 0 or 1 still loses water, but is
    // neither listed as a candidate nor deposits its pigment.
    const __m256 dry0 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(m, z));
    const __m256 one1 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(m, _mm256_set1_epi32(1)));
    if (_mm256_movemask_ps(dry0) != 0xFF) {
      const __m256 eta = _mm256_loadu_ps(r.EtaVar + c), mb = _mm256_loadu_ps(r.Mb + c);
      // With Evap 0.01, Edge 2, eta 1 and mb 0.25 the factor is 2 * 0.75 + 1 = 2.5, and the loss
      // 0.025.
      const __m256 loss = _mm256_mul_ps(
          evap,
          _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(edge, eta), _mm256_sub_ps(one, mb)), one));
      wt = _mm256_blendv_ps(_mm256_max_ps(_mm256_sub_ps(wt, loss), zero), wt, dry0);
    }
    _mm256_storeu_ps(r.Wt + c, wt);
    const __m256 sat = _mm256_max_ps(_mm256_sub_ps(_mm256_loadu_ps(r.Sat + c), quarter), zero);
    _mm256_storeu_ps(r.Sat + c, sat);
    // Tests the water left after the loss. Columns are pushed in rising order, and the tail goes
    // on from there. They are relative to the row, without aRow.
    for (unsigned b =
             unsigned(_mm256_movemask_ps(_mm256_and_ps(one1, _mm256_cmp_ps(wt, wdry, _CMP_LT_OQ))));
         b != 0; b &= b - 1)
      aCand.push_back(x + __builtin_ctz(b));
    // Uses the saturation just lowered, so a cell can fall under SBond and deposit in the same
    // step.
    const __m256 dry = _mm256_and_ps(dry0, _mm256_cmp_ps(sat, sbond, _CMP_LT_OQ));
    if (!Any(dry)) continue;
    for (int k = 0; k < r.Planes; ++k) {
      const __m256 g = _mm256_loadu_ps(r.G[k] + c);
      const __m256 held = _mm256_and_ps(dry, _mm256_cmp_ps(g, zero, _CMP_NEQ_UQ));
      if (!Any(held)) continue;
      const __m256 d = _mm256_loadu_ps(r.D[k] + c);
      // The whole suspended amount moves over and G is set to 0, so a second pass finds nothing to
      // move.
      _mm256_storeu_ps(r.D[k] + c, _mm256_blendv_ps(d, _mm256_add_ps(d, g), held));
      _mm256_storeu_ps(r.G[k] + c, _mm256_blendv_ps(g, zero, held));
    }
  }
  if (x <= x1) EvapRowPlain(r, aRow, x, x1, aCand);
}

namespace {

// A cell of saturation s and capacity cc gains from a neighbour holding sn at least eps,
// more than s. A quarter of a difference is exact, so a product serves for the division.
MQ_AVX2_INLINE __m256 CapIn(__m256 s2, __m256 s, __m256 cc, const float* sn, __m256 eps,
                            __m256 del) {
  const __m256 n = _mm256_loadu_ps(sn);
  const __m256 on = _mm256_and_ps(
      _mm256_and_ps(_mm256_cmp_ps(n, eps, _CMP_GE_OQ), _mm256_cmp_ps(s, n, _CMP_LT_OQ)),
      _mm256_cmp_ps(s, del, _CMP_GT_OQ));
  // Holding 0.4 with capacity 0.6 beside a neighbour at 0.8, the cell gains a quarter of min(0.4,
  // 0.2), that is 0.05. The differences use the old s and not the running s2, so the neighbour
  // works out the same amount when it gives.
  const __m256 t = _mm256_mul_ps(_mm256_min_ps(_mm256_sub_ps(n, s), _mm256_sub_ps(cc, s)),
                                 _mm256_set1_ps(0.25f));
  return _mm256_blendv_ps(s2, _mm256_add_ps(s2, _mm256_max_ps(_mm256_setzero_ps(), t)), on);
}

// ... and gives, where it holds at least eps (aGives), to a drier neighbour holding sn
// of capacity cn.
MQ_AVX2_INLINE __m256 CapOut(__m256 s2, __m256 aGives, __m256 s, const float* sn, const float* cn,
                             __m256 del) {
  const __m256 m = _mm256_loadu_ps(sn);
  // Mirrors the conditions of CapIn with the roles swapped: the giver holds at least eps and more
  // than the taker, and the taker is above del. Changing one side alone would create or lose
  // water.
  const __m256 on = _mm256_and_ps(
      aGives, _mm256_and_ps(_mm256_cmp_ps(s, m, _CMP_GT_OQ), _mm256_cmp_ps(m, del, _CMP_GT_OQ)));
  const __m256 t =
      _mm256_mul_ps(_mm256_min_ps(_mm256_sub_ps(s, m), _mm256_sub_ps(_mm256_loadu_ps(cn), m)),
                    _mm256_set1_ps(0.25f));
  return _mm256_blendv_ps(s2, _mm256_sub_ps(s2, _mm256_max_ps(_mm256_setzero_ps(), t)), on);
}

}  // namespace

// Cells 1..W - 2.
MQ_AVX2_TARGET void CapillaryRowAvx2(const TCapillaryRow& r, int y, int x0, int x1) {
  const int W = r.W;
  int x = x0;
  if (x == 0) {
    CapillaryRowPlain(r, y, 0, 0);
    ++x;
  }
  const int hi = x1 < W - 2 ? x1 : W - 2;
  const __m256 eps = _mm256_set1_ps(r.Eps), del = _mm256_set1_ps(r.Delta);
  const __m256 sigma = _mm256_set1_ps(r.Sigma), least = _mm256_set1_ps(1e-4f);
  const size_t row = static_cast<size_t>(y) * W;
  const float *Sat = r.Sat, *C = r.C;
  for (; x + 7 <= hi; x += 8) {
    const size_t c = row + x;
    const __m256 s = _mm256_loadu_ps(Sat + c), cc = _mm256_loadu_ps(C + c);
    __m256 s2 = s;
    // Float sums depend on their order, so the sequence is fixed: in from above and left, out to
    // right, left, below and above, then in from right and below.
    s2 = CapIn(s2, s, cc, Sat + c - W, eps, del);
    s2 = CapIn(s2, s, cc, Sat + c - 1, eps, del);
    const __m256 gives = _mm256_cmp_ps(s, eps, _CMP_GE_OQ);
    if (Any(gives)) {
      s2 = CapOut(s2, gives, s, Sat + c + 1, C + c + 1, del);
      s2 = CapOut(s2, gives, s, Sat + c - 1, C + c - 1, del);
      s2 = CapOut(s2, gives, s, Sat + c + W, C + c + W, del);
      s2 = CapOut(s2, gives, s, Sat + c - W, C + c - W, del);
    }
    s2 = CapIn(s2, s, cc, Sat + c + 1, eps, del);
    s2 = CapIn(s2, s, cc, Sat + c + W, eps, del);
    // The flow goes to Out while Sat stays as it was, because the next vectors and rows still read
    // the old saturations. The two must not be the same plane.
    _mm256_storeu_ps(r.Out + c, s2);
    // This is the net change, so a cell that passes on as much as it takes does not turn wet.
    const __m256 gain = _mm256_sub_ps(s2, s);
    const __m256 turns =
        _mm256_and_ps(_mm256_cmp_ps(s2, sigma, _CMP_GT_OQ), _mm256_cmp_ps(gain, least, _CMP_GT_OQ));
    unsigned b = unsigned(_mm256_movemask_ps(turns));
    for (; b != 0; b &= b - 1) {
      const size_t i = c + __builtin_ctz(b);
      if (r.M[i] != 0) continue;
      r.M[i] = 1;
      // A rise from 0.3 to 0.35 gives the cell water of about 0.1, unless it already holds more.
      const float w = 2 * (s2[__builtin_ctz(b)] - s[__builtin_ctz(b)]);
      r.Wt[i] = r.Wt[i] > w ? r.Wt[i] : w;
    }
  }
  if (x <= x1) CapillaryRowPlain(r, y, x, x1);
}

namespace {

// (a + b) / 2 of eight float pairs, the sum rounded to float.
MQ_AVX2_INLINE TD8 Half8(__m256 a, __m256 b) { return Dbl(_mm256_add_ps(a, b)) / Set8(2.0); }

// The pressure head g Wt + Pr of eight cells.
MQ_AVX2_INLINE __m256 Head8(const TVelRow& r, size_t i) {
  return _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(r.Grav), _mm256_loadu_ps(r.Wt + i)),
                       _mm256_loadu_ps(r.Pr + i));
}

// c + dt (A + mu L + pa - pb - kappa c - slope h) rounded to float.
MQ_AVX2_INLINE __m256 VelOf(const TVelRow& r, __m256 c, TD8 A, TD8 L, __m256 pa, __m256 pb,
                            const float* h) {
  const TD8 cd = Dbl(c);
  // pa is the head on the left or upper side of the face and pb the one on the right or lower
  // side, so a higher pa pushes towards positive velocity. From rest, with heads 3 and 1, dt 0.1
  // and no other term, the face reaches 0.2. The terms are added from left to right, and
  // regrouping them changes the rounding.
  const TD8 t =
      A + Set8(r.Mu) * L + Dbl(pa) - Dbl(pb) - Set8(r.Kappa) * cd - Set8(r.Slope) * Wide8(h);
  return Narrow(cd + Set8(r.Dt) * t);
}

// a a - b b + c d - e f.
MQ_AVX2_INLINE TD8 Adv8(TD8 a, TD8 b, TD8 c, TD8 d, TD8 e, TD8 f) {
  // Momentum in minus momentum out: the squares are the flow along the face's own axis at the
  // cells on either side, the products the flow across it at the face's two corners.
  return a * a - b * b + c * d - e * f;
}

}  // namespace

// Cells up to W - 2.
MQ_AVX2_TARGET void VelRowUAvx2(const TVelRow& r, int y, int x0, int x1) {
  const int W = r.W, W1 = W + 1;
  int x = x0;
  // x0 must be at least 1, as the cell and face at x - 1 are read. The velocities of the rows
  // above and below are read too, so y must be an inner row.
  const int hi = x1 < W - 2 ? x1 : W - 2;
  const float* U = r.U + static_cast<size_t>(y) * W1;
  const float* V = r.V + static_cast<size_t>(y) * W;
  const size_t row = static_cast<size_t>(y) * W;
  const TD8 four = Set8(4.0);
  for (; x + 7 <= hi; x += 8) {
    const __m256 on = _mm256_and_ps(IsOne8(r.M + row + x - 1), IsOne8(r.M + row + x));
    float* out = r.BU + static_cast<size_t>(y) * W1 + x;
    // Faces that do not move are written as 0 here, since BU would otherwise keep old velocities
    // there.
    if (!Any(on)) {
      _mm256_storeu_ps(out, _mm256_setzero_ps());
      continue;
    }
    const __m256 c = _mm256_loadu_ps(U + x), uL = _mm256_loadu_ps(U + x - 1),
                 uR = _mm256_loadu_ps(U + x + 1), uU = _mm256_loadu_ps(U + x - W1),
                 uD = _mm256_loadu_ps(U + x + W1);
    const TD8 A =
        Adv8(Half8(uL, c), Half8(c, uR), Half8(_mm256_loadu_ps(V + x - 1), _mm256_loadu_ps(V + x)),
             Half8(c, uU), Half8(_mm256_loadu_ps(V + x - 1 + W), _mm256_loadu_ps(V + x + W)),
             Half8(c, uD));
    const TD8 L = Dbl(uR) + Dbl(uL) + Dbl(uU) + Dbl(uD) - four * Dbl(c);
    const __m256 nu = VelOf(r, c, A, L, Head8(r, row + x - 1), Head8(r, row + x),
                            r.HX + static_cast<size_t>(y) * W1 + x);
    // The AND gives +0.0 on faces without two wet cells, whatever was computed in those lanes.
    _mm256_storeu_ps(out, _mm256_and_ps(on, nu));
  }
  if (x <= x1) VelRowUPlain(r, y, x, x1);
}

// Cells 1..W - 2.
MQ_AVX2_TARGET void VelRowVAvx2(const TVelRow& r, int y, int x0, int x1) {
  const int W = r.W, W1 = W + 1;
  int x = x0;
  // Face 0 would need the velocity to its left, which lies outside the row.
  if (x < 1) {
    VelRowVPlain(r, y, x, 0);
    x = 1;
  }
  const int hi = x1 < W - 2 ? x1 : W - 2;
  const float* U = r.U + static_cast<size_t>(y) * W1;
  const float* V = r.V + static_cast<size_t>(y) * W;
  const size_t row = static_cast<size_t>(y) * W;
  const TD8 four = Set8(4.0);
  for (; x + 7 <= hi; x += 8) {
    // The face lies between this row and the one above, so y must be at least 1.
    const __m256 on = _mm256_and_ps(IsOne8(r.M + row + x - W), IsOne8(r.M + row + x));
    float* out = r.BV + row + x;
    if (!Any(on)) {
      _mm256_storeu_ps(out, _mm256_setzero_ps());
      continue;
    }
    const __m256 c = _mm256_loadu_ps(V + x), vU = _mm256_loadu_ps(V + x - W),
                 vD = _mm256_loadu_ps(V + x + W), vL = _mm256_loadu_ps(V + x - 1),
                 vR = _mm256_loadu_ps(V + x + 1);
    // The corners of a top face lie at the left faces x and the right faces x + 1, each averaged
    // over the row above and this one; W1 steps back one row of U.
    const TD8 A =
        Adv8(Half8(vU, c), Half8(c, vD), Half8(_mm256_loadu_ps(U + x - W1), _mm256_loadu_ps(U + x)),
             Half8(c, vL), Half8(_mm256_loadu_ps(U + x + 1 - W1), _mm256_loadu_ps(U + x + 1)),
             Half8(c, vR));
    const TD8 L = Dbl(vR) + Dbl(vL) + Dbl(vU) + Dbl(vD) - four * Dbl(c);
    const __m256 nv = VelOf(r, c, A, L, Head8(r, row + x - W), Head8(r, row + x), r.HY + row + x);
    _mm256_storeu_ps(out, _mm256_and_ps(on, nv));
  }
  if (x <= x1) VelRowVPlain(r, y, x, x1);
}

namespace {

// Bytes become doubles with their plain value, 0 to 255, without scaling.
MQ_AVX2_INLINE TD8 Wide8(const uint8_t* p) {
  const __m256i i = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  return {_mm256_cvtepi32_pd(_mm256_castsi256_si128(i)),
          _mm256_cvtepi32_pd(_mm256_extracti128_si256(i, 1))};
}

// p is the first sample and not the centre, and k holds 2 R + 1 weights. With R = 1, weights 0.25,
// 0.5, 0.25 and samples 4, 8, 12 a lane gets 1 + 4 + 3 = 8. Each tap reads eight neighbouring
// cells, so up to p + 2 R aStep + 7 must be readable. Rounding to float happens once, after the
// last tap.
template <class T>
MQ_AVX2_INLINE void TapSums8Of(const T* p, ptrdiff_t aStep, const double* k, int R, float* aOut) {
  TD8 acc = Set8(0.0);
  for (int j = 0; j <= 2 * R; ++j) acc = acc + Set8(k[j]) * Wide8(p + j * aStep);
  _mm256_storeu_ps(aOut, Narrow(acc));
}

}  // namespace

MQ_AVX2_TARGET void TapSums8Avx2(const float* p, ptrdiff_t aStep, const double* k, int R,
                                 float* aOut) {
  TapSums8Of(p, aStep, k, R, aOut);
}

MQ_AVX2_TARGET void TapSums8Avx2(const uint8_t* p, ptrdiff_t aStep, const double* k, int R,
                                 float* aOut) {
  TapSums8Of(p, aStep, k, R, aOut);
}

#undef MQ_AVX2_INLINE
#undef MQ_AVX2_TARGET

}  // namespace U_WC4Sim
#endif
