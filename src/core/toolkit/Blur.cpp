/*
 * Gaussian blur of float and double planes, one axis at a time, columns before rows. GaussInto
 * picks for each axis either a convolution with a sampled kernel or three box averages, whose cost
 * per value hardly grows with sigma. Samples beyond an edge are fetched through MirrorRepeat. The
 * inner loops have a plain and an AVX2 form, chosen at run time, which add in the same order so
 * that both round alike. Chunk bounds from ParChunks are treated as inclusive at both ends.
 */
#include "core/toolkit/Blur.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/toolkit/Toolkit.h"
#include "platform/CpuFeatures.h"
#include "platform/Rounding.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MQ_BLUR_AVX2 1
#endif

namespace U_WC4Base {

namespace {

// acc[x] += (a[x] + b[x]) * k over n values, a and b widened to double first.
template <class T>
void AddPairPlain(double* acc, const T* a, const T* b, double k, int n) {
  for (int x = 0; x < n; ++x) acc[x] += (static_cast<double>(a[x]) + static_cast<double>(b[x])) * k;
}

// p holds n + 2r values, and output i is centred on p[r + i]. The kernel is symmetric, so equal
// weights share one multiplication and k is read only up to its middle, k[r].
void ConvolveSymPlain(const double* p, int n, int r, const double* k, double* o) {
  for (int i = 0; i < n; ++i) {
    double x = p[r + i] * k[r];
    for (int j = -r; j <= -1; ++j) x += (p[r + i + j] + p[r + i - j]) * k[r + j];
    o[i] = x;
  }
}

#ifdef MQ_BLUR_AVX2
// The same sums in the same order, four or eight outputs at a time.
__attribute__((target("avx2"))) inline __m256d Wide4(const float* p) {
  return _mm256_cvtps_pd(_mm_loadu_ps(p));
}
__attribute__((target("avx2"))) inline __m256d Wide4(const double* p) { return _mm256_loadu_pd(p); }

// Multiply and add stay separate steps, each rounded as in the plain loop; a fused form would
// change the last bits. The zero to three values left over go to the plain loop.
template <class T>
__attribute__((target("avx2"))) void AddPairAvx2(double* acc, const T* a, const T* b, double k,
                                                 int n) {
  const __m256d kk = _mm256_set1_pd(k);
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m256d s = _mm256_add_pd(Wide4(a + x), Wide4(b + x));
    _mm256_storeu_pd(acc + x, _mm256_add_pd(_mm256_loadu_pd(acc + x), _mm256_mul_pd(s, kk)));
  }
  AddPairPlain(acc + x, a + x, b + x, k, n - x);
}

__attribute__((target("avx2"))) void ConvolveSymAvx2(const double* p, int n, int r, const double* k,
                                                     double* o) {
  const __m256d kc = _mm256_set1_pd(k[r]);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    // c is the centre sample of the first output, so c + j and c - j are the two samples that
    // share weight k[r + j].
    const double* c = p + r + i;
    __m256d x0 = _mm256_mul_pd(_mm256_loadu_pd(c), kc);
    __m256d x1 = _mm256_mul_pd(_mm256_loadu_pd(c + 4), kc);
    for (int j = -r; j <= -1; ++j) {
      const __m256d kk = _mm256_set1_pd(k[r + j]);
      const __m256d s0 = _mm256_add_pd(_mm256_loadu_pd(c + j), _mm256_loadu_pd(c - j));
      const __m256d s1 = _mm256_add_pd(_mm256_loadu_pd(c + 4 + j), _mm256_loadu_pd(c + 4 - j));
      x0 = _mm256_add_pd(x0, _mm256_mul_pd(s0, kk));
      x1 = _mm256_add_pd(x1, _mm256_mul_pd(s1, kk));
    }
    _mm256_storeu_pd(o + i, x0);
    _mm256_storeu_pd(o + i + 4, x1);
  }
  for (; i + 4 <= n; i += 4) {
    const double* c = p + r + i;
    __m256d x0 = _mm256_mul_pd(_mm256_loadu_pd(c), kc);
    for (int j = -r; j <= -1; ++j) {
      const __m256d s0 = _mm256_add_pd(_mm256_loadu_pd(c + j), _mm256_loadu_pd(c - j));
      x0 = _mm256_add_pd(x0, _mm256_mul_pd(s0, _mm256_set1_pd(k[r + j])));
    }
    _mm256_storeu_pd(o + i, x0);
  }
  // p moves on by i just as o does; the plain loop adds r itself.
  if (i < n) ConvolveSymPlain(p + i, n - i, r, k, o + i);
}
#endif

