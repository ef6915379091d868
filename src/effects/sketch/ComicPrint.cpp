/*
 * Prints a picture as rotated screens of coloured dots on white. RenderComicPrint separates the
 * source, blurred first at larger pitches, into four coverage planes; for each ink it then sets
 * dots on a turned grid, draws them into a white layer through TBandedDraw and multiplies that
 * layer into the composite. A light blur, optional contours and the source's alpha finish the
 * picture. SeparateInks holds the colour arithmetic and SeparateInkRow applies it to a row, partly
 * through a vector path that repeats the same operations, so a change to one path has to be made
 * in the other.
 */
#include "effects/sketch/ComicPrint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/EffectProgress.h"
#include "core/toolkit/Parallel.h"
#include "effects/sketch/BandedDraw.h"
#include "effects/sketch/ComicContours.h"
#include "effects/sketch/LinePlanes.h"
#include "effects/sketch/SketchPixels.h"
#include "platform/CpuFeatures.h"
#include "platform/Exceptions.h"
#include "platform/Parallel.h"
#include "platform/gfx/BlendMode.h"
#include "platform/gfx/Blur.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace sketch {

namespace {

// One printing pass: the coverage plane it reads, the turn of its screen and the colour of its
// dots.
struct TInk {
  int Plane;  // 0 C, 1 M, 2 Y, 3 K
  // In radians; the table below holds 0, 15, 75 and 45 degrees.
  float Angle;
  uint8_t R, G, B;
};
// In the order they are printed.
constexpr TInk kInks[4] = {{2, 0.0f, 255, 247, 0},
                           {0, 0.2617994f, 0, 200, 255},
                           {1, 1.3089969f, 255, 0, 144},
                           {3, 0.7853982f, 20, 20, 20}};

// Centre and radius in picture pixels; the centre may lie outside the picture by about one pitch.
struct TDot {
  float X, Y, R;
};

// Halves go to the even neighbour in the default rounding mode: 2.5 becomes 2 and 3.5 becomes 4.
int NearestD(double v) { return static_cast<int>(std::nearbyint(v)); }

// Maps 0 ... 1 to a byte; values outside that range end at 0 or 255 instead of wrapping in the
// cast.
uint8_t Coverage(float v) {
  return static_cast<uint8_t>(RoundEven(std::clamp(255.0f * v, 0.0f, 255.0f)));
}

}  // namespace

// The dot spacing in pixels: p1 = 0 gives 4, 50 gives 22 and 100 gives 40.
int ComicPitch(int p1) { return NearestD(0.36 * std::clamp(p1, 0, 100)) + 4; }

// Expects channels of 0 ... 255 that are not premultiplied; k scales the coloured inks and leaves
// K alone. For (200, 100, 100) and k = 1, L is 129.9 and the boost gives about (231.5, 86.5,
// 86.5). K0 is then 0.092 and Kc 0.046, so the inks come out as C 12, M 164, Y 164, K 23.
TInks SeparateInks(float r, float g, float b, float k) {
  const float L = 0.299f * r + 0.587f * g + 0.114f * b;
  auto boost = [L](float x) {
    // Moves a channel to 1.45 times its distance from the luminance, which raises saturation and
    // leaves greys as they are apart from rounding.
    return std::clamp((L * 10000.0f + (x - L) * 14500.0f) / 10000.0f, 0.0f, 255.0f);
  };
  r = boost(r), g = boost(g), b = boost(b);
  TInks inks;
  const float K0 = 1.0f - std::max({r, g, b}) / 255.0f;
  // Nearly black pixels print with black alone. Leaving here also keeps the divisor 1 - Kc below
  // from falling under about 0.25.
  if (K0 >= 0.999f) {
    inks.K = 255;
    return inks;
  }
  // The part of the black taken out of the coloured inks: half of K0 at k = 1, 0.65 of it at k = 0
  // and 0.35 at k = 2. The K plane still receives the full K0.
  const float Kc = K0 * std::clamp(0.65f - 0.15f * k, 0.25f, 0.75f);
  float c = (1.0f - r / 255.0f - Kc) / (1.0f - Kc);
  float m = (1.0f - g / 255.0f - Kc) / (1.0f - Kc);
  float y = (1.0f - b / 255.0f - Kc) / (1.0f - Kc);
  if (k < 1.0f) {
    c *= k, m *= k, y *= k;
  } else if (k > 1.0f) {
    c = std::min(1.0f, c * k), m = std::min(1.0f, m * k), y = std::min(1.0f, y * k);
  }
  inks.C = Coverage(c), inks.M = Coverage(m), inks.Y = Coverage(y), inks.K = Coverage(K0);
  return inks;
}

