/*
 * Applies five slider settings to an image and draws the result into a surface. Local contrast
 * comes first, on a CPU copy of the pixels: luminance, a box mean taken along rows and then
 * columns, and a per-pixel scaling by the difference between the two. Brightness, contrast and
 * saturation are then folded into one colour matrix, which feeds an optional blur or sharpen as an
 * image filter. Large non-preview pictures run that filter in strips, and edge smoothing, if
 * switched on, works on the finished surface.
 */
#include "effects/photolab/Adjustments.h"

#include <cmath>
#include <memory>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/SharedRaster.h"
#include "effects/photolab/EdgeSmoothing.h"
#include "effects/photolab/PhotoLabPixels.h"
#include "platform/CpuFeatures.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ColorFilters.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

using namespace photolab;

namespace {

// The limit itself counts as large: a 5000 x 4000 picture has exactly this many pixels and already
// goes through strips.
constexpr int64_t kStripModePixels = 20000000;
constexpr int kAdjustmentsCode = 401;

// Running box means of radius r along rows [y0, y1) of a w-wide plane.
void BoxRows(const int* in, int* out, int w, int r, int y0, int y1) {
  const int div = 2 * r + 1;
  for (int y = y0; y < y1; ++y) {
    const int* s = in + size_t(y) * w;
    int* d = out + size_t(y) * w;
    int sum = 0;
    // Indexes outside the row repeat the edge pixel, so the divisor stays the same everywhere.
    // With r = 2 at x = 0 the window is s[0] three times, then s[1] and s[2]. The width must be at
    // least 1.
    for (int j = -r; j <= r; ++j) sum += s[std::clamp(j, 0, w - 1)];
    d[0] = sum / div;
    for (int x = 1; x < w; ++x) {
      // Moving one pixel right adds the entering value and drops the leaving one, so the cost does
      // not depend on r. With r = 5 and x = 1, s[6] enters and index -5, clamped to s[0], leaves.
      sum += s[std::min(x + r, w - 1)] - s[std::max(x - r - 1, 0)];
      d[x] = sum / div;
    }
  }
}

// The same down the columns [x0, x1), rows [y0, y1), with one running sum a column.
void BoxColumns(const int* in, int* out, int w, int h, int r, int x0, int x1, int y0, int y1) {
  const int div = 2 * r + 1, n = x1 - x0;
  std::vector<int> sum(n, 0);
  // The sums are seeded in full for row y0, so a band can start at any row without the band above
  // it, and the split into bands does not change the result.
  for (int j = y0 - r; j <= y0 + r; ++j) {
    const int* s = in + size_t(std::clamp(j, 0, h - 1)) * w + x0;
    for (int i = 0; i < n; ++i) sum[i] += s[i];
  }
  for (int y = y0; y < y1; ++y) {
    // The first row of the band uses the seeded sums as they are; sliding them here would shift
    // the whole band by one row.
    if (y > y0) {
      const int* add = in + size_t(std::min(y + r, h - 1)) * w + x0;
      const int* sub = in + size_t(std::max(y - r - 1, 0)) * w + x0;
      for (int i = 0; i < n; ++i) sum[i] += add[i] - sub[i];
    }
    int* d = out + size_t(y) * w + x0;
    for (int i = 0; i < n; ++i) d[i] = sum[i] / div;
  }
}

// Pixels [i0, i1) of the structure step: luminance against its box mean, as an overlay.
void StructurePixels(const int* lum, const int* mean, uint32_t* px, int64_t i0, int64_t i1, float g,
                     float l) {
  for (int64_t i = i0; i < i1; ++i) {
    const int y = lum[i], yb = mean[i];
    const float d = static_cast<float>((y - yb) * 0.00392156862745098);
    // Pixels brighter than their surroundings get half the gain of darker ones. With y = 100, mean
    // 80 and g = 2, d is 0.078 and e becomes 0.578 after the 0.5 is added.
    float e = d > 0 ? d * g * 0.5f : d * g;
    e = std::clamp(e + 0.5f, 0.0f, 1.0f);
    const float av = y * (1.0f / 255.0f);
    // An e of 0.5 returns av unchanged, so flat areas are left alone. Continuing the example, 2 *
    // 0.392 * 0.578 gives a target of 116; with l = 0.5 the change is 8 and the factor 1.08.
    const float overlay = av < 0.5f ? 2 * av * e : 1 - 2 * (1 - av) * (1 - e);
    const int target = RoundEven(overlay * 255);
    const int change = RoundEven((target - y) * l);
    // A luminance of 0 would be the divisor below, so such pixels are skipped.
    if (y < 1) continue;
    const float factor = float(y + change) / float(y);
    const uint32_t c = px[i];
    const int a8 = int(ChA(c));
    // Premultiplied: colour stays within alpha.
    auto scale = [&](uint32_t v) {
      return std::min(int(ClampByte(RoundEven(float(v) * factor))), a8);
    };
    px[i] = PackBGRA(scale(ChB(c)), scale(ChG(c)), scale(ChR(c)), ChA(c));
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same eight pixels at a time while they fit, lane by lane in the plain loop's order
// and with its comparisons; returns where it stopped.
__attribute__((target("avx2"))) int64_t StructurePixelsAvx2(const int* lum, const int* mean,
                                                            uint32_t* px, int64_t i0, int64_t i1,
                                                            float g, float l) {
  // Needs a CPU with AVX2, so the caller has to test for it first. Any change to the arithmetic
  // here must be made in StructurePixels too, or a pixel's result would depend on which loop
  // handled it.
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f),
               gv = _mm256_set1_ps(g), lv = _mm256_set1_ps(l);
  const __m256d step = _mm256_set1_pd(0.00392156862745098);
  const __m256i byte = _mm256_set1_epi32(255);
  int64_t i = i0;
  for (; i + 8 <= i1; i += 8) {
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lum + i));
    const __m256i dy =
        _mm256_sub_epi32(y, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mean + i)));
    // The product is taken in double and then narrowed to float, as in the plain loop; four
    // doubles fill a register, hence the two halves.
    const __m128 dlo =
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(dy)), step));
    const __m128 dhi =
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(dy, 1)), step));
    const __m256 d = _mm256_set_m128(dhi, dlo);
    const __m256 dg = _mm256_mul_ps(d, gv);
    __m256 e = _mm256_blendv_ps(dg, _mm256_mul_ps(dg, half), _mm256_cmp_ps(d, zero, _CMP_GT_OQ));
    e = _mm256_add_ps(e, half);
    e = _mm256_blendv_ps(e, one, _mm256_cmp_ps(one, e, _CMP_LT_OQ));
    e = _mm256_blendv_ps(e, zero, _mm256_cmp_ps(e, zero, _CMP_LT_OQ));
    const __m256 yf = _mm256_cvtepi32_ps(y);
    const __m256 av = _mm256_mul_ps(yf, _mm256_set1_ps(1.0f / 255.0f));
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 low = _mm256_mul_ps(_mm256_mul_ps(two, av), e);
    const __m256 high = _mm256_sub_ps(
        one, _mm256_mul_ps(_mm256_mul_ps(two, _mm256_sub_ps(one, av)), _mm256_sub_ps(one, e)));
    const __m256 overlay = _mm256_blendv_ps(high, low, _mm256_cmp_ps(av, half, _CMP_LT_OQ));
    const __m256i target = _mm256_cvtps_epi32(_mm256_mul_ps(overlay, _mm256_set1_ps(255.0f)));
    const __m256i change =
        _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(target, y)), lv));
    // Lanes with y = 0 divide by zero here; their results are replaced by the original pixel
    // through the keep mask below.
    const __m256 factor = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(y, change)), yf);
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + i));
    const __m256i a8 = _mm256_srli_epi32(c, 24);
    __m256i out = _mm256_slli_epi32(a8, 24);
    for (int shift = 0; shift < 24; shift += 8) {
      const __m256i v = _mm256_and_si256(_mm256_srli_epi32(c, shift), byte);
      __m256i q = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(v), factor));
      q = _mm256_min_epi32(_mm256_max_epi32(q, _mm256_setzero_si256()), byte);
      out = _mm256_or_si256(out, _mm256_slli_epi32(_mm256_min_epi32(q, a8), shift));
    }
    // Black pixels (y < 1) stay as they are.
    const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(1), y);
    out = _mm256_blendv_epi8(out, c, keep);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + i), out);
  }
  // Up to seven pixels of the range remain from this index on, for the plain loop to finish.
  return i;
}
#endif

}  // namespace

