/*
 * Turns stacks of pigment layers into reflectance spectra and colours. For each pixel the start
 * spectrum comes from the paper colour or a base spectrum, each layer with paint there mixes its
 * pigments and passes the spectrum through LayerStep, and SpectrumRgb projects the outcome to RGB.
 * LayerStep picks a vector or plain routine by processor, and all of them take the same steps.
 * CropLayer packs a layer down to its painted pixels and WholePlane unpacks a plane, both relying
 * on the Bits and Before layout that IndexOf reads. The Lab conversions stand apart from the
 * layers.
 */
#include "engines/watercolour4/WC4Optics.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/toolkit/Loops.h"
#include "platform/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace U_WC4Optics {

using U_WC4Base::ParFor;

namespace {

// Start spectrum from a paper colour.
void PaperSpectrum(double r, double g, double b, float* rb) {
  for (int w = 0; w < kBands; ++w) {
    // The clamp matters further on: LayerStep divides by 1 - r * rb, which stays above zero while
    // r is below 1 and rb at most 1.
    const double v = RgbToSpectrum[w][0] * r + RgbToSpectrum[w][1] * g + RgbToSpectrum[w][2] * b;
    rb[w] = static_cast<float>(std::clamp(v, 0.0, 1.0));
  }
}

// One layer at pixel (x, y) of a picture w wide; false when it holds no paint there.
bool LayerAt(const TWC4Layer& l, int x, int y, int w, float aThickScale, bool fast, float* rb) {
  const ptrdiff_t at = l.IndexOf(x, y, w);
  if (at < 0) return false;
  const size_t p = static_cast<size_t>(at);
  const int n = static_cast<int>(l.Pig.size());
  float tot = 0;
  for (int i = 0; i < n; ++i) tot += l.Amt[i][p];
  if (tot == 0) return false;
  // The sum is the thickness and inv holds the divisor itself: amounts 0.3 and 0.1 give 0.4 and
  // shares of 0.75 and 0.25. Below the floor of 1e-8 the shares add up to less than 1.
  const float inv = std::max(tot, 1e-8f);
  float k[kBands], s[kBands];
  for (int w = 0; w < kBands; ++w) k[w] = s[w] = 0;
  for (int i = 0; i < n; ++i) {
    const float c = l.Amt[i][p] / inv;
    const float* pk = PigmentK[l.Pig[i]];
    const float* ps = PigmentS[l.Pig[i]];
    for (int w = 0; w < kBands; ++w) {
      k[w] += c * pk[w];
      s[w] += c * ps[w];
    }
  }
  LayerStep(rb, k, s, tot * aThickScale, fast);
  return true;
}

void Stack(const std::vector<TWC4Layer>& aLayers, int x, int y, int w, float aThickScale, bool fast,
           float* rb) {
  // Each layer changes the spectrum the one before left in rb, so the order matters; a layer
  // without paint here leaves rb as it was.
  for (const TWC4Layer& l : aLayers) LayerAt(l, x, y, w, aThickScale, fast, rb);
}

}  // namespace

