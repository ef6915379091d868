/*
 * Computes value noise, box and Gaussian blurs, an edge-aware smoothing and bilinear or box
 * resampling on float planes stored row after row. The blurs rest on running sums: a window is
 * primed one step before the first output, then each step adds the entering sample and subtracts
 * the leaving one, so steps must run in order along a row or column. GaussBlur chains such passes
 * in place, while the span blurs confine the output to one column range per row. Work is cut into
 * bands of rows or columns for a TOPTeam, and small or teamless jobs run on the caller. The AVX2
 * branches, picked at run time, repeat the scalar arithmetic in the same order, so a change to one
 * side has to be made in the other.
 */
#include "engines/classicpainters/PainterRaster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "engines/classicpainters/FloatLanes.h"
#include "engines/classicpainters/PainterMath.h"
#include "platform/CpuFeatures.h"
#include "platform/Parallel.h"
#include "platform/Rounding.h"
#include "platform/System.h"

namespace cpaint {

namespace {

// Rounds down for negative values too, where a plain cast goes toward zero: -0.25 gives -1, not 0.
// The noise needs this so that the fraction left after the subtraction stays in 0..1.
inline int Floor32(float v) { return int(std::floor(v)); }

// One row of running column sums: the row below comes in, the row above goes out, and
// d takes the mean (the sum divided by k, or times k).
template <bool Div>
[[gnu::always_inline]] inline void ColumnStep(double* sums, const float* add, const float* sub,
                                              float* d, int n, double k) {
  // The addition comes before the subtraction in each column step. Floating-point sums depend on
  // their order, so swapping the two could change the low bits of the result.
  for (int i = 0; i < n; ++i) {
    double& sm = sums[i];
    sm += add[i];
    sm -= sub[i];
    d[i] = float(Div ? sm / k : sm * k);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The always-inlined body is compiled again here with AVX2 allowed, so one source serves both
// versions. Call it only once the CPU is known to have AVX2.
template <bool Div>
__attribute__((target("avx2"))) void ColumnStepAvx2(double* sums, const float* add,
                                                    const float* sub, float* d, int n, double k) {
  ColumnStep<Div>(sums, add, sub, d, n, k);
}
#endif

// Div tells what k is: the window length when true, as in SpanBlurV, or its reciprocal when false,
// as in BoxCols. The two can round differently, so they are not interchangeable if results must
// stay bit-equal.
template <bool Div>
void ColumnRow(bool avx2, double* sums, const float* add, const float* sub, float* d, int n,
               double k) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (avx2) {
    ColumnStepAvx2<Div>(sums, add, sub, d, n, k);
    return;
  }
#endif
  (void)avx2;
  ColumnStep<Div>(sums, add, sub, d, n, k);
}

}  // namespace

// Blends the four lattice corners around (x, y), first along x on both rows, then along y. The
// smoothed weights have zero slope at 0 and 1, so no crease shows where two cells meet.
float ValueNoise(float x, float y, int32_t seed) {
  const int ix = Floor32(x), iy = Floor32(y);
  const float sx = SmoothUnit(x - float(ix)), sy = SmoothUnit(y - float(iy));
  const float l00 = LatticeValue(ix, iy, seed), l10 = LatticeValue(ix + 1, iy, seed);
  const float l01 = LatticeValue(ix, iy + 1, seed), l11 = LatticeValue(ix + 1, iy + 1, seed);
  const float a = l00 + (l10 - l00) * sx, b = l01 + (l11 - l01) * sx;
  return a + (b - a) * sy;
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// Eight-lane twin of LatticeMix: the shifts, the multiplier and the mask must match it. The low 24
// bits convert to float exactly, and the scale puts the value in 0 up to, but not including, 1.
__attribute__((target("avx2"))) __m256 LatticeMix8(__m256i h) {
  h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 13));
  h = _mm256_mullo_epi32(h, _mm256_set1_epi32(int32_t(0x4BF19F61u)));
  h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 16));
  return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(h, _mm256_set1_epi32(0xFFFFFF))),
                       _mm256_set1_ps(1.0f / 16777216.0f));
}

// TNoiseLine::At of the lanes, every lane computed as the one-value code does.
__attribute__((target("avx2"))) void NoiseLineAvx2(uint32_t row0, uint32_t row1, float fsy,
                                                   const float* x, float* out, size_t n) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i r0 = _mm256_set1_epi32(int32_t(row0)), r1 = _mm256_set1_epi32(int32_t(row1));
  const __m256i mulX = _mm256_set1_epi32(int32_t(0x165667B1u)), one = _mm256_set1_epi32(1);
  const __m256 sy = _mm256_set1_ps(fsy);
  for (size_t i = 0; i < n; i += 8) {
    // The mask has a lane set for each value left: with 3 left, 3 > 0, 1, 2 sets the first three
    // lanes. The masked load doesn't touch memory past the end of x.
    const __m256i in =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(std::min<size_t>(8, n - i))), lane);
    const __m256 v = _mm256_maskload_ps(x + i, in);
    // The compare gives -1 in the lanes where it holds, so adding it is the step down: -0.25
    // truncates to 0, 0 is above -0.25, and the cell becomes -1.
    __m256i ix = _mm256_cvttps_epi32(v);
    // Truncation toward zero, one down where that went above.
    ix = _mm256_add_epi32(
        ix, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(ix), v, _CMP_GT_OQ)));
    const __m256 sx = lanes::Smooth8(_mm256_sub_ps(v, _mm256_cvtepi32_ps(ix)));
    // Only the x part of the hash is formed here. Whatever depends on y and the seed must already
    // be inside row0 and row1, which are added with 32-bit wraparound.
    const __m256i h0 = _mm256_mullo_epi32(ix, mulX),
                  h1 = _mm256_mullo_epi32(_mm256_add_epi32(ix, one), mulX);
    const __m256 f00 = LatticeMix8(_mm256_add_epi32(h0, r0)),
                 f10 = LatticeMix8(_mm256_add_epi32(h1, r0)),
                 f01 = LatticeMix8(_mm256_add_epi32(h0, r1)),
                 f11 = LatticeMix8(_mm256_add_epi32(h1, r1));
    const __m256 a = _mm256_add_ps(f00, _mm256_mul_ps(_mm256_sub_ps(f10, f00), sx)),
                 b = _mm256_add_ps(f01, _mm256_mul_ps(_mm256_sub_ps(f11, f01), sx));
    const __m256 o = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), sy));
    // A masked store is slow: only the last, short group takes one.
    if (i + 8 <= n)
      _mm256_storeu_ps(out + i, o);
    else
      _mm256_maskstore_ps(out + i, in, o);
  }
}

}  // namespace
#endif

