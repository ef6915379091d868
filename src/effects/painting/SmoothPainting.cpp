#include "effects/painting/SmoothPainting.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "brushes/Repository.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/IEffectHost.h"
#include "core/toolkit/Random.h"
#include "platform/CpuFeatures.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/Random.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/ColorFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

using plat::RoundI;

namespace painting {

int SmoothPaintingSize(int p1) { return std::clamp(p1 / 2, 8, 50); }
int SmoothPaintingIterations(int p2) { return std::clamp(p2 / 20, 1, 5); }

namespace {

constexpr int64_t kNoScore = 999999999;
constexpr int kOrientations = 7;

// Scores stay within 0..kNoScore.
struct TMatch {
  int32_t Score;
  uint8_t R, G, B;
  uint8_t AngleAndClear;  // the orientation; kClear for pixels too transparent to match
};
constexpr uint8_t kClear = 0x80;
// A pixel's choice of orientations to try.
constexpr uint8_t kFive = 0x10, kEveryOther = 0x20, kAll = 0x30, kNone = 0xFF;

struct TBrushPixelOffset {
  ptrdiff_t Offset;  // in pixels of the source
  int16_t dX, dY;
  uint8_t Alpha;
};

// A footprint pixel for matching eight neighbouring centres at once: its offset in
// source pixels and its alpha in both 16-bit halves.
struct TLanePixel {
  int32_t Offset;
  int32_t AlphaPair;
};

// A candidate orientation's fit at a centre: error, counted pixels, mean colour.
struct TFit {
  int64_t Err;
  int Used;
  uint32_t Mean;
};

struct TScoredStroke {
  // Left unset when made in bulk: the sort and the collection write every one.
  TScoredStroke() {}
  TScoredStroke(uint32_t at, uint32_t colorAndBrush, int32_t score)
      : At(at), ColorAndBrush(colorAndBrush), Score(score) {}
  uint32_t At;             // the centre, y * width + x
  uint32_t ColorAndBrush;  // the colour's bytes under the orientation
  int32_t Score;
};

// A row of a template's footprint: Len pixels from (Dx, Dy) off the centre, their
// alphas from At in the template's alpha list, 0 for pixels left out.
struct TFootprintSpan {
  int32_t Dx, Dy, At, Len;
};

// The footprint's mean colour (into mean) and weighted error over opaque enough source
// pixels, in row order, stopping as soon as the error exceeds best; -1 when no source
// pixel counts. The alpha list has 8 spare bytes at its end.
int64_t FootprintErrorPlain(const uint32_t* centre, ptrdiff_t stride, const TFootprintSpan* spans,
                            size_t nSpans, const uint8_t* alphas, int64_t best, uint32_t& mean,
                            int& usedOut) {
  // fn(pixel, alpha) for the counted pixels in order, until it returns false.
  auto each = [&](auto&& fn) {
    for (size_t k = 0; k < nSpans; ++k) {
      const uint32_t* p = centre + spans[k].Dy * stride + spans[k].Dx;
      const uint8_t* al = alphas + spans[k].At;
      for (int j = 0; j < spans[k].Len; ++j)
        if (al[j] != 0 && (p[j] >> 24) >= 10 && !fn(p[j], int(al[j]))) return;
    }
  };
  int r = 0, g = 0, b = 0, used = 0;
  each([&](uint32_t q, int) {
    r += (q >> 16) & 0xFF;
    g += (q >> 8) & 0xFF;
    b += q & 0xFF;
    ++used;
    return true;
  });
  usedOut = used;
  if (used == 0) return -1;
  r /= used;
  g /= used;
  b /= used;
  mean = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
  int64_t err = 0;
  each([&](uint32_t q, int a) {
    err += ((std::abs(int((q >> 16) & 0xFF) - r) + std::abs(int((q >> 8) & 0xFF) - g) +
             std::abs(int(q & 0xFF) - b)) *
            a) >>
           5;
    return err <= best;
  });
  return err;
}

// Lays the colour under each span pixel's alpha m: (c m + p (255 - m) + 127) div 255
// per channel and for the alpha towards 255; m = 0 leaves a pixel as it is.
void LaySpansPlain(uint32_t* centre, ptrdiff_t stride, const TFootprintSpan* spans, size_t nSpans,
                   const uint8_t* alphas, uint32_t colour) {
  const uint32_t cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
  for (size_t k = 0; k < nSpans; ++k) {
    uint32_t* p = centre + spans[k].Dy * stride + spans[k].Dx;
    const uint8_t* al = alphas + spans[k].At;
    for (int j = 0; j < spans[k].Len; ++j) {
      const uint32_t q = p[j], m = al[j], inv = 255 - m;
      if (m == 0) continue;
      const uint32_t pb = (cb * m + (q & 0xFF) * inv + 127) / 255;
      const uint32_t pg = (cg * m + ((q >> 8) & 0xFF) * inv + 127) / 255;
      const uint32_t pr = (cr * m + ((q >> 16) & 0xFF) * inv + 127) / 255;
      const uint32_t pa = (m * 255 + (q >> 24) * inv + 127) / 255;
      p[j] = pa << 24 | pr << 16 | pg << 8 | pb;
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define MQ_SMOOTH_AVX2 1
#define MQ_AVX2 __attribute__((target("avx2")))

MQ_AVX2 inline int SumLanes(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

// The lanes below n (at most 8).
MQ_AVX2 inline __m256i LanesBelow(int n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

MQ_AVX2 inline __m256i AlphasAt(const uint8_t* al) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(al)));
}

MQ_AVX2 int64_t FootprintErrorAvx2(const uint32_t* centre, ptrdiff_t stride,
                                   const TFootprintSpan* spans, size_t nSpans,
                                   const uint8_t* alphas, int64_t best, uint32_t& mean,
                                   int& usedOut) {
  const __m256i byte = _mm256_set1_epi32(0xFF), nine = _mm256_set1_epi32(9);
  const __m256i zero = _mm256_setzero_si256();
  __m256i vr = zero, vg = zero, vb = zero, vn = zero;
  for (size_t k = 0; k < nSpans; ++k) {
    const uint32_t* p = centre + spans[k].Dy * stride + spans[k].Dx;
    const uint8_t* al = alphas + spans[k].At;
    for (int j = 0; j < spans[k].Len; j += 8) {
      const __m256i lanes = LanesBelow(spans[k].Len - j);
      const __m256i q = _mm256_maskload_epi32(reinterpret_cast<const int*>(p + j), lanes);
      const __m256i a = AlphasAt(al + j);
      const __m256i in = _mm256_andnot_si256(
          _mm256_cmpeq_epi32(a, zero),
          _mm256_and_si256(lanes, _mm256_cmpgt_epi32(_mm256_srli_epi32(q, 24), nine)));
      vr = _mm256_add_epi32(vr,
                            _mm256_and_si256(_mm256_and_si256(_mm256_srli_epi32(q, 16), byte), in));
      vg = _mm256_add_epi32(vg,
                            _mm256_and_si256(_mm256_and_si256(_mm256_srli_epi32(q, 8), byte), in));
      vb = _mm256_add_epi32(vb, _mm256_and_si256(_mm256_and_si256(q, byte), in));
      vn = _mm256_sub_epi32(vn, in);
    }
  }
  const int used = SumLanes(vn);
  usedOut = used;
  if (used == 0) return -1;
  const int r = SumLanes(vr) / used, g = SumLanes(vg) / used, b = SumLanes(vb) / used;
  mean = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
  const __m256i mr = _mm256_set1_epi32(r), mg = _mm256_set1_epi32(g), mb = _mm256_set1_epi32(b);
  int64_t err = 0;
  alignas(32) int part[64];
  for (size_t k = 0; k < nSpans; ++k) {
    const uint32_t* p = centre + spans[k].Dy * stride + spans[k].Dx;
    const uint8_t* al = alphas + spans[k].At;
    const int len = spans[k].Len;
    __m256i sum = zero;
    for (int j = 0; j < len; j += 8) {
      const __m256i lanes = LanesBelow(len - j);
      const __m256i q = _mm256_maskload_epi32(reinterpret_cast<const int*>(p + j), lanes);
      const __m256i a = _mm256_and_si256(AlphasAt(al + j), lanes);
      const __m256i solid = _mm256_cmpgt_epi32(_mm256_srli_epi32(q, 24), nine);
      const __m256i d = _mm256_add_epi32(
          _mm256_add_epi32(_mm256_abs_epi32(_mm256_sub_epi32(
                               _mm256_and_si256(_mm256_srli_epi32(q, 16), byte), mr)),
                           _mm256_abs_epi32(_mm256_sub_epi32(
                               _mm256_and_si256(_mm256_srli_epi32(q, 8), byte), mg))),
          _mm256_abs_epi32(_mm256_sub_epi32(_mm256_and_si256(q, byte), mb)));
      // d and a are below 2^15: one 16-bit multiply-add gives d a.
      const __m256i e = _mm256_and_si256(_mm256_srli_epi32(_mm256_madd_epi16(d, a), 5), solid);
      _mm256_store_si256(reinterpret_cast<__m256i*>(part + j), e);
      sum = _mm256_add_epi32(sum, e);
    }
    const int rowSum = SumLanes(sum);
    if (err + rowSum > best)
      for (int j = 0; j < len; ++j) {
        err += part[j];
        if (err > best) return err;
      }
    err += rowSum;
  }
  return err;
}

// Eight centres in a row at once, one lane each: the fits of one orientation with the
// full error (no stop at a best). centre is the first of the eight, all inside.
// Solid: every source pixel counts (alpha 10 or more), so that no lane needs a mask.
template <bool Solid>
MQ_AVX2 void GroupFitsAvx2(const uint32_t* centre, const TLanePixel* fp, size_t n, TFit* fits) {
  const __m256i lo = _mm256_set1_epi32(0x00FF00FF), low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i green = _mm256_set1_epi32(0xFF00);
  const __m256i nine = _mm256_set1_epi32(9), zero = _mm256_setzero_si256();
  __m256i sb = zero, sg = zero, sr = zero, cnt = zero;
  for (size_t k = 0; k < n;) {
    // 16-bit sums hold 256 pixels of 255; green sits in bits 8 to 23 of its sum.
    const size_t end = std::min(n, k + 256);
    __m256i br = zero, g = zero;
    for (; k < end; ++k) {
      __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centre + fp[k].Offset));
      if constexpr (!Solid) {
        const __m256i solid = _mm256_cmpgt_epi32(_mm256_srli_epi32(q, 24), nine);
        q = _mm256_and_si256(q, solid);
        cnt = _mm256_sub_epi32(cnt, solid);
      }
      br = _mm256_add_epi16(br, _mm256_and_si256(q, lo));
      g = _mm256_add_epi32(g, _mm256_and_si256(q, green));
    }
    sb = _mm256_add_epi32(sb, _mm256_and_si256(br, low16));
    sr = _mm256_add_epi32(sr, _mm256_srli_epi32(br, 16));
    sg = _mm256_add_epi32(sg, _mm256_and_si256(_mm256_srli_epi32(g, 8), low16));
  }
  if constexpr (Solid) cnt = _mm256_set1_epi32(int(n));
  // Sums below 2^24 over counts below 2^12: the float quotient truncates to the
  // integer one.
  const __m256 used = _mm256_cvtepi32_ps(_mm256_max_epi32(cnt, _mm256_set1_epi32(1)));
  auto quotient = [&](__m256i v) MQ_AVX2 {
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(v), used));
  };
  const __m256i mean = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi32(quotient(sr), 16), _mm256_slli_epi32(quotient(sg), 8)),
      quotient(sb));
  // |q - mean| per byte, summed over blue, green and red, times the alpha.
  const __m256i ones = _mm256_set1_epi32(0x00010101);
  __m256i err = zero;
  for (size_t k = 0; k < n; ++k) {
    const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centre + fp[k].Offset));
    const __m256i ad = _mm256_or_si256(_mm256_subs_epu8(q, mean), _mm256_subs_epu8(mean, q));
    const __m256i d = _mm256_maddubs_epi16(ad, ones);
    __m256i e = _mm256_srli_epi32(_mm256_madd_epi16(d, _mm256_set1_epi32(fp[k].AlphaPair)), 5);
    if constexpr (!Solid)
      e = _mm256_and_si256(e, _mm256_cmpgt_epi32(_mm256_srli_epi32(q, 24), nine));
    err = _mm256_add_epi32(err, e);
  }
  alignas(32) int32_t e8[8], u8[8];
  alignas(32) uint32_t m8[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(e8), err);
  _mm256_store_si256(reinterpret_cast<__m256i*>(u8), cnt);
  _mm256_store_si256(reinterpret_cast<__m256i*>(m8), mean);
  for (int l = 0; l < 8; ++l) fits[l] = {e8[l], u8[l], m8[l]};
}