// Finds reflectance r and transmittance t of the layer alone, then joins them with the spectrum
// below, counting the light that bounces between the two. With k, s and x all 1, a is 2, b 1.732,
// sh 2.738 and ch 2.915, so r is 0.260 and t 0.165; a band at 0.8 below comes out at about 0.288.
void LayerStepPlain(float* rb, const float* k, const float* s, float x, bool fast) {
  for (int w = 0; w < kBands; ++w) {
    const float S = std::max(s[w], 1e-4f);
    const float a = k[w] / S + 1.0f;
    // A band without absorption has a = 1 and a root of 0, which would make r and t 0 / 0. The
    // floor gives b = 1e-4 instead: with S and x of 1, r and t then both come out at 0.5.
    const float b = static_cast<float>(std::sqrt(std::max(double(a * a - 1.0f), 1e-8)));
    // Past about 89 sinh no longer fits a float, and infinity over infinity would make r NaN. At
    // 30 the layer is already opaque, with t practically 0.
    const float xx = std::min(b * S * x, 30.0f);
    float sh, ch;
    if (fast) {
      const double e = std::exp(double(xx));
      sh = static_cast<float>((e - 1.0 / e) / 2.0);
      ch = static_cast<float>((e + 1.0 / e) / 2.0);
    } else {
      sh = static_cast<float>(std::sinh(double(xx)));
      ch = static_cast<float>(std::cosh(double(xx)));
    }
    const float d = a * sh + b * ch;
    const float r = sh / d;
    const float t = b / d;
    rb[w] = r + t * t * rb[w] / (1.0f - r * rb[w]);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
// The attribute allows these instructions in the marked function whatever the rest of the file is
// built for, so it may run only after LayerStep has found them enabled.
#define MQ_OPT_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512bw")))

// The plain steps in sixteen lanes (the bands in two vectors), the exponentials and
// hyperbolic functions one band at a time as the plain loop takes them.
MQ_OPT_AVX512 void LayerStepAvx512(float* rb, const float* k, const float* s, float x, bool fast) {
  // The 31 bands fill one vector of 16 lanes and 15 lanes of a second, so kRest is 0x7FFF. Masked
  // loads read the spare lane as 0 and the masked store skips it, so nothing past rb[30] is
  // touched.
  constexpr __mmask16 kAll = 0xFFFF, kRest = (1u << (kBands - 16)) - 1;
  const __mmask16 in[2] = {kAll, kRest};
  alignas(64) float A[32], B[32], X[32], Sh[32], Ch[32];
  for (int h = 0; h < 2; ++h) {
    // With the constant as first operand a NaN in the second is passed on, as std::max does in the
    // plain loop; swapped, it would become 1e-4.
    const __m512 sv =
        _mm512_max_ps(_mm512_set1_ps(1e-4f), _mm512_maskz_loadu_ps(in[h], s + 16 * h));
    const __m512 a = _mm512_add_ps(_mm512_div_ps(_mm512_maskz_loadu_ps(in[h], k + 16 * h), sv),
                                   _mm512_set1_ps(1.0f));
    const __m512 q = _mm512_sub_ps(_mm512_mul_ps(a, a), _mm512_set1_ps(1.0f));
    // The root is taken in double as in the plain loop, so the floats are widened in two halves.
    // The upper half goes through a cast to doubles because the float form of the extract needs
    // AVX512DQ, which the target list lacks.
    const __m512d lo = _mm512_cvtps_pd(_mm512_castps512_ps256(q));
    const __m512d hi =
        _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(q), 1)));
    const __m512d m = _mm512_set1_pd(1e-8);
    const __m256 blo = _mm512_cvtpd_ps(_mm512_sqrt_pd(_mm512_max_pd(m, lo)));
    const __m256 bhi = _mm512_cvtpd_ps(_mm512_sqrt_pd(_mm512_max_pd(m, hi)));
    const __m512 b = _mm512_castpd_ps(_mm512_insertf64x4(
        _mm512_castpd256_pd512(_mm256_castps_pd(blo)), _mm256_castps_pd(bhi), 1));
    const __m512 xx = _mm512_min_ps(_mm512_set1_ps(30.0f),
                                    _mm512_mul_ps(_mm512_mul_ps(b, sv), _mm512_set1_ps(x)));
    _mm512_store_ps(A + 16 * h, a);
    _mm512_store_ps(B + 16 * h, b);
    _mm512_store_ps(X + 16 * h, xx);
  }
  if (fast) {
    alignas(64) double E[32];
    for (int w = 0; w < kBands; ++w) E[w] = std::exp(double(X[w]));
    // The loop below loads all 32 values, so the spare lane needs a defined one. An e of 1 gives
    // sh 0 and ch 1, which leaves its d equal to b and not zero.
    E[kBands] = 1.0;
    for (int h = 0; h < 4; ++h) {
      const __m512d e = _mm512_load_pd(E + 8 * h), inv = _mm512_div_pd(_mm512_set1_pd(1.0), e);
      const __m512d two = _mm512_set1_pd(2.0);
      _mm256_store_ps(Sh + 8 * h, _mm512_cvtpd_ps(_mm512_div_pd(_mm512_sub_pd(e, inv), two)));
      _mm256_store_ps(Ch + 8 * h, _mm512_cvtpd_ps(_mm512_div_pd(_mm512_add_pd(e, inv), two)));
    }
  } else {
    Sh[kBands] = Ch[kBands] = 1.0f;
    for (int w = 0; w < kBands; ++w) {
      Sh[w] = static_cast<float>(std::sinh(double(X[w])));
      Ch[w] = static_cast<float>(std::cosh(double(X[w])));
    }
  }
  const __m512 one = _mm512_set1_ps(1.0f);
  for (int h = 0; h < 2; ++h) {
    const __m512 a = _mm512_load_ps(A + 16 * h), b = _mm512_load_ps(B + 16 * h);
    const __m512 sh = _mm512_load_ps(Sh + 16 * h), ch = _mm512_load_ps(Ch + 16 * h);
    const __m512 d = _mm512_add_ps(_mm512_mul_ps(a, sh), _mm512_mul_ps(b, ch));
    const __m512 r = _mm512_div_ps(sh, d), t = _mm512_div_ps(b, d);
    const __m512 v = _mm512_maskz_loadu_ps(in[h], rb + 16 * h);
    const __m512 n = _mm512_div_ps(_mm512_mul_ps(_mm512_mul_ps(t, t), v),
                                   _mm512_sub_ps(one, _mm512_mul_ps(r, v)));
    _mm512_mask_storeu_ps(rb + 16 * h, in[h], _mm512_add_ps(r, n));
  }
}