void StructureStep(std::vector<uint32_t>& px, int w, int h, int r, float g, float l,
                   const std::function<void(int)>& report) {
  const size_t n = size_t(w) * h;
  // Pixels are left untouched and nothing is reported when the size is empty or the vector is
  // shorter than w * h.
  if (w <= 0 || h <= 0 || px.size() < n) return;
  report(5);
  TScratch<int> lum(n), rowMean(n), mean(n);
  // The weights 77, 150 and 29 add up to 256, so after the shift by 8 a white pixel still gives
  // 255.
  plat::ParallelFor(0, h, [&](int y) {
    const uint32_t* s = px.data() + size_t(y) * w;
    int* d = lum.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x)
      d[x] = int((77 * ChR(s[x]) + 150 * ChG(s[x]) + 29 * ChB(s[x])) >> 8);
  });
  report(15);
  // Rows, reported before every 256th row.
  for (int y0 = 0; y0 < h; y0 += 256) {
    report(15 + y0 * 15 / h);
    const int y1 = std::min(h, y0 + 256);
    // The ranges count from the start of the block, so y0 is added back to get picture rows.
    ForRanges(y1 - y0, 16, [&](int64_t a, int64_t b) {
      BoxRows(lum.data(), rowMean.data(), w, r, y0 + int(a), y0 + int(b));
    });
  }
  report(30);
  // Columns, reported before every 256th column; each block split into row bands.
  for (int x0 = 0; x0 < w; x0 += 256) {
    report(30 + x0 * 10 / w);
    const int x1 = std::min(w, x0 + 256);
    ForRanges(h, 256, [&](int64_t a, int64_t b) {
      BoxColumns(rowMean.data(), mean.data(), w, h, r, x0, x1, int(a), int(b));
    });
  }
  report(40);
  // Only lum and mean are read from here on, so the row plane's memory is given back before the
  // pixel loop.
  rowMean.Free();

  // Per pixel; the reports after every 65,536th pixel come after each chunk of them.
  constexpr int64_t kChunk = int64_t(65536) * 16;
  const int64_t total = int64_t(n);
  for (int64_t c0 = 0; c0 < total; c0 += kChunk) {
    const int64_t c1 = std::min(total, c0 + kChunk);
    ForRanges(c1 - c0, 65536, [&](int64_t a, int64_t b) {
      int64_t i = c0 + a;
#if defined(__x86_64__) && defined(__GNUC__)
      // The vector loop moves i forward to where it stopped; without AVX2, i stays at the start
      // and the plain loop takes the whole range.
      if (plat::Avx2Enabled())
        i = StructurePixelsAvx2(lum.data(), mean.data(), px.data(), i, c0 + b, g, l);
#endif
      StructurePixels(lum.data(), mean.data(), px.data(), i, c0 + b, g, l);
    });
    // Reports are sent after the chunk's parallel work and so stay in rising order. For 2,000,000
    // pixels, i = 1,048,576 reports 40 + 26 = 66.
    for (int64_t i = (c0 + 65535) / 65536 * 65536; i < c1; i += 65536)
      report(40 + RoundD(double(i) / double(total) * 50));
  }
  report(90);
}

