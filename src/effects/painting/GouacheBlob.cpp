// Gouache settings and one blob: local structure, spokes, polygon scan, colour, fill.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "effects/painting/GouacheRun.h"
#include "platform/CpuFeatures.h"
#include "platform/Random.h"
#include "platform/Rounding.h"

namespace gouache {

namespace {
constexpr double kPi = 3.14159265358979323846;

// atan2 within 1.2e-5 radians, in 0 .. 2 pi.
inline double FastAngle(double y, double x) {
  // The ratio of the smaller to the larger side keeps the polynomial's argument in 0 .. 1, one
  // eighth of the circle. The three tests below unfold the result, and their order matters: for y
  // = 1, x = -1 the ratio gives pi/4 and the x test turns it into 3 pi/4. The zero vector yields
  // 0.
  const double ax = std::fabs(x), ay = std::fabs(y);
  const double mx = std::max(ax, ay), mn = std::min(ax, ay);
  const double z = mx > 0 ? mn / mx : 0;
  const double z2 = z * z;
  double a =
      z * (0.9998660 + z2 * (-0.3302995 + z2 * (0.1801410 + z2 * (-0.0851330 + z2 * 0.0208351))));
  if (ay > ax) a = kPi / 2 - a;
  if (x < 0) a = kPi - a;
  if (y < 0) a = 2 * kPi - a;
  return a;
}

// The interpolated spoke length at the exact angle of (dx, dy), q = dx^2 + dy^2:
// whether q <= L^2.
inline bool InsideRingExact(const int* spokeR, double angleStep, int dx, int dy, double q,
                            int spokes) {
  double ang = std::atan2(double(dy), double(dx));
  if (ang < 0) ang += 2 * kPi;
  const double t = ang / angleStep;
  int i = int(t);
  if (i >= spokes) i = 0;
  const int a0 = spokeR[i], a1 = spokeR[(i + 1) % spokes];
  // Between spokes of 10 and 14 at t - i = 0.25 the length is 10 + 1 + 0.5 = 11.5, so a pixel is
  // inside up to q = 132.25. The half pixel is part of the outline and has to match the one in
  // InsideRingAt and the vector versions.
  const double len = a0 + (a1 - a0) * (t - i) + 0.5;
  return q <= len * len;
}

// 1.2e-5 rad over the widest step's 2 pi / 64, with room to spare.
constexpr double kEps = 5e-4;

// Whether the pixel at (dx, dy) from the seed, q = dx^2 + dy^2, lies inside the
// polygon of the spokes: the interpolated spoke length L at its angle, q <= L^2.
// A fast angle decides where its error cannot change the answer; elsewhere the
// exact angle does.
[[gnu::always_inline]] inline bool InsideRingAt(const int* spokeR, double angleStep, double ta,
                                                int dx, int dy, double q, int spokes) {
  const int ia = int(ta);
  const double fa = ta - ia;
  // Close to a whole step the error could pick the wrong pair of spokes, so those angles go to the
  // exact test. The ia < spokes check also keeps the array reads in bounds.
  if (fa > kEps && fa < 1 - kEps && ia < spokes) {
    const int a0 = spokeR[ia], a1 = spokeR[ia + 1 < spokes ? ia + 1 : 0];
    // The shorter and the longer neighbour settle most pixels without interpolation. With spokes
    // 10 and 14, q up to 110.25 is inside and q above 210.25 is outside.
    const double lo = std::min(a0, a1) + 0.5, hi = std::max(a0, a1) + 0.5;
    if (q <= lo * lo) return true;
    if (q > hi * hi) return false;
    const double len = a0 + (a1 - a0) * fa + 0.5;
    // The angle error shifts the interpolated length by at most the spoke difference times kEps;
    // the small constant covers rounding. For spokes 10 and 14 that is about 0.002, and a q within
    // this margin of the outline falls through to the exact test.
    const double err = std::abs(a1 - a0) * kEps + 1e-6;
    if (q > (len + err) * (len + err)) return false;
    if (q < (len - err) * (len - err)) return true;
  }
  return InsideRingExact(spokeR, angleStep, dx, dy, q, spokes);
}

// ta: the fast angle in steps.
[[gnu::always_inline]] inline bool InsideRing(const int* spokeR, double angleStep, double invStep,
                                              int dx, int dy, double q, int spokes) {
  return InsideRingAt(spokeR, angleStep, FastAngle(double(dy), double(dx)) * invStep, dx, dy, q,
                      spokes);
}

void RowMaskPlain(const int* spokeR, int spokes, double angleStep, double invStep, int dy, int dx0,
                  int n, int64_t minQ, int64_t maxQ, const double* angles, uint8_t* inside) {
  for (int j = 0; j < n; ++j) {
    const int dx = dx0 + j;
    const int64_t q = int64_t(dx) * dx + int64_t(dy) * dy;
    // minQ and maxQ are the squares of the shortest and longest spoke. The outer cut is not just a
    // shortcut: with a longest spoke of 10, a pixel at q = 101 is dropped here although the half
    // pixel in the ring test would let it through up to 110.25. The vector versions must keep the
    // same cut.
    if (q > maxQ || q <= minQ) {
      inside[j] = q <= maxQ;
      continue;
    }
    const double ta = angles ? angles[j] : FastAngle(double(dy), double(dx)) * invStep;
    inside[j] = InsideRingAt(spokeR, angleStep, ta, dx, dy, double(q), spokes);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// RowMaskPlain four pixels at a time: the fast angle's steps in the same order, so
// every lane decides as the plain test would; the lanes it leaves open take the
// exact angle. ring holds spokes + 1 entries, the last one repeating the first.
__attribute__((target("avx2"))) void RowMaskAvx2(const int* ring, int spokes, double angleStep,
                                                 double invStep, int dy, int dx0, int n,
                                                 int64_t minQ, int64_t maxQ, const double* angles,
                                                 uint8_t* inside) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d eps = _mm256_set1_pd(kEps), epsHi = _mm256_set1_pd(1 - kEps);
  const __m256d tiny = _mm256_set1_pd(1e-6);
  const __m256d c0 = _mm256_set1_pd(0.9998660), c1 = _mm256_set1_pd(-0.3302995),
                c2 = _mm256_set1_pd(0.1801410), c3 = _mm256_set1_pd(-0.0851330),
                c4 = _mm256_set1_pd(0.0208351);
  const __m256d halfPi = _mm256_set1_pd(kPi / 2), pi = _mm256_set1_pd(kPi),
                twoPi = _mm256_set1_pd(2 * kPi);
  const __m256d vInv = _mm256_set1_pd(invStep);
  const __m256d vMinQ = _mm256_set1_pd(double(minQ)), vMaxQ = _mm256_set1_pd(double(maxQ));
  const __m256d ay = _mm256_set1_pd(std::fabs(double(dy)));
  const __m256d dy2 = _mm256_set1_pd(double(int64_t(dy) * dy));
  const __m128i vSpokes = _mm_set1_epi32(spokes), last = _mm_set1_epi32(spokes - 1);
  const __m256d steps = _mm256_setr_pd(0, 1, 2, 3);
  for (int j = 0; j < n; j += 4) {
    const __m256d x = _mm256_add_pd(_mm256_set1_pd(double(dx0 + j)), steps);
    const __m256d q = _mm256_add_pd(_mm256_mul_pd(x, x), dy2);
    __m256d ta;
    if (angles) {
      // Reads four entries even when fewer pixels remain, so up to three doubles past the run must
      // be readable. FastAngleTable pads its table for this.
      ta = _mm256_loadu_pd(angles + j);
    } else {
      const __m256d ax = _mm256_andnot_pd(sign, x);
      const __m256d mx = _mm256_max_pd(ax, ay), mn = _mm256_min_pd(ax, ay);
      // At the seed itself both sides are 0 and the division gives NaN; the mask turns that lane
      // into 0, as the plain version's mx > 0 test does.
      const __m256d z = _mm256_and_pd(_mm256_div_pd(mn, mx), _mm256_cmp_pd(mx, zero, _CMP_GT_OQ));
      const __m256d z2 = _mm256_mul_pd(z, z);
      __m256d p = _mm256_add_pd(c3, _mm256_mul_pd(z2, c4));
      p = _mm256_add_pd(c2, _mm256_mul_pd(z2, p));
      p = _mm256_add_pd(c1, _mm256_mul_pd(z2, p));
      p = _mm256_add_pd(c0, _mm256_mul_pd(z2, p));
      __m256d a = _mm256_mul_pd(z, p);
      // Each blend stands for one of the ifs in FastAngle, in the same order. The sign of dy is
      // shared by the whole row, so that last step can stay an ordinary branch.
      a = _mm256_blendv_pd(a, _mm256_sub_pd(halfPi, a), _mm256_cmp_pd(ay, ax, _CMP_GT_OQ));
      a = _mm256_blendv_pd(a, _mm256_sub_pd(pi, a), _mm256_cmp_pd(x, zero, _CMP_LT_OQ));
      if (dy < 0) a = _mm256_sub_pd(twoPi, a);
      ta = _mm256_mul_pd(a, vInv);
    }
    const __m128i ia = _mm256_cvttpd_epi32(ta);
    const __m256d fa = _mm256_sub_pd(ta, _mm256_cvtepi32_pd(ia));
    const __m128i inRange = _mm_cmpgt_epi32(vSpokes, ia);
    const __m256d cond = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(fa, eps, _CMP_GT_OQ), _mm256_cmp_pd(fa, epsHi, _CMP_LT_OQ)),
        _mm256_castsi256_pd(_mm256_cvtepi32_epi64(inRange)));
    // A gather reads memory for undecided lanes too, so the index is clamped into the ring even
    // where cond is false. At index spokes - 1 the second gather reads ring[spokes], which is why
    // the first spoke is repeated at the end.
    const __m128i idx = _mm_min_epi32(_mm_max_epi32(ia, _mm_setzero_si128()), last);
    const __m128i a0 = _mm_i32gather_epi32(ring, idx, 4);
    const __m128i a1 = _mm_i32gather_epi32(ring + 1, idx, 4);
    const __m256d lo = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_min_epi32(a0, a1)), half);
    const __m256d hi = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_max_epi32(a0, a1)), half);
    const __m128i d = _mm_sub_epi32(a1, a0);
    const __m256d len = _mm256_add_pd(
        _mm256_add_pd(_mm256_cvtepi32_pd(a0), _mm256_mul_pd(_mm256_cvtepi32_pd(d), fa)), half);
    const __m256d err =
        _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm_abs_epi32(d)), eps), tiny);
    const __m256d up = _mm256_add_pd(len, err), dn = _mm256_sub_pd(len, err);
    const __m256d in1 = _mm256_cmp_pd(q, _mm256_mul_pd(lo, lo), _CMP_LE_OQ);
    const __m256d out1 = _mm256_cmp_pd(q, _mm256_mul_pd(hi, hi), _CMP_GT_OQ);
    const __m256d out2 = _mm256_cmp_pd(q, _mm256_mul_pd(up, up), _CMP_GT_OQ);
    const __m256d in2 = _mm256_cmp_pd(q, _mm256_mul_pd(dn, dn), _CMP_LT_OQ);
    const __m256d near = _mm256_cmp_pd(q, vMinQ, _CMP_LE_OQ);
    const __m256d far = _mm256_cmp_pd(q, vMaxQ, _CMP_GT_OQ);
    const int mIn1 = _mm256_movemask_pd(in1), mOut1 = _mm256_movemask_pd(out1),
              mOut2 = _mm256_movemask_pd(out2), mIn2 = _mm256_movemask_pd(in2);
    const int mCond = _mm256_movemask_pd(cond), mNear = _mm256_movemask_pd(near),
              mFar = _mm256_movemask_pd(far);
    // Rebuilds the early returns of InsideRingAt from masks: the short-spoke test wins outright,
    // and the inner margin counts only if neither outside test fired. A lane under cond where none
    // of the four fired is undecided and ends up in open.
    const int fastIn = mCond & (mIn1 | (~mOut1 & ~mOut2 & mIn2));
    const int fastDone = mCond & (mIn1 | mOut1 | mOut2 | mIn2);
    const int in = ~mFar & (mNear | fastIn);
    const int open = ~mFar & ~mNear & ~fastDone;
    // The last group may be partly past the row; only real pixels are written, so inside needs no
    // padding.
    const int lanes = std::min(4, n - j);
    for (int k = 0; k < lanes; ++k) {
      if (open >> k & 1) {
        const int dx = dx0 + j + k;
        const int64_t qq = int64_t(dx) * dx + int64_t(dy) * dy;
        inside[j + k] = InsideRingExact(ring, angleStep, dx, dy, double(qq), spokes);
      } else {
        inside[j + k] = uint8_t(in >> k & 1);
      }
    }
  }
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// RowMaskAvx2 eight pixels at a time, in the same steps and order of operations (none
// contracted into a fused multiply-add, which AVX-512 brings).
#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
// GCC 12's AVX-512 headers start some intrinsics from an undefined register.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512vl,avx512bw,avx2"))) void RowMaskAvx512(
    const int* ring, int spokes, double angleStep, double invStep, int dy, int dx0, int n,
    int64_t minQ, int64_t maxQ, const double* angles, uint8_t* inside) {
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
  const __m512d zero = _mm512_setzero_pd();
  const __m512d half = _mm512_set1_pd(0.5);
  const __m512d eps = _mm512_set1_pd(kEps), epsHi = _mm512_set1_pd(1 - kEps);
  const __m512d tiny = _mm512_set1_pd(1e-6);
  const __m512d c0 = _mm512_set1_pd(0.9998660), c1 = _mm512_set1_pd(-0.3302995),
                c2 = _mm512_set1_pd(0.1801410), c3 = _mm512_set1_pd(-0.0851330),
                c4 = _mm512_set1_pd(0.0208351);
  const __m512d halfPi = _mm512_set1_pd(kPi / 2), pi = _mm512_set1_pd(kPi),
                twoPi = _mm512_set1_pd(2 * kPi);
  const __m512d vInv = _mm512_set1_pd(invStep);
  const __m512d vMinQ = _mm512_set1_pd(double(minQ)), vMaxQ = _mm512_set1_pd(double(maxQ));
  const __m512d ay = _mm512_set1_pd(std::fabs(double(dy)));
  const __m512d dy2 = _mm512_set1_pd(double(int64_t(dy) * dy));
  const __m256i vSpokes = _mm256_set1_epi32(spokes), last = _mm256_set1_epi32(spokes - 1);
  const __m512d steps = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
  for (int j = 0; j < n; j += 8) {
    const int lanes = std::min(8, n - j);
    const __m512d x = _mm512_add_pd(_mm512_set1_pd(double(dx0 + j)), steps);
    const __m512d q = _mm512_add_pd(_mm512_mul_pd(x, x), dy2);
    __m512d ta;
    if (angles) {
      // The masked load touches only the lanes of this row, unlike the four-wide version, which
      // relies on the table's padding.
      ta = _mm512_maskz_loadu_pd(__mmask8((1u << lanes) - 1), angles + j);
    } else {
      const __m512d ax = _mm512_abs_pd(x);
      const __m512d mx = _mm512_max_pd(ax, ay), mn = _mm512_min_pd(ax, ay);
      const __m512d z = _mm512_maskz_div_pd(_mm512_cmp_pd_mask(mx, zero, _CMP_GT_OQ), mn, mx);
      const __m512d z2 = _mm512_mul_pd(z, z);
      __m512d p = _mm512_add_pd(c3, _mm512_mul_pd(z2, c4));
      p = _mm512_add_pd(c2, _mm512_mul_pd(z2, p));
      p = _mm512_add_pd(c1, _mm512_mul_pd(z2, p));
      p = _mm512_add_pd(c0, _mm512_mul_pd(z2, p));
      __m512d a = _mm512_mul_pd(z, p);
      a = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(ay, ax, _CMP_GT_OQ), a, _mm512_sub_pd(halfPi, a));
      a = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(x, zero, _CMP_LT_OQ), a, _mm512_sub_pd(pi, a));
      if (dy < 0) a = _mm512_sub_pd(twoPi, a);
      ta = _mm512_mul_pd(a, vInv);
    }
    const __m256i ia = _mm512_cvttpd_epi32(ta);
    const __m512d fa = _mm512_sub_pd(ta, _mm512_cvtepi32_pd(ia));
    const __mmask8 inRange = _mm256_cmpgt_epi32_mask(vSpokes, ia);
    const __mmask8 cond = _mm512_cmp_pd_mask(fa, eps, _CMP_GT_OQ) &
                          _mm512_cmp_pd_mask(fa, epsHi, _CMP_LT_OQ) & inRange;
    const __m256i idx = _mm256_min_epi32(_mm256_max_epi32(ia, _mm256_setzero_si256()), last);
    const __m256i a0 = _mm256_i32gather_epi32(ring, idx, 4);
    const __m256i a1 = _mm256_i32gather_epi32(ring + 1, idx, 4);
    const __m512d lo = _mm512_add_pd(_mm512_cvtepi32_pd(_mm256_min_epi32(a0, a1)), half);
    const __m512d hi = _mm512_add_pd(_mm512_cvtepi32_pd(_mm256_max_epi32(a0, a1)), half);
    const __m256i d = _mm256_sub_epi32(a1, a0);
    const __m512d len = _mm512_add_pd(
        _mm512_add_pd(_mm512_cvtepi32_pd(a0), _mm512_mul_pd(_mm512_cvtepi32_pd(d), fa)), half);
    const __m512d err =
        _mm512_add_pd(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm256_abs_epi32(d)), eps), tiny);
    const __m512d up = _mm512_add_pd(len, err), dn = _mm512_sub_pd(len, err);
    const int mIn1 = _mm512_cmp_pd_mask(q, _mm512_mul_pd(lo, lo), _CMP_LE_OQ);
    const int mOut1 = _mm512_cmp_pd_mask(q, _mm512_mul_pd(hi, hi), _CMP_GT_OQ);
    const int mOut2 = _mm512_cmp_pd_mask(q, _mm512_mul_pd(up, up), _CMP_GT_OQ);
    const int mIn2 = _mm512_cmp_pd_mask(q, _mm512_mul_pd(dn, dn), _CMP_LT_OQ);
    const int mNear = _mm512_cmp_pd_mask(q, vMinQ, _CMP_LE_OQ);
    const int mFar = _mm512_cmp_pd_mask(q, vMaxQ, _CMP_GT_OQ);
    const int mCond = cond;
    const int fastIn = mCond & (mIn1 | (~mOut1 & ~mOut2 & mIn2));
    const int fastDone = mCond & (mIn1 | mOut1 | mOut2 | mIn2);
    const int in = ~mFar & (mNear | fastIn);
    const unsigned valid = (1u << lanes) - 1;
    // Writes 0 or 1 for the valid pixels and leaves the bytes behind the row alone. Undecided
    // lanes get a provisional value here, so this store must come before the loop that overwrites
    // them with the exact answer.
    _mm_mask_storeu_epi8(inside + j, __mmask16(valid),
                         _mm_maskz_set1_epi8(__mmask16(unsigned(in) & valid), 1));
    // Visits the set bits from the lowest up, clearing one each time; with open lanes 2 and 5 the
    // loop runs twice.
    for (unsigned o = unsigned(~mFar & ~mNear & ~fastDone) & valid; o != 0; o &= o - 1) {
      const int k = __builtin_ctz(o);
      const int px = dx0 + j + k;
      const int64_t qq = int64_t(px) * px + int64_t(dy) * dy;
      inside[j + k] = InsideRingExact(ring, angleStep, px, dy, double(qq), spokes);
    }
  }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The vector part and the ColourDist tail must measure the same thing, the sum of the absolute