#undef MQ_OPT_AVX512
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#define MQ_OPT_AVX2 __attribute__((target("avx2")))

// The bands 8 h .. 8 h + 7, those past the last (where aTail is clear) as 0.
MQ_OPT_AVX2 __attribute__((always_inline)) inline __m256 BandsAt(const float* p, int h,
                                                                 __m256i aTail) {
  return 8 * h + 8 <= kBands ? _mm256_loadu_ps(p + 8 * h) : _mm256_maskload_ps(p + 8 * h, aTail);
}

// The same steps in eight lanes (the bands in four vectors, the last one short).
MQ_OPT_AVX2 void LayerStepAvx2(float* rb, const float* k, const float* s, float x, bool fast) {
  constexpr int kVecs = (kBands + 7) / 8;
  // Four vectors hold the 31 bands, and comparing 7 with the lane numbers sets lanes 0 to 6 and
  // clears lane 7.
  const __m256i tail = _mm256_cmpgt_epi32(_mm256_set1_epi32(kBands - 8 * (kVecs - 1)),
                                          _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  alignas(32) float A[8 * kVecs], B[8 * kVecs], X[8 * kVecs], Sh[8 * kVecs], Ch[8 * kVecs];
  for (int h = 0; h < kVecs; ++h) {
    const __m256 sv = _mm256_max_ps(_mm256_set1_ps(1e-4f), BandsAt(s, h, tail));
    const __m256 a = _mm256_add_ps(_mm256_div_ps(BandsAt(k, h, tail), sv), _mm256_set1_ps(1.0f));
    const __m256 q = _mm256_sub_ps(_mm256_mul_ps(a, a), _mm256_set1_ps(1.0f));
    const __m256d m = _mm256_set1_pd(1e-8);
    const __m128 blo = _mm256_cvtpd_ps(
        _mm256_sqrt_pd(_mm256_max_pd(m, _mm256_cvtps_pd(_mm256_castps256_ps128(q)))));
    const __m128 bhi = _mm256_cvtpd_ps(
        _mm256_sqrt_pd(_mm256_max_pd(m, _mm256_cvtps_pd(_mm256_extractf128_ps(q, 1)))));
    const __m256 b = _mm256_set_m128(bhi, blo);
    const __m256 xx = _mm256_min_ps(_mm256_set1_ps(30.0f),
                                    _mm256_mul_ps(_mm256_mul_ps(b, sv), _mm256_set1_ps(x)));
    _mm256_store_ps(A + 8 * h, a);
    _mm256_store_ps(B + 8 * h, b);
    _mm256_store_ps(X + 8 * h, xx);
  }
  if (fast) {
    alignas(32) double E[8 * kVecs];
    for (int w = 0; w < kBands; ++w) E[w] = std::exp(double(X[w]));
    for (int w = kBands; w < 8 * kVecs; ++w) E[w] = 1.0;
    for (int h = 0; h < 2 * kVecs; ++h) {
      const __m256d e = _mm256_load_pd(E + 4 * h), inv = _mm256_div_pd(_mm256_set1_pd(1.0), e);
      const __m256d two = _mm256_set1_pd(2.0);
      _mm_store_ps(Sh + 4 * h, _mm256_cvtpd_ps(_mm256_div_pd(_mm256_sub_pd(e, inv), two)));
      _mm_store_ps(Ch + 4 * h, _mm256_cvtpd_ps(_mm256_div_pd(_mm256_add_pd(e, inv), two)));
    }
  } else {
    for (int w = kBands; w < 8 * kVecs; ++w) Sh[w] = Ch[w] = 1.0f;
    for (int w = 0; w < kBands; ++w) {
      Sh[w] = static_cast<float>(std::sinh(double(X[w])));
      Ch[w] = static_cast<float>(std::cosh(double(X[w])));
    }
  }
  const __m256 one = _mm256_set1_ps(1.0f);
  for (int h = 0; h < kVecs; ++h) {
    const __m256 a = _mm256_load_ps(A + 8 * h), b = _mm256_load_ps(B + 8 * h);
    const __m256 sh = _mm256_load_ps(Sh + 8 * h), ch = _mm256_load_ps(Ch + 8 * h);
    const __m256 d = _mm256_add_ps(_mm256_mul_ps(a, sh), _mm256_mul_ps(b, ch));
    const __m256 r = _mm256_div_ps(sh, d), t = _mm256_div_ps(b, d);
    const __m256 v = BandsAt(rb, h, tail);
    const __m256 n = _mm256_div_ps(_mm256_mul_ps(_mm256_mul_ps(t, t), v),
                                   _mm256_sub_ps(one, _mm256_mul_ps(r, v)));
    const __m256 o = _mm256_add_ps(r, n);
    // The rb arrays of the callers here hold kBands floats, so a full store of the last vector
    // would write past their end.
    if (h + 1 < kVecs)
      _mm256_storeu_ps(rb + 8 * h, o);
    else
      _mm256_maskstore_ps(rb + 8 * h, tail, o);
  }
}

#undef MQ_OPT_AVX2

}  // namespace
#endif