// Four pixels a step in 16-bit channels: (c m + p (255 - m) + 127) div 255 with
// y = c m + p (255 - m) + 127 below 65535. weights hold
// each pixel's alpha in its four channels; x0 is the centre's column in rows width wide.
MQ_AVX2 void LaySpansAvx2(uint32_t* centre, ptrdiff_t stride, int x0, int width,
                          const TFootprintSpan* spans, size_t nSpans, const uint64_t* weights,
                          uint32_t colour) {
  const __m256i c16 = _mm256_cvtepu8_epi16(_mm_set1_epi32(int(colour | 0xFF000000u)));
  const __m256i full = _mm256_set1_epi16(255), half = _mm256_set1_epi16(127);
  const __m256i div255 = _mm256_set1_epi16(short(0x8081));
  const __m128i idx = _mm_setr_epi32(0, 1, 2, 3);
  for (size_t k = 0; k < nSpans; ++k) {
    uint32_t* p = centre + spans[k].Dy * stride + spans[k].Dx;
    const uint64_t* wt = weights + spans[k].At;
    const int len = spans[k].Len;
    for (int j = 0; j < len; j += 4) {
      // Lanes past the span get no weight and keep their pixels; whole quads stay in
      // the row, in the band being laid.
      const int left = len - j;
      __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wt + j));
      if (left < 4)
        m = _mm256_and_si256(
            m, _mm256_cmpgt_epi64(_mm256_set1_epi64x(left), _mm256_setr_epi64x(0, 1, 2, 3)));
      const bool whole = x0 + spans[k].Dx + j + 4 <= width;
      const __m128i lanes = _mm_cmpgt_epi32(_mm_set1_epi32(left), idx);
      const __m128i q = whole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j))
                              : _mm_maskload_epi32(reinterpret_cast<const int*>(p + j), lanes);
      const __m256i y = _mm256_add_epi16(
          _mm256_add_epi16(_mm256_mullo_epi16(c16, m),
                           _mm256_mullo_epi16(_mm256_cvtepu8_epi16(q), _mm256_sub_epi16(full, m))),
          half);
      // y div 255 for any 16-bit y.
      const __m256i v = _mm256_srli_epi16(_mm256_mulhi_epu16(y, div255), 7);
      const __m128i out =
          _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08));
      if (whole)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + j), out);
      else
        _mm_maskstore_epi32(reinterpret_cast<int*>(p + j), lanes, out);
    }
  }
}
#endif

