#include "platform/gfx/Blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/CpuClones.h"
#include "platform/Parallel.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MQ_BLUR_AVX2 1
#endif

namespace gfx::px {
namespace {

struct Plan {
  enum Kind { None, Exact, Box } kind = None;
  int radius = 0;
  std::vector<float> weights;         // 2 * radius + 1 taps, exact kind
  std::vector<int16_t> fixedWeights;  // centre onwards in Q15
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
    for (int k = 0; k <= p.radius; ++k)
      p.fixedWeights.push_back(
          int16_t(std::min(32767.0f, std::floor(p.weights[p.radius + k] * 32768.0f + 0.5f))));
    p.pad = p.radius;
  } else {
    p.kind = Plan::Box;
    BoxWidths(sigma, p.box);
    p.pad = (p.box[0] + p.box[1] + p.box[2] - 3) / 2;
  }
  return p;
}

// Lanes: every input position p is a run of L bytes at in[p]; each lane is
// filtered independently along the positions, which vectorises over lanes.
#define MQ_LANE_CLONES MQ_CLONES_AVX2

using Rows = const uint8_t* const*;

// The exact kernel in 16-bit fixed point: taps summed in pairs (a + b) << 6,
// each scaled by its Q15 weight with rounding ((x w + 2^14) >> 15), the sum
// rounded back from 1/64 levels; within 0.1 level of the real kernel. The
// vector form below computes the same numbers, so every lane layout (and so
// every strip) gives the same result.
inline int MulQ15(int x, int w) { return (x * w + (1 << 14)) >> 15; }

MQ_LANE_CLONES
void ExactLanes(Rows in, int L, int n, const int16_t* __restrict wq, int r, uint8_t* __restrict out,
                ptrdiff_t outStep, int32_t* __restrict acc) {
  for (int i = 0; i < n; ++i) {
    const uint8_t* __restrict c = in[i + r];
    const int w0 = wq[0];
    for (int l = 0; l < L; ++l) acc[l] = MulQ15(int(c[l]) << 6, w0);
    for (int k = 1; k <= r; ++k) {
      const uint8_t* __restrict a = in[i + r - k];
      const uint8_t* __restrict b = in[i + r + k];
      const int wk = wq[k];
      for (int l = 0; l < L; ++l) acc[l] += MulQ15((int(a[l]) + int(b[l])) << 6, wk);
    }
    uint8_t* o = out + i * outStep;
    for (int l = 0; l < L; ++l) o[l] = uint8_t(std::min(255, (acc[l] + 32) >> 6));
  }
}

// Box of width d over m positions gives m - d + 1 positions. The mean is
// (sum * ceil(2^24 / d) + 2^23) >> 24, exact for sums up to 255 d.
MQ_LANE_CLONES
void BoxLanes(Rows in, int L, int m, int d, uint8_t* __restrict out, ptrdiff_t outStep,
              uint32_t* __restrict acc) {
  const uint32_t mul = uint32_t(((1u << 24) + d - 1) / d);
  constexpr uint32_t half = 1u << 23;
  for (int l = 0; l < L; ++l) acc[l] = 0;
  for (int k = 0; k < d; ++k) {
    const uint8_t* __restrict p = in[k];
    for (int l = 0; l < L; ++l) acc[l] += p[l];
  }
  for (int l = 0; l < L; ++l) out[l] = uint8_t((acc[l] * mul + half) >> 24);
  const int n = m - d + 1;
  for (int i = 1; i < n; ++i) {
    const uint8_t* __restrict add = in[i + d - 1];
    const uint8_t* __restrict sub = in[i - 1];
    uint8_t* __restrict o = out + i * outStep;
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
void BoxLanes16(Rows in, int L, int m, int d, uint8_t* __restrict out, ptrdiff_t outStep,
                uint16_t* __restrict acc) {
  const uint32_t mul = uint32_t((65536 + d / 2) / d);
  for (int l = 0; l < L; ++l) acc[l] = uint16_t(d / 2);
  for (int k = 0; k < d; ++k) {
    const uint8_t* __restrict p = in[k];
    for (int l = 0; l < L; ++l) acc[l] = uint16_t(acc[l] + p[l]);
  }
  for (int l = 0; l < L; ++l) out[l] = uint8_t((uint32_t(acc[l]) * mul) >> 16);
  const int n = m - d + 1;
  for (int i = 1; i < n; ++i) {
    const uint8_t* __restrict add = in[i + d - 1];
    const uint8_t* __restrict sub = in[i - 1];
    uint8_t* __restrict o = out + i * outStep;
    for (int l = 0; l < L; ++l) {
      const uint16_t a = uint16_t(acc[l] + add[l] - sub[l]);
      acc[l] = a;
      o[l] = uint8_t((uint32_t(a) * mul) >> 16);
    }
  }
}

#ifdef MQ_BLUR_AVX2
#define MQ_AVX2 __attribute__((target("avx2")))

MQ_AVX2 inline __m256i Mean16(__m256i lo, __m256i hi, __m256i mul) {
  return _mm256_packus_epi16(_mm256_mulhi_epu16(lo, mul), _mm256_mulhi_epu16(hi, mul));
}

// BoxLanes16 on 64 lanes at a time with the sums held in registers.
MQ_AVX2 void BoxLanes16Avx2(Rows in, int L, int m, int d, uint8_t* out, ptrdiff_t outStep) {
  const __m256i mul = _mm256_set1_epi16(short(uint16_t((65536 + d / 2) / d)));
  const __m256i zero = _mm256_setzero_si256();
  const int n = m - d + 1;
#define ld(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define st(p, v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v)
  for (int c = 0; c < L; c += 64) {
    __m256i l0 = _mm256_set1_epi16(short(d / 2)), h0 = l0, l1 = l0, h1 = l0;
    for (int k = 0; k < d; ++k) {
      const __m256i v0 = ld(in[k] + c), v1 = ld(in[k] + c + 32);
      l0 = _mm256_add_epi16(l0, _mm256_unpacklo_epi8(v0, zero));
      h0 = _mm256_add_epi16(h0, _mm256_unpackhi_epi8(v0, zero));
      l1 = _mm256_add_epi16(l1, _mm256_unpacklo_epi8(v1, zero));
      h1 = _mm256_add_epi16(h1, _mm256_unpackhi_epi8(v1, zero));
    }
    uint8_t* o = out + c;
    st(o, Mean16(l0, h0, mul));
    st(o + 32, Mean16(l1, h1, mul));
    for (int i = 1; i < n; ++i) {
      const uint8_t* pa = in[i + d - 1] + c;
      const uint8_t* ps = in[i - 1] + c;
      const __m256i a0 = ld(pa), a1 = ld(pa + 32), s0 = ld(ps), s1 = ld(ps + 32);
      l0 = _mm256_sub_epi16(_mm256_add_epi16(l0, _mm256_unpacklo_epi8(a0, zero)),
                            _mm256_unpacklo_epi8(s0, zero));
      h0 = _mm256_sub_epi16(_mm256_add_epi16(h0, _mm256_unpackhi_epi8(a0, zero)),
                            _mm256_unpackhi_epi8(s0, zero));
      l1 = _mm256_sub_epi16(_mm256_add_epi16(l1, _mm256_unpacklo_epi8(a1, zero)),
                            _mm256_unpacklo_epi8(s1, zero));
      h1 = _mm256_sub_epi16(_mm256_add_epi16(h1, _mm256_unpackhi_epi8(a1, zero)),
                            _mm256_unpackhi_epi8(s1, zero));
      o += outStep;
      st(o, Mean16(l0, h0, mul));
      st(o + 32, Mean16(l1, h1, mul));
    }
  }
#undef ld
#undef st
}

// The three narrow boxes fused in one sweep over the positions, 64 lanes at a
// time; the inputs of the second and third box wait in small rings (d
// positions each), so intermediate results stay in the first-level cache.
// Same arithmetic as three BoxLanes16 passes.
MQ_AVX2 void TripleBox16Avx2(Rows in, int L, int m, const int* d, uint8_t* out, ptrdiff_t outStep,
                             uint8_t* ring) {
#define ld(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define st(p, v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v)
#define ACC(op, acc, p)                                   \
  do {                                                    \
    const __m256i v0_ = ld(p), v1_ = ld((p) + 32);        \
    acc[0] = op(acc[0], _mm256_unpacklo_epi8(v0_, zero)); \
    acc[1] = op(acc[1], _mm256_unpackhi_epi8(v0_, zero)); \
    acc[2] = op(acc[2], _mm256_unpacklo_epi8(v1_, zero)); \
    acc[3] = op(acc[3], _mm256_unpackhi_epi8(v1_, zero)); \
  } while (0)
#define ADD(acc, p) ACC(_mm256_add_epi16, acc, p)
#define SUB(acc, p) ACC(_mm256_sub_epi16, acc, p)
#define MEAN(acc, mul, p)                      \
  do {                                         \
    st(p, Mean16(acc[0], acc[1], mul));        \
    st((p) + 32, Mean16(acc[2], acc[3], mul)); \
  } while (0)
  const __m256i zero = _mm256_setzero_si256();
  __m256i mul[3];
  for (int k = 0; k < 3; ++k)
    mul[k] = _mm256_set1_epi16(short(uint16_t((65536 + d[k] / 2) / d[k])));
  uint8_t* r2 = ring;
  uint8_t* r3 = ring + ptrdiff_t(d[1]) * 64;
  const int d1 = d[0], d2 = d[1], d3 = d[2];
  for (int c = 0; c < L; c += 64) {
    __m256i a1[4], a2[4], a3[4];
    for (int i = 0; i < 4; ++i) {
      a1[i] = _mm256_set1_epi16(short(d1 / 2));
      a2[i] = _mm256_set1_epi16(short(d2 / 2));
      a3[i] = _mm256_set1_epi16(short(d3 / 2));
    }
    int s2 = 0, s3 = 0;  // ring slot of the next input
    int j2 = 0, j3 = 0;  // inputs seen by the second and third box
    uint8_t* o = out + c;
    for (int p = 0; p < m; ++p) {
      ADD(a1, in[p] + c);
      if (p < d1 - 1) continue;
      uint8_t* y1 = r2 + s2 * 64;
      MEAN(a1, mul[0], y1);
      SUB(a1, in[p - d1 + 1] + c);
      ADD(a2, y1);
      if (++s2 == d2) s2 = 0;
      if (j2++ < d2 - 1) continue;
      uint8_t* y2 = r3 + s3 * 64;
      MEAN(a2, mul[1], y2);
      SUB(a2, r2 + s2 * 64);
      ADD(a3, y2);
      if (++s3 == d3) s3 = 0;
      if (j3++ < d3 - 1) continue;
      MEAN(a3, mul[2], o);
      o += outStep;
      SUB(a3, r3 + s3 * 64);
    }
  }
#undef ACC
#undef ADD
#undef SUB
#undef MEAN
#undef ld
#undef st
}

// 8 x 8 transpose of 32-bit pixels: src rows at src + i * srcStep (bytes),
// destination rows at dst + j * dstStep.
MQ_AVX2 inline void Transpose8(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst,
                               ptrdiff_t dstStep) {
  __m256i r[8];
  for (int i = 0; i < 8; ++i)
    r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * srcStep));
  __m256i t[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
  }
  __m256i u[8];
  for (int i = 0; i < 2; ++i) {
    u[4 * i + 0] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
    u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
  }
  for (int j = 0; j < 4; ++j) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j * dstStep),
                        _mm256_permute2x128_si256(u[j], u[4 + j], 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + (j + 4) * dstStep),
                        _mm256_permute2x128_si256(u[j], u[4 + j], 0x31));
  }
}