namespace {

// Undoes the premultiplication before separating. Alpha 0 has to leave first, since the channels
// are divided by it.
TInks PixelInks(uint32_t v, float k) {
  const uint32_t a = ChA(v);
  if (a == 0) return {};
  float r = static_cast<float>(ChR(v)), g = static_cast<float>(ChG(v)),
        b = static_cast<float>(ChB(v));
  if (a < 255) {
    const float fa = static_cast<float>(a);
    // The limit catches channels larger than their alpha, which would exceed 255 after the
    // division.
    r = std::min(255.0f, r * 255.0f / fa);
    g = std::min(255.0f, g * 255.0f / fa);
    b = std::min(255.0f, b * 255.0f / fa);
  }
  return SeparateInks(r, g, b, k);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The target attribute lets just these functions use AVX2 while the rest of the file is built for
// the baseline processor. They may run only after the check in SeparateInkRow.
#define CP_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Lane by lane the scalar operations in their order; the picks follow std::min,
// std::max and std::clamp, so every byte matches.
CP_AVX2_INLINE __m256 Pick(__m256 a, __m256 b, __m256 m) { return _mm256_blendv_ps(a, b, m); }
// The ordered comparison is false for NaN, as the scalar < is.
CP_AVX2_INLINE __m256 Lt(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
// Takes b only where b < a, so ties and NaN give a, as in std::min(a, b); the argument order
// matters.
CP_AVX2_INLINE __m256 MinV(__m256 a, __m256 b) { return Pick(a, b, Lt(b, a)); }
CP_AVX2_INLINE __m256 ClampV(__m256 v, __m256 lo, __m256 hi) {
  return Pick(Pick(v, hi, Lt(hi, v)), lo, Lt(v, lo));
}
CP_AVX2_INLINE __m256i Pick256(__m256i a, __m256i b, __m256 m) {
  return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), m));
}
CP_AVX2_INLINE __m256i CoverageV(__m256 v) {
  const __m256 c =
      ClampV(_mm256_mul_ps(_mm256_set1_ps(255.0f), v), _mm256_setzero_ps(), _mm256_set1_ps(255.0f));
  // Rounds by the current mode, by default to even at halves.
  return _mm256_cvtps_epi32(c);
}

// L4 is L times 10000, worked out once for the three channels of a block.
CP_AVX2_INLINE __m256 BoostV(__m256 c, __m256 L, __m256 L4) {
  const __m256 t = _mm256_add_ps(L4, _mm256_mul_ps(_mm256_sub_ps(c, L), _mm256_set1_ps(14500.0f)));
  return ClampV(_mm256_div_ps(t, _mm256_set1_ps(10000.0f)), _mm256_setzero_ps(),
                _mm256_set1_ps(255.0f));
}
CP_AVX2_INLINE __m256i InkV(__m256 c, __m256 Kc, __m256 den, float k, __m256 kv) {
  const __m256 one = _mm256_set1_ps(1.0f);
  __m256 t = _mm256_div_ps(
      _mm256_sub_ps(_mm256_sub_ps(one, _mm256_div_ps(c, _mm256_set1_ps(255.0f))), Kc), den);
  // k is the same for the whole row, so an ordinary branch serves all lanes.
  if (k < 1.0f) {
    t = _mm256_mul_ps(t, kv);
  } else if (k > 1.0f) {
    t = MinV(one, _mm256_mul_ps(t, kv));
  }
  return CoverageV(t);
}