template <class T>
void AddPair(double* acc, const T* a, const T* b, double k, int n) {
#ifdef MQ_BLUR_AVX2
  if (plat::Avx2Enabled()) return AddPairAvx2(acc, a, b, k, n);
#endif
  AddPairPlain(acc, a, b, k, n);
}

// A sigma up to this counts as no blur, which also keeps GaussKernel from dividing by zero.
constexpr double kTiny = 1e-15;
// Columns handled side by side. It also sizes the totals in BoxPass, so no caller may pass more
// lanes than this.
constexpr int kColumnBlock = 32;
constexpr int kRowLanes = 8;

// One box pass over the valid range [s, c] of a buffer of interleaved lines
// (Lanes of them); writes out[l] for l in [s + d, c - d].
template <int Lanes>
void BoxPass(const double* in, double* out, int lanes, int s, int c, int d) {
  // Lanes 0 means the count is known only at run time, for the narrower last block; a fixed count
  // lets the compiler unroll the inner loops.
  const int n = Lanes > 0 ? Lanes : lanes;
  // The window has 2d + 1 lines. Its total is built once and then slides, gaining one line and
  // losing one, so the cost per output does not depend on d.
  const double inv = 1.0 / (2 * d + 1);
  double total[kColumnBlock];
  for (int q = 0; q < n; ++q) total[q] = 0;
  for (int j = s; j <= s + 2 * d; ++j)
    for (int q = 0; q < n; ++q) total[q] += in[static_cast<size_t>(j) * n + q];
  for (int l = s + d; l <= c - d; ++l) {
    double* o = out + static_cast<size_t>(l) * n;
    for (int q = 0; q < n; ++q) o[q] = total[q] * inv;
    // After the last output there is no line to add; reading on would leave the valid range.
    if (l + d + 1 <= c) {
      const double* add = in + static_cast<size_t>(l + d + 1) * n;
      const double* sub = in + static_cast<size_t>(l - d) * n;
      for (int q = 0; q < n; ++q) total[q] = total[q] + add[q] - sub[q];
    }
  }
}

#ifdef MQ_BLUR_AVX2
// The same sums in the same order, the running totals held in registers.
template <int Lanes>
__attribute__((target("avx2"))) void BoxPassAvx2(const double* in, double* out, int s, int c,
                                                 int d) {
  // Four doubles fit a register, so 8 lanes take two totals and 32 lanes take eight. Lanes must be
  // a multiple of 4.
  constexpr int V = Lanes / 4;
  const __m256d inv = _mm256_set1_pd(1.0 / (2 * d + 1));
  __m256d t[V];
#pragma GCC unroll 8
  for (int v = 0; v < V; ++v) t[v] = _mm256_setzero_pd();
  for (int j = s; j <= s + 2 * d; ++j) {
    const double* p = in + static_cast<size_t>(j) * Lanes;
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v) t[v] = _mm256_add_pd(t[v], _mm256_loadu_pd(p + 4 * v));
  }
  for (int l = s + d; l <= c - d; ++l) {
    double* o = out + static_cast<size_t>(l) * Lanes;
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v) _mm256_storeu_pd(o + 4 * v, _mm256_mul_pd(t[v], inv));
    if (l + d + 1 <= c) {
      const double* add = in + static_cast<size_t>(l + d + 1) * Lanes;
      const double* sub = in + static_cast<size_t>(l - d) * Lanes;
#pragma GCC unroll 8
      for (int v = 0; v < V; ++v)
        t[v] = _mm256_sub_pd(_mm256_add_pd(t[v], _mm256_loadu_pd(add + 4 * v)),
                             _mm256_loadu_pd(sub + 4 * v));
    }
  }
}
#endif