// ExactLanes on 32 lanes at a time.
MQ_AVX2 void ExactLanesAvx2(Rows in, int L, int n, const int16_t* wq, int r, uint8_t* out,
                            ptrdiff_t outStep) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i round = _mm256_set1_epi16(32);
  for (int i = 0; i < n; ++i) {
    uint8_t* o = out + i * outStep;
    const uint8_t* c = in[i + r];
    for (int l = 0; l < L; l += 32) {
      const __m256i w0 = _mm256_set1_epi16(wq[0]);
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + l));
      __m256i lo = _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_unpacklo_epi8(v, zero), 6), w0);
      __m256i hi = _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_unpackhi_epi8(v, zero), 6), w0);
      for (int k = 1; k <= r; ++k) {
        const __m256i wk = _mm256_set1_epi16(wq[k]);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[i + r - k] + l));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[i + r + k] + l));
        const __m256i sl =
            _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
        const __m256i sh =
            _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
        lo = _mm256_add_epi16(lo, _mm256_mulhrs_epi16(_mm256_slli_epi16(sl, 6), wk));
        hi = _mm256_add_epi16(hi, _mm256_mulhrs_epi16(_mm256_slli_epi16(sh, 6), wk));
      }
      lo = _mm256_srli_epi16(_mm256_add_epi16(lo, round), 6);
      hi = _mm256_srli_epi16(_mm256_add_epi16(hi, round), 6);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + l), _mm256_packus_epi16(lo, hi));
    }
  }
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