// Eight pixels at a time from x = 0 while they fit; returns where it stopped.
__attribute__((target("avx2"))) int InkRowAvx2(const uint32_t* s, int n, float k,
                                               uint8_t* const out[4]) {
  const __m256 f255 = _mm256_set1_ps(255.0f), one = _mm256_set1_ps(1.0f);
  const __m256 kv = _mm256_set1_ps(k);
  const __m256 kc = _mm256_set1_ps(std::clamp(0.65f - 0.15f * k, 0.25f, 0.75f));
  const __m256i byte = _mm256_set1_epi32(255);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
    const __m256i ai = _mm256_srli_epi32(v, 24);
    const __m256 a = _mm256_cvtepi32_ps(ai);
    __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 16), byte));
    __m256 g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), byte));
    __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(v, byte));
    // Opaque lanes keep their channels untouched. Lanes with alpha 0 divide by zero here without a
    // trap by default, and their results are masked out through dead.
    const __m256 part = Lt(a, f255);
    r = Pick(r, MinV(f255, _mm256_div_ps(_mm256_mul_ps(r, f255), a)), part);
    g = Pick(g, MinV(f255, _mm256_div_ps(_mm256_mul_ps(g, f255), a)), part);
    b = Pick(b, MinV(f255, _mm256_div_ps(_mm256_mul_ps(b, f255), a)), part);
    const __m256 L = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.299f), r),
                                                 _mm256_mul_ps(_mm256_set1_ps(0.587f), g)),
                                   _mm256_mul_ps(_mm256_set1_ps(0.114f), b));
    const __m256 L4 = _mm256_mul_ps(L, _mm256_set1_ps(10000.0f));
    r = BoostV(r, L, L4), g = BoostV(g, L, L4), b = BoostV(b, L, L4);
    // std::max({r, g, b}): the first largest.
    __m256 mx = Pick(r, g, Lt(r, g));
    mx = Pick(mx, b, Lt(mx, b));
    const __m256 K0 = _mm256_sub_ps(one, _mm256_div_ps(mx, f255));
    const __m256 black = _mm256_cmp_ps(K0, _mm256_set1_ps(0.999f), _CMP_GE_OQ);
    const __m256 Kc = _mm256_mul_ps(K0, kc);
    const __m256 den = _mm256_sub_ps(one, Kc);
    const __m256i dead = _mm256_cmpeq_epi32(ai, _mm256_setzero_si256());
    // Stands in for the scalar early returns: transparent and nearly black lanes get no C, M or Y.
    const __m256i none = _mm256_or_si256(dead, _mm256_castps_si256(black));
    const __m256i C = _mm256_andnot_si256(none, InkV(r, Kc, den, k, kv));
    const __m256i M = _mm256_andnot_si256(none, InkV(g, Kc, den, k, kv));
    const __m256i Y = _mm256_andnot_si256(none, InkV(b, Kc, den, k, kv));
    // Nearly black lanes get the full 255; the transparent ones are cleared after that, so
    // transparency wins.
    __m256i K = Pick256(CoverageV(K0), byte, black);
    K = _mm256_andnot_si256(dead, K);
    // Packs the eight 32-bit values of each plane to bytes.
    const __m256i cm = _mm256_packus_epi32(C, M), yk = _mm256_packus_epi32(Y, K);
    // The packs work within each 128-bit half, leaving four bytes of C, M, Y and K and then the
    // other four of each. The permutation joins the halves, so that each 64-bit lane holds one
    // plane's eight bytes in pixel order.
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(cm, yk),
                                                      _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), bytes);
    std::memcpy(out[0] + x, &lanes[0], 8);
    std::memcpy(out[1] + x, &lanes[1], 8);
    std::memcpy(out[2] + x, &lanes[2], 8);
    std::memcpy(out[3] + x, &lanes[3], 8);
  }
  return x;
}
#endif

}  // namespace

// The vector path takes whole groups of eight and the scalar loop the rest: of 20 pixels, 16 and
// then 4. Without AVX2 the scalar loop starts at 0. The planes in out are ordered C, M, Y, K,
// which the Plane numbers in kInks rely on.
void SeparateInkRow(const uint32_t* px, int n, float k, uint8_t* const out[4]) {
  int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (plat::Avx2Enabled()) x = InkRowAvx2(px, n, k, out);
#endif
  for (; x < n; ++x) {
    const TInks inks = PixelInks(px[x], k);
    out[0][x] = inks.C;
    out[1][x] = inks.M;
    out[2][x] = inks.Y;
    out[3][x] = inks.K;
  }
}