// red, green and blue differences: (10, 20, 30) against (13, 18, 30) gives 5. If ColourDist
// changes, this has to change with it, or results would depend on the processor and on n.
__attribute__((target("avx2"))) void ImprovementSumsAvx2(const int* pix, const uint32_t* col, int n,
                                                         const uint32_t* flat, uint32_t fill,
                                                         int64_t& before, int64_t& after) {
  // The alpha bytes made equal, the absolute differences of the other three summed.
  const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
  const __m256i f = _mm256_or_si256(_mm256_set1_epi32(int(fill)), alpha);
  __m256i b = _mm256_setzero_si256(), a = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i c =
        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(col + i)), alpha);
    const int* p = pix + i;
    const __m256i fl = _mm256_or_si256(
        _mm256_setr_epi32(int(flat[p[0]]), int(flat[p[1]]), int(flat[p[2]]), int(flat[p[3]]),
                          int(flat[p[4]]), int(flat[p[5]]), int(flat[p[6]]), int(flat[p[7]])),
        alpha);
    // Each sum of eight byte differences lands in its own 64-bit lane, so the totals cannot
    // overflow at picture sizes.
    b = _mm256_add_epi64(b, _mm256_sad_epu8(c, fl));
    a = _mm256_add_epi64(a, _mm256_sad_epu8(c, f));
  }
  alignas(32) int64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), b);
  before += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), a);
  after += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  for (; i < n; ++i) {
    before += ColourDist(col[i], flat[size_t(pix[i])]);
    after += ColourDist(fill, col[i]);
  }
}
#endif

}  // namespace

