/*
 * Computes quantiles, piecewise linear interpolation, image gradients and edge-preserving
 * bilateral filters. Large arrays get their quantiles from parallel bucket counts, with selection
 * on a copy as the fallback; both routes interpolate by the same formula. The bilateral filters
 * share one disc-shaped window, mirror it at the borders and divide weighted sums by the total
 * weight. Bilateral evaluates exact weights unless the fast flag sends a single plane to
 * BilateralFast1, while BilateralTable reads float weights from a table. Rows are independent and
 * write only their own output, so they run on the team.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/toolkit/Toolkit.h"
#include "platform/CpuFeatures.h"
#include "platform/Rounding.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Only compiles the vector code in; the processor is still checked at run time before it is used.
#define MQ_STATS_AVX2 1
#endif

namespace U_WC4Base {

namespace {

// Mirror without repeating the edge (-1 -> 1, n -> n-2). Lines not longer than
// the radius reflect again; a line of one sample maps everything to it.
inline int MirrorOnce(int i, int n) {
  // One reflection at each end settles nearby indices: with n = 5, -1 becomes 1 and 5 becomes 3.
  if (i < 0) i = -i;
  if (i >= n) i = 2 * n - 2 - i;
  if (i >= 0 && i < n) return i;
  // Must come before the modulo, since the period would be 0 for a single sample.
  if (n == 1) return 0;
  // The mirrored line repeats every 2n - 2 samples. With n = 5 the period is 8: index 12 arrives
  // here as -4, becomes 4 and stays 4.
  const int period = 2 * n - 2;
  i %= period;
  if (i < 0) i += period;
  return i < n ? i : period - i;
}

}  // namespace

// Quickselect in place, for k in 0..n-1. It reorders a so that nothing before position k is larger
// than a[k] and nothing after it is smaller; QuantileOf relies on that.
double SelectKth(double* a, int n, int k) {
  int l = 0, m = n - 1;
  while (l < m) {
    const double x = a[(l + m) / 2];
    int i = l, j = m;
    do {
      while (a[i] < x) ++i;
      while (x < a[j]) --j;
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    // Only the side holding k is searched further. A k strictly between j and i already sits on a
    // value equal to the pivot, so the search ends.
    if (j >= k)
      m = j;
    else if (k < i)
      break;
    else
      l = i;
  }
  return a[k];
}

// Interpolates linearly at rank q * (n - 1). For {10, 20, 30, 40} and q = 0.4 the rank is 1.2, so
// the result is 20 + 0.2 * 10 = 22. An empty array gives NaN.
double QuantileOf(const TDoubleArray& a, double q, bool asSingle) {
  // The selection reorders its input, so it works on a copy.
  TDoubleArray c = PlaneCopyOf(a);
  const int n = static_cast<int>(c.size());
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  const int b = n - 1;
  const int ci = static_cast<int>(std::floor(q * b));
  // A q of 1 or more gives the largest value, which has no upper neighbour to interpolate with.
  if (ci >= b) return SelectKth(c.data(), n, b);
  const double lo = SelectKth(c.data(), n, ci);
  // Everything after position ci is at least lo, so the smallest value of that tail is the next
  // one in sorted order.
  double hi = c[ci + 1];
  for (int i = ci + 2; i < n; ++i) hi = std::min(hi, c[i]);
  double diff = hi - lo;
  if (asSingle) diff = static_cast<float>(diff);
  const double t = q * b - ci;
  // Starts from the nearer end, so the result meets hi as t approaches 1. With asSingle, the
  // difference and the result are rounded to float as single-precision arithmetic would round
  // them.
  double r = t >= 0.5 ? hi - diff * (1 - t) : lo + diff * t;
  if (asSingle) r = static_cast<float>(r);
  return r;
}

double QuantileD(const TDoubleArray& a, double q) { return QuantileOf(a, q, false); }

namespace {

// The top 16 bits of a key that orders the values as comparisons do, where there is
// no NaN and no negative zero.
inline uint32_t BucketOf(float f) {
  // Negative floats grow in bit pattern as they fall in value, so their bits are inverted; others
  // get the top bit set to sort above them. 1.0 gives 0xBF80, 0 gives 0x8000 and -1.0 gives
  // 0x407F.
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return ((u & 0x80000000u) ? ~u : (u | 0x80000000u)) >> 16;
}
inline uint32_t BucketOf(double d) {
  // The same mapping for doubles. Sixteen bits cover the sign, the exponent and four mantissa
  // bits, so each power of two is split into 16 buckets.
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return uint32_t(((u >> 63) ? ~u : (u | (uint64_t(1) << 63))) >> 48);
}

// QuantileOf's values at the nq (1 or 2) quantiles q from the order statistics they
// need, found by counting the values' top 16 key bits on the team and ordering only
// the values in the buckets that hold them; floats interpolate in single precision as
// QuantileS does. False where the values hold NaN or negative zero (whose order among
// equals could change what the selection returns), or a q below 0 or not a number:
// the selection decides.
template <class T>
bool QuantilesByBuckets(const T* a, int n, const double* q, int nq, double* r) {
  // Works in two passes over the data: one counts the buckets, the other collects the few values
  // around the wanted ranks. The input is only read, so no full copy is needed.
  const int b = n - 1;
  int ci[2], k0[2], k1[2];
  for (int j = 0; j < nq; ++j) {
    // Written as a negated comparison so that NaN is refused too.
    if (!(q[j] >= 0)) return false;
    ci[j] = q[j] >= 1 ? b : static_cast<int>(std::floor(q[j] * b));
    k0[j] = std::min(ci[j], b);
    k1[j] = std::min(ci[j] + 1, b);
  }
  constexpr int kParts = 16, kBuckets = 65536;
  const int per = (n + kParts - 1) / kParts;
  // Each part counts into its own 65536 counters, so the workers share none and need no atomics.
  std::vector<uint32_t> part(static_cast<size_t>(kParts) * kBuckets, 0);
  uint8_t odd[kParts] = {};
  ParFor(kParts, [&](int p) {
    uint32_t* c = part.data() + static_cast<size_t>(p) * kBuckets;
    for (int i = p * per; i < std::min(n, (p + 1) * per); ++i) {
      const T v = a[i];
      if (v != v || (v == 0 && std::signbit(v))) {
        // One such value spoils the whole attempt; its part stops early, and the flags are checked
        // once the loop has finished.
        odd[p] = 1;
        return;
      }
      ++c[BucketOf(v)];
    }
  });
  for (uint8_t o : odd)
    if (o) return false;
  // count[j]: values in the buckets below j.
  std::vector<uint32_t> count(kBuckets + 1, 0);
  for (int k = 0; k < kBuckets; ++k) {
    uint32_t s = 0;
    for (int p = 0; p < kParts; ++p) s += part[static_cast<size_t>(p) * kBuckets + k];
    count[k + 1] = count[k] + s;
  }
  const auto bucketOf = [&](int rank) {
    // Finds the bucket with count[k] <= rank < count[k + 1], passing over empty ones. With counts
    // 0, 0, 3, 3, 5, rank 2 lies in bucket 1 and rank 3 in bucket 3.
    return int(std::upper_bound(count.begin(), count.end(), uint32_t(rank)) - count.begin()) - 1;
  };
  int lo[2], hi[2];
  for (int j = 0; j < nq; ++j) lo[j] = bucketOf(k0[j]), hi[j] = bucketOf(k1[j]);
  // Collected per part, so that workers append to separate vectors.
  std::vector<T> got[kParts][2];
  ParFor(kParts, [&](int p) {
    for (int i = p * per; i < std::min(n, (p + 1) * per); ++i) {
      // The two ranks are equal or adjacent, so buckets strictly between lo and hi are empty and
      // the range test gathers only the two that matter.
      const int k = int(BucketOf(a[i]));
      for (int j = 0; j < nq; ++j)
        if (k >= lo[j] && k <= hi[j]) got[p][j].push_back(a[i]);
    }
  });
  constexpr bool kSingle = std::is_same_v<T, float>;
  for (int j = 0; j < nq; ++j) {
    std::vector<T> c;
    for (int p = 0; p < kParts; ++p) c.insert(c.end(), got[p][j].begin(), got[p][j].end());
    // Turns the global rank into a rank among the collected values by subtracting all those in
    // lower buckets.
    const int r0 = k0[j] - int(count[size_t(lo[j])]);
    std::nth_element(c.begin(), c.begin() + r0, c.end());
    const double l = c[size_t(r0)];
    if (ci[j] >= b) {
      r[j] = l;
      continue;
    }
    // After nth_element the tail holds no value below l, so its minimum is the next in order. The
    // tail is not empty, because the bucket of rank ci + 1 was collected too.
    const double h = *std::min_element(c.begin() + r0 + 1, c.end());
    double diff = h - l;
    if (kSingle) diff = static_cast<float>(diff);
    const double t = q[j] * b - ci[j];
    r[j] = t >= 0.5 ? h - diff * (1 - t) : l + diff * t;
    if (kSingle) r[j] = static_cast<float>(r[j]);
  }
  return true;
}

}  // namespace

// One count serves both quantiles; the fallback runs a separate selection on its own copy for
// each.
void QuantilePairD(const TDoubleArray& a, double q0, double q1, double& r0, double& r1) {
  const double q[2] = {q0, q1};
  double r[2];
  // The 16 x 65536 counters are cleared and merged whatever the length, which is not worth it for
  // short arrays. The upper limit keeps the length within int.
  if (a.size() >= 4096 && a.size() < size_t(INT32_MAX) &&
      QuantilesByBuckets(a.data(), int(a.size()), q, 2, r)) {
    r0 = r[0];
    r1 = r[1];
    return;
  }
  r0 = QuantileD(a, q0);
  r1 = QuantileD(a, q1);
}

double QuantileS(const TSingleArray& a, double q) {
  double r;
  if (a.size() >= 4096 && a.size() < size_t(INT32_MAX) &&
      QuantilesByBuckets(a.data(), int(a.size()), &q, 1, &r))
    return r;
  // Widening float to double is exact, so the selection sees the same values and order.
  return QuantileOf(TDoubleArray(a.begin(), a.end()), q, true);
}

// Expects xp in ascending order and fp of the same length. Outside the range the end values are
// returned, and an empty table gives NaN.
double Interp(double x, const TDoubleArray& xp, const TDoubleArray& fp) {
  const int n = static_cast<int>(xp.size());
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  if (x < xp[0] || (n == 1 && x <= xp[0])) return fp[0];
  if (x >= xp[n - 1]) return fp[n - 1];
  int lo = 0, hi = n - 1;
  // Keeps xp[lo] <= x < xp[hi] until the two are neighbours. For xp {0, 10, 20}, fp {0, 100, 400}
  // and x = 15 this ends with lo = 1, slope 30 and result 250.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (x >= xp[mid])
      lo = mid;
    else
      hi = mid;
  }
  // An exact hit returns the stored value, without passing through a slope that could be infinite
  // or NaN.
  if (x == xp[lo]) return fp[lo];
  const double slope = (fp[lo + 1] - fp[lo]) / (xp[lo + 1] - xp[lo]);
  double y = slope * (x - xp[lo]) + fp[lo];
  // Infinite table values can make the left-hand form NaN, so it is tried again from the right
  // end. Two equal infinite ends make even the slope NaN, and their common value is returned.
  if (std::isnan(y)) {
    y = slope * (x - xp[lo + 1]) + fp[lo + 1];
    if (std::isnan(y) && fp[lo] == fp[lo + 1]) y = fp[lo];
  }
  return y;
}

// Central differences inside and one-sided differences at the borders: a row 1, 4, 9 gives 3, 4,
// 5. The outputs are cleared before a is read, so neither may be the same array as a.
void GradientS(const TSingleArray& a, int w, int h, TSingleArray& gy, TSingleArray& gx) {
  AssignPlane(gy, a.size());
  AssignPlane(gx, a.size());
  ParChunks(h, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      const float* r = a.data() + static_cast<size_t>(y) * w;
      float* oy = gy.data() + static_cast<size_t>(y) * w;
      float* ox = gx.data() + static_cast<size_t>(y) * w;
      // With a single row there is no vertical difference, and gy keeps the zeros from
      // AssignPlane; gx does the same for a single column.
      if (h >= 2) {
        const float* up = y == 0 ? r : r - w;
        // At a border the missing neighbour is replaced by the row itself, leaving a difference
        // over one step, which is therefore not halved.
        const float* dn = y == h - 1 ? r : r + w;
        const bool edge = y == 0 || y == h - 1;
        for (int x = 0; x < w; ++x) oy[x] = edge ? dn[x] - up[x] : (dn[x] - up[x]) / 2.0f;
      }
      if (w >= 2) {
        ox[0] = r[1] - r[0];
        for (int x = 1; x < w - 1; ++x) ox[x] = (r[x + 1] - r[x - 1]) / 2.0f;
        ox[w - 1] = r[w - 1] - r[w - 2];
      }
    }
  });
}

namespace {

// BilateralFast1's range weights: the table entry below t and the step to the next.
struct TRangeTable {
  // Must hold 4096 entries: the index is capped at 4094 and the entry after it is read as well.
  // The table belongs to the caller.
  const double* Lut;
  // Table steps per unit of value difference.
  double Sc;
};

// One pixel p whose window lies inside the plane.
inline float Bilateral1At(const float* a, size_t p, const ptrdiff_t* lin, const double* sw, int n,
                          const TRangeTable& aT) {
  const double cv = a[p];
  double sum = 0, acc = 0;
  for (int j = 0; j < n; ++j) {
    const double v = a[p + lin[j]];
    const double t = std::abs(v - cv) * aT.Sc;
    // The largest difference in the plane maps to about 4094; the cap keeps index i + 1 inside the
    // table even if rounding lifts t slightly.
    const int i = std::min(static_cast<int>(t), 4094);
    const double wt = sw[j] * (aT.Lut[i] + (t - i) * (aT.Lut[i + 1] - aT.Lut[i]));
    sum += wt;
    acc += wt * v;
  }
  return static_cast<float>(acc / sum);
}

#ifdef MQ_STATS_AVX2
// The same sums in the same order for pixels p..p+3.
struct TBil4 {
  // One pixel per lane: the centre values, the total weights and the weighted value totals.
  __m256d Cv, Sum, Acc;
};

// A gather of four doubles into a zeroed source (the plain form's undefined source trips
// GCC's uninitialised-use warning).
__attribute__((target("avx2"), always_inline)) inline __m256d Gather4(const double* base,
                                                                      __m128i i) {
  // Comparing zero with itself yields an all-ones mask, so all four lanes are loaded.
  const __m256d z = _mm256_setzero_pd();
  return _mm256_mask_i32gather_pd(z, base, i, _mm256_cmp_pd(z, z, _CMP_EQ_OQ), 8);
}

__attribute__((target("avx2"), always_inline)) inline void Bil4Add(TBil4& s, const float* q,
                                                                   __m256d sw, __m256d sc,
                                                                   const double* lut) {
  // Masking out the sign bit gives the absolute value.
  const __m256d abs = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(q));
  const __m256d t = _mm256_mul_pd(_mm256_and_pd(_mm256_sub_pd(v, s.Cv), abs), sc);
  // Truncates and caps as the scalar code does, so both read the same pair of table entries.
  const __m128i i = _mm_min_epi32(_mm256_cvttpd_epi32(t), _mm_set1_epi32(4094));
  const __m256d lo = Gather4(lut, i), hi = Gather4(lut + 1, i);
  const __m256d f = _mm256_sub_pd(t, _mm256_cvtepi32_pd(i));
  const __m256d wt = _mm256_mul_pd(sw, _mm256_add_pd(lo, _mm256_mul_pd(f, _mm256_sub_pd(hi, lo))));
  // Products and sums are separate steps, in the order used by Bilateral1At.
  s.Sum = _mm256_add_pd(s.Sum, wt);
  s.Acc = _mm256_add_pd(s.Acc, _mm256_mul_pd(wt, v));
}

// Pixels p..p+count-1 whose windows lie inside the plane, eight or four at a time;
// returns how many it did.
__attribute__((target("avx2"))) int Bilateral1RunAvx2(const float* a, size_t p, int count,
                                                      const ptrdiff_t* lin, const double* sw, int n,
                                                      const TRangeTable& aT, float* out) {
  const __m256d sc = _mm256_set1_pd(aT.Sc);
  int x = 0;
  // Two groups of four share each broadcast spatial weight and keep independent totals, so one
  // need not wait for the other.
  for (; x + 8 <= count; x += 8) {
    const float* c = a + p + x;
    TBil4 s0{_mm256_cvtps_pd(_mm_loadu_ps(c)), _mm256_setzero_pd(), _mm256_setzero_pd()};
    TBil4 s1{_mm256_cvtps_pd(_mm_loadu_ps(c + 4)), _mm256_setzero_pd(), _mm256_setzero_pd()};
    for (int j = 0; j < n; ++j) {
      const __m256d wj = _mm256_set1_pd(sw[j]);
      Bil4Add(s0, c + lin[j], wj, sc, aT.Lut);
      Bil4Add(s1, c + 4 + lin[j], wj, sc, aT.Lut);
    }
    _mm_storeu_ps(out + x, _mm256_cvtpd_ps(_mm256_div_pd(s0.Acc, s0.Sum)));
    _mm_storeu_ps(out + x + 4, _mm256_cvtpd_ps(_mm256_div_pd(s1.Acc, s1.Sum)));
  }
  for (; x + 4 <= count; x += 4) {
    const float* c = a + p + x;
    TBil4 s0{_mm256_cvtps_pd(_mm_loadu_ps(c)), _mm256_setzero_pd(), _mm256_setzero_pd()};
    for (int j = 0; j < n; ++j) Bil4Add(s0, c + lin[j], _mm256_set1_pd(sw[j]), sc, aT.Lut);
    _mm_storeu_ps(out + x, _mm256_cvtpd_ps(_mm256_div_pd(s0.Acc, s0.Sum)));
  }
  // A multiple of 4: for count = 15 it is 12, and the caller finishes the other three pixels with
  // the scalar routine.
  return x;
}
#endif

}  // namespace

TSingleArray BilateralFast1(const TSingleArray& a, int w, int h, double sigmaR,
                            const TBilateralOffset* offsets, int n, double gs) {
  // Spatial weights depend only on the offset, so they are computed once. gs is the negative
  // factor applied to the squared distance.
  TDoubleArray sw(n);
  for (int j = 0; j < n; ++j) sw[j] = std::exp(offsets[j].D2 * gs);
  // The range of values sets the table scale, so the 4094 steps cover just the differences that
  // can occur.
  float lo = a.empty() ? 0.0f : a[0], hi = lo;
  for (float v : a) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // The floor of 1e-6 avoids a division by zero on a flat plane.
  const double sc = 4094.0 / std::max(static_cast<double>(hi) - lo, 1e-6);
  TDoubleArray lut(4096);
  for (int i = 0; i < 4096; ++i) {
    // Converts a table index back to the value difference it stands for.
    const double t = i / sc;
    lut[i] = std::exp(-0.5 * (t * t) / (sigmaR * sigmaR));
  }
  // The greatest reach of any offset along either axis decides which pixels can do without
  // mirroring.
  int r = 0;
  for (int j = 0; j < n; ++j) r = std::max({r, std::abs(offsets[j].Dx), std::abs(offsets[j].Dy)});
  std::vector<ptrdiff_t> lin(n);
  // Offsets as plain index steps, valid only where the whole window lies inside the plane.
  for (int j = 0; j < n; ++j) lin[j] = static_cast<ptrdiff_t>(offsets[j].Dy) * w + offsets[j].Dx;
  TSingleArray res(a.size());
  const TRangeTable table{lut.data(), sc};
  ParFor(h, [&](int y) {
    const bool rowInside = y >= r && y + r < h;
    const size_t row = static_cast<size_t>(y) * w;
    // The pixels x0..x1-1 have their windows inside the plane.
    const int x0 = rowInside ? std::min(r, w) : w, x1 = rowInside ? std::max(x0, w - r) : w;
    // The inner span and the two edge loops cover each column once: w = 10 and r = 3 give 3..6
    // inside, while w = 5 gives an empty span at 3. In rows near the top or bottom x0 is w, so
    // every pixel takes the edge path.
    int done = x0;
#ifdef MQ_STATS_AVX2
    if (plat::Avx2Enabled() && x1 > x0)
      done += Bilateral1RunAvx2(a.data(), row + x0, x1 - x0, lin.data(), sw.data(), n, table,
                                res.data() + row + x0);
#endif
    for (int x = done; x < x1; ++x)
      res[row + x] = Bilateral1At(a.data(), row + x, lin.data(), sw.data(), n, table);
    // The same weighting with mirrored coordinates in place of the index steps.
    auto edge = [&](int x) {
      const size_t p = row + x;
      const double cv = a[p];
      double sum = 0, acc = 0;
      for (int j = 0; j < n; ++j) {
        const double v = a[static_cast<size_t>(MirrorOnce(y + offsets[j].Dy, h)) * w +
                           MirrorOnce(x + offsets[j].Dx, w)];
        const double t = std::abs(v - cv) * sc;
        const int i = std::min(static_cast<int>(t), 4094);
        const double wt = sw[j] * (lut[i] + (t - i) * (lut[i + 1] - lut[i]));
        sum += wt;
        acc += wt * v;
      }
      res[p] = static_cast<float>(acc / sum);
    };
    for (int x = 0; x < x0; ++x) edge(x);
    for (int x = x1; x < w; ++x) edge(x);
  });
  return res;
}

namespace {

std::vector<TBilateralOffset> BilateralWindow(double sigmaS) {
  // A disc of at least one pixel radius, listed row by row. Sigma 2 gives radius 3 and 29 offsets.
  // The centre is included, and its weight of 1 keeps the total weight above zero.
  const int r = std::max(1, plat::RoundI(1.5 * sigmaS));
  std::vector<TBilateralOffset> offs;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      if (std::sqrt(static_cast<double>(dx * dx + dy * dy)) <= r)
        offs.push_back({dx, dy, dx * dx + dy * dy});
  return offs;
}

// C is the number of channels, fixed at compile time so that the inner loops can unroll. Channels
// share one weight, taken from the sum of their absolute differences, so they are smoothed
// together.
template <int C>
std::vector<TSingleArray> BilateralTableT(const std::vector<TSingleArray>& a, int w, int h,
                                          double sigmaR, double sigmaS) {
  const std::vector<TBilateralOffset> offs = BilateralWindow(sigmaS);
  const int n = static_cast<int>(offs.size());
  // Has to be the same radius as in BilateralWindow; a smaller one would let the unmirrored path
  // read outside the plane.
  const int r = std::max(1, plat::RoundI(1.5 * sigmaS));
  const double gs = -0.5 / (sigmaS * sigmaS);
  constexpr int kTable = 2048;
  // The table reaches to 8 sigmaR: with sigmaR = 0.1 a distance of 0.8 lands on entry 2047.
  const float sc = static_cast<float>((kTable - 1) / (8 * sigmaR));
  // Entry kTable - 1 and the one past it are 0: farther distances weigh nothing.
  std::vector<float> lut(kTable + 1, 0.0f);
  for (int i = 0; i < kTable - 1; ++i) {
    const double t = i / static_cast<double>(sc);
    lut[i] = static_cast<float>(std::exp(-0.5 * (t * t) / (sigmaR * sigmaR)));
  }
  std::vector<float> sw(n);
  std::vector<ptrdiff_t> lin(n);
  for (int j = 0; j < n; ++j) {
    sw[j] = static_cast<float>(std::exp(offs[j].D2 * gs));
    lin[j] = static_cast<ptrdiff_t>(offs[j].Dy) * w + offs[j].Dx;
  }
  std::vector<TSingleArray> res(C, TSingleArray(static_cast<size_t>(w) * h));
  const float* src[C];
  for (int ch = 0; ch < C; ++ch) src[ch] = a[ch].data();
  const float top = static_cast<float>(kTable - 1);
  const auto weight = [&](int j, float dist) {
    // The cap is applied while t is still a float, so a huge distance cannot overflow the
    // conversion to int; it lands on the two zero entries.
    const float t = std::min(dist * sc, top);
    const int i = static_cast<int>(t);
    return sw[j] * (lut[i] + (t - static_cast<float>(i)) * (lut[i + 1] - lut[i]));
  };
  constexpr int kBlock = 4;
  ParFor(h, [&](int y) {
    const bool rowInside = y >= r && y + r < h;
    int x = 0;
    // The step varies, four pixels or one, so x is advanced inside the body.
    while (x < w) {
      const size_t p = static_cast<size_t>(y) * w + x;
      // Four neighbouring pixels at once away from the borders: independent sums.
      if (rowInside && x >= r && x + kBlock - 1 + r < w) {
        // Separate totals for each of the four pixels and each channel.
        float acc[kBlock][C] = {}, sum[kBlock] = {}, cv[kBlock][C];
        for (int l = 0; l < kBlock; ++l)
          for (int ch = 0; ch < C; ++ch) cv[l][ch] = src[ch][p + l];
        for (int j = 0; j < n; ++j) {
          const size_t q = p + lin[j];
#pragma GCC unroll 4
          for (int l = 0; l < kBlock; ++l) {
            float dist = 0;
#pragma GCC unroll 3
            for (int ch = 0; ch < C; ++ch) dist += std::abs(src[ch][q + l] - cv[l][ch]);
            const float wt = weight(j, dist);
#pragma GCC unroll 3
            for (int ch = 0; ch < C; ++ch) acc[l][ch] += wt * src[ch][q + l];
            sum[l] += wt;
          }
        }
        for (int l = 0; l < kBlock; ++l)
          for (int ch = 0; ch < C; ++ch) res[ch][p + l] = acc[l][ch] / sum[l];
        x += kBlock;
        continue;
      }
      // Handles the pixels near the borders and the up to three left over after the blocks of
      // four; the latter still use the direct index steps.
      const bool inside = rowInside && x >= r && x + r < w;
      float acc[C] = {}, sum = 0, cv[C];
      for (int ch = 0; ch < C; ++ch) cv[ch] = src[ch][p];
      for (int j = 0; j < n; ++j) {
        const size_t q = inside ? p + lin[j]
                                : static_cast<size_t>(MirrorOnce(y + offs[j].Dy, h)) * w +
                                      MirrorOnce(x + offs[j].Dx, w);
        float dist = 0;
        for (int ch = 0; ch < C; ++ch) dist += std::abs(src[ch][q] - cv[ch]);
        const float wt = weight(j, dist);
        for (int ch = 0; ch < C; ++ch) acc[ch] += wt * src[ch][q];
        sum += wt;
      }
      // The centre sample has distance 0 and weight 1, so this does not divide by zero for finite
      // input.
      for (int ch = 0; ch < C; ++ch) res[ch][p] = acc[ch] / sum;
      ++x;
    }
  });
  return res;
}

}  // namespace

std::vector<TSingleArray> BilateralTable(const std::vector<TSingleArray>& a, int w, int h,
                                         double sigmaR, double sigmaS) {
  // Planes past the third are ignored and get no output; an empty list returns an empty list.
  switch (std::min<int>(static_cast<int>(a.size()), 3)) {
    case 1:
      return BilateralTableT<1>(a, w, h, sigmaR, sigmaS);
    case 2:
      return BilateralTableT<2>(a, w, h, sigmaR, sigmaS);
    case 3:
      return BilateralTableT<3>(a, w, h, sigmaR, sigmaS);
    default:
      return {};
  }
}

// Without the fast path each weight is computed exactly in double, one exponential per neighbour,
// which makes this the slow reference for the table versions.
std::vector<TSingleArray> Bilateral(const std::vector<TSingleArray>& a, int w, int h, double sigmaR,
                                    double sigmaS) {
  // At most three planes are used, matching the three accumulators kept per pixel.
  const int c = std::min<int>(static_cast<int>(a.size()), 3);
  const int r = std::max(1, plat::RoundI(1.5 * sigmaS));
  const double gc = -0.5 / (sigmaR * sigmaR);
  const double gs = -0.5 / (sigmaS * sigmaS);
  const std::vector<TBilateralOffset> offs = BilateralWindow(sigmaS);
  const int n = static_cast<int>(offs.size());
  // For one plane the table version replaces the exact loop, with the same window and spatial
  // factor; its range weights are interpolated.
  if (WC4Fast.load(std::memory_order_relaxed) && c == 1)
    return {BilateralFast1(a[0], w, h, sigmaR, offs.data(), n, gs)};
  std::vector<TSingleArray> res(c, TSingleArray(static_cast<size_t>(w) * h));
  std::vector<ptrdiff_t> lin(n);
  for (int j = 0; j < n; ++j) lin[j] = static_cast<ptrdiff_t>(offs[j].Dy) * w + offs[j].Dx;
  ParFor(h, [&](int y) {
    const bool rowInside = y >= r && y + r < h;
    for (int x = 0; x < w; ++x) {
      const size_t p = static_cast<size_t>(y) * w + x;
      const bool inside = rowInside && x >= r && x + r < w;
      double acc[3] = {0, 0, 0}, sum = 0;
      for (int j = 0; j < n; ++j) {
        const size_t q = inside ? p + lin[j]
                                : static_cast<size_t>(MirrorOnce(y + offs[j].Dy, h)) * w +
                                      MirrorOnce(x + offs[j].Dx, w);
        double dist = 0;
        for (int ch = 0; ch < c; ++ch) dist += std::abs(a[ch][q] - a[ch][p]);
        // Adding the exponents multiplies the spatial and range weights with a single call to exp.
        // The distance is summed over the channels before it is squared.
        const double wt = std::exp(offs[j].D2 * gs + dist * dist * gc);
        for (int ch = 0; ch < c; ++ch) acc[ch] += wt * a[ch][q];
        sum += wt;
      }
      for (int ch = 0; ch < c; ++ch) res[ch][p] = static_cast<float>(acc[ch] / sum);
    }
  });
  return res;
}

}  // namespace U_WC4Base