std::array<float, 20> AdjustmentsColorMatrix(float b, float k, float t) {
  std::array<float, 20> m = gfx::IdentityColorMatrix();
  if (std::fabs(k - 1) > 0.001f)
    for (int r = 0; r < 3; ++r) {
      m[r * 5 + r] = k;
      // This offset keeps mid-grey fixed: with k = 2 it is -0.5, and 0.5 * 2 - 0.5 is 0.5 again.
      m[r * 5 + 4] = (1 - k) * 0.5f;
    }
  // Brightness is added after the contrast offset is set and is therefore not multiplied by k.
  if (std::fabs(b) > 0.001f)
    for (int r = 0; r < 3; ++r) m[r * 5 + 4] += b;
  if (std::fabs(t - 1) > 0.001f) {
    const float lw[3] = {0.213f, 0.715f, 0.072f};
    float s[20] = {};
    // Each row sums to 1 for any t, so greys keep their value; t = 0 turns all three channels into
    // the weighted grey.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) s[r * 5 + c] = lw[c] * (1 - t) + (r == c ? t : 0.0f);
    s[18] = 1;
    std::array<float, 20> p{};
    // The product s * m applies contrast and brightness first and saturation second. Column 4
    // holds offsets, so the offset of s itself is added separately.
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 5; ++c) {
        float sum = 0;
        for (int q = 0; q < 4; ++q) sum += s[r * 5 + q] * m[q * 5 + c];
        p[r * 5 + c] = sum;
      }
      p[r * 5 + 4] += s[r * 5 + 4];
    }
    m = p;
  }
  return m;
}