void LayerStep(float* rb, const float* k, const float* s, float x, bool fast) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (plat::Avx512Enabled()) return LayerStepAvx512(rb, k, s, x, fast);
  if (plat::Avx2Enabled()) return LayerStepAvx2(rb, k, s, x, fast);
#endif
  LayerStepPlain(rb, k, s, x, fast);
}

void SpectrumRgb(const float* rb, float rgb[3]) {
  double acc[3] = {0, 0, 0};
  for (int w = 0; w < kBands; ++w) {
    // The surface lifts and bends the raw value: 0 becomes 0.03 and 1 becomes 0.9409 / 0.97 + 0.03
    // = 1. The projected sums are passed on unclamped.
    const float c = 0.9409f * rb[w] / (1.0f - 0.03f * rb[w]) + 0.03f;
    for (int ch = 0; ch < 3; ++ch) acc[ch] += double(c) * SpectrumToRgb[ch][w];
  }
  for (int ch = 0; ch < 3; ++ch) rgb[ch] = static_cast<float>(acc[ch]);
}

TPlanes CompositeSpec(const TPlanes& aPaper, const TPlanes& aBase, int w, int h,
                      const std::vector<TWC4Layer>& aLayers, float aThickScale, bool aRGB) {
  const size_t n = static_cast<size_t>(w) * h;
  TPlanes out(aRGB ? 3 : kBands, TSingleArray(n));
  const bool fast = U_WC4Base::ParallelAllowed();
  // With a base the paper is not read at all, so it may then be empty.
  const bool fromBase = !aBase.empty();
  // Paper planes of one value stand for a paper of that colour everywhere.
  const bool flat = !fromBase && aPaper[0].size() == 1;
  ParFor(h, [&](int y) {
    float rb[kBands];
    for (int x = 0; x < w; ++x) {
      const size_t p = static_cast<size_t>(y) * w + x;
      const size_t q = flat ? 0 : p;
      if (fromBase)
        for (int b = 0; b < kBands; ++b) rb[b] = aBase[b][p];
      else
        PaperSpectrum(aPaper[0][q], aPaper[1][q], aPaper[2][q], rb);
      Stack(aLayers, x, y, w, aThickScale, fast, rb);
      if (aRGB) {
        float rgb[3];
        SpectrumRgb(rb, rgb);
        for (int c = 0; c < 3; ++c) out[c][p] = rgb[c];
      } else {
        for (int b = 0; b < kBands; ++b) out[b][p] = rb[b];
      }
    }
  });
  return out;
}