using TFootprintError = int64_t (*)(const uint32_t*, ptrdiff_t, const TFootprintSpan*, size_t,
                                    const uint8_t*, int64_t, uint32_t&, int&);
#ifdef MQ_SMOOTH_AVX2
TFootprintError FootprintErrorOf() {
  return plat::Avx2Enabled() ? FootprintErrorAvx2 : FootprintErrorPlain;
}
#else
TFootprintError FootprintErrorOf() { return FootprintErrorPlain; }
#endif

// The run's jitter: one stream per matched row, so any worker count draws the same.
struct TRowRng {
  uint32_t State;
  int Random(int range) {
    State = State * 134775813u + 1u;
    return int((uint64_t(State) * uint32_t(range)) >> 32);
  }
};

class TSmoothRun {
 public:
  TSmoothRun(gfx::Surface& dst, bool preview) : dst_(dst), preview_(preview) {}
  void Run(const gfx::Image& src, int p1, int p2);

 private:
  void UpdateDisplay(bool force, bool always);
  void UpdateProgress(int percent);
  int Percent() const { return RoundI(done_ / total_ * 100); }
  void BuildOrientedBrushes(int pass);
  void BuildChoices();
  void RunPass(uint64_t passKey);
  void MatchRow(int a, uint64_t passKey);
  int Candidates(int i, int a, int* cand) const;
  TFit Fit(int k, int i, int a, int64_t best, TFootprintError footprintError) const;
  template <class TFitOf>
  void Pick(TMatch& m, const int* cand, int nc, TRowRng& rng, TFitOf&& fitOf) const;
  void CollectStrokes();
  void SortStrokesByScore();
  void ListBandStrokes(size_t n, int bands);
  void PaintBand(int b, size_t c0, size_t c1);
  uint32_t Src(int x, int y) const { return base_[size_t(y) * stride_ + size_t(x)]; }

  gfx::Surface& dst_;
  bool preview_;
  gfx::Image atlas_, current_;
  // The current source as unpremultiplied colours: the footprint means and errors are
  // of colours, so that feathered edges do not darken the strokes.
  std::vector<uint32_t> straight_;
  const uint32_t* base_ = nullptr;
  bool solid_ = false;  // every source pixel of alpha 10 or more
  size_t stride_ = 0;
  int w_ = 0, h_ = 0, size_ = 8, half_ = 4;
  double total_ = 1, done_ = 0;
  bool blank_ = false;
  std::chrono::steady_clock::time_point lastDisplay_;
  uint32_t seed_ = 0;
  std::vector<TBrushPixelOffset> offsets_[kOrientations];
  std::vector<TFootprintSpan> spans_[kOrientations];
  std::vector<uint8_t> spanAlpha_[kOrientations];
  std::vector<uint64_t> spanWeight_[kOrientations];
  std::vector<TLanePixel> lanePixels_[kOrientations];
  std::vector<TMatch> match_;
  std::vector<uint8_t> choice_;  // per pixel, which orientations its match tries
  bool choicesBuilt_ = false;
  std::vector<TScoredStroke> strokes_;
  size_t first_ = 0;
  // Per band of the painting, the strokes meeting it in list order.
  std::vector<uint32_t> bandStrokes_;
  std::vector<size_t> bandStart_, bandCursor_;
  int bandH_ = 1;
  uint32_t* canvas_ = nullptr;
  size_t canvasStride_ = 0;
};