struct Scratch {
  std::vector<uint8_t> a, b, o, out, band, zero;
  std::vector<int32_t> eacc;
  std::vector<uint32_t> iacc;
  std::vector<uint16_t> sacc;
  std::vector<const uint8_t*> rows, rows2, rows3;

  size_t bytes() const {
    return a.capacity() + b.capacity() + o.capacity() + out.capacity() + band.capacity();
  }
};

// Scratch buffers kept between blurs (worker threads may be new every call);
// a few are kept, large ones are let go.
class ScratchPool {
 public:
  std::unique_ptr<Scratch> get() {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!free_.empty()) {
        auto s = std::move(free_.back());
        free_.pop_back();
        return s;
      }
    }
    return std::make_unique<Scratch>();
  }
  void put(std::unique_ptr<Scratch> s) {
    constexpr size_t kKeepBytes = size_t(8) << 20;
    if (s->bytes() > kKeepBytes) return;
    std::lock_guard<std::mutex> g(lock_);
    if (free_.size() < 32) free_.push_back(std::move(s));
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<Scratch>> free_;
};

ScratchPool& Pool() {
  static ScratchPool pool;
  return pool;
}

struct ScratchLease {
  std::unique_ptr<Scratch> s = Pool().get();
  ~ScratchLease() { Pool().put(std::move(s)); }
  Scratch& operator*() { return *s; }
};

