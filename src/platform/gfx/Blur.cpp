#include "platform/gfx/Blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Parallel.h"

namespace gfx::px {
namespace {

struct Plan {
  enum Kind { None, Exact, Box } kind = None;
  int radius = 0;
  std::vector<float> weights;  // 2 * radius + 1 taps, exact kind
  int box[3] = {0, 0, 0};
  int pad = 0;  // positions read on either side
};

Plan MakePlan(float sigma) {
  Plan p;
  if (!(sigma >= 0.01f)) return p;
  if (sigma < kBlurBoxSigma) {
    p.kind = Plan::Exact;
    p.radius = GaussianRadius(sigma);
    p.weights.resize(2 * p.radius + 1);
    GaussianWeights(sigma, p.radius, p.weights.data());
    p.pad = p.radius;
  } else {
    p.kind = Plan::Box;
    BoxWidths(sigma, p.box);
    p.pad = (p.box[0] + p.box[1] + p.box[2] - 3) / 2;
  }
  return p;
}

// Lanes: a buffer of positions, each holding L contiguous bytes; every lane is
// filtered independently along the positions, which vectorises over lanes.
#if defined(__x86_64__) && defined(__GNUC__)
#define MQ_LANE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MQ_LANE_CLONES
#endif

MQ_LANE_CLONES
void ExactLanes(const uint8_t* __restrict in, int L, int n, const float* __restrict w, int r,
                uint8_t* __restrict out, ptrdiff_t outStep, float* __restrict acc) {
  const float* wc = w + r;
  for (int i = 0; i < n; ++i) {
    const uint8_t* c = in + ptrdiff_t(i + r) * L;
    const float w0 = wc[0];
    for (int l = 0; l < L; ++l) acc[l] = w0 * float(c[l]);
    for (int k = 1; k <= r; ++k) {
      const uint8_t* a = c - ptrdiff_t(k) * L;
      const uint8_t* b = c + ptrdiff_t(k) * L;
      const float wk = wc[k];
      for (int l = 0; l < L; ++l) acc[l] += wk * float(int(a[l]) + int(b[l]));
    }
    uint8_t* o = out + i * outStep;
    for (int l = 0; l < L; ++l) o[l] = uint8_t(std::min(acc[l] + 0.5f, 255.0f));
  }
}

// Box of width d over m positions gives m - d + 1 positions. The mean is
// (sum * ceil(2^24 / d) + 2^23) >> 24, exact for sums up to 255 d.
MQ_LANE_CLONES
void BoxLanes(const uint8_t* __restrict in, int L, int m, int d, uint8_t* __restrict out,
              ptrdiff_t outStep, uint32_t* __restrict acc) {
  const uint32_t mul = uint32_t(((1u << 24) + d - 1) / d);
  constexpr uint32_t half = 1u << 23;
  for (int l = 0; l < L; ++l) acc[l] = 0;
  for (int k = 0; k < d; ++k) {
    const uint8_t* p = in + ptrdiff_t(k) * L;
    for (int l = 0; l < L; ++l) acc[l] += p[l];
  }
  for (int l = 0; l < L; ++l) out[l] = uint8_t((acc[l] * mul + half) >> 24);
  const int n = m - d + 1;
  for (int i = 1; i < n; ++i) {
    const uint8_t* add = in + ptrdiff_t(i + d - 1) * L;
    const uint8_t* sub = in + ptrdiff_t(i - 1) * L;
    uint8_t* o = out + i * outStep;
    for (int l = 0; l < L; ++l) {
      const uint32_t a = acc[l] + add[l] - sub[l];
      acc[l] = a;
      o[l] = uint8_t((a * mul + half) >> 24);
    }
  }
}

// Narrow box for d <= kNarrowBox: 16-bit sums starting at d / 2, the mean
// taken as (sum * round(2^16 / d)) >> 16; within a level of the exact mean.
constexpr int kNarrowBox = 128;

MQ_LANE_CLONES
void BoxLanes16(const uint8_t* __restrict in, int L, int m, int d, uint8_t* __restrict out,
                ptrdiff_t outStep, uint16_t* __restrict acc) {
  const uint32_t mul = uint32_t((65536 + d / 2) / d);
  for (int l = 0; l < L; ++l) acc[l] = uint16_t(d / 2);
  for (int k = 0; k < d; ++k) {
    const uint8_t* p = in + ptrdiff_t(k) * L;
    for (int l = 0; l < L; ++l) acc[l] = uint16_t(acc[l] + p[l]);
  }
  for (int l = 0; l < L; ++l) out[l] = uint8_t((uint32_t(acc[l]) * mul) >> 16);
  const int n = m - d + 1;
  for (int i = 1; i < n; ++i) {
    const uint8_t* add = in + ptrdiff_t(i + d - 1) * L;
    const uint8_t* sub = in + ptrdiff_t(i - 1) * L;
    uint8_t* o = out + i * outStep;
    for (int l = 0; l < L; ++l) {
      const uint16_t a = uint16_t(acc[l] + add[l] - sub[l]);
      acc[l] = a;
      o[l] = uint8_t((uint32_t(a) * mul) >> 16);
    }
  }
}

struct Scratch {
  std::vector<uint8_t> a, b, o;
  std::vector<float> facc;
  std::vector<uint32_t> iacc;
  std::vector<uint16_t> sacc;
};

void Box(Scratch& s, const uint8_t* in, int L, int m, int d, uint8_t* out, ptrdiff_t outStep) {
  if (d <= kNarrowBox) {
    s.sacc.resize(L);
    BoxLanes16(in, L, m, d, out, outStep, s.sacc.data());
  } else {
    s.iacc.resize(L);
    BoxLanes(in, L, m, d, out, outStep, s.iacc.data());
  }
}

Scratch& LocalScratch() {
  thread_local Scratch s;
  return s;
}

// Filters n output positions from the padded lane buffer s.a (n + 2 pad
// positions); s.a may be overwritten.
void Run1D(const Plan& p, Scratch& s, int L, int n, uint8_t* out, ptrdiff_t outStep) {
  const int m = n + 2 * p.pad;
  switch (p.kind) {
    case Plan::None:
      for (int i = 0; i < n; ++i) std::memcpy(out + i * outStep, s.a.data() + ptrdiff_t(i) * L, L);
      break;
    case Plan::Exact:
      s.facc.resize(L);
      ExactLanes(s.a.data(), L, n, p.weights.data(), p.radius, out, outStep, s.facc.data());
      break;
    case Plan::Box: {
      s.b.resize(size_t(m) * L);
      const int m1 = m - p.box[0] + 1;
      Box(s, s.a.data(), L, m, p.box[0], s.b.data(), L);
      const int m2 = m1 - p.box[1] + 1;
      Box(s, s.b.data(), L, m1, p.box[1], s.a.data(), L);
      Box(s, s.a.data(), L, m2, p.box[2], out, outStep);
      break;
    }
  }
}

template <int Bpp>
struct PixelT;
template <>
struct PixelT<4> {
  using T = uint32_t;
};
template <>
struct PixelT<1> {
  using T = uint8_t;
};

// Horizontal pass: rows [r0, r1) of src, destination columns [x0, x0 + w),
// into tmp (rows r1 - r0, w pixels each, stride tmpStride).
template <int Bpp>
void HorizontalPass(const ConstView& src, int r0, int r1, int x0, int w, const Plan& p,
                    BlurEdge edge, uint8_t* tmp, ptrdiff_t tmpStride) {
  using T = typename PixelT<Bpp>::T;
  constexpr int kRows = Bpp == 4 ? 16 : 64;
  const int rows = r1 - r0;
  const int blocks = (rows + kRows - 1) / kRows;
  const int sw = src.width;
  plat::ParallelFor(0, blocks, [&](int b) {
    const int y0 = r0 + b * kRows;
    const int nr = std::min(kRows, r1 - y0);
    const int L = nr * Bpp;
    const int m = w + 2 * p.pad;
    Scratch& s = LocalScratch();
    s.a.resize(size_t(m) * L);
    s.o.resize(size_t(w) * L);
    const int first = x0 - p.pad;  // source column of position 0
    for (int r = 0; r < nr; ++r) {
      const T* in = reinterpret_cast<const T*>(src.row(y0 + r));
      T* a = reinterpret_cast<T*>(s.a.data()) + r;
      // positions whose column lies left of, inside and right of the source
      const int inBeg = std::clamp(-first, 0, m);
      const int inEnd = std::clamp(sw - first, inBeg, m);
      const T left = edge == BlurEdge::Clamp ? in[0] : T(0);
      const T right = edge == BlurEdge::Clamp ? in[sw - 1] : T(0);
      for (int q = 0; q < inBeg; ++q) a[q * nr] = left;
      for (int q = inBeg; q < inEnd; ++q) a[q * nr] = in[first + q];
      for (int q = inEnd; q < m; ++q) a[q * nr] = right;
    }
    Run1D(p, s, L, w, s.o.data(), L);
    for (int r = 0; r < nr; ++r) {
      T* out = reinterpret_cast<T*>(tmp + ptrdiff_t(y0 - r0 + r) * tmpStride);
      const T* o = reinterpret_cast<const T*>(s.o.data()) + r;
      for (int q = 0; q < w; ++q) out[q] = o[q * nr];
    }
  });
}

// Vertical pass from tmp (source rows [r0, r1)) into dst for source rows
// [y0, y0 + dst.height).
void VerticalPass(const uint8_t* tmp, ptrdiff_t tmpStride, int r0, int r1, int srcH, int y0,
                  const Plan& p, BlurEdge edge, const View& dst) {
  constexpr int kLane = 64;
  const int rowBytes = dst.width * dst.bpp;
  const int blocks = (rowBytes + kLane - 1) / kLane;
  const int h = dst.height;
  plat::ParallelFor(0, blocks, [&](int b) {
    const int off = b * kLane;
    const int L = std::min(kLane, rowBytes - off);
    const int m = h + 2 * p.pad;
    Scratch& s = LocalScratch();
    s.a.resize(size_t(m) * L);
    const int first = y0 - p.pad;
    for (int q = 0; q < m; ++q) {
      int y = first + q;
      uint8_t* a = s.a.data() + ptrdiff_t(q) * L;
      if (edge == BlurEdge::Clamp) {
        y = std::clamp(y, 0, srcH - 1);
      } else if (y < 0 || y >= srcH) {
        std::memset(a, 0, size_t(L));
        continue;
      }
      const uint8_t* t = tmp + ptrdiff_t(y - r0) * tmpStride + off;
      if (L == kLane)
        std::memcpy(a, t, kLane);
      else
        std::memcpy(a, t, L);
    }
    (void)r1;
    Run1D(p, s, L, h, dst.data + off, dst.stride);
  });
}

void Zero(const View& dst) {
  for (int y = 0; y < dst.height; ++y) std::memset(dst.row(y), 0, size_t(dst.width) * dst.bpp);
}

}  // namespace

int GaussianRadius(float sigma) { return std::max(1, int(std::ceil(3.0f * sigma))); }

void GaussianWeights(float sigma, int radius, float* out) {
  double sum = 0;
  std::vector<double> w(2 * radius + 1);
  for (int k = -radius; k <= radius; ++k) {
    w[k + radius] = std::exp(-double(k) * k / (2.0 * double(sigma) * sigma));
    sum += w[k + radius];
  }
  for (int i = 0; i < 2 * radius + 1; ++i) out[i] = float(w[i] / sum);
}

void BoxWidths(float sigma, int out[3]) {
  const int d =
      std::max(1, int(std::floor(double(sigma) * 3.0 * std::sqrt(2.0 * M_PI) / 4.0 + 0.5)));
  if (d % 2 == 1) {
    out[0] = out[1] = out[2] = d;
  } else {
    out[0] = out[1] = d;
    out[2] = d + 1;
  }
}

int BlurReach(float sigma) { return MakePlan(sigma).pad; }

void GaussianBlur(const ConstView& src, const View& dst, int dstX, int dstY, float sigmaX,
                  float sigmaY, BlurEdge edge) {
  if (dst.width <= 0 || dst.height <= 0 || !dst.data) return;
  if (src.empty()) {
    Zero(dst);
    return;
  }
  const Plan px = MakePlan(sigmaX);
  const Plan py = MakePlan(sigmaY);
  const int lo = dstY - py.pad;
  const int hi = dstY + dst.height + py.pad;
  int r0, r1;
  if (edge == BlurEdge::Clamp) {
    r0 = std::clamp(lo, 0, src.height - 1);
    r1 = std::clamp(hi, r0 + 1, src.height);
  } else {
    r0 = std::max(lo, 0);
    r1 = std::min(hi, src.height);
    if (r0 >= r1) {
      Zero(dst);
      return;
    }
  }
  const ptrdiff_t tmpStride = ptrdiff_t(dst.width) * dst.bpp;
  std::unique_ptr<uint8_t[]> tmp(new uint8_t[size_t(r1 - r0) * tmpStride]);
  if (src.bpp == 4)
    HorizontalPass<4>(src, r0, r1, dstX, dst.width, px, edge, tmp.get(), tmpStride);
  else
    HorizontalPass<1>(src, r0, r1, dstX, dst.width, px, edge, tmp.get(), tmpStride);
  VerticalPass(tmp.get(), tmpStride, r0, r1, src.height, dstY, py, edge, dst);
}

}  // namespace gfx::px