// Adds to before the distance between the picture and the paint already there, and to after the
// distance between the picture and the new fill. Neither is reset here, so the caller starts both
// at 0 and can accumulate row after row.
void ImprovementSums(const int* pix, const uint32_t* col, int n, const uint32_t* flat,
                     uint32_t fill, int64_t& before, int64_t& after) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (plat::Avx2Enabled()) {
    ImprovementSumsAvx2(pix, col, n, flat, fill, before, after);
    return;
  }
#endif
  for (int i = 0; i < n; ++i) {
    before += ColourDist(col[i], flat[size_t(pix[i])]);
    after += ColourDist(fill, col[i]);
  }
}

// Tabulates FastAngle, already divided into spoke steps, for offsets up to reach in both
// directions. The entry for (dx, dy) is at (dy + reach) * side + dx + reach: with reach 2, (-1, 1)
// is at 3 * 5 + 1 = 16. The values hold for one invStep, so another spoke count needs a new table.
void FastAngleTable(int reach, double invStep, std::vector<double>& table) {
  const int side = 2 * reach + 1;
  // The four spare entries let a four-wide load start at the last real one.
  table.assign(size_t(side) * side + 4, 0.0);
  for (int dy = -reach; dy <= reach; ++dy) {
    double* row = table.data() + size_t(dy + reach) * side + reach;
    for (int dx = -reach; dx <= reach; ++dx) row[dx] = FastAngle(double(dy), double(dx)) * invStep;
  }
}