void LaneRows(std::vector<const uint8_t*>& rows, const uint8_t* buf, int L, int m) {
  rows.resize(m);
  for (int p = 0; p < m; ++p) rows[p] = buf + ptrdiff_t(p) * L;
}

void Box(Scratch& s, Rows in, int L, int m, int d, uint8_t* out, ptrdiff_t outStep) {
  if (d <= kNarrowBox) {
#ifdef MQ_BLUR_AVX2
    if (L % 64 == 0 && kHaveAvx2) {
      BoxLanes16Avx2(in, L, m, d, out, outStep);
      return;
    }
#endif
    s.sacc.resize(L);
    BoxLanes16(in, L, m, d, out, outStep, s.sacc.data());
  } else {
    s.iacc.resize(L);
    BoxLanes(in, L, m, d, out, outStep, s.iacc.data());
  }
}

// Filters n output positions from the n + 2 pad input positions `in`.
void Run1DCore(const Plan& p, Scratch& s, Rows in, int L, int n, uint8_t* out, ptrdiff_t outStep) {
  const int m = n + 2 * p.pad;
  switch (p.kind) {
    case Plan::None:
      for (int i = 0; i < n; ++i) std::memcpy(out + i * outStep, in[i], L);
      break;
    case Plan::Exact:
#ifdef MQ_BLUR_AVX2
      if (kHaveAvx2 && L % 32 == 0) {
        ExactLanesAvx2(in, L, n, p.fixedWeights.data(), p.radius, out, outStep);
        break;
      }
#endif
      s.eacc.resize(L);
      ExactLanes(in, L, n, p.fixedWeights.data(), p.radius, out, outStep, s.eacc.data());
      break;
    case Plan::Box: {
#ifdef MQ_BLUR_AVX2
      if (kHaveAvx2 && L % 64 == 0 && p.box[2] <= kNarrowBox) {
        s.b.resize(size_t(p.box[1] + p.box[2]) * 64);
        TripleBox16Avx2(in, L, m, p.box, out, outStep, s.b.data());
        break;
      }
#endif
      s.a.resize(size_t(m) * L);
      s.b.resize(size_t(m) * L);
      const int m1 = m - p.box[0] + 1;
      Box(s, in, L, m, p.box[0], s.b.data(), L);
      LaneRows(s.rows2, s.b.data(), L, m1);
      const int m2 = m1 - p.box[1] + 1;
      Box(s, s.rows2.data(), L, m1, p.box[1], s.a.data(), L);
      LaneRows(s.rows2, s.a.data(), L, m2);
      Box(s, s.rows2.data(), L, m2, p.box[2], out, outStep);
      break;
    }
  }
}