// Runs the three passes over a padded buffer; returns the buffer holding the result.
template <int Lanes>
double* BoxThree(double* a, double* b, int lanes, int len, const int r[3]) {
  int s = 0, c = len - 1;
  for (int k = 0; k < 3; ++k) {
#ifdef MQ_BLUR_AVX2
    if constexpr (Lanes > 0 && Lanes % 4 == 0) {
      if (plat::Avx2Enabled())
        BoxPassAvx2<Lanes>(a, b, s, c, r[k]);
      else
        BoxPass<Lanes>(a, b, lanes, s, c, r[k]);
    } else
#endif
      BoxPass<Lanes>(a, b, lanes, s, c, r[k]);
    s += r[k];
    c -= r[k];
    // The buffers trade places after each pass, so the result lies in the second one passed in;
    // callers must use the returned pointer.
    std::swap(a, b);
  }
  return a;
}

template <class T>
void BoxAxisInto(const std::vector<T>& a, std::vector<T>& res, int w, int h, int axis,
                 double sigma) {
  int r[3];
  BoxSizesForGauss(sigma, r[0], r[1], r[2]);
  // Padding on each side: the sum of the radii, since the three passes together reach that far.
  const int rt = r[0] + r[1] + r[2];
  // Each line (row or column block) is read whole before it is written, so res may
  // be a itself.
  if (axis == 1) {
    // Rows interleaved kRowLanes at a time: one row's running sums are a chain of
    // dependent adds, several rows' chains overlap.
    ParChunks(h, [&](int y0, int y1) {
      const int len = w + 2 * rt;
      std::vector<double> b1(static_cast<size_t>(len) * kRowLanes), b2(b1.size());
      for (int y = y0; y <= y1; y += kRowLanes) {
        const int lanes = std::min(kRowLanes, y1 + 1 - y);
        const T* src[kRowLanes];
        for (int q = 0; q < lanes; ++q) src[q] = a.data() + static_cast<size_t>(y + q) * w;
        for (int j = 0; j < len; ++j) {
          // Inside the row the index is direct; MirrorRepeat is called just for the padding.
          const int x = j < rt || j >= rt + w ? MirrorRepeat(j - rt, w) : j - rt;
          double* b = b1.data() + static_cast<size_t>(j) * lanes;
          for (int q = 0; q < lanes; ++q) b[q] = src[q][x];
        }
        const double* out = lanes == kRowLanes
                                ? BoxThree<kRowLanes>(b1.data(), b2.data(), lanes, len, r)
                                : BoxThree<0>(b1.data(), b2.data(), lanes, len, r);
        for (int q = 0; q < lanes; ++q) {
          T* dst = res.data() + static_cast<size_t>(y + q) * w;
          // Skips the padding, then steps by lanes to pick row q out of the interleaved lines.
          const double* o = out + static_cast<size_t>(rt) * lanes + q;
          for (int x = 0; x < w; ++x) dst[x] = static_cast<T>(o[static_cast<size_t>(x) * lanes]);
        }
      }
    });
  } else {
    // A run of blocks shares its buffers, left unfilled: every value is written first.
    const int len = h + 2 * rt;
    // Sized for a full block. A narrower last block packs its lanes more tightly and uses less.
    const size_t cells = static_cast<size_t>(len) * kColumnBlock;
    // A width of 100 gives four blocks, the last with 4 columns. Blocks write separate columns, so
    // they can run at once.
    ParChunks((w + kColumnBlock - 1) / kColumnBlock, [&](int k0, int k1) {
      const std::unique_ptr<double[]> b1(new double[cells]), b2(new double[cells]);
      for (int blk = k0; blk <= k1; ++blk) {
        const int x0 = blk * kColumnBlock;
        const int lanes = std::min(kColumnBlock, w - x0);
        for (int j = 0; j < len; ++j) {
          const T* src = a.data() + static_cast<size_t>(MirrorRepeat(j - rt, h)) * w + x0;
          double* b = b1.get() + static_cast<size_t>(j) * lanes;
          if (lanes == kColumnBlock)
            for (int q = 0; q < kColumnBlock; ++q) b[q] = src[q];
          else
            for (int q = 0; q < lanes; ++q) b[q] = src[q];
        }
        const double* out = lanes == kColumnBlock
                                ? BoxThree<kColumnBlock>(b1.get(), b2.get(), lanes, len, r)
                                : BoxThree<0>(b1.get(), b2.get(), lanes, len, r);
        for (int y = 0; y < h; ++y) {
          T* dst = res.data() + static_cast<size_t>(y) * w + x0;
          const double* o = out + static_cast<size_t>(y + rt) * lanes;
          if (lanes == kColumnBlock)
            for (int q = 0; q < kColumnBlock; ++q) dst[q] = static_cast<T>(o[q]);
          else
            for (int q = 0; q < lanes; ++q) dst[q] = static_cast<T>(o[q]);
        }
      }
    });
  }
}