namespace {
void RowMask(const int* ring, int spokes, double angleStep, double invStep, int dy, int dx0, int n,
             int64_t minQ, int64_t maxQ, const double* angles, uint8_t* inside) {
  // PolygonRow passes empty runs when the sure columns touch an end of the row.
  if (n <= 0) return;
#if defined(__x86_64__) && defined(__GNUC__)
  if (plat::Avx2Enabled()) {
    if (plat::Avx512Enabled())
      RowMaskAvx512(ring, spokes, angleStep, invStep, dy, dx0, n, minQ, maxQ, angles, inside);
    else
      RowMaskAvx2(ring, spokes, angleStep, invStep, dy, dx0, n, minQ, maxQ, angles, inside);
    return;
  }
#endif
  RowMaskPlain(ring, spokes, angleStep, invStep, dy, dx0, n, minQ, maxQ, angles, inside);
}
}  // namespace

void PolygonRow(const int* ring, int spokes, double angleStep, double invStep, int dy, int dx0,
                int n, int64_t minQ, int64_t maxQ, const double* angles, uint8_t* inside) {
  // The columns within the shortest spoke are inside without a test; only the runs
  // either side of them take one.
  const int64_t rest = minQ - int64_t(dy) * dy;
  // A negative rest means that the whole row is farther from the seed than the shortest spoke, so
  // no column is sure. The second condition keeps the memset from marking pixels the maxQ cut
  // would drop.
  if (rest >= 0 && minQ <= maxQ) {
    // The floating root may be one off, so the loops settle the exact integer root. With minQ 100
    // and dy 6, rest is 64 and r is 8; for dx0 = -12 and n = 25, columns -8 .. 8 are filled and
    // four on either side are tested.
    int64_t r = int64_t(std::sqrt(double(rest)));
    while (r * r > rest) --r;
    while ((r + 1) * (r + 1) <= rest) ++r;
    const int a = int(std::max<int64_t>(dx0, -r)), b = int(std::min<int64_t>(dx0 + n - 1, r));
    if (a <= b) {
      const int left = a - dx0, right = b + 1 - dx0;
      RowMask(ring, spokes, angleStep, invStep, dy, dx0, left, minQ, maxQ, angles, inside);
      std::memset(inside + left, 1, size_t(b - a + 1));
      // The angle pointer moves on with the run, so that angles[0] belongs to column b + 1; a null
      // pointer has to stay null, since it selects the computed angle.
      RowMask(ring, spokes, angleStep, invStep, dy, b + 1, n - right, minQ, maxQ,
              angles ? angles + right : nullptr, inside + right);
      return;
    }
  }
  RowMask(ring, spokes, angleStep, invStep, dy, dx0, n, minQ, maxQ, angles, inside);
}