// Lane counts that are no multiple of the vector kernels' width: the bulk goes
// through them, the rest through the plain loops.
void Run1D(const Plan& p, Scratch& s, Rows in, int L, int n, uint8_t* out, ptrdiff_t outStep) {
#ifdef MQ_BLUR_AVX2
  const int chunk = !kHaveAvx2                                      ? 0
                    : p.kind == Plan::Exact                         ? 32
                    : p.kind == Plan::Box && p.box[2] <= kNarrowBox ? 64
                                                                    : 0;
  if (chunk && L > chunk && L % chunk != 0) {
    const int bulk = L - L % chunk;
    Run1DCore(p, s, in, bulk, n, out, outStep);
    const int m = n + 2 * p.pad;
    s.rows3.resize(m);
    for (int q = 0; q < m; ++q) s.rows3[q] = in[q] + bulk;
    const std::vector<const uint8_t*> tail = s.rows3;  // Run1DCore may reuse rows3's owner
    Run1DCore(p, s, tail.data(), L - bulk, n, out + bulk, outStep);
    return;
  }
#endif
  Run1DCore(p, s, in, L, n, out, outStep);
}

template <class F>
void ForEach(int n, bool parallel, const F& f) {
  if (parallel)
    plat::ParallelFor(0, n, f);
  else
    for (int i = 0; i < n; ++i) f(i);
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
// into tmp (rows r1 - r0, w pixels each, stride tmpStride). Rows are
// transposed into lanes, kRows rows at a time.
template <int Bpp>
void HorizontalPass(const ConstView& src, int r0, int r1, int x0, int w, const Plan& p,
                    BlurEdge edge, uint8_t* tmp, ptrdiff_t tmpStride, bool parallel) {
  using T = typename PixelT<Bpp>::T;
  constexpr int kRows = Bpp == 4 ? 16 : 64;
  const int rows = r1 - r0;
  const int blocks = (rows + kRows - 1) / kRows;
  const int sw = src.width;
  ForEach(blocks, parallel, [&](int b) {
    const int y0 = r0 + b * kRows;
    const int nr = std::min(kRows, r1 - y0);
    const int L = nr * Bpp;
    const int m = w + 2 * p.pad;
    ScratchLease lease;
    Scratch& s = *lease;
    s.o.resize(size_t(m) * L);     // gathered input
    const int first = x0 - p.pad;  // source column of position 0
    const int inBeg = std::clamp(-first, 0, m);
    const int inEnd = std::clamp(sw - first, inBeg, m);
    int done = 0;  // rows transposed in blocks of eight
#ifdef MQ_BLUR_AVX2
    if (Bpp == 4 && kHaveAvx2) {
      for (; done + 8 <= nr; done += 8) {
        int q = inBeg;
        for (; q + 8 <= inEnd; q += 8)
          Transpose8(src.row(y0 + done) + ptrdiff_t(first + q) * 4, src.stride,
                     s.o.data() + ptrdiff_t(q) * L + done * 4, L);
        for (int r = done; r < done + 8; ++r) {
          const T* in = reinterpret_cast<const T*>(src.row(y0 + r));
          T* a = reinterpret_cast<T*>(s.o.data()) + r;
          for (int qq = q; qq < inEnd; ++qq) a[qq * nr] = in[first + qq];
        }
      }
    }
#endif
    for (int r = 0; r < nr; ++r) {
      const T* in = reinterpret_cast<const T*>(src.row(y0 + r));
      T* a = reinterpret_cast<T*>(s.o.data()) + r;
      const T left = edge == BlurEdge::Clamp ? in[0] : T(0);
      const T right = edge == BlurEdge::Clamp ? in[sw - 1] : T(0);
      for (int q = 0; q < inBeg; ++q) a[q * nr] = left;
      if (r >= done)
        for (int q = inBeg; q < inEnd; ++q) a[q * nr] = in[first + q];
      for (int q = inEnd; q < m; ++q) a[q * nr] = right;
    }
    // filter into the start of s.o's positions: the filter reads position
    // i + k only after writing i, so write into a separate buffer
    std::vector<const uint8_t*>& in = s.rows;
    LaneRows(in, s.o.data(), L, m);
    std::vector<uint8_t>& outLanes = s.out;
    outLanes.resize(size_t(w) * L);
    Run1D(p, s, in.data(), L, w, outLanes.data(), L);
    int r = 0;
#ifdef MQ_BLUR_AVX2
    if (Bpp == 4 && kHaveAvx2) {
      for (; r + 8 <= nr; r += 8) {
        int q = 0;
        for (; q + 8 <= w; q += 8)
          Transpose8(outLanes.data() + ptrdiff_t(q) * L + r * 4, L,
                     tmp + ptrdiff_t(y0 - r0 + r) * tmpStride + q * 4, tmpStride);
        for (int rr = r; rr < r + 8; ++rr) {
          T* out = reinterpret_cast<T*>(tmp + ptrdiff_t(y0 - r0 + rr) * tmpStride);
          const T* o = reinterpret_cast<const T*>(outLanes.data()) + rr;
          for (int qq = q; qq < w; ++qq) out[qq] = o[qq * nr];
        }
      }
    }
#endif
    for (; r < nr; ++r) {
      T* out = reinterpret_cast<T*>(tmp + ptrdiff_t(y0 - r0 + r) * tmpStride);
      const T* o = reinterpret_cast<const T*>(outLanes.data()) + r;
      for (int q = 0; q < w; ++q) out[q] = o[q * nr];
    }
  });
}

// Vertical pass from tmp (source rows [r0, r1)) into dst for source rows
// [y0, y0 + dst.height); the first filter stage reads the rows in place.
void VerticalPass(const uint8_t* tmp, ptrdiff_t tmpStride, int r0, int srcH, int y0, const Plan& p,
                  BlurEdge edge, const View& dst, bool parallel) {
  constexpr int kLane = 128;
  const int rowBytes = dst.width * dst.bpp;
  const int blocks = (rowBytes + kLane - 1) / kLane;
  const int h = dst.height;
  ForEach(blocks, parallel, [&](int b) {
    const int off = b * kLane;
    const int L = std::min(kLane, rowBytes - off);
    const int m = h + 2 * p.pad;
    ScratchLease lease;
    Scratch& s = *lease;
    s.zero.assign(kLane, 0);
    s.rows.resize(m);
    const int first = y0 - p.pad;
    for (int q = 0; q < m; ++q) {
      int y = first + q;
      if (edge == BlurEdge::Clamp) {
        y = std::clamp(y, 0, srcH - 1);
      } else if (y < 0 || y >= srcH) {
        s.rows[q] = s.zero.data();
        continue;
      }
      s.rows[q] = tmp + ptrdiff_t(y - r0) * tmpStride + off;
    }
    Run1D(p, s, s.rows.data(), L, h, dst.data + off, dst.stride);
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
  // source rows [r0, r1) that the vertical pass reads for destination rows
  // [j0, j1); false when they are all transparent
  auto rowRange = [&](int j0, int j1, int& r0, int& r1) {
    const int lo = dstY + j0 - py.pad;
    const int hi = dstY + j1 + py.pad;
    if (edge == BlurEdge::Clamp) {
      r0 = std::clamp(lo, 0, src.height - 1);
      r1 = std::clamp(hi, r0 + 1, src.height);
      return true;
    }
    r0 = std::max(lo, 0);
    r1 = std::min(hi, src.height);
    return r0 < r1;
  };
  const ptrdiff_t tmpStride = ptrdiff_t(dst.width) * dst.bpp;
  auto pass = [&](int j0, int j1, uint8_t* tmp, bool parallel) {
    View band = dst;
    band.data = dst.row(j0);
    band.height = j1 - j0;
    int r0, r1;
    if (!rowRange(j0, j1, r0, r1)) {
      Zero(band);
      return;
    }
    if (src.bpp == 4)
      HorizontalPass<4>(src, r0, r1, dstX, dst.width, px, edge, tmp, tmpStride, parallel);
    else
      HorizontalPass<1>(src, r0, r1, dstX, dst.width, px, edge, tmp, tmpStride, parallel);
    VerticalPass(tmp, tmpStride, r0, src.height, dstY + j0, py, edge, band, parallel);
  };
  // Short vertical reach: bands of rows, each filtered through a small buffer
  // of its own (the source must not be the destination then).
  // bands of about 64 rows whose horizontal pass covers whole blocks of rows
  const int kBand = 64 + (16 - (2 * py.pad) % 16) % 16;
  const uint8_t* srcEnd = src.row(src.height - 1) + ptrdiff_t(src.width) * src.bpp;
  const uint8_t* dstEnd = dst.row(dst.height - 1) + tmpStride;
  const bool overlap = src.data < dstEnd && dst.data < srcEnd;
  if (!overlap && py.pad * 8 <= 64 && dst.height > kBand) {
    const int bands = (dst.height + kBand - 1) / kBand;
    plat::ParallelFor(0, bands, [&](int b) {
      ScratchLease lease;
      std::vector<uint8_t>& buf = (*lease).band;
      const int j0 = b * kBand, j1 = std::min(dst.height, j0 + kBand);
      buf.resize(size_t(j1 - j0 + 2 * py.pad) * tmpStride);
      pass(j0, j1, buf.data(), false);
    });
    return;
  }
  int r0, r1;
  if (!rowRange(0, dst.height, r0, r1)) {
    Zero(dst);
    return;
  }
  std::unique_ptr<uint8_t[]> tmp(new uint8_t[size_t(r1 - r0) * tmpStride]);
  pass(0, dst.height, tmp.get(), true);
}

}  // namespace gfx::px
