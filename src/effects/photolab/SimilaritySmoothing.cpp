/*
 * Smooths a surface by repeated weighted averaging over a square window, leaving out neighbours
 * whose colour is too far away. The entry function copies the pixels, or a reduced version of
 * them, into one of two buffers and builds the weight tables. Each pass then reads one buffer and
 * writes the other, with rows spread over a thread pool. SmoothRow computes a row pixel by pixel
 * and hands its middle part to SmoothLanes when AVX2 is on. The surface receives the result only
 * after the last pass.
 */
#include "effects/photolab/SimilaritySmoothing.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/EffectProgress.h"
#include "effects/photolab/PhotoLabPixels.h"
#include "effects/stylize/CartoonSmoothing.h"
#include "platform/CpuFeatures.h"
#include "platform/ThreadPool.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Sampling.h"
#include "platform/gfx/Surface.h"

namespace photolab {
namespace {

// What the rows of one pass share. It is filled between passes and only read while rows run, so it
// needs no lock; through out each row writes only its own w words. rangeLut has 256 entries and
// spatialKer has kerSize * kerSize.
struct TPassState {
  const float* rangeLut = nullptr;
  const float* spatialKer = nullptr;
  bool useBilateral = false;
  int thr2 = 0;
  int kerSize = 1;
  int radius = 0;
  int w = 0, h = 0;
  const uint32_t* in = nullptr;
  uint32_t* out = nullptr;
  const uint32_t* guide = nullptr;  // w*h words, row-major
  bool lanes = false;               // the AVX2 rows
};

#if defined(__x86_64__) && defined(__GNUC__)
#define MQ_SMOOTH_AVX2 1
// Pixels x0, x0 + 8, ... of row y whose windows lie inside the row, eight at a time:
// each lane adds its window in the one-pixel order with the same operations, so the
// sums are the same floats. Returns the first pixel not done.
template <bool Bilateral, bool SelfGuided>
__attribute__((target("avx2"))) int SmoothLanes(const TPassState& st, int y, int x0, int dy0,
                                                int dy1) {
  // The caller must pass x0 >= radius, since the left side of the window is not checked here.
  const int r = st.radius, w = st.w;
  const uint32_t* in = st.in;
  const uint32_t* guide = st.guide;
  uint32_t* out = st.out + size_t(y) * w;
  const __m256i byte = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
  const __m256i thr2 = _mm256_set1_epi32(st.thr2);
  auto channel = [&](__m256i v, int sh) __attribute__((target("avx2"))) {
    return _mm256_and_si256(_mm256_srli_epi32(v, sh), byte);
  };
  int x = x0;
  // The last of the eight windows ends at x + 7 + r. With w = 20, r = 3 and x0 = 3 one batch runs,
  // the next would reach 21, and 11 is returned.
  for (; x + 7 + r <= w - 1; x += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + size_t(y) * w + x));
    const __m256i g =
        SelfGuided
            ? p
            : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(guide + size_t(y) * w + x));
    const __m256i gR = channel(g, 16), gG = channel(g, 8), gB = channel(g, 0);
    __m256 sR = _mm256_cvtepi32_ps(channel(p, 16)), sG = _mm256_cvtepi32_ps(channel(p, 8)),
           sB = _mm256_cvtepi32_ps(channel(p, 0));
    __m256 sW = _mm256_set1_ps(1.0f);
    for (int dy = dy0; dy <= dy1; ++dy) {
      const size_t row = size_t(y + dy) * w;
      // Points at the middle of the kernel row, so that ker[dx] works with negative dx.
      const float* ker = st.spatialKer + (dy + r) * st.kerSize + r;
      for (int dx = -r; dx <= r; ++dx) {
        const __m256i q =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + row + size_t(x + dx)));
        const __m256i qg = SelfGuided ? q
                                      : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                            guide + row + size_t(x + dx)));
        const __m256i eR = _mm256_sub_epi32(gR, channel(qg, 16));
        const __m256i eG = _mm256_sub_epi32(gG, channel(qg, 8));
        const __m256i eB = _mm256_sub_epi32(gB, channel(qg, 0));
        const __m256i e2 = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(eR, eR), _mm256_mullo_epi32(eG, eG)),
            _mm256_mullo_epi32(eB, eB));
        // All ones where the colour distance is within the threshold and the neighbour is not
        // fully clear, otherwise all zeros. ANDed with the weight's bits below, it leaves the
        // weight or exactly 0.
        const __m256i take =
            _mm256_andnot_si256(_mm256_cmpgt_epi32(e2, thr2),
                                _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(q, 24), zero),
                                                 _mm256_set1_epi32(-1)));
        __m256 wt = _mm256_set1_ps(ker[dx]);
        if constexpr (Bilateral) {
          // The largest channel difference lies in 0..255, so the gather stays inside the 256
          // entries of the table.
          const __m256i m = _mm256_max_epi32(
              _mm256_max_epi32(_mm256_abs_epi32(eR), _mm256_abs_epi32(eG)), _mm256_abs_epi32(eB));
          wt = _mm256_mul_ps(wt, _mm256_i32gather_ps(st.rangeLut, m, 4));
        }
        wt = _mm256_and_ps(wt, _mm256_castsi256_ps(take));
        sR = _mm256_add_ps(sR, _mm256_mul_ps(_mm256_cvtepi32_ps(channel(q, 16)), wt));
        sG = _mm256_add_ps(sG, _mm256_mul_ps(_mm256_cvtepi32_ps(channel(q, 8)), wt));
        sB = _mm256_add_ps(sB, _mm256_mul_ps(_mm256_cvtepi32_ps(channel(q, 0)), wt));
        sW = _mm256_add_ps(sW, wt);
      }
    }
    const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), sW);
    const __m256i a = _mm256_srli_epi32(p, 24);
    // The conversion rounds halves to even in the default rounding mode. The upper bound a keeps
    // each colour within alpha, as premultiplied pixels require.
    auto fit = [&](__m256 v) __attribute__((target("avx2"))) {
      return _mm256_min_epi32(_mm256_max_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(v, inv)), zero), a);
    };
    __m256i word =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(a, 24), _mm256_slli_epi32(fit(sR), 16)),
                        _mm256_or_si256(_mm256_slli_epi32(fit(sG), 8), fit(sB)));
    // Clear pixels stay as they are.
    word = _mm256_blendv_epi8(word, p, _mm256_cmpeq_epi32(a, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), word);
  }
  return x;
}
#endif