template <class T>
std::vector<T> BoxAxisT(const std::vector<T>& a, int w, int h, int axis, double sigma) {
  std::vector<T> res = NewPlane<T>(a.size());
  BoxAxisInto(a, res, w, h, axis, sigma);
  return res;
}

template <class T>
std::vector<T> KernelColumns(const std::vector<T>& cur, int w, int h, double sigma) {
  const TDoubleArray k = GaussKernel(sigma);
  const int r = static_cast<int>(k.size() / 2);
  // A new plane is needed: neighbouring rows are still read as input after this row is written, so
  // this pass can't work in place.
  std::vector<T> res = NewPlane<T>(cur.size());
  ParChunks(h, [&](int y0, int y1) {
    std::vector<double> acc(w);
    for (int y = y0; y <= y1; ++y) {
      const T* c = cur.data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) acc[x] = static_cast<double>(c[x]) * k[r];
      // Rows at equal distance above and below share a weight and are added as a pair, from the
      // farthest inward.
      for (int i = -r; i <= -1; ++i) {
        const T* pa = cur.data() + static_cast<size_t>(MirrorRepeat(y + i, h)) * w;
        const T* pb = cur.data() + static_cast<size_t>(MirrorRepeat(y - i, h)) * w;
        AddPair(acc.data(), pa, pb, k[i + r], w);
      }
      T* dst = res.data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) dst[x] = static_cast<T>(acc[x]);
    }
  });
  return res;
}

template <class T>
void KernelRowsInto(const std::vector<T>& cur, std::vector<T>& res, int w, int h, double sigma) {
  const TDoubleArray k = GaussKernel(sigma);
  const int r = static_cast<int>(k.size() / 2);
  ParChunks(h, [&](int y0, int y1) {
    std::vector<double> p(w + 2 * r), o(w);
    for (int y = y0; y <= y1; ++y) {
      const T* c = cur.data() + static_cast<size_t>(y) * w;
      // The row is copied whole with its mirrored ends before anything is written, so cur and res
      // may be the same plane.
      for (int j = 0; j < w + 2 * r; ++j) p[j] = c[MirrorRepeat(j - r, w)];
      ConvolveSym(p.data(), w, r, k.data(), o.data());
      T* dst = res.data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) dst[x] = static_cast<T>(o[x]);
    }
  });
}

// Writes the blur of a into res, which may be a itself; a plane of a's size already in
// res is written over rather than made anew.
template <class T>
void GaussInto(const std::vector<T>& a, std::vector<T>& res, int w, int h, double sigmaY,
               double sigmaX) {
  // An empty plane has no samples to mirror, so it is just copied.
  if (w <= 0 || h <= 0) {
    if (&res != &a) res = a;
    return;
  }
  auto fit = [&] {
    // Leaves res alone when it is a itself, whose values are still to be read.
    if (&res != &a && res.size() != a.size()) AssignPlane(res, a.size());
  };
  // The latest result: passes read it, and a is never changed before it is read whole.
  const std::vector<T>* src = &a;
  // From sigma 3 on, boxes replace the kernel, provided ParallelAllowed says so. Boxes only
  // approximate a Gaussian, so the values depend slightly on that answer too.
  if (ParallelAllowed() && sigmaY >= 3) {
    fit();
    BoxAxisInto(a, res, w, h, 0, sigmaY);
    src = &res;
    // Marks the columns as done, so the kernel pass below is skipped.
    sigmaY = 0;
  }
  if (sigmaY > kTiny) {
    // The new plane replaces res only after KernelColumns has read its whole input, which keeps
    // this right when res is a.
    res = KernelColumns(*src, w, h, sigmaY);
    src = &res;
  }
  if (sigmaX > kTiny) {
    // Once a column pass has run, res already has the right size.
    if (src == &a) fit();
    if (ParallelAllowed() && sigmaX >= 3)
      BoxAxisInto(*src, res, w, h, 1, sigmaX);
    else
      KernelRowsInto(*src, res, w, h, sigmaX);
    src = &res;
  }
  // Neither axis was blurred, so the result is a plain copy.
  if (src == &a && &res != &a) res = a;
}