void TNoiseLine::AtEach(const float* x, float* out, size_t n) const {
#if defined(__x86_64__) && defined(__GNUC__)
  if (plat::Avx2Enabled()) {
    NoiseLineAvx2(FRow0, FRow1, FSY, x, out, n);
    return;
  }
#endif
  // The calls go to a local copy, so this const method leaves the object's own fields as they
  // were.
  TNoiseLine line = *this;
  for (size_t i = 0; i < n; ++i) out[i] = line.At(x[i]);
}

// Sums three octaves whose weights 0.57, 0.29 and 0.14 add up to 1, so the result keeps the range
// of a single ValueNoise. The seed offsets give each octave its own lattice values.
float CPFractalNoise(float x, float y, int32_t seed) {
  return float(0.57 * double(ValueNoise(x, y, seed)) +
               0.29 * double(ValueNoise(2.03f * x, 2.03f * y, seed + 17)) +
               0.14 * double(ValueNoise(4.1f * x, 4.1f * y, seed + 31)));
}

namespace {

// Unsigned arithmetic is required here, as the multiplication is meant to wrap. LatticeMix8 does
// the same steps on eight lanes.
[[gnu::always_inline]] inline float LatticeMix(uint32_t h) {
  h ^= h >> 13;
  h *= 0x4BF19F61u;
  h ^= h >> 16;
  return float(h & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

// ValueNoise of three seeds: the cell, its weights and the seedless part of the lattice
// hash are shared.
[[gnu::always_inline]] inline void ValueNoise3(float x, float y, const int32_t* seed, float* out) {
  constexpr uint32_t kI = 0x165667B1u, kJ = 0x27D4EB2Fu;
  const int ix = Floor32(x), iy = Floor32(y);
  const float sx = SmoothUnit(x - float(ix)), sy = SmoothUnit(y - float(iy));
  // The casts to unsigned make negative cells wrap modulo 2^32 instead of overflowing. Thanks to
  // the same wrap, adding kI or kJ to the hash input gives exactly the input of the next cell in x
  // or y.
  const uint32_t cell = uint32_t(ix) * kI + uint32_t(iy) * kJ;
  for (int k = 0; k < 3; ++k) {
    const uint32_t h = cell + uint32_t(seed[k]) * 0x85EBCA77u;
    const float l00 = LatticeMix(h), l10 = LatticeMix(h + kI);
    const float l01 = LatticeMix(h + kJ), l11 = LatticeMix(h + kI + kJ);
    const float a = l00 + (l10 - l00) * sx, b = l01 + (l11 - l01) * sx;
    out[k] = a + (b - a) * sy;
  }
}

}  // namespace

// Output k takes the seeds seed + k, seed + k + 17 and seed + k + 31, the ones CPFractalNoise
// takes when called with seed + k. The frequencies and weights must stay equal in the two
// functions.
void CPFractalNoise3(float x, float y, int32_t seed, float out[3]) {
  const int32_t s0[3] = {seed, seed + 1, seed + 2};
  const int32_t s1[3] = {seed + 17, seed + 18, seed + 19};
  const int32_t s2[3] = {seed + 31, seed + 32, seed + 33};
  float v0[3], v1[3], v2[3];
  ValueNoise3(x, y, s0, v0);
  ValueNoise3(2.03f * x, 2.03f * y, s1, v1);
  ValueNoise3(4.1f * x, 4.1f * y, s2, v2);
  for (int k = 0; k < 3; ++k)
    out[k] = float(0.57 * double(v0[k]) + 0.29 * double(v1[k]) + 0.14 * double(v2[k]));
}

// Wraps the corner indices rather than the coordinates, so the fractions are unaffected: with
// period 4, cell 3 blends corners 3 and 0, and for coordinates from 0 up the pattern repeats every
// 4 cells. The period must not be 0.
float PeriodicNoise(float x, float y, int32_t period, int32_t seed) {
  const int ix = Floor32(x), iy = Floor32(y);
  const float sx = SmoothUnit(x - float(ix)), sy = SmoothUnit(y - float(iy));
  const int x0 = ix % period, x1 = (ix + 1) % period, y0 = iy % period, y1 = (iy + 1) % period;
  const float l00 = LatticeValue(x0, y0, seed), l10 = LatticeValue(x1, y0, seed);
  const float l01 = LatticeValue(x0, y1, seed), l11 = LatticeValue(x1, y1, seed);
  const float a = l00 + (l10 - l00) * sx, b = l01 + (l11 - l01) * sx;
  return a + (b - a) * sy;
}

// Calls p with inclusive bounds. One band's end and the next one's start come from the same
// quotient, so nothing is skipped or done twice: 10 rows on a team of 2 make 6 bands, 0..0, 1..2,
// 3..4, 5..5, 6..7 and 8..9. There are never more bands than rows, so none is empty. The 64-bit
// product avoids overflow.
void ParBands(TOPTeam* team, int count, const TBandProc& p) {
  if (count <= 0) return;
  if (team != nullptr && team->Size() >= 2 && count >= 2) {
    const int n = std::min(count, 3 * team->Size());
    team->Run(n,
              [&](int i) { p(int(int64_t(i) * count / n), int(int64_t(i + 1) * count / n) - 1); });
  } else {
    p(0, count - 1);
  }
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// One step of four rows: the terms in and out, the mean of each.
__attribute__((target("avx2"), always_inline)) inline __m128 BoxStep(__m256d& acc, __m128 in,
                                                                     __m128 out, __m256d wgt) {
  // The terms are widened to double before they enter the sum, with the entering one first, as in
  // the scalar loop of BoxRowGroup.
  acc = _mm256_add_pd(acc, _mm256_cvtps_pd(in));
  acc = _mm256_sub_pd(acc, _mm256_cvtps_pd(out));
  return _mm256_cvtpd_ps(_mm256_mul_pd(acc, wgt));
}

// Four steps from column offset i of four rows, whose sums are the lanes of acc.
__attribute__((target("avx2"), always_inline)) inline void BoxSteps4x4(const float* const* s,
                                                                       float* const* d,
                                                                       const int* l, int i, int r,
                                                                       __m256d& acc, __m256d wgt) {
  const float *s0 = s[0] + l[0] + i, *s1 = s[1] + l[1] + i, *s2 = s[2] + l[2] + i,
              *s3 = s[3] + l[3] + i;
  // The a vectors hold the samples that enter the windows, r columns ahead, and the b vectors
  // those that leave, r + 1 columns behind. Neither load is clamped, so the caller must keep both
  // ends inside the row.
  __m128 a0 = _mm_loadu_ps(s0 + r), a1 = _mm_loadu_ps(s1 + r), a2 = _mm_loadu_ps(s2 + r),
         a3 = _mm_loadu_ps(s3 + r);
  __m128 b0 = _mm_loadu_ps(s0 - r - 1), b1 = _mm_loadu_ps(s1 - r - 1),
         b2 = _mm_loadu_ps(s2 - r - 1), b3 = _mm_loadu_ps(s3 - r - 1);
  // Before the transpose a0 holds four columns of row 0; after it, one column of rows 0 to 3. That
  // is what a step needs, as acc has one lane per row. The means are transposed back before being
  // stored.
  _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
  _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
  __m128 o0 = BoxStep(acc, a0, b0, wgt), o1 = BoxStep(acc, a1, b1, wgt),
         o2 = BoxStep(acc, a2, b2, wgt), o3 = BoxStep(acc, a3, b3, wgt);
  _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
  _mm_storeu_ps(d[0] + l[0] + i, o0);
  _mm_storeu_ps(d[1] + l[1] + i, o1);
  _mm_storeu_ps(d[2] + l[2] + i, o2);
  _mm_storeu_ps(d[3] + l[3] + i, o3);
}

// Steps i0 .. i1 - 1 of BoxRowGroup's inner loop for four rows whose windows lie inside
// the rows: the rows' sums in the lanes of a vector, four steps at a time, each row's
// terms in the order of the one-row loop. Returns the first step not taken.
__attribute__((target("avx2"))) int BoxStepsAvx2(const float* const* s, float* const* d,
                                                 const int* l, int r, double* sum, double wgt,
                                                 int i0, int i1) {
  const __m256d vw = _mm256_set1_pd(wgt);
  // The sums are loaded from and written back to the caller's array, so its scalar loop can go on
  // from the returned step. With i0 = 5 and i1 = 15, steps 5 to 12 are done here and 13 is
  // returned.
  __m256d acc = _mm256_loadu_pd(sum);
  int i = i0;
  for (; i + 4 <= i1; i += 4) BoxSteps4x4(s, d, l, i, r, acc, vw);
  _mm256_storeu_pd(sum, acc);
  return i;
}
#endif

// The running box sums of radius r along the columns l[j]..rr[j] of the NR rows s[j]
// into d[j]. Each row's sum takes its terms in the order of a one-row loop: the rows only
// interleave, so that their chains of additions overlap.
template <int NR>
void BoxRowGroup(const float* const* s, float* const* d, const int* l, const int* rr, int w, int r,
                 float wgt) {
  // Primes each window around column l - 1, with the edge sample repeated outside the row. For r =
  // 1 it holds columns l - 2, l - 1 and l; the first step adds l + 1 and drops l - 2, which
  // centres it on l.
  double sum[NR] = {};
  for (int k = -r - 1; k <= r - 1; ++k)
#pragma GCC unroll 4
    for (int j = 0; j < NR; ++j) sum[j] += s[j][std::clamp(l[j] + k, 0, w - 1)];
  // n is the number of steps shared by the rows. i0 is the first step whose leaving column x - r -
  // 1 is at least 0, and i1 the last whose entering column x + r is at most w - 1. The loop then
  // takes the strictest value of each over the rows.
  int n = rr[0] - l[0] + 1, i0 = r + 1 - l[0], i1 = w - 1 - r - l[0];
  for (int j = 1; j < NR; ++j) {
    n = std::min(n, rr[j] - l[j] + 1);
    i0 = std::max(i0, r + 1 - l[j]);
    i1 = std::min(i1, w - 1 - r - l[j]);
  }
  // Steps i0 .. i1 of all rows have their window inside the row.
  i0 = std::clamp(i0, 0, n);
  // From here i1 is exclusive. With w = 10, r = 2 and full rows, i0 = 3 and i1 = 8: steps 3 to 7
  // need no clamping, 0 to 2 and 8 to 9 do. A window wider than the row, such as w = 4 and r = 3,
  // gives i0 = i1 = 4, so each step is clamped. n must not be negative, which is why SpanBlurH
  // leaves out empty spans.
  i1 = std::clamp(i1 + 1, i0, n);
  // Row j's step at column x, its window clamped to the row.
  auto clampedStep = [&](int j, int x) {
    sum[j] += s[j][std::min(x + r, w - 1)];
    sum[j] -= s[j][std::clamp(x - r - 1, 0, w - 1)];
    d[j][x] = float(sum[j] * wgt);
  };
  auto clamped = [&](int a, int b) {
    for (int i = a; i < b; ++i)
#pragma GCC unroll 4
      for (int j = 0; j < NR; ++j) clampedStep(j, l[j] + i);
  };
  clamped(0, i0);
  int i = i0;
#if defined(__x86_64__) && defined(__GNUC__)
  // Only a full group of four fills the lanes of the vector. The scalar loop below takes the steps
  // left over, or all of them when AVX2 is off.
  if constexpr (NR == 4)
    if (plat::Avx2Enabled()) i = BoxStepsAvx2(s, d, l, r, sum, double(wgt), i0, i1);
#endif
  for (; i < i1; ++i)
#pragma GCC unroll 4
    for (int j = 0; j < NR; ++j) {
      const int x = l[j] + i;
      sum[j] += s[j][x + r];
      sum[j] -= s[j][x - r - 1];
      d[j][x] = float(sum[j] * wgt);
    }
  clamped(i1, n);
  // Rows with more than n columns finish alone, each going on from its own sum. With spans 2..9
  // and 4..20, n is 8 and the second row still has columns 12 to 20 to do.
  for (int j = 0; j < NR; ++j)
    for (int x = l[j] + n; x <= rr[j]; ++x) clampedStep(j, x);
}

// Tied to BoxRowGroup's AVX2 branch, which exists for four rows, and to the four column ends
// spelled out in BoxRowList. A new value needs both changed.
constexpr int kRowGroup = 4;

// BoxRows of the rows whose sources and destinations are given.
void BoxRowList(const float* const* s, float* const* d, int n, int w, int r) {
  const float wgt = float(1.0 / double(2 * r + 1));
  const int l[kRowGroup] = {}, rr[kRowGroup] = {w - 1, w - 1, w - 1, w - 1};
  int j = 0;
  for (; j + kRowGroup <= n; j += kRowGroup) BoxRowGroup<kRowGroup>(s + j, d + j, l, rr, w, r, wgt);
  for (; j < n; ++j) BoxRowGroup<1>(s + j, d + j, l, rr, w, r, wgt);
}

}  // namespace

// Takes the rows y0 to y1 inclusive. src and dst must not be the same rows: the sum still
// subtracts samples r + 1 columns behind the one being written, and these would already be
// blurred.
void BoxRows(const float* src, float* dst, int w, int r, int y0, int y1) {
  for (int y = y0; y <= y1; y += kRowGroup) {
    const float* s[kRowGroup];
    float* d[kRowGroup];
    const int n = std::min(kRowGroup, y1 - y + 1);
    for (int j = 0; j < n; ++j) {
      s[j] = src + size_t(y + j) * w;
      d[j] = dst + size_t(y + j) * w;
    }
    BoxRowList(s, d, n, w, r);
  }
}

// Keeps one running sum per column and moves them all down together, so memory is read along the
// rows. Bands of columns x0 to x1 are independent of each other, since each call has its own sums.
void BoxCols(const float* src, float* dst, int w, int h, int r, int x0, int x1) {
  if (x1 < x0) return;
  const float wgt = float(1.0 / double(2 * r + 1));
  const bool avx2 = plat::Avx2Enabled();
  const int n = x1 - x0 + 1;
  std::vector<double> sums(size_t(n), 0.0);
  // The windows start centred on row -1, with rows above the plane replaced by row 0. For r = 1
  // the sum begins as three times row 0; step y = 0 adds row 1 and drops one row 0.
  for (int k = -r - 1; k <= r - 1; ++k) {
    const float* s = src + size_t(std::clamp(k, 0, h - 1)) * w + x0;
    for (int i = 0; i < n; ++i) sums[size_t(i)] += s[i];
  }
  for (int y = 0; y < h; ++y) {
    const float* add = src + size_t(std::min(y + r, h - 1)) * w + x0;
    const float* sub = src + size_t(std::max(y - r - 1, 0)) * w + x0;
    ColumnRow<false>(avx2, sums.data(), add, sub, dst + size_t(y) * w + x0, n, wgt);
  }
}

void BoxBlurH(const float* s, float* d, int w, int h, int r, TOPTeam* team) {
  // Rows don't depend on each other, so the split changes no result. Planes under 20000 pixels
  // stay on the calling thread.
  if (team != nullptr && team->Size() >= 2 && int64_t(w) * h >= 20000) {
    const int n = std::min(h, 2 * team->Size());
    team->Run(n, [&](int i) {
      BoxRows(s, d, w, r, int(int64_t(i) * h / n), int(int64_t(i + 1) * h / n) - 1);
    });
  } else {
    BoxRows(s, d, w, r, 0, h - 1);
  }
}

void BoxBlurV(const float* s, float* d, int w, int h, int r, TOPTeam* team) {
  if (team != nullptr && team->Size() >= 2 && int64_t(w) * h >= 20000 && w >= 64) {
    // Dividing by 32 keeps each band at least 32 columns wide, and w >= 64 ensures at least two
    // bands. With w = 100 and a team of 2, the bands are 0..32, 33..65 and 66..99.
    const int n = std::min(w / 32, 2 * team->Size());
    team->Run(n, [&](int i) {
      BoxCols(s, d, w, h, r, int(int64_t(i) * w / n), int(int64_t(i + 1) * w / n) - 1);
    });
  } else {
    BoxCols(s, d, w, h, r, 0, w - 1);
  }
}

namespace {

// BoxRows in place: each row is read from a copy.
void BoxRowsInPlace(float* a, int w, int r, int y0, int y1) {
  std::vector<float> rows(size_t(kRowGroup) * size_t(w));
  for (int y = y0; y <= y1; y += kRowGroup) {
    const int n = std::min(kRowGroup, y1 - y + 1);
    float* d = a + size_t(y) * w;
    // The copy holds rows y to y + n - 1 as its rows 0 to n - 1, so BoxRows is given row numbers
    // from 0 for both pointers.
    std::copy(d, d + size_t(n) * w, rows.data());
    BoxRows(rows.data(), d, w, r, 0, n - 1);
  }
}

// BoxCols in place: the last r + 2 original rows of the columns stay in a ring, as the
// window still subtracts them after they were written.
void BoxColsInPlace(float* a, int w, int h, int r, int x0, int x1) {
  if (x1 < x0) return;
  const float wgt = float(1.0 / double(2 * r + 1));
  const bool avx2 = plat::Avx2Enabled();
  // At row y the window needs the original rows from y - r - 1 to y, which makes r + 2. For r = 2
  // the ring has 4 slots: row 5 goes into slot 1 and subtracts row 2 from slot 2, which is reused
  // only at row 6.
  const int n = x1 - x0 + 1, ring = r + 2;
  std::vector<double> sums(size_t(n), 0.0);
  std::vector<float> kept(size_t(ring) * size_t(n));
  for (int k = -r - 1; k <= r - 1; ++k) {
    const float* s = a + size_t(std::clamp(k, 0, h - 1)) * w + x0;
    for (int i = 0; i < n; ++i) sums[size_t(i)] += s[i];
  }
  for (int y = 0; y < h; ++y) {
    float* d = a + size_t(y) * w + x0;
    float* slot = kept.data() + size_t(y % ring) * n;
    // The row must be saved before ColumnRow overwrites it. The entering row y + r needs no
    // saving, as it lies at or below the row being written and still has its original values.
    std::copy(d, d + n, slot);
    const float* add = a + size_t(std::min(y + r, h - 1)) * w + x0;
    const float* sub = kept.data() + size_t(std::max(y - r - 1, 0) % ring) * n;
    ColumnRow<false>(avx2, sums.data(), add, sub, d, n, wgt);
  }
}

}  // namespace

// The box passes run in place, so that a blur takes no second plane. Every pass runs
// once over the bands of all the planes.
void GaussBlur(float* const* planes, int count, int w, int h, float sigma, TOPTeam* team) {
  // Too small a sigma leaves the planes unchanged, as does an empty plane or list.
  if (sigma < 0.4f || w <= 0 || h <= 0 || count <= 0) return;
  const float s2 = sigma * sigma;
  // Three boxes approximate the Gaussian. wl is the odd width at or below the ideal one; m passes
  // use wl and the rest wl + 2, to bring the total variance close to sigma squared. For sigma =
  // 2.2 the ideal is about 4.5, so wl = 3, and m = 0.87 rounds to 1: the radii are 1, 2 and 2.
  const int c = int(std::floor(std::sqrt(12.0f * s2 / 3.0f + 1.0f)));
  const int wl = (c % 2 == 0) ? c - 1 : c;
  const int m = plat::RoundI((12.0 * s2 - 3.0 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4.0));
  const bool par = team != nullptr && team->Size() >= 2 && int64_t(w) * h >= 20000;
  for (int i = 0; i < 3; ++i) {
    const int r = i < m ? (wl - 1) / 2 : (wl + 1) / 2;
    // A box of radius 0 would only copy the plane. For sigma = 0.5, wl is 1 and m is 3, so no pass
    // runs at all.
    if (r < 1) continue;
    if (par) {
      const int nr = std::min(h, 2 * team->Size());
      // A task number encodes plane and band: with 3 planes and nr = 8, task 19 is band 3 of plane
      // 2. The column pass reads what the row pass wrote across the whole width, so this run has
      // to be complete before the next one starts.
      team->Run(count * nr, [&](int k) {
        const int b = k % nr;
        BoxRowsInPlace(planes[k / nr], w, r, int(int64_t(b) * h / nr),
                       int(int64_t(b + 1) * h / nr) - 1);
      });
    } else {
      for (int p = 0; p < count; ++p) BoxRowsInPlace(planes[p], w, r, 0, h - 1);
    }
    if (par && w >= 64) {
      const int nc = std::min(w / 32, 2 * team->Size());
      team->Run(count * nc, [&](int k) {
        const int b = k % nc;
        BoxColsInPlace(planes[k / nc], w, h, r, int(int64_t(b) * w / nc),
                       int(int64_t(b + 1) * w / nc) - 1);
      });
    } else {
      for (int p = 0; p < count; ++p) BoxColsInPlace(planes[p], w, h, r, 0, w - 1);
    }
  }
}

void GaussBlur(float* a, int w, int h, float sigma, TOPTeam* team) {
  GaussBlur(&a, 1, w, h, sigma, team);
}

TPlane GaussBlurCopy(const float* a, int w, int h, float sigma, TOPTeam* team) {
  TPlane c(a, a + size_t(w) * size_t(h));
  GaussBlur(c.data(), w, h, sigma, team);
  return c;
}

void SpanBlurH(const float* src, float* dst, int w, int h, int r, const int32_t* rowL,
               const int32_t* rowR) {
  // Non-empty rows are gathered, adjacent or not, until four can go through BoxRowGroup together.
  // Columns outside a span are set to 0 in dst, but the window still reads src beyond the span's
  // ends.
  const float wgt = float(1.0 / double(2 * r + 1));
  const float* s[kRowGroup];
  float* d[kRowGroup];
  int l[kRowGroup], rr[kRowGroup], n = 0;
  for (int y = 0; y < h; ++y) {
    float* dy = dst + size_t(y) * w;
    const int a = rowL[y], b = rowR[y];
    if (b < a) {
      std::memset(dy, 0, sizeof(float) * size_t(w));
      continue;
    }
    for (int x = 0; x < a; ++x) dy[x] = 0;
    for (int x = b + 1; x < w; ++x) dy[x] = 0;
    s[n] = src + size_t(y) * w;
    d[n] = dy;
    l[n] = a;
    rr[n] = b;
    if (++n == kRowGroup) {
      BoxRowGroup<kRowGroup>(s, d, l, rr, w, r, wgt);
      n = 0;
    }
  }
  // Up to three rows remain when the plane ends; they go one at a time.
  for (int j = 0; j < n; ++j) BoxRowGroup<1>(s + j, d + j, l + j, rr + j, w, r, wgt);
}

void SpanBlurV(const float* src, float* dst, int w, int h, int r, const int32_t* rowL,
               const int32_t* rowR, std::vector<double>& sums) {
  if (h <= 0) return;
  // The caller keeps sums between calls as scratch memory. It grows with a quarter to spare, so
  // slightly wider planes later need no new allocation, and only its first w entries are cleared
  // and used.
  if (int(sums.size()) < w) sums.resize(size_t(w + w / 4));
  std::fill(sums.begin(), sums.begin() + w, 0.0);
  const double div = double(2 * r + 1);
  const bool avx2 = plat::Avx2Enabled();
  // Only the span of row 0 is primed, with the window centred on row -1 as in BoxCols.
  if (rowR[0] >= rowL[0]) {
    for (int k = -r - 1; k <= r - 1; ++k) {
      const float* s = src + size_t(std::clamp(k, 0, h - 1)) * w;
      for (int x = rowL[0]; x <= rowR[0]; ++x) sums[size_t(x)] += s[x];
    }
  }
  int pl = rowL[0], pr = rowR[0];
  for (int y = 0; y < h; ++y) {
    const int l = rowL[y], rr = rowR[y];
    float* d = dst + size_t(y) * w;
    // The columns of the row above that this row leaves restart from nothing.
    if (pr >= pl) {
      double* sp = sums.data();
      if (rr < l) {
        std::fill(sp + pl, sp + pr + 1, 0.0);
      } else {
        // A column outside the span gets no more steps, so its sum would go stale. Going from span
        // 2..9 to 4..7 clears 2..3 and 8..9. The min and max keep the clearing within the old span
        // when the two spans don't overlap.
        if (pl < l) std::fill(sp + pl, sp + std::min(pr + 1, l), 0.0);
        if (pr > rr) std::fill(sp + std::max(pl, rr + 1), sp + pr + 1, 0.0);
      }
    }
    // Stored before the test for an empty row, so that the row after an empty one finds nothing
    // left to clear.
    pl = l;
    pr = rr;
    if (rr < l) {
      std::memset(d, 0, sizeof(float) * size_t(w));
      continue;
    }
    for (int x = 0; x < l; ++x) d[x] = 0;
    for (int x = rr + 1; x < w; ++x) d[x] = 0;
    const float* add = src + size_t(std::min(y + r, h - 1)) * w;
    const float* sub = src + size_t(std::max(y - r - 1, 0)) * w;
    ColumnRow<true>(avx2, sums.data() + l, add + l, sub + l, d + l, rr - l + 1, div);
  }
}

void DomainTransform(const std::vector<float*>& planes, int w, int h, float sigmaS, float sigmaR,
                     TOPTeam* team) {
  if (w <= 0 || h <= 0 || planes.empty()) return;
  const size_t n = size_t(w) * size_t(h);
  TPlane dH(n), dV(n), V(n);
  // Turns a colour difference into extra distance, so sigmaR must not be 0. Both distance planes
  // are filled before any filtering, so all three rounds work from the edges of the input. The
  // differences are summed over the planes, which therefore share the same edges.
  const double ratio = double(sigmaS) / double(sigmaR);
  ParBands(team, h, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * w + x;
        double sh = 0, sv = 0;
        for (float* p : planes) {
          if (x > 0) sh += std::fabs(double(p[i]) - double(p[i - 1]));
          if (y > 0) sv += std::fabs(double(p[i]) - double(p[i - size_t(w)]));
        }
        dH[i] = float(1.0 + ratio * sh);
        dV[i] = float(1.0 + ratio * sv);
      }
    }
  });
  for (int k = 0; k < 3; ++k) {
    // The three rounds halve their reach, with factors 4, 2 and 1. Their squares sum to 21, and 3
    // * 21 / 63 = 1, so the squared sigmas of the rounds add up to sigmaS squared.
    const double sk = double(sigmaS) * std::sqrt(3.0) * std::pow(2.0, 2 - k) / std::sqrt(63.0);
    const float a = float(-std::sqrt(2.0) / sk);
    ParBands(team, h, [&](int y0, int y1) {
      // The weight of a neighbour falls exponentially with distance. A distance is at least 1 and
      // grows across an edge, where the weight nears 0 and smoothing stops.
      for (size_t i = size_t(y0) * w; i < size_t(y1 + 1) * w; ++i) V[i] = std::exp(dH[i] * a);
      for (float* p : planes) {
        for (int y = y0; y <= y1; ++y) {
          float* row = p + size_t(y) * w;
          const float* v = V.data() + size_t(y) * w;
          for (int x = 1; x < w; ++x) row[x] += v[x] * (row[x - 1] - row[x]);
          // The way back uses v[x + 1] because a distance is stored at the right-hand pixel of its
          // pair. It runs on the results of the forward sweep, so the two loops can't be merged.
          for (int x = w - 2; x >= 0; --x) row[x] += v[x + 1] * (row[x + 1] - row[x]);
        }
      }
    });
    // V is reused for the vertical weights. They are completed in a separate run because each
    // column band below reads them over the full height.
    ParBands(team, h, [&](int y0, int y1) {
      for (size_t i = size_t(y0) * w; i < size_t(y1 + 1) * w; ++i) V[i] = std::exp(dV[i] * a);
    });
    // Each row depends on the one above, so the vertical sweeps are split by columns, in groups of
    // 32. For w = 70 the groups are 0..31, 32..63 and 64..69.
    ParBands(team, (w + 31) / 32, [&](int g0, int g1) {
      const int x0 = g0 * 32, x1 = std::min(w - 1, g1 * 32 + 31);
      for (float* p : planes) {
        for (int y = 1; y < h; ++y) {
          float* row = p + size_t(y) * w;
          const float* up = row - w;
          const float* v = V.data() + size_t(y) * w;
          for (int x = x0; x <= x1; ++x) row[x] += v[x] * (up[x] - row[x]);
        }
        for (int y = h - 2; y >= 0; --y) {
          float* row = p + size_t(y) * w;
          const float* dn = row + w;
          const float* v = V.data() + size_t(y + 1) * w;
          for (int x = x0; x <= x1; ++x) row[x] += v[x] * (dn[x] - row[x]);
        }
      }
    });
  }
}