void TSmoothRun::UpdateProgress(int percent) {
  percent = std::clamp(percent, 0, 101);
  if (preview_) {
    SafeUpdatePreview(&dst_, percent);
    return;
  }
  plat::Synchronize([percent] {
    IEffectHost* host = EffectHost();
    if (host && !host->GetCancel()) host->UpdateProgressBar(percent);
  });
}

void TSmoothRun::UpdateDisplay(bool force, bool always) {
  // The headless render shows no partial pictures: none is made.
  if (preview_ || (blank_ && !always) || !IntermediateResultsShown()) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDisplay_ <= std::chrono::milliseconds(1000)) return;
  const gfx::Image snap = dst_.makeImageSnapshot();
  plat::Synchronize([&] {
    IEffectHost* host = EffectHost();
    if (host && !host->GetCancel()) ShowIntermediateResult(snap, -1);
  });
  lastDisplay_ = now;
}

void TSmoothRun::BuildOrientedBrushes(int pass) {
  const int row = pass == 1 ? 5 : 7;
  const gfx::Rect cell = gfx::Rect::MakeXYWH(250, float(row * 250), 250, 250);
  gfx::Paint paint;
  paint.setAntiAlias(true);
  paint.setColorFilter(gfx::MakeMatrixColorFilter(
      {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.299f, -0.587f, -0.114f, 0, 1}));
  const gfx::SamplingOptions cubic(gfx::CubicResampler{1.0f / 3, 1.0f / 3});
  const float mid = float(size_) / 2;
  for (int k = 0; k < kOrientations; ++k) {
    auto s = gfx::Surface::MakeRaster(size_, size_);
    gfx::Canvas* c = s->canvas();
    c->clear(gfx::kColorTransparent);
    c->save();
    c->translate(mid, mid);
    c->rotate(float(k * (180.0 / 7) + 90));
    c->translate(-mid, -mid);
    c->drawImageRect(atlas_, cell, gfx::Rect::MakeWH(float(size_), float(size_)), cubic, &paint,
                     gfx::SrcRectConstraint::Fast);
    c->restore();
    const gfx::Image img = s->makeImageSnapshot();
    std::vector<TBrushPixelOffset>& o = offsets_[k];
    o.clear();
    spans_[k].clear();
    spanAlpha_[k].clear();
    for (int y = 0; y < size_; ++y) {
      const uint32_t* r = img.row32(y);
      int x0 = size_, x1 = -1;
      for (int x = 0; x < size_; ++x)
        if ((r[x] >> 24) >= 10) {
          x0 = std::min(x0, x);
          x1 = x;
        }
      if (x1 >= x0) {
        spans_[k].push_back({x0 - half_, y - half_, int32_t(spanAlpha_[k].size()), x1 - x0 + 1});
        for (int x = x0; x <= x1; ++x) {
          const uint32_t a = r[x] >> 24;
          spanAlpha_[k].push_back(uint8_t(a < 10 ? 0 : a));
        }
      }
      if (y == size_ - 1) spanAlpha_[k].resize(spanAlpha_[k].size() + 8, 0);
      for (int x = 0; x < size_; ++x) {
        const uint32_t a = r[x] >> 24;
        if (a < 10) continue;
        const int dx = x - half_, dy = y - half_;
        o.push_back(
            {ptrdiff_t(dy) * ptrdiff_t(stride_) + dx, int16_t(dx), int16_t(dy), uint8_t(a)});
      }
    }
    spanWeight_[k].clear();
    for (const uint8_t a : spanAlpha_[k]) spanWeight_[k].push_back(a * 0x0001000100010001ull);
    lanePixels_[k].clear();
    for (const TBrushPixelOffset& p : o)
      lanePixels_[k].push_back({int32_t(p.Offset), int32_t(uint32_t(p.Alpha) * 0x10001u)});
  }
}

// Per pixel, from the source alone (so once an iteration): which orientations its
// match tries. The contrast to the 8 neighbours' mean and the gradient's direction d
// give kFive (the five around d, in the low bits), kEveryOther or kAll; kNone for a
// centre too transparent to match.
void TSmoothRun::BuildChoices() {
  choice_.assign(size_t(w_) * h_, 0);
  auto sum3 = [](uint32_t p) {
    return int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF);
  };
  plat::ParallelFor(0, h_, [&](int y) {
    uint8_t* out = choice_.data() + size_t(y) * w_;
    const uint32_t* row = base_ + size_t(y) * stride_;
    for (int x = 0; x < w_; ++x) {
      const uint32_t p = row[x];
      if ((p >> 24) < 10) {
        out[x] = kNone;
        continue;
      }
      if (x == 0 || x == w_ - 1 || y == 0 || y == h_ - 1) {
        out[x] = kAll;
        continue;
      }
      int sr = 0, sg = 0, sb = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          const uint32_t q = Src(x + dx, y + dy);
          sr += (q >> 16) & 0xFF;
          sg += (q >> 8) & 0xFF;
          sb += q & 0xFF;
        }
      const int con = std::min(
          255, (std::abs(int((p >> 16) & 0xFF) - (sr >> 3)) +
                std::abs(int((p >> 8) & 0xFF) - (sg >> 3)) + std::abs(int(p & 0xFF) - (sb >> 3))) /
                   3);
      int d = -1;
      const int gx = sum3(row[x + 1]) - sum3(row[x - 1]);
      const int gy = sum3(Src(x, y + 1)) - sum3(Src(x, y - 1));
      if (std::abs(gx) > 5 || std::abs(gy) > 5) {
        float th = std::atan2(float(gy), float(gx)) + std::numbers::pi_v<float> / 2;
        const float twoPi = 2 * std::numbers::pi_v<float>;
        if (th < 0)
          th += twoPi;
        else if (th >= twoPi)
          th -= twoPi;
        d = RoundI(double(th) * 7 / std::numbers::pi) % 7;
      }
      out[x] = con > 30 && d >= 0 ? uint8_t(kFive | d) : con > 15 ? kEveryOther : kAll;
    }
  });
}