void RenderComicPrint(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                      int p5, TLineRun& run) {
  if (src.isNull() || src.width() < 2 || src.height() < 2) return;
  run.CheckCancellation();
  const int c = ComicPitch(p1);
  const float dmax = static_cast<float>(p3) / 100.0f;
  // The smallest dot never exceeds the largest: p2 = 80 with p3 = 50 gives 0.5 for both.
  const float dmin = std::min(static_cast<float>(p2) / 100.0f, dmax);
  const float h = static_cast<float>(c) / 2.0f;
  // p4 = 50 is the neutral ink strength of 1.
  const float k = static_cast<float>(p4) / 50.0f;

  const gfx::Image px = src.asPremulBGRA();
  if (px.isNull() || px.pixels() == nullptr) return;
  const int W = px.width(), H = px.height();
  const ptrdiff_t srcStride = static_cast<ptrdiff_t>(px.rowBytes() / 4);
  // Points into px, which therefore has to live until the final loop has read the source alpha.
  const uint32_t* srcPx = px.row32(0);
  run.CheckCancellation();
  const size_t n = size_t(W) * H;

  // Ink planes, C, M, Y, K.
  // Every value is written by the row loop below.
  std::unique_ptr<uint8_t[]> planes[4];
  // The softened source's storage, once read, goes on as the composite (its pages are in).
  std::unique_ptr<uint32_t[]> soft;
  {
    const uint32_t* sep = srcPx;
    ptrdiff_t sepStride = srcStride;
    // Coarse screens sample one pixel per dot, so the source is softened first, with a sigma of at
    // least 1.5 (pitch 9). Finer screens separate the source directly.
    if (c > 8) {
      soft.reset(new uint32_t[n]);
      const float sigma = static_cast<float>(c) / 6.0f;
      gfx::px::GaussianBlur(
          gfx::px::ConstView(reinterpret_cast<const uint8_t*>(srcPx), W, H, srcStride * 4),
          gfx::px::View{reinterpret_cast<uint8_t*>(soft.get()), W, H, ptrdiff_t(W) * 4, 4}, sigma,
          sigma, gfx::px::BlurEdge::Clamp);
      sep = soft.get();
      sepStride = W;
    }
    run.CheckCancellation();
    for (auto& p : planes) p.reset(new uint8_t[n]);
    ForRows(H, [&](int y) {
      const size_t o = size_t(y) * W;
      uint8_t* const out[4] = {planes[0].get() + o, planes[1].get() + o, planes[2].get() + o,
                               planes[3].get() + o};
      SeparateInkRow(sep + y * sepStride, W, k, out);
    });
  }
  run.CheckCancellation();

  // Taking over the softened pixels is possible only now that the planes have been filled from
  // them.
  std::unique_ptr<uint32_t[]> composite =
      soft ? std::move(soft) : std::make_unique_for_overwrite<uint32_t[]>(n);
  std::unique_ptr<uint32_t[]> layer(new uint32_t[n]);
  auto fillWhite = [&](uint32_t* px) {
    ForRows(H, [&](int y) { std::fill_n(px + size_t(y) * W, W, kOpaqueWhite); });
  };
  fillWhite(composite.get());
  fillWhite(layer.get());
  // The dot radius of each ink value, worked out as for a single dot.
  float radius[256];
  for (int i = 0; i < 256; ++i) {
    float t = static_cast<float>(i) / 255.0f;
    if (t > 0.0f) t = std::pow(t, 0.75f);
    const float rd = h * dmax * std::pow(t, 0.75f);
    // The lower bound holds for zero ink too, so blank areas get the smallest dot unless it is
    // under the 0.4 limit below. The two powers above combine to t^0.5625: a quarter of full ink
    // gives about 0.46 of the largest radius.
    radius[i] = std::max(rd, h * dmin);
  }
  // Keeps the raw pointer of layer, so the buffers may be swapped only after the last ink is
  // drawn.
  TBandedDraw bands(layer.get(), W, H, W);
  std::vector<TDot> dots;

  for (int j = 0; j < 4; ++j) {
    const TInk& ink = kInks[j];
    // With p4 below 5 the picture is printed in black alone.
    if (k < 0.1f && ink.Plane != 3) continue;
    run.CheckCancellation();
    const uint8_t* plane = planes[ink.Plane].get();
    const float cs = std::cos(ink.Angle), sn = std::sin(ink.Angle);
    const float fc = static_cast<float>(c);
    float umin = 0, umax = 0, vmin = 0, vmax = 0;
    const float cx[4] = {0.0f, float(W), 0.0f, float(W)}, cy[4] = {0.0f, 0.0f, float(H), float(H)};
    for (int q = 0; q < 4; ++q) {
      // The picture's corners in screen coordinates, in units of the pitch; their extremes bound
      // the grid that covers the turned picture.
      const float u = (cx[q] * cs + cy[q] * sn) / fc, v = (-cx[q] * sn + cy[q] * cs) / fc;
      if (q == 0 || u < umin) umin = u;
      if (q == 0 || u > umax) umax = u;
      if (q == 0 || v < vmin) vmin = v;
      if (q == 0 || v > vmax) vmax = v;
    }
    // One cell more on each side takes in dots centred outside the picture that reach into it.
    const int u0 = static_cast<int>(std::floor(umin)) - 1,
              u1 = static_cast<int>(std::ceil(umax)) + 1;
    const int v0 = static_cast<int>(std::floor(vmin)) - 1,
              v1 = static_cast<int>(std::ceil(vmax)) + 1;
    dots.clear();
    bands.Clear();
    // The screen's rows in fixed groups on the pool, then joined in row order.
    constexpr int kScreenRows = 8;
    // v1 is included, so v1 - v0 = 16 means 17 rows in three groups. Each task fills a vector of
    // its own, which needs no lock and keeps the dot order independent of the workers.
    std::vector<std::vector<TDot>> found(static_cast<size_t>((v1 - v0) / kScreenRows + 1));
    plat::ParallelFor(0, int(found.size()), [&](int k) {
      std::vector<TDot>& out = found[size_t(k)];
      for (int v = v0 + k * kScreenRows; v <= std::min(v1, v0 + k * kScreenRows + kScreenRows - 1);
           ++v)
        for (int u = u0; u <= u1; ++u) {
          // Turns the grid point back into picture pixels, the inverse of the corner transform
          // above.
          const float x = static_cast<float>(u) * fc * cs - static_cast<float>(v) * fc * sn;
          const float y = static_cast<float>(u) * fc * sn + static_cast<float>(v) * fc * cs;
          int sx = RoundEven(x), sy = RoundEven(y);
          // Centres up to about a pitch outside are kept and take their ink from the nearest edge
          // pixel, so the screen does not thin out at the borders.
          if (sx < -c || sx >= W + c || sy < -c || sy >= H + c) continue;
          sx = std::clamp(sx, 0, W - 1);
          sy = std::clamp(sy, 0, H - 1);
          // Tests the unblurred source, as the final cut-out does.
          if (ChA(srcPx[sy * srcStride + sx]) == 0) continue;
          const float rd = radius[plane[size_t(sy) * W + sx]];
          if (!(rd >= 0.4f)) continue;
          out.push_back({x, y, rd});
        }
    });
    run.CheckCancellation();
    for (std::vector<TDot>& part : found) {
      for (const TDot& d : part) {
        // The number registered is the place the dot takes in dots on the next line, so the two
        // steps belong together. The extra row on either side leaves room for the anti-aliased
        // rim.
        bands.Add(static_cast<int>(dots.size()), d.Y - d.R - 1.0f, d.Y + d.R + 1.0f);
        dots.push_back(d);
      }
      U_WC4Base::Release(part);
    }
    gfx::Paint paint;
    paint.setAntiAlias(true);
    paint.setColor(gfx::ColorSetARGB(255, ink.R, ink.G, ink.B));
    bands.Draw(
        [&](gfx::Canvas& canvas, int index) {
          const TDot& d = dots[index];
          canvas.drawCircle(d.X, d.Y, d.R, paint);
        },
        [&](int done, int total) {
          // Each ink takes 22 points: halfway through the second ink gives 33, and the end of the
          // fourth 88.
          const int p = std::min(88, NearestD(22.0 * j + 22.0 * done / total));
          run.Report(&dst, p);
          run.CheckCancellation();
        });
    // The layer goes back to white for the next ink while its row is in cache.
    const bool more = j < 3;
    ForRows(H, [&](int y) {
      uint32_t* row = layer.get() + size_t(y) * W;
      // Multiplying by white changes nothing, so only the dots tint the composite.
      gfx::BlendSpan(gfx::BlendMode::Multiply, row, composite.get() + size_t(y) * W, nullptr, W);
      if (more) std::fill_n(row, W, kOpaqueWhite);
    });
    // Nobody sees the snapshot when intermediate pictures are off (as in headless runs).
    if (!run.Preview && IntermediateResultsShown())
      run.ShowIntermediate(gfx::Image::MakeCopyBGRA(W, H, composite.get(), size_t(W) * 4), -1,
                           true);
  }
  U_WC4Base::Release(dots);
  for (auto& p : planes) p.reset();

  // Soften.
  gfx::px::GaussianBlur(
      gfx::px::ConstView(reinterpret_cast<const uint8_t*>(composite.get()), W, H, ptrdiff_t(W) * 4),
      gfx::px::View{reinterpret_cast<uint8_t*>(layer.get()), W, H, ptrdiff_t(W) * 4, 4}, 0.4f, 0.4f,
      gfx::px::BlurEdge::Clamp);
  // The blur wrote into layer, so the swap makes the softened picture the composite before the old
  // buffer is freed.
  composite.swap(layer);
  layer.reset();
  run.CheckCancellation();

  std::vector<uint8_t> l;
  // With p5 = 0 the plane stays empty, which the final loop takes as no contours.
  if (p5 > 0) {
    // Lines are detected on the source picture, not on the printed dots.
    ComicContourPlane(px, W, H, c, p5, l);
    run.Report(&dst, 95);
  }
  run.CheckCancellation();

  // The contours darken and the source's alpha cuts out on the way into the surface, when
  // it takes the whole picture; the surface stays as it was until then.
  if (!dst.prepareWrite()) throw plat::EOutOfMemory("Out of memory");
  // Otherwise the result is composed within composite itself and handed to WriteResult. In that
  // case in and out are the same buffer, which works because each pixel is read before it is
  // written.
  const bool direct = dst.width() == W && dst.height() == H && dst.pixels() != nullptr;
  const uint32_t* in = composite.get();
  uint32_t* out = direct ? static_cast<uint32_t*>(dst.pixels()) : composite.get();
  const size_t outStride = direct ? dst.rowBytes() / 4 : size_t(W);
  ForRows(H, [&](int y) {
    const uint32_t* sr = srcPx + y * srcStride;
    const uint8_t* lr = l.empty() ? nullptr : l.data() + size_t(y) * W;
    const uint32_t* i = in + size_t(y) * W;
    uint32_t* o = out + size_t(y) * outStride;
    for (int x = 0; x < W; ++x) {
      const uint32_t a = ChA(sr[x]);
      if (a == 0) {
        o[x] = 0;
        continue;
      }
      uint32_t v = i[x];
      if (lr != nullptr && lr[x] != 0) {
        // A contour value of 255 leaves black, and one of 85 keeps two thirds of each channel.
        const uint32_t keep = 255 - lr[x];
        v = PackBGRA(ChB(v) * keep / 255, ChG(v) * keep / 255, ChR(v) * keep / 255, ChA(v));
      }
      if (a == 255)
        v |= 0xFF000000u;
      else
        v = PackBGRA(ChB(v) * a / 255, ChG(v) * a / 255, ChR(v) * a / 255, a);
      o[x] = v;
    }
  });
  if (direct)
    dst.flush();
  else
    WriteResult(out, W, H, dst);
  run.CloseReport(&dst);
}

}  // namespace sketch