// Tests one pixel against the spokes now in SpokeR. It applies no cut at the longest spoke, which
// the row scan does through maxQ.
bool TGouacheRun::InsidePolygon(int dx, int dy, double q, int spokes) const {
  return InsideRing(SpokeR.data(), double(QAngleStep), QInvStep, dx, dy, q, spokes);
}

TGouacheSettings MakeGouacheSettings(int p1, int p2, int p3, int p4, int p5, int w, int h,
                                     int fullW, int fullH) {
  TGouacheSettings s;
  // HeightAmp is taken from the value before clamping and limited on its own: 100 gives 230, while
  // 110 gives 244 and is held at 240.
  const int rawP4 = p4;
  s.P1 = std::clamp(p1, 0, 100);
  s.P2 = std::clamp(p2, 0, 100);
  s.P3 = std::clamp(p3, 0, 100);
  s.P4 = std::clamp(p4, 0, 100);
  s.P5 = std::clamp(p5, 0, 100);
  s.N = s.P1 * 5 / 100 + 3;
  // Blob radii follow the full picture's diagonal, while SeedCap follows w and h. With a diagonal
  // of 4000 and P2 at 50, Rmax is 500 * 1.6 = 800.
  const double d = std::sqrt(double(fullW) * fullW + double(fullH) * fullH);
  s.Rmax = std::max(6, plat::RoundI(d / 8 * (0.0264 * s.P2 + 0.28)));
  // Halves Rmax N - 1 times: with P1 at 50, N is 5 and 800 becomes 50. The floor of 6 keeps E
  // between 6 and 12, so MinBlob stays between 72 and 288.
  s.Rmin = std::max(6, s.Rmax >> (s.N - 1));
  s.E = std::min(s.Rmin, 12);
  s.MinBlob = 2 * s.E * s.E;
  s.MergeLimit = 8 * s.E * s.E;
  s.SeedCap = int(std::clamp<int64_t>(int64_t(w) * h / 300, 1000, 40000));
  // EdgeThr runs from 600 down to 100 and ColDiv from 7 to 3, so neither they nor EdgeDiv can be 0
  // when PlaceBlob divides by them. At P3 = 50 they are 350, 5 and 2450. A higher P3 makes colour
  // changes and edges cost a spoke more, which ends it sooner.
  s.EdgeThr = 600 - 5 * s.P3;
  s.ColDiv = 4 * (100 - s.P3) / 100 + 3;
  s.EdgeDiv = ((600 - 6 * s.P3) / 100 + 4) * s.EdgeThr;
  // Comes out as 0 for P4 up to 2, and PlaceBlob then draws no strokes in the blob.
  s.StrokeAmp = 12 * s.P4 / 25;
  s.GrainAmp = s.P4 / 6 + 6;
  s.HeightAmp = std::clamp((36 * rawP4 + 2160) / 25, 0, 240);
  s.StrokeScale = float(1 + 0.02 * std::max(s.P2 - 50, 0));
  return s;
}