// The orientations to try at (i, a), or -1 for a centre too transparent to match.
int TSmoothRun::Candidates(int i, int a, int* cand) const {
  const uint8_t c = choice_[size_t(a) * w_ + i];
  int nc = 0;
  if (c == kNone) return -1;
  if (c == kAll) {
    for (int k = 0; k < 7; ++k) cand[nc++] = k;
  } else if (c == kEveryOther) {
    for (int k = 0; k < 7; k += 2) cand[nc++] = k;
  } else {
    const int d = c & 7;
    for (int k = -2; k <= 2; ++k) cand[nc++] = ((d + k) % 7 + 7) % 7;
  }
  return nc;
}

// Orientation k's fit at (i, a); the error may stop early once above best.
TFit TSmoothRun::Fit(int k, int i, int a, int64_t best, TFootprintError footprintError) const {
  const bool interior = i >= half_ && i < w_ - half_ && a >= half_ && a < h_ - half_;
  if (interior) {
    const std::vector<TFootprintSpan>& spans = spans_[k];
    TFit f{0, 0, 0};
    f.Err = footprintError(base_ + size_t(a) * stride_ + i, ptrdiff_t(stride_), spans.data(),
                           spans.size(), spanAlpha_[k].data(), best, f.Mean, f.Used);
    return f;
  }
  int64_t err = 0;
  int r = 0, g = 0, b = 0, used = 0;
  const std::vector<TBrushPixelOffset>& fp = offsets_[k];
  for (const TBrushPixelOffset& o : fp) {
    const int x = i + o.dX, y = a + o.dY;
    if (x < 0 || x >= w_ || y < 0 || y >= h_) continue;
    const uint32_t p = Src(x, y);
    if ((p >> 24) < 10) continue;
    r += (p >> 16) & 0xFF;
    g += (p >> 8) & 0xFF;
    b += p & 0xFF;
    ++used;
  }
  if (used == 0) return {0, 0, 0};
  r /= used;
  g /= used;
  b /= used;
  for (const TBrushPixelOffset& o : fp) {
    const int x = i + o.dX, y = a + o.dY;
    if (x < 0 || x >= w_ || y < 0 || y >= h_) {
      err += (int(o.Alpha) * 255) >> 5;
    } else if (const uint32_t p = Src(x, y); (p >> 24) >= 10) {
      err += ((std::abs(int((p >> 16) & 0xFF) - r) + std::abs(int((p >> 8) & 0xFF) - g) +
               std::abs(int(p & 0xFF) - b)) *
              o.Alpha) >>
             5;
    }
    if (err > best) break;
  }
  return {err, used, uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b)};
}

// The best of the candidates with the row's jitter. A fit's error matters only when
// it is not above the best so far, so errors cut short there pick alike.
template <class TFitOf>
void TSmoothRun::Pick(TMatch& m, const int* cand, int nc, TRowRng& rng, TFitOf&& fitOf) const {
  int64_t best = kNoScore;
  int bestK = -1;
  uint32_t bestMean = 0;
  for (int q = 0; q < nc; ++q) {
    const TFit f = fitOf(cand[q], best);
    if (f.Used == 0) continue;
    const int64_t err = f.Err + rng.Random(int(std::max<int64_t>(1, f.Err >> 4)));
    if (err < best) {
      best = err;
      bestK = cand[q];
      bestMean = f.Mean;
      if (err < 12LL * f.Used) break;
    }
  }
  m.Score = int32_t(best);
  m.R = uint8_t(bestMean >> 16);
  m.G = uint8_t(bestMean >> 8);
  m.B = uint8_t(bestMean);
  m.AngleAndClear = uint8_t(bestK < 0 ? 0 : bestK);
}

void TSmoothRun::MatchRow(int a, uint64_t passKey) {
  if (IsEffectCancelled()) return;
  TRowRng rng{uint32_t(U_WC4Base::WC4Mix(passKey ^ uint64_t(a)))};
  TMatch* out = match_.data() + size_t(a) * w_;
  const TFootprintError footprintError = FootprintErrorOf();
  auto clear = [](TMatch& m) {
    m.Score = kNoScore;
    m.AngleAndClear = kClear;
  };
  // Centres from..to one at a time, in order.
  auto single = [&](int from, int to) {
    for (int x = from; x < to; ++x) {
      int c[kOrientations];
      const int n = Candidates(x, a, c);
      if (n < 0) {
        clear(out[x]);
        continue;
      }
      Pick(out[x], c, n, rng,
           [&](int k, int64_t best) { return Fit(k, x, a, best, footprintError); });
    }
  };
#ifdef MQ_SMOOTH_AVX2
  // Inside rows: eight centres at a time, each orientation any of them tries fitted
  // for all eight.
  if (plat::Avx2Enabled() && a >= half_ && a < h_ - half_) {
    const uint32_t* row = base_ + size_t(a) * stride_;
    int cand[8][kOrientations], nc[8];
    TFit fits[kOrientations][8];
    single(0, std::min(half_, w_));
    int i = half_;
    for (; i + 8 <= w_ - half_; i += 8) {
      for (int l = 0; l < 8; ++l) nc[l] = Candidates(i + l, a, cand[l]);
      // An orientation is fitted for all eight when the first of them tries it.
      unsigned fitted = 0;
      for (int l = 0; l < 8; ++l) {
        if (nc[l] < 0) {
          clear(out[i + l]);
          continue;
        }
        Pick(out[i + l], cand[l], nc[l], rng, [&](int k, int64_t) -> const TFit& {
          if (!(fitted >> k & 1)) {
            (solid_ ? GroupFitsAvx2<true> : GroupFitsAvx2<false>)(row + i, lanePixels_[k].data(),
                                                                  lanePixels_[k].size(), fits[k]);
            fitted |= 1u << k;
          }
          return fits[k][l];
        });
      }
    }
    single(std::max(i, std::min(half_, w_)), w_);
    return;
  }
#endif
  single(0, w_);
}