namespace {

float LabF(float t) {
  // The linear branch also takes zero and negative values, so the bit arithmetic below sees
  // positive ones.
  if (t <= 0.008856f) return 7.787f * t + 16.0f / 116.0f;
  int32_t bits;
  std::memcpy(&bits, &t, 4);
  // Dividing the bits by 3 roughly divides the exponent by 3, which gives a first guess at the
  // cube root; two Newton steps refine it. For t = 1 the guess is about 0.981, the first step
  // gives about 1.0004 and the second practically 1.
  bits = bits / 3 + 0x2A508935;
  float c;
  std::memcpy(&c, &bits, 4);
  c = c - (c * c * c - t) / (3 * c * c);
  c = c - (c * c * c - t) / (3 * c * c);
  return c;
}

}  // namespace

// Expects linear light, so sRGB values must be decoded first. The divisors are the row sums of the
// matrix for X and Z: for r = g = b = 1, X, Y and Z are all 1, which gives l = 100 and a and bb =
// 0, up to rounding.
void CPRgbToLab(float r, float g, float b, float& l, float& a, float& bb) {
  const float X = float((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.9505);
  const float Y = float(0.2126 * r + 0.7152 * g + 0.0722 * b);
  const float Z = float((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.089);
  const float fx = LabF(X), fy = LabF(Y), fz = LabF(Z);
  l = 116 * fy - 16;
  a = 500 * (fx - fy);
  bb = 200 * (fy - fz);
}

namespace {

// Bilinear sampling positions of the resampling routines.
struct TSamplePos {
  // The sample is I0 + (I1 - I0) * F, so F is the weight of I1.
  int I0, I1;
  float F;
};

std::vector<TSamplePos> SamplePositions(int a, int n) {
  std::vector<TSamplePos> pos(size_t(std::max(n, 0)));
  for (int x = 0; x < n; ++x) {
    // Aligns pixel centres, then clamps. Going from 2 to 4 samples, the raw positions are -0.25,
    // 0.25, 0.75 and 1.25, and the ends become 0 and 0.999. The limit a - 1.001 leaves a neighbour
    // to the right of I0; for a = 1 both indices are 0.
    const double v = (x + 0.5) * double(a) / double(n) - 0.5;
    const float s = float(std::max(0.0, std::min(double(a) - 1.001, v)));
    const int i0 = int(s);
    pos[size_t(x)] = {i0, std::min(i0 + 1, a - 1), s - float(i0)};
  }
  return pos;
}

// The bilinear rows of NP planes, band by band: each source row a band needs is
// interpolated along x once, into one of two slots, and emit(y, a, b, fy) gets the two
// slot rows of output row y for every plane with their vertical weight.
template <int NP, typename F>
void BilinearRows(const std::array<const float*, NP>& src, int aw, int ah, int w, int h,
                  TOPTeam* team, F&& emit) {
  const auto px = SamplePositions(aw, w), py = SamplePositions(ah, h);
  ParBands(team, h, [&](int y0, int y1) {
    // The buffer and the held row numbers belong to one band, so threads share nothing here but
    // the read-only positions and sources.
    std::vector<float> buf(size_t(2 * NP) * size_t(w));
    int held[2] = {-1, -1};
    auto slot = [&](int i, int keep) {
      if (held[0] == i) return 0;
      if (held[1] == i) return 1;
      // Never evicts the slot named by keep. With no such slot, the one holding the lower row
      // goes, since output rows move downward.
      const int s = keep == 0 ? 1 : keep == 1 ? 0 : (held[0] <= held[1] ? 0 : 1);
      for (int k = 0; k < NP; ++k) {
        const float* r = src[size_t(k)] + size_t(i) * aw;
        float* d = buf.data() + size_t(s * NP + k) * w;
        for (int x = 0; x < w; ++x) {
          const TSamplePos& sx = px[size_t(x)];
          d[x] = r[sx.I0] + (r[sx.I1] - r[sx.I0]) * sx.F;
        }
      }
      held[s] = i;
      return s;
    };
    for (int y = y0; y <= y1; ++y) {
      const TSamplePos& sy = py[size_t(y)];
      // Looks up whether row I1 is already held before I0 is loaded, so that loading I0 can't
      // overwrite it. Loading I1 then protects the slot of I0 in the same way.
      const int s1 = held[0] == sy.I1 ? 0 : held[1] == sy.I1 ? 1 : -1;
      const int s0 = slot(sy.I0, s1);
      const int t1 = slot(sy.I1, s0);
      std::array<const float*, NP> a, b;
      for (int k = 0; k < NP; ++k) {
        a[size_t(k)] = buf.data() + size_t(s0 * NP + k) * w;
        b[size_t(k)] = buf.data() + size_t(t1 * NP + k) * w;
      }
      emit(y, a, b, sy.F);
    }
  });
}

// The direction byte of (c, s): half its angle in steps of pi / 256, 0 for a vector
// under 1e-6 long. A polynomial arctangent (error under 2e-6 radians, some 1e-4 of a
// step) decides all but the angles within 0.002 of a step of a rounding boundary, which
// take atan2.
inline uint8_t HalfAngleByte(float c, float s) {
  // Written as a negated comparison so that NaN also ends here and gives 0.
  if (!(std::fabs(c) + std::fabs(s) >= 0.000001f)) return 0;
  const float ax = std::fabs(c), ay = std::fabs(s);
  // Taking the smaller over the larger keeps the ratio in 0..1, where the polynomial holds. The
  // lines after it unfold the other octants: for (0, 1) the ratio is 0, r becomes pi / 2 and the
  // byte is 64, a half angle of pi / 4.
  const float a = std::min(ax, ay) / std::max(ax, ay), z = a * a;
  float r =
      a * (0.99997726f +
           z * (-0.33262347f +
                z * (0.19354346f + z * (-0.11643287f + z * (0.05265332f + z * -0.01172120f)))));
  if (ay > ax) r = 1.57079633f - r;
  if (c < 0) r = 3.14159265f - r;
  if (s < 0) r = -r;
  float q = r * 40.7436654f;  // 128 / pi
  // A half angle is meant modulo pi, which is 256 steps: (0, -1) gives -64 and so 192. The mask
  // with 255 below wraps a value rounded up to 256 back to 0.
  if (q < 0) q += 256;
  const float f = q - std::floor(q);
  if (std::fabs(f - 0.5f) > 0.002f) return uint8_t(int(q + 0.5f) & 255);
  double t = std::atan2(double(s), double(c)) / 2;
  if (t < 0) t += M_PI;
  return uint8_t(plat::RoundI(t * 256.0 / M_PI) & 255);
}

// v rounded to the nearest integer the way nearbyint does, for 0 <= v < 2^22.
inline int RoundSmall(float v) {
  constexpr float kShift = 12582912.0f;  // 1.5 * 2^23
  // Floats between 2^23 and 2^24 are spaced 1 apart, so the addition itself rounds, ties going to
  // even by default: 2.5 gives 2 and 3.5 gives 4. Compiler options that let floating-point sums be
  // regrouped would cancel the shift and break this.
  return int((v + kShift) - kShift);
}

}  // namespace

namespace {

constexpr size_t kTouchBlock = size_t(1) << 20;

int TouchBlocks(size_t bytes) { return int((bytes + kTouchBlock - 1) / kTouchBlock); }

// Writes a zero into one byte per page, so that the system backs the page with memory now. This
// destroys data, so it must run before the buffer is filled.
void TouchBlock(char* base, size_t bytes, int k) {
  const size_t page = plat::PageBytes();
  const size_t lo = size_t(k) * kTouchBlock, hi = std::min(bytes, lo + kTouchBlock);
  for (size_t o = lo; o < hi; o += page) base[o] = 0;
}

}  // namespace

void TouchPagesOnTeam(void* p, size_t bytes, TOPTeam* team) {
  // Below four blocks, or without a team of at least two, nothing is touched and the pages are
  // mapped at their first real use.
  if (p == nullptr || team == nullptr || team->Size() < 2 || bytes < 4 * kTouchBlock) return;
  char* const base = static_cast<char*>(p);
  team->Run(TouchBlocks(bytes), [&](int k) { TouchBlock(base, bytes, k); });
}

void TouchPagesOnPool(void* p, size_t bytes) {
  if (p == nullptr || bytes < 4 * kTouchBlock) return;
  char* const base = static_cast<char*>(p);
  plat::ParallelFor(0, TouchBlocks(bytes), [&](int k) { TouchBlock(base, bytes, k); });
}

TBytes UpsampleBytes(const float* p, int aw, int ah, int w, int h, float scale, TOPTeam* team) {
  TBytes out = TeamFilled<uint8_t>(size_t(w) * size_t(h), 0, team);
  BilinearRows<1>({p}, aw, ah, w, h, team,
                  [&](int y, const std::array<const float*, 1>& ra,
                      const std::array<const float*, 1>& rb, float fy) {
                    const float *a = ra[0], *b = rb[0];
                    uint8_t* o = out.data() + size_t(y) * w;
                    for (int x = 0; x < w; ++x) {
                      // The clamp keeps v * 255 within the range RoundSmall accepts and the result
                      // within a byte.
                      const float v = std::clamp((a[x] + (b[x] - a[x]) * fy) * scale, 0.0f, 1.0f);
                      o[x] = uint8_t(RoundSmall(v * 255.0f));
                    }
                  });
  return out;
}

TBytes UpsampleDir(const float* c, const float* s, int aw, int ah, int w, int h, TOPTeam* team) {
  TBytes out = TeamFilled<uint8_t>(size_t(w) * size_t(h), 0, team);
  BilinearRows<2>({c, s}, aw, ah, w, h, team,
                  [&](int y, const std::array<const float*, 2>& ra,
                      const std::array<const float*, 2>& rb, float fy) {
                    uint8_t* o = out.data() + size_t(y) * w;
                    for (int x = 0; x < w; ++x) {
                      // The vector components are interpolated rather than finished bytes, as
                      // directions wrap around: bytes 255 and 1 are nearly the same direction, but
                      // their average, 128, is at a right angle to it.
                      const float cv = ra[0][x] + (rb[0][x] - ra[0][x]) * fy;
                      const float sv = ra[1][x] + (rb[1][x] - ra[1][x]) * fy;
                      o[x] = HalfAngleByte(cv, sv);
                    }
                  });
  return out;
}

TOPImage DownsampleImage(const TOPImage& src, int aw, int ah, TOPTeam* team) {
  TOPImage out;
  out.SetSize(aw, ah);
  const double ry = double(src.H) / ah, rx = double(src.W) / aw;
  ParBands(team, ah, [&](int i0, int i1) {
    for (int i = i0; i <= i1; ++i) {
      // Source ranges meet without a gap: 10 rows reduced to 4 give 0..1, 2..4, 5..6 and 7..9. The
      // max keeps at least one row when the target is larger than the source. The columns work the
      // same way.
      const int y0 = int(i * ry);
      const int y1 = std::max(y0 + 1, std::min(src.H, int((i + 1) * ry))) - 1;
      for (int j = 0; j < aw; ++j) {
        const int x0 = int(rx * j);
        const int x1 = std::max(x0 + 1, std::min(src.W, int(rx * (j + 1)))) - 1;
        uint32_t sum[3] = {0, 0, 0};
        for (int y = y0; y <= y1; ++y) {
          const uint8_t* p = src.Row(y) + size_t(x0) * 3;
          for (int x = x0; x <= x1; ++x, p += 3) {
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
          }
        }
        // Adding n / 2 rounds to nearest: a sum of 7 over 2 pixels gives 4. The 32-bit sums hold
        // up to about 16.8 million source pixels per output pixel.
        const uint32_t n = uint32_t((y1 - y0 + 1) * (x1 - x0 + 1));
        uint8_t* o = out.Row(i) + size_t(j) * 3;
        for (int c = 0; c < 3; ++c) o[c] = uint8_t((sum[c] + n / 2) / n);
      }
    }
  });
  return out;
}

}  // namespace cpaint