template <class T>
std::vector<T> GaussT(const std::vector<T>& a, int w, int h, double sigmaY, double sigmaX) {
  std::vector<T> res;
  GaussInto(a, res, w, h, sigmaY, sigmaX);
  return res;
}

}  // namespace

// Weights reach about four sigmas out and sum to 1: sigma 1 gives radius 4 and 9 weights. Below
// 0.125 the radius is 0 and the single weight 1 changes nothing. Sigma must not be 0.
TDoubleArray GaussKernel(double sigma) {
  const int r = static_cast<int>(plat::Trunc(4 * sigma + 0.5));
  TDoubleArray k(2 * r + 1);
  const double g = -0.5 / (sigma * sigma);
  for (int i = -r; i <= r; ++i) k[r + i] = std::exp(g * static_cast<double>(i * i));
  const double sum = SumD(k.data(), static_cast<int>(k.size()));
  for (double& v : k) v /= sum;
  return k;
}

void ConvolveSym(const double* p, int n, int r, const double* k, double* o) {
#ifdef MQ_BLUR_AVX2
  if (plat::Avx2Enabled()) return ConvolveSymAvx2(p, n, r, k, o);
#endif
  ConvolveSymPlain(p, n, r, k, o);
}

// Finds three box radii whose combined variance comes near sigma squared. Two neighbouring odd
// widths are used, since no single width fits every sigma.
void BoxSizesForGauss(double sigma, int& r0, int& r1, int& r2) {
  int wl = static_cast<int>(std::floor(std::sqrt(12 * sigma * sigma / 3 + 1)));
  // An odd width keeps each box centred on its sample; an even one would shift the picture by half
  // a pixel.
  if (wl % 2 == 0) wl -= 1;
  // m boxes get the smaller width, the others the next odd one. For sigma 3, wl is 6 and becomes
  // 5; m is 1.5, rounded to the even 2, so the radii are 2, 2 and 3.
  const double m =
      std::nearbyint((12 * sigma * sigma - 3.0 * wl * wl - 12.0 * wl - 9) / (-4.0 * wl - 4));
  int* r[3] = {&r0, &r1, &r2};
  for (int k = 0; k < 3; ++k) *r[k] = k < m ? (wl - 1) / 2 : (wl + 1) / 2;
}

// Axis 1 blurs along the rows, any other value down the columns. The boxes are used here whatever
// sigma is, without GaussInto's choice.
TDoubleArray BoxAxis(const TDoubleArray& a, int w, int h, int axis, double sigma) {
  return BoxAxisT(a, w, h, axis, sigma);
}
TSingleArray BoxAxisS(const TSingleArray& a, int w, int h, int axis, double sigma) {
  return BoxAxisT(a, w, h, axis, sigma);
}
// The vertical sigma comes first; a sigma of 0 leaves that axis unblurred.
TSingleArray GaussS(const TSingleArray& a, int w, int h, double sigmaY, double sigmaX) {
  return GaussT(a, w, h, sigmaY, sigmaX);
}
TDoubleArray GaussD(const TDoubleArray& a, int w, int h, double sigmaY, double sigmaX) {
  return GaussT(a, w, h, sigmaY, sigmaX);
}
TSingleArray GaussIsoS(const TSingleArray& a, int w, int h, double sigma) {
  return GaussS(a, w, h, sigma, sigma);
}
TDoubleArray GaussIsoD(const TDoubleArray& a, int w, int h, double sigma) {
  return GaussD(a, w, h, sigma, sigma);
}

// aRes may be a itself. Passing the same result plane again saves an allocation when the box or
// row passes do the work; the column kernel makes a new plane each time.
void GaussIsoSInto(const TSingleArray& a, TSingleArray& aRes, int w, int h, double sigma) {
  GaussInto(a, aRes, w, h, sigma, sigma);
}
void GaussIsoDInto(const TDoubleArray& a, TDoubleArray& aRes, int w, int h, double sigma) {
  GaussInto(a, aRes, w, h, sigma, sigma);
}

}  // namespace U_WC4Base