void TSmoothRun::CollectStrokes() {
  strokes_.clear();
  const int step = std::max(1, size_ / 10);
  auto add = [&](int x, int y, const TMatch& m) {
    strokes_.push_back(
        {uint32_t(y) * uint32_t(w_) + uint32_t(x),
         uint32_t(m.AngleAndClear) << 24 | uint32_t(m.R) << 16 | uint32_t(m.G) << 8 | m.B,
         m.Score});
  };
  if (step == 1) {
    // Every matched pixel in scan order: chunks of rows counted, then filled in parallel.
    const int chunks = std::clamp(h_ / 16, 1, 256);
    std::vector<size_t> at(size_t(chunks) + 1, 0);
    auto rows = [&](int k) { return std::pair(h_ * k / chunks, h_ * (k + 1) / chunks); };
    plat::ParallelFor(0, chunks, [&](int k) {
      const auto [y0, y1] = rows(k);
      size_t c = 0;
      for (size_t i = size_t(y0) * w_; i < size_t(y1) * w_; ++i)
        c += !(match_[i].AngleAndClear & kClear);
      at[size_t(k) + 1] = c;
    });
    for (int k = 0; k < chunks; ++k) at[size_t(k) + 1] += at[size_t(k)];
    strokes_.resize(at.back());
    plat::ParallelFor(0, chunks, [&](int k) {
      const auto [y0, y1] = rows(k);
      TScoredStroke* out = strokes_.data() + at[size_t(k)];
      for (int y = y0; y < y1; ++y)
        for (int x = 0; x < w_; ++x) {
          const TMatch& m = match_[size_t(y) * w_ + x];
          if (!(m.AngleAndClear & kClear))
            *out++ = {
                uint32_t(y) * uint32_t(w_) + uint32_t(x),
                uint32_t(m.AngleAndClear) << 24 | uint32_t(m.R) << 16 | uint32_t(m.G) << 8 | m.B,
                m.Score};
        }
    });
    return;
  }
  const int l0 = -(half_ / step), l1 = (h_ + half_) / step;
  const int m0 = -(half_ / step), m1 = (w_ + half_) / step;
  strokes_.reserve(std::min(size_t(l1 - l0 + 1) * size_t(m1 - m0 + 1), size_t(w_) * h_));
  for (int l = l0; l <= l1; ++l) {
    if (IsEffectCancelled()) return;
    const int ya = std::max(0, l * step - half_), yb = std::min(h_ - 1, l * step + half_);
    for (int mm = m0; mm <= m1; ++mm) {
      const int xa = std::max(0, mm * step - half_), xb = std::min(w_ - 1, mm * step + half_);
      int64_t best = kNoScore;
      int bx = -1, by = -1;
      for (int y = ya; y <= yb; ++y) {
        const TMatch* row = match_.data() + size_t(y) * w_;
        for (int x = xa; x <= xb; ++x)
          if (row[x].Score < best) {
            best = row[x].Score;
            bx = x;
            by = y;
          }
      }
      if (bx < 0) continue;
      TMatch& m = match_[size_t(by) * w_ + bx];
      if (m.AngleAndClear & kClear) continue;
      add(bx, by, m);
      m.Score = kNoScore;
    }
  }
}

// Chunk k of n items out of chunks, for the counting passes.
std::pair<size_t, size_t> ChunkOf(size_t n, int chunks, int k) {
  return {n * size_t(k) / size_t(chunks), n * size_t(k + 1) / size_t(chunks)};
}

// Stable counting passes over chunks of items in parallel: digitOf(i) of every item
// below digits; place(i, at) puts item i at its place in the pass's order.
template <class TDigitOf, class TPlace>
void CountAndPlace(size_t n, size_t digits, int chunks, std::vector<size_t>& count,
                   TDigitOf&& digitOf, TPlace&& place) {
  count.assign(digits * size_t(chunks), 0);
  plat::ParallelFor(0, chunks, [&](int k) {
    size_t* c = count.data() + size_t(k) * digits;
    const auto [b, e] = ChunkOf(n, chunks, k);
    for (size_t i = b; i < e; ++i) ++c[digitOf(i)];
  });
  size_t at = 0;
  for (size_t d = 0; d < digits; ++d)
    for (int k = 0; k < chunks; ++k) {
      size_t& c = count[size_t(k) * digits + d];
      const size_t m = c;
      c = at;
      at += m;
    }
  plat::ParallelFor(0, chunks, [&](int k) {
    size_t* c = count.data() + size_t(k) * digits;
    const auto [b, e] = ChunkOf(n, chunks, k);
    for (size_t i = b; i < e; ++i) place(i, c[digitOf(i)]++);
  });
}