template <bool Bilateral, bool SelfGuided>
void SmoothRow(const TPassState& st, int y) {
  WaitWhilePaused();
  const int r = st.radius, w = st.w;
  // At the borders the window is cut, not mirrored: row 1 with radius 3 uses dy from -1 to 3.
  // Dividing by the weights actually added keeps the edges from darkening.
  const int dy0 = std::max(-r, -y), dy1 = std::min(r, st.h - 1 - y);
  const uint32_t* in = st.in;
  const uint32_t* guide = st.guide;
  uint32_t* out = st.out + size_t(y) * w;
  const uint32_t* inRow = in + size_t(y) * w;
  const uint32_t* gRow = guide + size_t(y) * w;
#ifdef MQ_SMOOTH_AVX2
  // This width is exactly what one batch starting at x = r needs; narrower rows go pixel by pixel.
  const bool lanes = st.lanes && w >= 2 * r + 8;
#else
  const bool lanes = false;
#endif
  for (int x = 0; x < w; ++x) {
#ifdef MQ_SMOOTH_AVX2
    // The first r pixels have cut windows and are done below one at a time. After the jump x is at
    // least r + 8, so this branch runs once per row, and the loop goes on with the first pixel not
    // done. Only with radius 0 can the lanes reach the end of the row.
    if (lanes && x == r) {
      x = SmoothLanes<Bilateral, SelfGuided>(st, y, x, dy0, dy1);
      if (x >= w) break;
    }
#endif
    const uint32_t p = inRow[x];
    if ((p >> 24) == 0) {
      out[x] = p;
      continue;
    }
    const uint32_t g = gRow[x];
    const int gR = (g >> 16) & 255, gG = (g >> 8) & 255, gB = g & 255;
    const int dx0 = std::max(-r, -x), dx1 = std::min(r, w - 1 - x);
    // The centre always contributes with weight 1.
    float sR = float((p >> 16) & 255), sG = float((p >> 8) & 255), sB = float(p & 255);
    // With no neighbour accepted the sum stays 1 and the pixel keeps its colour. A centre of 100
    // and one neighbour of 110 with weight 0.5 give 155 / 1.5, rounded to 103.
    float sW = 1.0f;
    for (int dy = dy0; dy <= dy1; ++dy) {
      const size_t row = size_t(y + dy) * w;
      const uint32_t* qRow = in + row;
      const uint32_t* qgRow = guide + row;
      const float* ker = st.spatialKer + (dy + r) * st.kerSize + r;
      for (int dx = dx0; dx <= dx1; ++dx) {
        const uint32_t q = qRow[x + dx];
        const uint32_t qg = SelfGuided ? q : qgRow[x + dx];
        const int eR = gR - int((qg >> 16) & 255), eG = gG - int((qg >> 8) & 255),
                  eB = gB - int(qg & 255);
        // The single & evaluates both tests without a jump. Clear neighbours are left out because
        // their colour bytes hold no paint.
        const bool take = (eR * eR + eG * eG + eB * eB <= st.thr2) & ((q >> 24) != 0);
        float wt = ker[dx];
        if constexpr (Bilateral) {
          const int m = std::max({std::abs(eR), std::abs(eG), std::abs(eB)});
          wt *= st.rangeLut[m];
        }
        // Branch-free: a neighbour left out adds exact zeros.
        wt = take ? wt : 0.0f;
        sR += float((q >> 16) & 255) * wt;
        sG += float((q >> 8) & 255) * wt;
        sB += float(q & 255) * wt;
        sW += wt;
      }
    }
    const float inv = 1.0f / sW;
    // Alpha is taken from the centre pixel and is never averaged, so the outline of the paint does
    // not change.
    const int a = int(p >> 24);
    // Kept within alpha so that the word stays a valid premultiplied colour.
    const int R = std::clamp(RoundEven(sR * inv), 0, a);
    const int G = std::clamp(RoundEven(sG * inv), 0, a);
    const int B = std::clamp(RoundEven(sB * inv), 0, a);
    out[x] = (uint32_t(a) << 24) | (uint32_t(R) << 16) | (uint32_t(G) << 8) | uint32_t(B);
  }
}

}  // namespace