// Marks the painted pixels in bits, counts those ahead of each word, then packs every plane.
// Amounts are read by whole-picture index, so the planes must hold w * h values, and a layer
// already cropped must not come here again.
void CropLayer(TWC4Layer& aLayer, int w, int h) {
  int x0 = 0, y0 = 0, bw = 0, bh = 0;
  const auto paint = [&](size_t i) {
    for (const TSingleArray& a : aLayer.Amt)
      if (a[i] != 0) return true;
    return false;
  };
  // Without paint a box of one pixel is kept, because BW 0 would mean the whole picture. Its bit
  // stays clear, so IndexOf gives -1 everywhere.
  if (!U_WC4Base::ActiveBox(w, h, 0, paint, x0, y0, bw, bh)) x0 = y0 = 0, bw = bh = 1;
  // Pixels without paint are skipped by every reader, so only the painted ones are kept.
  const int words = (bw + 63) / 64;
  // Each row starts a new word, so rows handled in parallel never write the same one. In a box 70
  // wide a row takes two words, and x = 65 is bit 1 of the second.
  std::vector<uint64_t> bits(static_cast<size_t>(words) * bh, 0);
  ParFor(bh, [&](int r) {
    for (int x = 0; x < bw; ++x)
      if (paint(static_cast<size_t>(y0 + r) * w + x0 + x))
        bits[static_cast<size_t>(r) * words + x / 64] |= uint64_t(1) << (x % 64);
  });
  std::vector<uint32_t> before(bits.size());
  uint32_t total = 0;
  for (size_t k = 0; k < bits.size(); ++k) {
    before[k] = total;
    total += static_cast<uint32_t>(std::popcount(bits[k]));
  }
  // A pixel with any pigment gets a slot in every plane, zeros included, so one index serves them
  // all. The bits must be complete before this loop, because paint reads the planes replaced here.
  for (TSingleArray& a : aLayer.Amt) {
    TSingleArray packed(total);
    ParFor(bh, [&](int r) {
      const float* src = a.data() + static_cast<size_t>(y0 + r) * w + x0;
      // The count ahead of a row's first word is its starting slot, so rows are packed
      // independently. Clearing the lowest set bit each time walks the marks in order: 0b10100
      // yields columns 2 and 4.
      size_t at = before[static_cast<size_t>(r) * words];
      for (int k = 0; k < words; ++k)
        for (uint64_t b = bits[static_cast<size_t>(r) * words + k]; b != 0; b &= b - 1)
          packed[at++] = src[64 * k + std::countr_zero(b)];
    });
    U_WC4Base::Release(a);
    a = std::move(packed);
  }
  aLayer.X0 = x0, aLayer.Y0 = y0, aLayer.BW = bw, aLayer.BH = bh;
  aLayer.Words = words;
  aLayer.Bits = std::move(bits);
  aLayer.Before = std::move(before);
}

TSingleArray WholePlane(const TWC4Layer& aLayer, size_t j, int w, int h) {
  TSingleArray p = U_WC4Base::NewPlane<float>(static_cast<size_t>(w) * h, 0.0f);
  const TSingleArray& a = aLayer.Amt[j];
  if (aLayer.BW == 0 || aLayer.Bits.empty()) {
    ParFor(h, [&](int y) {
      for (int x = 0; x < w; ++x) {
        const ptrdiff_t at = aLayer.IndexOf(x, y, w);
        if (at >= 0) p[static_cast<size_t>(y) * w + x] = a[at];
      }
    });
    return p;
  }
  // The marked pixels of each row of the box, found word by word.
  const int words = aLayer.Words;
  ParFor(aLayer.BH, [&](int r) {
    const int y = aLayer.Y0 + r;
    if (y < 0 || y >= h) return;
    float* dst = p.data() + static_cast<size_t>(y) * w;
    const size_t k0 = static_cast<size_t>(r) * words;
    for (int k = 0; k < words; ++k) {
      size_t at = aLayer.Before[k0 + k];
      // The slot advances for each marked bit, even when the pixel lies outside the picture and is
      // skipped, which keeps later amounts with their own pixels.
      for (uint64_t b = aLayer.Bits[k0 + k]; b != 0; b &= b - 1, ++at) {
        const int x = aLayer.X0 + 64 * k + std::countr_zero(b);
        if (x >= 0 && x < w && x < aLayer.X0 + aLayer.BW) dst[x] = a[at];
      }
    }
  });
  return p;
}