void TSmoothRun::SortStrokesByScore() {
  const size_t n = strokes_.size();
  if (n < 2) return;
  auto key = [](const TScoredStroke& s) {
    return s.Score >= 0 ? uint32_t(4294967295LL - s.Score) : 0u;
  };
  const int chunks = int(std::clamp<size_t>(n / 65536, 1, 16));
  // A stable sort on the keys above the least: the digits cover only the range used.
  std::vector<uint32_t> least(size_t(chunks), UINT32_MAX), most(size_t(chunks), 0);
  plat::ParallelFor(0, chunks, [&](int k) {
    const auto [b, e] = ChunkOf(n, chunks, k);
    uint32_t l = UINT32_MAX, m = 0;
    for (size_t i = b; i < e; ++i) {
      l = std::min(l, key(strokes_[i]));
      m = std::max(m, key(strokes_[i]));
    }
    least[size_t(k)] = l;
    most[size_t(k)] = m;
  });
  const uint32_t lo = *std::min_element(least.begin(), least.end());
  const int bits = std::bit_width(*std::max_element(most.begin(), most.end()) - lo);
  if (bits == 0) return;
  const int passes = bits <= 16 ? 1 : 2, digitBits = (bits + passes - 1) / passes;
  const uint32_t mask = (1u << digitBits) - 1;
  std::vector<TScoredStroke> tmp(n);
  std::vector<size_t> count;
  for (int shift = 0; shift < passes * digitBits; shift += digitBits) {
    CountAndPlace(
        n, size_t(mask) + 1, chunks, count,
        [&](size_t i) { return ((key(strokes_[i]) - lo) >> shift) & mask; },
        [&](size_t i, size_t at) { tmp[at] = strokes_[i]; });
    strokes_.swap(tmp);
  }
}

// Per band of the painting, the strokes meeting it in list order, of the n strokes
// from first_ on.
void TSmoothRun::ListBandStrokes(size_t n, int bands) {
  auto bandsOf = [&](size_t i) {
    const int y0 = int(strokes_[first_ + i].At / uint32_t(w_)) - half_, y1 = y0 + size_ - 1;
    if (y1 < 0) return std::pair(1, 0);
    return std::pair(std::max(0, y0 / bandH_), std::min(bands - 1, y1 / bandH_));
  };
  // Chunks of the list counted and placed in parallel, a chunk's strokes in a band after
  // those of the chunks before it.
  const int chunks = int(std::clamp<size_t>(n / 65536, 1, 16));
  std::vector<size_t> count(size_t(bands) * size_t(chunks), 0);
  plat::ParallelFor(0, chunks, [&](int k) {
    size_t* c = count.data() + size_t(k) * size_t(bands);
    const auto [b, e] = ChunkOf(n, chunks, k);
    for (size_t i = b; i < e; ++i) {
      const auto [b0, b1] = bandsOf(i);
      for (int t = b0; t <= b1; ++t) ++c[t];
    }
  });
  bandStart_.assign(size_t(bands) + 1, 0);
  size_t at = 0;
  for (int t = 0; t < bands; ++t) {
    bandStart_[size_t(t)] = at;
    for (int k = 0; k < chunks; ++k) {
      size_t& c = count[size_t(k) * size_t(bands) + size_t(t)];
      const size_t m = c;
      c = at;
      at += m;
    }
  }
  bandStart_[size_t(bands)] = at;
  bandStrokes_.resize(at);
  plat::ParallelFor(0, chunks, [&](int k) {
    size_t* c = count.data() + size_t(k) * size_t(bands);
    const auto [b, e] = ChunkOf(n, chunks, k);
    for (size_t i = b; i < e; ++i) {
      const auto [b0, b1] = bandsOf(i);
      for (int t = b0; t <= b1; ++t) bandStrokes_[c[t]++] = uint32_t(i);
    }
  });
  bandCursor_.assign(bandStart_.begin(), bandStart_.end() - 1);
}

void TSmoothRun::PaintBand(int b, size_t c0, size_t c1) {
  const int top = b * bandH_, bottom = std::min(h_ - 1, top + bandH_ - 1);
  const uint32_t* list = bandStrokes_.data();
  const size_t end = bandStart_[size_t(b) + 1];
  // The bands' cursors share cache lines: each band walks a copy of its own.
  size_t cur = bandCursor_[size_t(b)];
#ifdef MQ_SMOOTH_AVX2
  const bool lanes = plat::Avx2Enabled();
#endif
  for (; cur < end && list[cur] <= c1; ++cur) {
    if (list[cur] < c0) continue;
    const TScoredStroke& s = strokes_[first_ + list[cur]];
    const int cx = int(s.At % uint32_t(w_)), cy = int(s.At / uint32_t(w_));
    const size_t brush = s.ColorAndBrush >> 24;
    const uint32_t cr = (s.ColorAndBrush >> 16) & 0xFF, cg = (s.ColorAndBrush >> 8) & 0xFF,
                   cb = s.ColorAndBrush & 0xFF;
    uint32_t* centre = canvas_ + ptrdiff_t(cy) * ptrdiff_t(canvasStride_) + cx;
    // Strokes within the width lay the rows of theirs in the band; only those across
    // the sides need a test per pixel.
    if (cx - half_ >= 0 && cx - half_ + size_ <= w_) {
      const std::vector<TFootprintSpan>& spans = spans_[brush];
      size_t k0 = 0;
      while (k0 < spans.size() && cy + spans[k0].Dy < top) ++k0;
      size_t k1 = k0;
      while (k1 < spans.size() && cy + spans[k1].Dy <= bottom) ++k1;
#ifdef MQ_SMOOTH_AVX2
      if (lanes) {
        LaySpansAvx2(centre, ptrdiff_t(canvasStride_), cx, w_, spans.data() + k0, k1 - k0,
                     spanWeight_[brush].data(), s.ColorAndBrush);
        continue;
      }
#endif
      LaySpansPlain(centre, ptrdiff_t(canvasStride_), spans.data() + k0, k1 - k0,
                    spanAlpha_[brush].data(), s.ColorAndBrush);
      continue;
    }
    for (const TBrushPixelOffset& o : offsets_[brush]) {
      const int x = cx + o.dX, y = cy + o.dY;
      if (x < 0 || x >= w_ || y < top || y > bottom) continue;
      uint32_t& p = centre[ptrdiff_t(o.dY) * ptrdiff_t(canvasStride_) + o.dX];
      const uint32_t m = o.Alpha, inv = 255 - m;
      const uint32_t pb = ((cb * m + (p & 0xFF) * inv + 127) / 255);
      const uint32_t pg = ((cg * m + ((p >> 8) & 0xFF) * inv + 127) / 255);
      const uint32_t pr = ((cr * m + ((p >> 16) & 0xFF) * inv + 127) / 255);
      const uint32_t pa = ((m * 255 + (p >> 24) * inv + 127) / 255);
      p = pa << 24 | pr << 16 | pg << 8 | pb;
    }
  }
  bandCursor_[size_t(b)] = cur;
}