// Order matters here: the working size is settled first, then the pixels are copied, then a guide
// is fixed, and only then do the passes overwrite the buffers. Radius is clamped to at least 0 and
// iterations to at least 1.
void SimilaritySmoothSurface_MT(gfx::Surface& surface, const gfx::Image* guide, int radius,
                                int threshold, int iterations, bool useBilateral,
                                float spatialSigma, float rangeSigma, int threads,
                                const std::function<void(float)>& progress, int downsample) {
  const int W = surface.width(), H = surface.height();
  if (W <= 0 || H <= 0 || !surface.peekPixels()) return;
  radius = std::max(0, radius);
  iterations = std::max(1, iterations);
  const bool selfGuided = guide == nullptr || guide->isNull();
  const int kerSize = 2 * radius + 1;

  // Reduced working copy.
  int ds = std::max(1, downsample);
  // A guide has to match the working size pixel for pixel, so with one the work is done at full
  // size.
  if (!selfGuided) ds = 1;
  std::shared_ptr<gfx::Surface> small;
  if (ds > 1) {
    const int sw = W / ds, sh = H / ds;
    // The reduced picture must hold two kernel widths each way. Radius 5 needs 22 pixels: a 100 x
    // 100 surface may be reduced by 4 (25 pixels) but not by 5 (20), which falls back to full
    // size. The radius itself is not reduced, so it spans more of the original.
    if (sw < 2 * kerSize || sh < 2 * kerSize) {
      ds = 1;
    } else {
      small = gfx::Surface::MakeRaster(sw, sh);
      if (!small) {
        ds = 1;
      } else {
        small->canvas()->clear(gfx::kColorTransparent);
        small->canvas()->drawImageRect(
            surface.makeImageSnapshot(), gfx::Rect::MakeWH(float(W), float(H)),
            gfx::Rect::MakeWH(float(sw), float(sh)), gfx::SamplingOptions::Linear(), nullptr);
        small->flush();
        if (!small->peekPixels()) return;
      }
    }
  }
  gfx::Surface& work = ds > 1 ? *small : surface;
  const int w = work.width(), h = work.height();
  if (w <= 0 || h <= 0) return;
  const size_t n = size_t(w) * h;

  // A holds the working pixels, B the other half of the ping-pong.
  std::vector<uint32_t> a(n), b(n);
  {
    const auto* base = static_cast<const uint8_t*>(work.peekPixels());
    if (!base) return;
    // The surface's rows may be padded while the buffers are packed, hence the copy row by row.
    for (int y = 0; y < h; ++y)
      std::memcpy(a.data() + size_t(y) * w, base + size_t(y) * work.rowBytes(), size_t(w) * 4);
  }

  std::vector<uint32_t> guidePx;
  bool ownGuide = false;
  if (!selfGuided) {
    if (guide->width() == w && guide->height() == h) {
      guidePx.resize(n);
      ownGuide = guide->readPixels(gfx::ImageInfo::MakeBGRA(w, h), guidePx.data(), size_t(w) * 4);
    }
    // A guide of another size or one that cannot be read is replaced by the starting pixels. That
    // copy stays fixed over the passes, whereas without a guide each pass judges by its own input.
    if (!ownGuide) guidePx = a;  // the working pixels as they were
    ownGuide = true;
  }

  float s = spatialSigma;
  // Widens a sigma too small for the window: radius 5 with sigma 1 uses 2. When this applies, the
  // result is at least 0.5.
  if (float(radius) / 2.5f > s) s = std::max(0.5f, float(radius) / 2.5f);
  std::vector<float> ker(size_t(kerSize) * kerSize);
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx)
      ker[size_t(dy + radius) * kerSize + (dx + radius)] =
          float(std::exp(-0.5 * double(dx * dx + dy * dy) / (double(s) * s)));
  // The rows add the centre first with weight 1; its table entry keeps it out of the window.
  ker[size_t(radius) * kerSize + radius] = 0.0f;

  std::unique_ptr<plat::ThreadPool> ownPool;
  // If the private pool cannot be created, the work still runs on the current pool.
  if (threads > 0) {
    try {
      ownPool = std::make_unique<plat::ThreadPool>(threads);
    } catch (...) {
      ownPool.reset();
    }
  }
  plat::ThreadPool& pool = ownPool ? *ownPool : plat::CurrentPool();

  float lut[256];
  TPassState st;
  st.rangeLut = lut;
  st.spatialKer = ker.data();
  st.useBilateral = useBilateral;
  // Squared so that the rows need no root: threshold 20 gives 400, and differences of 12, 12 and
  // 10 (sum 388) still pass.
  st.thr2 = threshold * threshold;
  st.kerSize = kerSize;
  st.radius = radius;
  st.w = w;
  st.h = h;
  st.lanes = plat::Avx2Enabled();
  // Rows in small blocks keep the loop's bookkeeping off the hot path.
  const int block = 4;
  // Rounded up so that leftover rows get a block: 10 rows make 3 blocks, the last with 2 rows.
  const int blocks = (h + block - 1) / block;
  for (int p = 1; p <= iterations; ++p) {
    if (progress) progress(float(p) / float(iterations));
    if (useBilateral) {
      // The range sigma grows by a fifth of its starting value per pass: 30, 36, 42. Later passes
      // thus accept larger differences more readily, though the threshold stays the same.
      const double rs = double(rangeSigma) * ((p - 1) * 0.2 + 1.0);
      for (int i = 0; i < 256; ++i) lut[i] = float(std::exp(-double(i) * i / (2.0 * rs * rs)));
    } else {
      std::fill(lut, lut + 256, 1.0f);
    }
    // Odd passes read a and write b, even passes the reverse; after 3 passes the result is in b,
    // which the choice of result below must mirror.
    const bool odd = (p & 1) != 0;
    st.in = odd ? a.data() : b.data();
    st.out = odd ? b.data() : a.data();
    st.guide = ownGuide ? guidePx.data() : st.in;
    auto body = [&](int k) {
      const int y1 = std::min(h, (k + 1) * block);
      for (int y = k * block; y < y1; ++y) {
        if (useBilateral)
          ownGuide ? SmoothRow<true, false>(st, y) : SmoothRow<true, true>(st, y);
        else
          ownGuide ? SmoothRow<false, false>(st, y) : SmoothRow<false, true>(st, y);
      }
    };
    pool.ParallelFor(0, blocks, body);
  }
  const uint32_t* result = (iterations & 1) ? b.data() : a.data();

  auto* dst = static_cast<uint8_t*>(work.pixels());
  if (!dst) return;
  for (int y = 0; y < h; ++y)
    std::memcpy(dst + size_t(y) * work.rowBytes(), result + size_t(y) * w, size_t(w) * 4);

  // The source is the whole reduced picture, whose size was rounded down: a width of 1003 reduced
  // by 4 is 250, stretched back to 1003 here.
  if (ds > 1) {
    surface.canvas()->drawImageRect(
        small->makeImageSnapshot(), gfx::Rect::MakeWH(float(w), float(h)),
        gfx::Rect::MakeWH(float(W), float(H)), gfx::SamplingOptions::Linear(), nullptr);
    surface.flush();
  }
}

// The function is passed by address, so a change to its parameters has to suit the hook's type as
// well.
void InstallSimilaritySmoothing() { SetSimilaritySmoothHook(&SimilaritySmoothSurface_MT); }

}  // namespace photolab