// Smooths a closed ring with a seven-tap Gaussian. Dividing by the weight sum keeps a constant
// ring unchanged and each result within the range of its neighbours. sigma must be above 0 and
// count at least 1.
void RingSmooth(int* ring, int count, float sigma) {
  float wt[7];
  float wsum = 0;
  for (int k = -3; k <= 3; ++k) {
    const float q = float(k) / sigma;
    wt[k + 3] = float(std::exp(-0.5 * double(q) * q));
    wsum += wt[k + 3];
  }
  // The result goes to a separate buffer because later entries still need their unsmoothed
  // neighbours. Rings of up to 64 spokes avoid an allocation.
  int scratch[64];
  std::vector<int> big;
  int* out = scratch;
  if (count > 64) {
    big.resize(size_t(count));
    out = big.data();
  }
  for (int i = 0; i < count; ++i) {
    float acc = 0;
    // The double modulo wraps negative indices too: with 16 spokes, -3 becomes 13.
    for (int k = -3; k <= 3; ++k) acc += float(ring[((i + k) % count + count) % count]) * wt[k + 3];
    out[i] = plat::RoundI(acc / wsum);
  }
  std::memcpy(ring, out, sizeof(int) * size_t(count));
}

// Grows one blob from the seed (x, y), which must lie inside the picture, and returns its pixel
// count, or 0 if it was rejected and nothing was painted. R sets the spoke length before
// stretching; Q is the percentage of the old error a blob over existing paint must stay below. The
// picture buffers are written only after the last rejection, so a return of 0 leaves them
// untouched.
int TGouacheRun::PlaceBlob(int x, int y, int R, int Q) {
  const size_t seedIdx = size_t(y) * w + x;
  const uint32_t C = Src[seedIdx];
  {
    // A seed whose paint is already close to the picture needs no blob, except where near-white
    // paint covers a colour that is not near white.
    const uint32_t fl = Flat[seedIdx];
    if (Coverage[seedIdx] != kUnpainted && ColourDist(C, fl) < 90 &&
        !(NearWhite(fl) && !NearWhite(C)))
      return 0;
  }

  // Local structure among samples of the seed's colour.
  const int step = std::max(R / 8, 1);
  int64_t sxx = 0, syy = 0, sxy = 0;
  int ns = 0;
  const uint8_t* lu = LumaPlane.data();
  // The one-pixel margin leaves room for the differences to the left, right, upper and lower
  // neighbours.
  for (int yy = std::max(y - R, 1); yy <= std::min(h - 2, y + R); yy += step) {
    const size_t row = size_t(yy) * w;
    for (int xx = std::max(x - R, 1); xx <= std::min(w - 2, x + R); xx += step) {
      if (ColourDist(Src[row + xx], C) > 180) continue;
      const int gx = int(lu[row + xx + 1]) - int(lu[row + xx - 1]);
      const int gy = int(lu[row + w + xx]) - int(lu[row - w + xx]);
      sxx += gx * gx;
      syy += gy * gy;
      sxy += gx * gy;
      ++ns;
    }
  }
  double a = 0, f = 1;
  double cosT = 1, sinT = 0;
  // With too few samples or no gradient the defaults stay: no direction (a = 0) and fully flat (f
  // = 1). Otherwise f falls from 1 at a mean gradient energy of 60 to 0 at 400, so 230 gives 0.5.
  // The pull along a direction, a, fades in between 200 and 700 and is scaled by how well the
  // gradients agree.
  if (ns > 16 && sxx + syy > 1) {
    const double sum = double(sxx + syy);
    const double e = sum / ns;
    f = 1 - std::clamp((e - 60) / 340, 0.0, 1.0);
    const double dxy = double(sxx - syy);
    a = std::sqrt(dxy * dxy + 4.0 * double(sxy) * double(sxy)) / sum *
        std::clamp((e - 200) / 500, 0.0, 1.0);
    // Half the atan2 gives the dominant gradient direction; the quarter turn makes the blob run
    // along the edge instead of across it.
    const float theta = float(0.5 * std::atan2(2.0 * double(sxy), dxy) + kPi / 2);
    cosT = std::cos(double(theta));
    sinT = std::sin(double(theta));
  }
  // At a = 1 a blob reaches 1.9 times as far along its direction and 0.55 times as far across; at
  // a = 0 both are 1.
  const double along = 1 + 0.9 * a, across = 1 - 0.45 * a;

  // Spokes that stop at colour changes and edges.
  const int spokes = QSpokes;
  const int edgeQuarter = S.EdgeThr / 4;
  for (int k = 0; k < spokes; ++k) {
    const double c = double(SpokeCos[k]) * cosT + double(SpokeSin[k]) * sinT;
    // The square makes opposite spokes behave alike, since the direction has no front or back.
    const double c2 = c * c;
    const double stretch = across + (along - across) * c2;
    // The colour tolerance is 180 without a direction. At a = 1 it drops to 153 along the
    // direction and 72 across it, so the blob leaks less over its sides.
    const int T = plat::RoundI((1 - a * (0.6 - 0.45 * c2)) * 180);
    const double bend = a * (0.5 - c2) + 1;
    int64_t budget = plat::Round((plat::Random(R / 4 + 1) + R) * stretch);
    // The loop bound is fixed before costs reduce the budget. On even ground a budget of 20 loses
    // 1 per pixel and the spoke ends at 19, because the step that uses it up is not recorded.
    const int64_t first = budget;
    SpokeR[k] = 2;
    for (int r = 1; r <= first; ++r) {
      const int px = RoundEven(x + 0.5 + r * double(SpokeCos[k]));
      const int py = RoundEven(y + 0.5 + r * double(SpokeSin[k]));
      if (px < 0 || py < 0 || px >= w || py >= h) break;
      const size_t pi = size_t(py) * w + px;
      const int dc = ColourDist(Src[pi], C);
      const int64_t e = EdgeMap[pi];
      // A pixel beyond the tolerance pays for its colour and not for its edge as well. With ColDiv
      // 5 a difference of 210 costs 42. With R 40, EdgeThr 350, EdgeDiv 2450 and no stretch, an
      // edge value of 350 costs 14000 / 2450, which is 5.
      if (dc > T)
        budget -= dc / S.ColDiv;
      else if (e > edgeQuarter)
        budget -= plat::Round(double(e * e / S.EdgeThr * R) * stretch * bend) / S.EdgeDiv;
      budget -= 1;
      if (budget <= 0) break;
      SpokeR[k] = r;
    }
  }

  // Irregular edges in runs of spokes, then a smoothing of the ring.
  for (int k = 0; k < spokes;) {
    // The inner loop advances k, so one factor covers a run of neighbouring spokes and the last
    // run is cut at the end of the ring.
    const int len = plat::Random(4) + 2;
    double s = plat::RandomReal() * 0.44 + 0.68;
    if (plat::Random(7) == 0) s += 0.5;
    // Flat areas get calmer outlines: at f = 1 only 35 percent of the deviation remains, so 0.68
    // becomes 0.888.
    s = (s - 1) * (1 - 0.65 * f) + 1;
    for (int j = 0; j < len && k < spokes; ++j, ++k)
      SpokeR[k] = std::max(plat::RoundI(SpokeR[k] * s), 2);
  }
  RingSmooth(SpokeR.data(), spokes, float(0.9 * f + 0.55));

  int maxR = 0, minR = SpokeR[0];
  for (int k = 0; k < spokes; ++k) {
    maxR = std::max(maxR, SpokeR[k]);
    minR = std::min(minR, SpokeR[k]);
  }
  QMaxR = std::max(maxR, 1);
  QMinR = minR;
  Qsx = x;
  Qsy = y;
  QX0 = std::max(x - QMaxR, 0);
  QX1 = std::min(w - 1, x + QMaxR);
  QY0 = std::max(y - QMaxR, 0);
  const int y1 = std::min(h - 1, y + QMaxR);
  QBBW = QX1 - QX0 + 1;
  const int boxH = y1 - QY0 + 1;
  const size_t boxArea = size_t(QBBW) * boxH;
  // The row buffers only grow and are reused between blobs, so entries past RowCnt are leftovers
  // and must not be read.
  if (RowBuf.size() < boxArea) {
    RowBuf.resize(boxArea);
    RowBufC.resize(boxArea);
  }
  if (RowCnt.size() < size_t(boxH)) {
    RowCnt.resize(boxH);
    RowCov.resize(boxH);
    RowSumR.resize(boxH);
    RowSumG.resize(boxH);
    RowSumB.resize(boxH);
  }

  // Polygon scan, row by row of the box, over the columns within the longest spoke.
  const int64_t maxQ = int64_t(QMaxR) * QMaxR, minQ = int64_t(QMinR) * QMinR;
  SpokeRing.assign(SpokeR.begin(), SpokeR.begin() + spokes);
  SpokeRing.push_back(SpokeR[0]);
  const int* ring = SpokeRing.data();
  const double angleStep = double(QAngleStep), invStep = QInvStep;
  // Each row writes its own slice of the buffers and its own counters, which lets rows run in
  // parallel without locks.
  auto scanRow = [&](int r) {
    const int py = QY0 + r;
    const int dy = py - Qsy;
    int* ib = RowBuf.data() + size_t(r) * QBBW;
    uint32_t* cb = RowBufC.data() + size_t(r) * QBBW;
    int cnt = 0, cov = 0;
    int64_t sr = 0, sg = 0, sb = 0;
    const size_t row = size_t(py) * w;
    // Cannot be negative, because the box extends no more than QMaxR rows from the seed.
    const int64_t rest = maxQ - int64_t(dy) * dy;
    int64_t reach = int64_t(std::sqrt(double(rest)));
    while (reach * reach > rest) --reach;
    while ((reach + 1) * (reach + 1) <= rest) ++reach;
    const int x0 = int(std::max<int64_t>(QX0, Qsx - reach));
    const int x1 = int(std::min<int64_t>(QX1, Qsx + reach));
    // One buffer per thread, since rows may be scanned at the same time. Old contents do no harm:
    // PolygonRow writes an entry for each column of the run.
    thread_local std::vector<uint8_t> inside;
    if (x0 <= x1) {
      inside.resize(size_t(x1 - x0 + 1));
      // Points at the table entry of column x0. Blobs longer than AngleReach do not fit the table,
      // and the angles are then computed per pixel.
      const double* angles =
          QMaxR <= AngleReach ? AngleTable.data() + size_t(dy + AngleReach) * (2 * AngleReach + 1) +
                                    (x0 - Qsx) + AngleReach
                              : nullptr;
      PolygonRow(ring, spokes, angleStep, invStep, dy, x0 - Qsx, x1 - x0 + 1, minQ, maxQ, angles,
                 inside.data());
    }
    for (int px = x0; px <= x1; ++px) {
      if (!inside[size_t(px - x0)]) continue;
      const uint32_t c = Src[row + px];
      // Fully transparent picture pixels are left out of the blob, its mean and its counts.
      if (ChA(c) == 0) continue;
      ib[cnt] = int(row + px);
      cb[cnt] = c;
      ++cnt;
      sr += ChR(c);
      sg += ChG(c);
      sb += ChB(c);
      if (Coverage[row + px] != kUnpainted) ++cov;
    }
    RowCnt[r] = cnt;
    RowCov[r] = cov;
    RowSumR[r] = sr;
    RowSumG[r] = sg;
    RowSumB[r] = sb;
  };
  // A box of 127 by 127 is scanned on this thread; from 128 by 128 on the rows are handed to For.
  if (boxArea < 16384) {
    for (int r = 0; r < boxH; ++r) {
      if (r + 1 < boxH) {
        // The next row of the box, asked for while this one is scanned.
        const size_t next = size_t(QY0 + r + 1) * w;
        for (int px = QX0; px <= QX1; px += 16) __builtin_prefetch(Src.data() + next + px);
        for (int px = QX0; px <= QX1; px += 64) __builtin_prefetch(Coverage.data() + next + px);
        if (QMaxR <= AngleReach) {
          const double* angles = AngleTable.data() +
                                 size_t(QY0 + r + 1 - Qsy + AngleReach) * (2 * AngleReach + 1) +
                                 (QX0 - Qsx) + AngleReach;
          // Eight doubles are 64 bytes, so this asks once per usual cache line.
          for (int px = 0; px < QBBW; px += 8) __builtin_prefetch(angles + px);
        }
      }
      scanRow(r);
    }
  } else {
    For(boxH, scanRow);
  }

  int n = 0, covered = 0;
  int64_t sumR = 0, sumG = 0, sumB = 0;
  for (int r = 0; r < boxH; ++r) {
    n += RowCnt[r];
    covered += RowCov[r];
    sumR += RowSumR[r];
    sumG += RowSumG[r];
    sumB += RowSumB[r];
  }

  // Also guards the divisions by n below.
  if (n == 0) return 0;
  // The size limits work together. With Rmin at 24 or more, fewer than 96 pixels are too few.
  // MinBlob counts double in a fully flat area. Below 2304 pixels a blob must also fill a quarter
  // of QMaxR squared, 400 pixels for a longest spoke of 40, which drops thin, star-like shapes.
  const int d2 = std::min(S.Rmin, 24);
  if (6 * n < d2 * d2) return 0;
  if (n < S.MinBlob + plat::RoundI(S.MinBlob * f)) return 0;
  if (n < 4 * d2 * d2 && 4 * int64_t(n) < int64_t(QMaxR) * QMaxR) return 0;

  // Mean colour, slightly varied.
  const int mr = int(sumR / n), mg = int(sumG / n), mb = int(sumB / n);
  // Flat areas get a quarter of the colour variation, so neighbouring blobs there do not look
  // patchy.
  const double v = 1 - 0.75 * f;
  const double sat = 1 + (plat::RandomReal() * 0.2 - 0.08) * v;
  const double bri = 1 + (plat::RandomReal() * 0.08 - 0.03) * v;
  const double hs = (plat::RandomReal() * 0.12 - 0.06) * v;
  const int g = (mr + mg + mb) / 3;
  // Saturation scales a channel's distance from the grey mean before brightness scales the result.
  // A mean of (200, 100, 60) has grey 120 and with sat 1.1 and bri 1 becomes (208, 98, 54).
  auto vary = [&](int ch) { return Clamp255(plat::RoundI((g + (ch - g) * sat) * bri)); };
  const int r1 = vary(mr), g1 = vary(mg), b1 = vary(mb);
  double r2, g2, b2;
  // Shifts the hue by moving each channel up to 6 percent towards the next one, or towards the
  // previous one when hs is negative.
  if (hs >= 0) {
    r2 = r1 + hs * (g1 - r1);
    g2 = g1 + hs * (b1 - g1);
    b2 = b1 + hs * (r1 - b1);
  } else {
    r2 = r1 - hs * (b1 - r1);
    g2 = g1 - hs * (r1 - g1);
    b2 = b1 - hs * (g1 - b1);
  }
  const uint32_t F =
      Opaque(Clamp255(plat::RoundI(r2)), Clamp255(plat::RoundI(g2)), Clamp255(plat::RoundI(b2)));

  // Over paint that is there already, only when it improves on it.
  if (n < 2 * covered) {
    int64_t before = 0, after = 0;
    for (int r = 0; r < boxH; ++r)
      ImprovementSums(RowBuf.data() + size_t(r) * QBBW, RowBufC.data() + size_t(r) * QBBW,
                      RowCnt[r], Flat.data(), F, before, after);
    if (after * 100 >= int64_t(Q) * before) {
      if (DoClear || after > 18 * int64_t(n)) return 0;
    }
  }

  // The blob's pixels in row order.
  for (int r = 0, at = 0; r < boxH; at += RowCnt[r], ++r)
    std::memcpy(BlobPix.data() + at, RowBuf.data() + size_t(r) * QBBW,
                sizeof(int) * size_t(RowCnt[r]));

  // The last blob's stamps read the paint's flat colours and coverage in their box.
  if (StampsMeet(QX0, QY0, QX1, y1)) FinishStamps();
  // The stamps above must be finished before this overwrites what they read. Flat keeps the plain
  // fill colour that later calls compare with the picture.
  auto fill = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const size_t p = size_t(BlobPix[i]);
      Work[p] = F;
      Flat[p] = F;
      Coverage[p] = kPainted;
    }
  };
  if (n < 32768) {
    fill(0, n);
  } else {
    // No pixel occurs twice in BlobPix, so chunks do not write to the same place. 40000 pixels
    // make three chunks, the last of 7232.
    const int chunks = (n + 16383) / 16384;
    For(chunks, [&](int c) { fill(c * 16384, std::min(n, (c + 1) * 16384)); });
  }

  // Runs after the fill, and only for blobs and radii large enough.
  if (S.StrokeAmp > 0 && QMaxR >= 8 && R >= 6) StrokeBlob(n, F);
  return n;
}

}  // namespace gouache
