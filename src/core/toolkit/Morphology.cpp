/*
 * Filters planes by the minimum or maximum of a sliding window, and erodes, dilates, measures and
 * labels byte masks. The window filters and the distance transform are separable: a pass down the
 * columns feeds a pass along the rows, and both are shared out over the worker team. Window
 * filters end in MinMaxT, which uses AVX2 for groups of columns where it can and the scalar line
 * filter elsewhere, with equal results. Masks count any nonzero byte as set.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "core/toolkit/Toolkit.h"
#include "platform/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MQ_MORPH_AVX2 1
#endif

namespace U_WC4Base {

namespace {

// Ties and NaN yield b, as with the AVX2 max and min instructions, so the operand order must stay
// the same in the scalar and the vector code.
template <bool Max>
inline double Ext(double a, double b) {
  if constexpr (Max)
    return a > b ? a : b;
  else
    return a < b ? a : b;
}

// Sets out[i] to the extreme of line[i - lo] to line[i + hi], mirrored at the ends. The line is
// copied to scratch before out is written, so both may be the same memory.
template <bool Max>
void MinMax1DT(const double* line, int n, int lo, int hi, double* out, TMinMaxScratch& s) {
  const int d = lo + hi + 1;
  const int len = n + lo + hi;
  if (static_cast<int>(s.P.size()) < len) {
    s.P.resize(len);
    s.G.resize(len);
    s.Hb.resize(len);
  }
  double* p = s.P.data();
  // After this shift the window of cell i is p[i] to p[i + d - 1], and no later step needs a
  // border test.
  for (int j = 0; j < len; ++j) p[j] = line[MirrorRepeat(j - lo, n)];
  // Narrow windows are scanned directly; wider ones use block extremes, whose cost per cell
  // doesn't grow with d.
  if (d <= 6) {
    for (int i = 0; i < n; ++i) {
      double m = p[i];
      for (int j = 1; j < d; ++j) m = Ext<Max>(m, p[i + j]);
      out[i] = m;
    }
    return;
  }
  double* g = s.G.data();
  double* hb = s.Hb.data();
  // Cuts p into blocks of d cells: g[k] is the extreme from the start of k's block up to k, hb[l]
  // the one from l to the end of its block.
  for (int k = 0; k < len; ++k) g[k] = k % d == 0 ? p[k] : Ext<Max>(g[k - 1], p[k]);
  // The last block may be short, so its run starts at len - 1 instead of reading past the end.
  for (int l = len - 1; l >= 0; --l)
    hb[l] = (l == len - 1 || (l + 1) % d == 0) ? p[l] : Ext<Max>(hb[l + 1], p[l]);
  // A window of d cells touches at most two blocks. With d = 7 and i = 3 it is p[3] to p[9]: hb[3]
  // covers 3 to 6 and g[9] covers 7 to 9.
  for (int i = 0; i < n; ++i) out[i] = Ext<Max>(hb[i], g[i + lo + hi]);
}

#ifdef MQ_MORPH_AVX2
// The target attribute permits AVX2 instructions in these helpers whatever the rest of the file is
// built for, so callers must check the processor first.
#define MQ_AVX2_INLINE __attribute__((target("avx2"), always_inline)) static inline

// A register of floats or doubles. Ext on it makes the same choices as on doubles, so
// a float plane gets the same values as the double filter.
template <class T>
struct TLanes;
template <>
struct TLanes<float> {
  using V = __m256;
  static constexpr int N = 8;
  // Unaligned access, since a group of columns may start at any x.
  MQ_AVX2_INLINE V Load(const float* p) { return _mm256_loadu_ps(p); }
  MQ_AVX2_INLINE void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
  template <bool Max>
  MQ_AVX2_INLINE V Ext(V a, V b) {
    if constexpr (Max)
      return _mm256_max_ps(a, b);
    else
      return _mm256_min_ps(a, b);
  }
};
template <>
struct TLanes<double> {
  using V = __m256d;
  static constexpr int N = 4;
  MQ_AVX2_INLINE V Load(const double* p) { return _mm256_loadu_pd(p); }
  MQ_AVX2_INLINE void Store(double* p, V v) { _mm256_storeu_pd(p, v); }
  template <bool Max>
  MQ_AVX2_INLINE V Ext(V a, V b) {
    if constexpr (Max)
      return _mm256_max_pd(a, b);
    else
      return _mm256_min_pd(a, b);
  }
};

#undef MQ_AVX2_INLINE

// MinMax1DT down the columns x..x+N-1 of a plane at once, into the same columns of out;
// buf holds 3 N (h + lo + hi) values.
template <class T, bool Max>
__attribute__((target("avx2"))) void ColumnsAvx2(const T* a, T* out, int w, int h, int x, int lo,
                                                 int hi, T* buf) {
  using L = TLanes<T>;
  constexpr int N = L::N;
  const int d = lo + hi + 1, len = h + lo + hi;
  // Three runs of len registers each, in the roles of p, g and hb in MinMax1DT.
  T *p = buf, *g = buf + N * static_cast<size_t>(len), *hb = g + N * static_cast<size_t>(len);
  auto at = [](T* q, int j) { return q + N * static_cast<size_t>(j); };
  for (int j = 0; j < len; ++j)
    L::Store(at(p, j), L::Load(a + static_cast<size_t>(MirrorRepeat(j - lo, h)) * w + x));
  if (d <= 6) {
    for (int i = 0; i < h; ++i) {
      typename L::V m = L::Load(at(p, i));
      for (int j = 1; j < d; ++j) m = L::template Ext<Max>(m, L::Load(at(p, i + j)));
      L::Store(out + static_cast<size_t>(i) * w + x, m);
    }
    return;
  }
  // Only a starting value: k = 0 opens a block and replaces it.
  typename L::V run = L::Load(at(p, 0));
  for (int k = 0; k < len; ++k) {
    const typename L::V v = L::Load(at(p, k));
    run = k % d == 0 ? v : L::template Ext<Max>(run, v);
    L::Store(at(g, k), run);
  }
  for (int l = len - 1; l >= 0; --l) {
    const typename L::V v = L::Load(at(p, l));
    run = (l == len - 1 || (l + 1) % d == 0) ? v : L::template Ext<Max>(run, v);
    L::Store(at(hb, l), run);
  }
  for (int i = 0; i < h; ++i)
    L::Store(out + static_cast<size_t>(i) * w + x,
             L::template Ext<Max>(L::Load(at(hb, i)), L::Load(at(g, i + lo + hi))));
}
#endif

}  // namespace

void MinMax1D(const double* line, int n, int lo, int hi, bool aMax, double* out,
              TMinMaxScratch& scratch) {
  // An empty line must leave here, because MirrorRepeat would never end with n = 0.
  if (n <= 0) return;
  if (aMax)
    MinMax1DT<true>(line, n, lo, hi, out, scratch);
  else
    MinMax1DT<false>(line, n, lo, hi, out, scratch);
}

namespace {

// The extremes are values of the input, so float planes keep float between the passes
// and give the same values as the double filter.
template <class T>
std::vector<T> MinMaxT(const std::vector<T>& a, int w, int h, int aLoY, int aHiY, int aLoX,
                       int aHiX, bool aMax) {
  // The row pass copies each row before it writes it, so it runs in place.
  std::vector<T> tmp = NewPlane<T>(a.size());
  // Column pass from a into tmp; the chunk bounds x0 and x1 are both inclusive.
  ParChunks(w, [&](int x0, int x1) {
    TMinMaxScratch s;
    TDoubleArray line(h), out(h);
    int x = x0;
#ifdef MQ_MORPH_AVX2
    constexpr int kLanes = TLanes<T>::N;
    if (plat::Avx2Enabled() && x1 - x0 + 1 >= kLanes) {
      std::vector<T> buf(3 * kLanes * static_cast<size_t>(h + aLoY + aHiY));
      // Columns that don't fill a register are left to the scalar loop: of 0 to 18 in floats, two
      // groups take 0 to 15 and the loop takes 16 to 18.
      for (; x + kLanes - 1 <= x1; x += kLanes) {
        if (aMax)
          ColumnsAvx2<T, true>(a.data(), tmp.data(), w, h, x, aLoY, aHiY, buf.data());
        else
          ColumnsAvx2<T, false>(a.data(), tmp.data(), w, h, x, aLoY, aHiY, buf.data());
      }
    }
#endif
    for (; x <= x1; ++x) {
      for (int y = 0; y < h; ++y) line[y] = a[static_cast<size_t>(y) * w + x];
      MinMax1D(line.data(), h, aLoY, aHiY, aMax, out.data(), s);
      for (int y = 0; y < h; ++y) tmp[static_cast<size_t>(y) * w + x] = static_cast<T>(out[y]);
    }
  });
  ParChunks(h, [&](int y0, int y1) {
    TMinMaxScratch s;
    TDoubleArray line, out;
    // Only floats need these buffers, as MinMax1D works on doubles; double rows are filtered in
    // place.
    if constexpr (!std::is_same_v<T, double>) line.resize(w), out.resize(w);
    for (int y = y0; y <= y1; ++y) {
      const T* src = tmp.data() + static_cast<size_t>(y) * w;
      T* dst = tmp.data() + static_cast<size_t>(y) * w;
      if constexpr (std::is_same_v<T, double>) {
        MinMax1D(src, w, aLoX, aHiX, aMax, dst, s);
      } else {
        for (int x = 0; x < w; ++x) line[x] = src[x];
        MinMax1D(line.data(), w, aLoX, aHiX, aMax, out.data(), s);
        for (int x = 0; x < w; ++x) dst[x] = static_cast<T>(out[x]);
      }
    }
  });
  return tmp;
}

}  // namespace

TDoubleArray MinMaxD(const TDoubleArray& a, int w, int h, int aLoY, int aHiY, int aLoX, int aHiX,
                     bool aMax) {
  return MinMaxT(a, w, h, aLoY, aHiY, aLoX, aHiX, aMax);
}

TSingleArray MinMaxS(const TSingleArray& a, int w, int h, int aLoY, int aHiY, int aLoX, int aHiX,
                     bool aMax) {
  return MinMaxT(a, w, h, aLoY, aHiY, aLoX, aHiX, aMax);
}

// The window is k cells wide, with k at least 1. An even k reaches one cell further up and left: k
// = 4 gives lo = 2 and hi = 1, k = 5 gives 2 and 2.
TSingleArray MaxFilterS(const TSingleArray& a, int w, int h, int k) {
  const int lo = k / 2, hi = k - k / 2 - 1;
  return MinMaxS(a, w, h, lo, hi, lo, hi, true);
}
TSingleArray MinFilterS(const TSingleArray& a, int w, int h, int k) {
  const int lo = k / 2, hi = k - k / 2 - 1;
  return MinMaxS(a, w, h, lo, hi, lo, hi, false);
}
TDoubleArray MaxFilterD(const TDoubleArray& a, int w, int h, int k) {
  const int lo = k / 2, hi = k - k / 2 - 1;
  return MinMaxD(a, w, h, lo, hi, lo, hi, true);
}
TDoubleArray MinFilterD(const TDoubleArray& a, int w, int h, int k) {
  const int lo = k / 2, hi = k - k / 2 - 1;
  return MinMaxD(a, w, h, lo, hi, lo, hi, false);
}

// Maximum, then minimum, which fills dark gaps narrower than the window.
TSingleArray CloseS(const TSingleArray& a, int w, int h, int k) {
  const int d = k / 2;
  if (k % 2 != 0) {
    const TSingleArray m = MinMaxS(a, w, h, d, k - d - 1, d, k - d - 1, true);
    return MinMaxS(m, w, h, d, k - d - 1, d, k - d - 1, false);
  }
  // For even k the two windows must be mirror images, or the result would shift by a cell. With k
  // = 4 the maximum spreads a peak at p over p - 2 to p + 1, exactly the window the minimum then
  // reads at p.
  const TSingleArray m = MinMaxS(a, w, h, d - 1, k - d, d - 1, k - d, true);
  return MinMaxS(m, w, h, d, k - d - 1, d, k - d - 1, false);
}

// A cell survives a pass if it and its four direct neighbours are set. Cells on the plane's edge
// are cleared by the first pass, so a full 3 x 3 mask keeps just its centre.
TByteArray BinErode(const TByteArray& mask, int w, int h, int count) {
  TByteArray cur = mask;
  for (int it = 0; it < count; ++it) {
    TByteArray next(cur.size());
    ParFor(h, [&](int y) {
      const uint8_t* c = cur.data() + static_cast<size_t>(y) * w;
      uint8_t* o = next.data() + static_cast<size_t>(y) * w;
      // Also keeps c[x - w] and c[x + w] inside the plane.
      if (y == 0 || y == h - 1) return;  // border rows stay clear
      for (int x = 1; x < w - 1; ++x)
        o[x] = (c[x] && c[x - 1] && c[x + 1] && c[x - w] && c[x + w]) ? 1 : 0;
    });
    cur.swap(next);
  }
  return cur;
}

// The counterpart of BinErode with the same four neighbours, but those outside the plane count as
// unset and edge cells can be set.
TByteArray BinDilate(const TByteArray& mask, int w, int h, int count) {
  TByteArray cur = mask;
  for (int it = 0; it < count; ++it) {
    TByteArray next(cur.size());
    ParFor(h, [&](int y) {
      const uint8_t* c = cur.data() + static_cast<size_t>(y) * w;
      uint8_t* o = next.data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        const bool set = c[x] || (x > 0 && c[x - 1]) || (x < w - 1 && c[x + 1]) ||
                         (y > 0 && c[x - w]) || (y < h - 1 && c[x + w]);
        o[x] = set ? 1 : 0;
      }
    });
    cur.swap(next);
  }
  return cur;
}

// Regions that vanish in the erosion don't come back, and corners are lost: a full 3 x 3 mask with
// count 1 returns as a plus.
TByteArray BinOpen(const TByteArray& mask, int w, int h, int count) {
  return BinDilate(BinErode(mask, w, h, count), w, h, count);
}

// Sets d[q] to the minimum over p of (q - p)² + f[p], in linear time, by keeping the lower
// envelope of these parabolas. v holds their positions and z the borders between them, so z needs
// n + 1 places. f must be finite and must not share memory with d, as it is still read while d is
// written.
void DT1D(const double* f, int n, double* d, int* v, double* z) {
  if (n <= 0) return;
  constexpr double inf = std::numeric_limits<double>::infinity();
  int k = 0;
  v[0] = 0;
  z[0] = -inf;
  z[1] = inf;
  for (int q = 1; q < n; ++q) {
    const double fq = f[q] + static_cast<double>(q) * q;
    // Position where the parabola of q crosses the last one kept.
    auto cut = [&] {
      const double vk = v[k];
      return (fq - (f[v[k]] + vk * vk)) / (2.0 * q - 2.0 * vk);
    };
    double s = cut();
    // A crossing at or before the last border means that parabola is lowest nowhere, so it is
    // dropped. For f = 0, 4, 0 the second enters at 2.5, the third crosses it at -0.5 and removes
    // it, then meets the first at 1; d becomes 0, 1, 0. The -inf in z[0] stops the loop at the
    // first parabola.
    while (s <= z[k]) {
      k -= 1;
      s = cut();
    }
    k += 1;
    v[k] = q;
    z[k] = s;
    z[k + 1] = inf;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) k += 1;
    const double dq = q - v[k];
    d[q] = dq * dq + f[v[k]];
  }
}

// Distance from each set cell to the nearest unset one, 0 for unset cells. Squares pass from the
// columns to the rows, and the root is taken only at the end. A mask without unset cells gives
// about 1e10 everywhere.
TDoubleArray EDT(const TByteArray& mask, int w, int h) {
  TDoubleArray tmp = NewPlane<double>(mask.size()), res = NewPlane<double>(mask.size());
  ParChunks(w, [&](int x0, int x1) {
    const int n = h;
    TDoubleArray f(n), d(n), z(n + 1);
    std::vector<int> v(n);
    for (int x = x0; x <= x1; ++x) {
      // A large finite value, because infinities would subtract to NaN in DT1D.
      for (int y = 0; y < h; ++y) f[y] = mask[static_cast<size_t>(y) * w + x] ? 1e20 : 0.0;
      DT1D(f.data(), n, d.data(), v.data(), z.data());
      for (int y = 0; y < h; ++y) tmp[static_cast<size_t>(y) * w + x] = d[y];
    }
  });
  ParChunks(h, [&](int y0, int y1) {
    TDoubleArray d(w), z(w + 1);
    std::vector<int> v(w);
    for (int y = y0; y <= y1; ++y) {
      DT1D(tmp.data() + static_cast<size_t>(y) * w, w, d.data(), v.data(), z.data());
      double* o = res.data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) o[x] = std::sqrt(d[x]);
    }
  });
  return res;
}

// Numbers the regions joined through edges, not corners, from 1 in the row-major order of their
// first cells; unset cells keep 0.
TIntArray LabelComponents(const TByteArray& mask, int w, int h, int& count) {
  const int n = w * h;
  TIntArray labels(std::max(n, 0), 0);
  count = 0;
  std::vector<int> stack;
  stack.reserve(std::max(n, 0));
  for (int start = 0; start < n; ++start) {
    if (!mask[start] || labels[start] != 0) continue;
    ++count;
    labels[start] = count;
    stack.push_back(start);
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      const int x = p % w, y = p / w;
      // -1 marks a neighbour outside the plane. Without the tests on x, p - 1 and p + 1 would run
      // on into the adjacent row.
      const int nb[4] = {x > 0 ? p - 1 : -1, x < w - 1 ? p + 1 : -1, y > 0 ? p - w : -1,
                         y < h - 1 ? p + w : -1};
      for (int q : nb) {
        if (q >= 0 && mask[q] && labels[q] == 0) {
          // Labelled when pushed, not when popped, so no cell enters the stack twice and the
          // reserved n places suffice.
          labels[q] = count;
          stack.push_back(q);
        }
      }
    }
  }
  return labels;
}

}  // namespace U_WC4Base