TPlanes Composite(const TPlanes& aPaper, int w, int h, const std::vector<TWC4Layer>& aLayers,
                  float aThickScale) {
  return CompositeSpec(aPaper, {}, w, h, aLayers, aThickScale, true);
}

namespace {

// The layer over the base spectrum into rgb where it holds paint; the new raw
// spectrum goes back into the base when asked.
void LayOver(TPlanes& aBase, TPlanes& aRGB, int w, int h, const TWC4Layer& aLayer,
             float aThickScale, bool aWriteBase) {
  const bool fast = U_WC4Base::ParallelAllowed();
  ParFor(h, [&](int y) {
    float rb[kBands];
    for (int x = 0; x < w; ++x) {
      const size_t p = static_cast<size_t>(y) * w + x;
      for (int b = 0; b < kBands; ++b) rb[b] = aBase[b][p];
      if (!LayerAt(aLayer, x, y, w, aThickScale, fast, rb)) continue;
      if (aWriteBase)
        for (int b = 0; b < kBands; ++b) aBase[b][p] = rb[b];
      float rgb[3];
      SpectrumRgb(rb, rgb);
      for (int c = 0; c < 3; ++c) aRGB[c][p] = rgb[c];
    }
  });
}

}  // namespace

// The base keeps raw reflectance for the next layer to build on, while the surface correction goes
// into the RGB only, so it is applied once however many layers follow.
void CompositeOnto(TPlanes& aBase, TPlanes& aBaseRGB, int w, int h, const TWC4Layer& aLayer,
                   float aThickScale) {
  LayOver(aBase, aBaseRGB, w, h, aLayer, aThickScale, true);
}

TPlanes CompositeOverRGB(const TPlanes& aBase, const TPlanes& aBaseRGB, int w, int h,
                         const TWC4Layer& aLayer, float aThickScale) {
  TPlanes out = aBaseRGB;
  // The cast holds only because the last argument is false: LayOver then reads the base and never
  // writes it.
  LayOver(const_cast<TPlanes&>(aBase), out, w, h, aLayer, aThickScale, false);
  return out;
}

// The standard sRGB curve: 0.5 decodes to about 0.214. Negative values take the straight part, so
// pow never gets a negative base.
double SrgbDecode(double x) {
  return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

float SrgbDecodeS(float x) {
  return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

namespace {

double Cbrt(double t) {
  if (t == 0) return 0;
  const double m = std::abs(t);
  double y = std::pow(m, 1.0 / 3.0);
  // One Newton step refines the estimate from pow. It divides by y * y, so zero has to return
  // earlier.
  y = y - (y * y * y - m) / (3 * y * y);
  return t < 0 ? -y : y;
}

// The branches meet at the threshold, where both give about 0.2069.
double LabF(double t) { return t > 0.008856 ? Cbrt(t) : 7.787 * t + 16.0 / 116.0; }

}  // namespace

// X and Z are divided by the white point and the weights of Y add up to 1, so white (1, 1, 1)
// gives L 100 with a and b near 0, and black gives L 0.
void LinearRgbToLab(double r, double g, double b, double& l, double& a, double& bb) {
  const double X = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double Z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  const double fx = LabF(X), fy = LabF(Y), fz = LabF(Z);
  l = 116 * fy - 16;
  a = 500 * (fx - fy);
  bb = 200 * (fy - fz);
}

void SrgbToLab(double r, double g, double b, double& l, double& a, double& bb) {
  LinearRgbToLab(SrgbDecode(r), SrgbDecode(g), SrgbDecode(b), l, a, bb);
}

void SrgbToLabS(float r, float g, float b, double& l, double& a, double& bb) {
  LinearRgbToLab(SrgbDecodeS(r), SrgbDecodeS(g), SrgbDecodeS(b), l, a, bb);
}

}  // namespace U_WC4Optics