void TSmoothRun::RunPass(uint64_t passKey) {
  if (!choicesBuilt_) BuildChoices();
  choicesBuilt_ = true;
  done_ += 8;
  UpdateProgress(Percent());
  // The matches live only until the strokes are collected.
  match_.assign(size_t(w_) * h_, TMatch{kNoScore, 0, 0, 0, kClear});
  plat::ParallelFor(0, h_, [&](int a) { MatchRow(a, passKey); });
  done_ += 40;
  if (IsEffectCancelled()) return;
  CollectStrokes();
  std::vector<TMatch>().swap(match_);
  done_ += 20;
  SortStrokesByScore();
  done_ += 8;
  size_t n = strokes_.size();
  // The worst 5 % are left out: the list is laid from first_ on.
  const size_t keep = size_t(plat::Round(double(n) * double(0.95f)));
  first_ = 0;
  if (keep < n) {
    first_ = n - keep;
    n = keep;
  }

  // Bands of about 48 rows keep the pixels a worker lays within its cache.
  const int bands = std::max(1, std::min(h_, std::max(EffectWorkerLimit() * 4, h_ / 48)));
  bandH_ = (h_ + bands - 1) / bands;
  ListBandStrokes(n, bands);
  for (int c = 0; c < 10 && n > 0; ++c) {
    if (IsEffectCancelled()) break;
    const size_t c0 = size_t(c) * n / 10;
    const int64_t c1s = int64_t((size_t(c) + 1) * n / 10) - 1;
    if (c1s >= int64_t(c0)) {
      canvas_ = dst_.row32(0);
      canvasStride_ = dst_.rowBytes() / 4;
      plat::ParallelFor(0, bands, [&](int b) { PaintBand(b, c0, size_t(c1s)); });
    }
    blank_ = false;
    if (c < 9) {
      UpdateProgress(RoundI((done_ + double(c1s + 1) / double(n) * 24) / total_ * 100));
      UpdateDisplay(false, false);
    }
  }
  done_ += 24;
  UpdateDisplay(true, false);
}

void TSmoothRun::Run(const gfx::Image& src, int p1, int p2) {
  IEffectHost* host = EffectHost();
  CheckCancellation();
  plat::Synchronize([&] { atlas_ = Repository().TemplateMatchingBrushes; });
  if (atlas_.isNull() || src.isNull() || !dst_.canvas()) return;
  const int iterations = SmoothPaintingIterations(p2);
  size_ = SmoothPaintingSize(p1);
  half_ = size_ / 2;
  w_ = src.width();
  h_ = src.height();
  // Stroke centres are 32-bit pixel indexes: far beyond the largest picture read.
  if (int64_t(w_) * h_ > int64_t(UINT32_MAX)) return;
  total_ = iterations * (4 * 100 + 20 + 10);
  done_ = 0;
  lastDisplay_ = std::chrono::steady_clock::now();
  // The process-wide generator as the runner seeded it (the fixed seed when one is set).
  seed_ = plat::RandSeed();
  UpdateProgress(0);
  current_ = src;
  for (int it = 1; it <= iterations; ++it) {
    if (IsEffectCancelled()) break;
    current_ = current_.asPremulBGRA();
    if (current_.isNull()) return;
    straight_.resize(size_t(w_) * h_);
    std::atomic<bool> faint{false};
    plat::ParallelFor(0, h_, [&](int y) {
      const uint32_t* in = current_.row32(y);
      uint32_t* out = straight_.data() + size_t(y) * w_;
      uint32_t least = 255;
      for (int x = 0; x < w_; ++x) {
        out[x] = gfx::UnpremultiplyPM(in[x]);
        least = std::min(least, out[x] >> 24);
      }
      if (least < 10) faint.store(true, std::memory_order_relaxed);
    });
    base_ = straight_.data();
    choicesBuilt_ = false;
    solid_ = !faint.load();
    stride_ = size_t(w_);
    gfx::Canvas* canvas = dst_.canvas();
    canvas->clear(gfx::kColorTransparent);
    gfx::Paint white;
    white.setColorFilter(gfx::MakeModeColorFilter(gfx::kColorWhite, gfx::BlendMode::SrcIn));
    canvas->drawImage(current_, 0, 0, gfx::SamplingOptions(), &white);
    blank_ = true;
    if (!preview_ && it == 1) UpdateDisplay(true, true);
    for (int pass = 1; pass <= 4; ++pass) {
      if (IsEffectCancelled()) break;
      if (pass == 2) {
        FillWhitePixels(base_, stride_, dst_.row32(0), dst_.rowBytes() / 4, w_, h_);
        done_ += 10;
        UpdateProgress(Percent());
        done_ += 10;
        UpdateProgress(Percent());
        UpdateDisplay(true, false);
      }
      if (pass <= 2) BuildOrientedBrushes(pass);
      RunPass((uint64_t(seed_) << 32) ^ (uint64_t(it) << 24) ^ (uint64_t(pass) << 20));
      if (preview_) SafeUpdatePreview(&dst_, Percent());
    }
    if (IsEffectCancelled()) break;
    CleanIsolatedPixels(dst_.row32(0), dst_.rowBytes() / 4, w_, h_);
    done_ += 10;
    UpdateProgress(Percent());
    if (it < iterations) current_ = dst_.makeImageSnapshot();
  }
  // The strokes stop quietly at a cancel; the run then ends with the runner's abort,
  // so that no caller keeps the half-painted picture.
  CheckCancellation();
  if (host) {
    if (!preview_) UpdateDisplay(true, false);
    UpdateProgress(101);
  }
}

}  // namespace
}  // namespace painting

void TemplateMatching(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int, int, int,
                      bool preview) {
  painting::TSmoothRun run(dst, preview);
  run.Run(src, p1, p2);
}