// The neutral settings are 50 for p1, p2, p3 and p5, and 0 for p4. A null source leaves dst
// untouched, not even cleared.
void ImageAdjustments(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                      int p5, bool preview) {
  if (src.isNull()) return;
  const int w = src.width(), h = src.height();
  const bool strips = !preview && int64_t(w) * int64_t(h) >= kStripModePixels;
  // In strip mode the first phase is squeezed into 60 percent: progress(92) becomes 55, the start
  // value handed to FilterInStrips below.
  const int scale = strips ? 60 : 100;
  auto progress = [&](int p) {
    if (!preview) SafeUpdateProgress(p * scale / 100);
  };

  const float b = static_cast<float>((p1 - 50) / 200.0);
  const float k = static_cast<float>(p2 / 50.0);
  const float t = static_cast<float>(p3 / 50.0);
  // The strength stops growing at p4 = 100 while the gain g goes on: p4 = 150 gives l = 1 and g =
  // 4.
  const float l = static_cast<float>(std::min(p4 / 100.0, 1.0));
  const float g = static_cast<float>(p4 / 50.0 + 1);
  // At most one of blur and sharpen is above zero: p5 = 0 gives a blur of 10, p5 = 80 a sharpen of
  // 1, and 50 gives neither.
  const float blur = p5 < 50 ? static_cast<float>((50 - p5) / 5.0) : 0.0f;
  const float sharpen = p5 > 50 ? static_cast<float>((p5 - 50) / 30.0) : 0.0f;

  gfx::Image work = src;
  if (p4 > 0 && w > 0 && h > 0) {
    const gfx::ImageInfo info = gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Premul);
    auto px = std::make_shared<std::vector<uint32_t>>(size_t(w) * h);
    // If the pixels cannot be read, work stays the source image and the remaining adjustments
    // still run.
    if (src.readPixels(info, px->data(), size_t(w) * 4, 0, 0)) {
      StructureStep(*px, w, h, p4 / 10 + 5, g, l, progress);
      uint32_t* words = px->data();
      // The image uses the vector's memory without copying it. The release callback holds a shared
      // pointer, which keeps the words alive until the image lets go of them.
      work = gfx::Image::MakeWrap(info, words, size_t(w) * 4, [px]() mutable { px.reset(); });
      if (work.isNull()) throw plat::EOutOfMemory("Out of memory");
    }
  }
  progress(92);

  const gfx::ColorMatrix matrix = AdjustmentsColorMatrix(b, k, t);
  // Captures its values by copy and builds a new filter chain on every call. The colour filter is
  // the input of the blur or sharpen, so those work on already adjusted colours.
  auto builder = [matrix, blur, sharpen]() -> gfx::ImageFilterPtr {
    gfx::ImageFilterPtr f =
        gfx::MakeColorFilterImageFilter(gfx::MakeMatrixColorFilter(matrix), nullptr);
    if (blur > 0) return gfx::MakeBlurImageFilter(blur, blur, gfx::TileMode::Clamp, f);
    if (sharpen > 0)
      return gfx::MakeMatrixConvolutionImageFilter(gfx::SharpenKernel(sharpen, true),
                                                   gfx::TileMode::Clamp, f);
    return f;
  };

  // The picture is drawn over whatever the surface holds, so old content would show through
  // translucent pixels without this.
  dst.canvas()->clear(gfx::kColorTransparent);
  if (strips) {
    FilterInStrips(work, dst, builder, 55, 100);
  } else {
    gfx::Paint paint;
    paint.setImageFilter(builder());
    paint.setAntiAlias(true);
    dst.canvas()->drawImage(work, 0, 0, gfx::SamplingOptions(), &paint);
  }
  if (GetEffectOptionFlag(kAdjustmentsCode)) SmoothEdgesOnSurface(dst);
}
