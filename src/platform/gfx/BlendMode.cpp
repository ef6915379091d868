// Blend modes on premultiplied colour: the W3C compositing formulas, rewritten for
// premultiplied values.
#include "platform/gfx/BlendMode.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gfx {

namespace {

inline unsigned Sat255(unsigned v) { return v > 255 ? 255 : v; }

// x holds two 8-bit values in bits 0..7 and 16..23; returns round(v * c / 255) for each.
inline uint32_t MulDiv255Lanes(uint32_t x, uint32_t c) {
  // Each product plus 128 is at most 65153, so the low lane cannot carry into the high one. Adding
  // p >> 8 before the shift divides by 255 rather than 256: 200 * 128 + 128 = 25728, plus 100,
  // shifted by 8, gives 100.
  uint32_t p = x * c + 0x00800080u;
  return ((p + ((p >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// Per-byte saturating add of two pixels (valid premultiplied input never saturates).
inline uint32_t AddSaturating(uint32_t a, uint32_t b) {
  // Alternate bytes are added in 16-bit lanes, which leaves room for sums up to 510.
  uint32_t rb = (a & 0x00FF00FFu) + (b & 0x00FF00FFu);
  uint32_t ag = ((a >> 8) & 0x00FF00FFu) + ((b >> 8) & 0x00FF00FFu);
  // Lanes above 255 carry into bit 8 of their lane: turn those lanes to 255.
  rb |= ((rb & 0x01000100u) >> 8) * 255;
  // A lane of 300 is 0x12C: bit 8 moved down and multiplied by 255 sets all the low bits, and the
  // mask on return drops bit 8 itself.
  ag |= ((ag & 0x01000100u) >> 8) * 255;
  return (rb & 0x00FF00FFu) | ((ag & 0x00FF00FFu) << 8);
}

// (a * c + b * (255 - c)) / 255 rounded, per channel: coverage lerp.
inline PMColor Lerp(PMColor from, PMColor to, unsigned c) {
  // The ends return their pixel untouched, so full coverage gives exactly the blend and none
  // leaves the old pixel. Between them, 100 to 200 at coverage 64 sums to 32028 and gives 125.
  if (c >= 255) return to;
  if (c == 0) return from;
  PMColor r = 0;
  for (int s = 0; s < 32; s += 8) {
    unsigned x = ((to >> s) & 255) * c + ((from >> s) & 255) * (255 - c) + 128;
    r |= PMColor((x + (x >> 8)) >> 8) << s;
  }
  return r;
}

// Computes s + d * (255 - sa) / 255 on all four channels. Blue 0 at alpha 128 over opaque blue 255
// gives 127, and alpha 128 + 127 = 255. The saturation keeps a colour above its alpha from
// spilling into the next byte.
inline PMColor SrcOver(PMColor s, PMColor d) {
  unsigned sa = PMGetA(s);
  if (sa == 255) return s;
  if (s == 0) return d;
  unsigned ia = 255 - sa;
  return PackPM(Sat255(sa + MulDiv255(PMGetA(d), ia)), Sat255(PMGetR(s) + MulDiv255(PMGetR(d), ia)),
                Sat255(PMGetG(s) + MulDiv255(PMGetG(d), ia)),
                Sat255(PMGetB(s) + MulDiv255(PMGetB(d), ia)));
}

struct F4 {
  float r, g, b, a;
};

inline F4 ToF(PMColor p) {
  return {PMGetR(p) / 255.f, PMGetG(p) / 255.f, PMGetB(p) / 255.f, PMGetA(p) / 255.f};
}
inline unsigned Q(float v) {
  v = std::clamp(v, 0.f, 1.f);
  return unsigned(v * 255.f + 0.5f);
}
inline PMColor FromF(F4 c) { return PackPM(Q(c.a), Q(c.r), Q(c.g), Q(c.b)); }

// The weights sum to 1, so adding d to all three channels raises the result by d; SetLum depends
// on that.
inline float Lum(float r, float g, float b) { return 0.30f * r + 0.59f * g + 0.11f * b; }
inline float SatOf(float r, float g, float b) { return std::max({r, g, b}) - std::min({r, g, b}); }

// Pulls the channels towards their luminosity until they lie in 0..a, which keeps the luminosity.
// With a = 1, (1.2, 0.6, 0) has l = 0.714, so distances from l shrink by 0.286 / 0.486 and red
// lands on 1.
void ClipColor(float* r, float* g, float* b, float a) {
  float l = Lum(*r, *g, *b);
  // Measured before the first fix, because fix overwrites the channels they come from. The tests
  // inside it also keep the divisors above zero.
  float n = std::min({*r, *g, *b}), x = std::max({*r, *g, *b});
  auto fix = [&](float* c) {
    if (n < 0 && l - n > 0) *c = l + (*c - l) * l / (l - n);
    if (x > a && x - l > 0) *c = l + (*c - l) * (a - l) / (x - l);
    *c = std::max(0.f, *c);
  };
  fix(r);
  fix(g);
  fix(b);
}

void SetLum(float* r, float* g, float* b, float a, float l) {
  float d = l - Lum(*r, *g, *b);
  *r += d;
  *g += d;
  *b += d;
  ClipColor(r, g, b, a);
}

void SetSat(float* r, float* g, float* b, float s) {
  float mn = std::min({*r, *g, *b}), mx = std::max({*r, *g, *b});
  float range = mx - mn;
  auto f = [&](float c) { return range > 0 ? (c - mn) * s / range : 0.f; };
  *r = f(*r);
  *g = f(*g);
  *b = f(*b);
}

// One premultiplied channel: s and d lie within 0..sa and 0..da for valid colours. The terms s *
// (1 - da) and d * (1 - sa) are the parts where only one colour covers; some modes have them
// folded into a shorter sum.
inline float Separable(BlendMode m, float s, float d, float sa, float da) {
  switch (m) {
    case BlendMode::Multiply:
      return s * (1 - da) + d * (1 - sa) + s * d;
    case BlendMode::Screen:
      return s + d - s * d;
    // Overlay picks its branch by the backdrop and HardLight by the source; the two branch
    // formulas are the same. On opaque colours d = 0.25 and s = 0.6 give 2 * 0.6 * 0.25 = 0.3.
    case BlendMode::Overlay:
      return s * (1 - da) + d * (1 - sa) +
             (2 * d <= da ? 2 * s * d : sa * da - 2 * (da - d) * (sa - s));
    case BlendMode::HardLight:
      return s * (1 - da) + d * (1 - sa) +
             (2 * s <= sa ? 2 * s * d : sa * da - 2 * (da - d) * (sa - s));
    case BlendMode::Darken:
      return s + d - std::max(s * da, d * sa);
    case BlendMode::Lighten:
      return s + d - std::min(s * da, d * sa);
    case BlendMode::Difference:
      return s + d - 2 * std::min(s * da, d * sa);
    case BlendMode::Exclusion:
      return s + d - 2 * s * d;
    case BlendMode::ColorDodge:
      // Black backdrop is tested first, so it stays black even under a full source. The next test
      // keeps sa - s above zero for the division. Opaque s = 0.5 and d = 0.25 give 0.5.
      if (d == 0) return s * (1 - da);
      if (s >= sa) return s + d * (1 - sa);
      return sa * std::min(da, (d * sa) / (sa - s)) + s * (1 - da) + d * (1 - sa);
    case BlendMode::ColorBurn:
      // A full backdrop stays full even when s is 0, so this test comes before the one that guards
      // the division by s. Opaque s = 0.5 and d = 0.75 give 1 - 0.5 = 0.5.
      if (d >= da) return d + s * (1 - da);
      if (s == 0) return d * (1 - sa);
      return sa * (da - std::min(da, (da - d) * sa / s)) + s * (1 - da) + d * (1 - sa);
    case BlendMode::SoftLight: {
      // The curves need the backdrop's unpremultiplied value, taken as 0 when the backdrop is
      // clear.
      float mm = da > 0 ? d / da : 0;
      float s2 = 2 * s, m4 = 4 * mm;
      float darkSrc = d * (sa + (s2 - sa) * (1 - mm));
      // Both curves already have the backdrop subtracted. They meet at mm = 0.25, where each gives
      // 0.25, so the switch at 4 * d = da leaves no step.
      float darkDst = (m4 * m4 + m4) * (mm - 1) + 7 * mm;
      float liteDst = std::sqrt(std::max(mm, 0.f)) - mm;
      float liteSrc = d * sa + da * (s2 - sa) * (4 * d <= da ? darkDst : liteDst);
      return s * (1 - da) + d * (1 - sa) + (s2 <= sa ? darkSrc : liteSrc);
    }
    default:
      return 0;
  }
}

// The path for modes without an integer formula in BlendPixel. Alpha is the union of both
// coverages whatever the mode.
PMColor BlendFloat(BlendMode m, PMColor sp, PMColor dp) {
  F4 s = ToF(sp), d = ToF(dp);
  F4 o;
  o.a = s.a + d.a - s.a * d.a;
  // Relies on the enum's order: Hue, Saturation, Color and Luminosity come last. A mode added
  // after them would be blended as Luminosity.
  if (m >= BlendMode::Hue) {
    // Premultiplied forms: the colour term scaled by sa * da.
    float r, g, b;
    float sa = s.a, da = d.a;
    switch (m) {
      case BlendMode::Hue:
        // Source colour times da and backdrop measures times sa share the scale sa * da, which is
        // also the ceiling passed to SetLum. Saturation is set first, as the shift in SetLum keeps
        // channel differences unless it has to clip.
        r = s.r * da, g = s.g * da, b = s.b * da;
        SetSat(&r, &g, &b, SatOf(d.r, d.g, d.b) * sa);
        SetLum(&r, &g, &b, sa * da, Lum(d.r, d.g, d.b) * sa);
        break;
      case BlendMode::Saturation:
        r = d.r * sa, g = d.g * sa, b = d.b * sa;
        SetSat(&r, &g, &b, SatOf(s.r, s.g, s.b) * da);
        SetLum(&r, &g, &b, sa * da, Lum(d.r, d.g, d.b) * sa);
        break;
      case BlendMode::Color:
        r = s.r * da, g = s.g * da, b = s.b * da;
        SetLum(&r, &g, &b, sa * da, Lum(d.r, d.g, d.b) * sa);
        break;
      default:  // Luminosity
        r = d.r * sa, g = d.g * sa, b = d.b * sa;
        SetLum(&r, &g, &b, sa * da, Lum(s.r, s.g, s.b) * da);
        break;
    }
    // Adds the parts of each colour that the other does not cover; r holds only the overlap.
    o.r = s.r * (1 - da) + d.r * (1 - sa) + r;
    o.g = s.g * (1 - da) + d.g * (1 - sa) + g;
    o.b = s.b * (1 - da) + d.b * (1 - sa) + b;
  } else {
    o.r = Separable(m, s.r, d.r, s.a, d.a);
    o.g = Separable(m, s.g, d.g, s.a, d.a);
    o.b = Separable(m, s.b, d.b, s.a, d.a);
  }
  return FromF(o);
}

inline unsigned Ch(PMColor p, int s) { return (p >> s) & 255; }

// Alpha goes through f as well, so f must be a formula that is also right for alpha. Sums above
// 255 are cut before packing and cannot reach a neighbouring channel.
template <typename F>
inline PMColor PerChannel(PMColor s, PMColor d, F f) {
  PMColor r = 0;
  for (int sh = 0; sh < 32; sh += 8) r |= PMColor(Sat255(f(Ch(s, sh), Ch(d, sh)))) << sh;
  return r;
}

// s(1 - da) + d(1 - sa) + s d per channel; alpha: sa + da - sa da.
inline PMColor MultiplyPM(PMColor s, PMColor d) {
  const unsigned sa = PMGetA(s), da = PMGetA(d);
  return PerChannel(s, d, [&](unsigned x, unsigned y) {
    // Divides once at the end, so there is only one rounding. 255 is odd, so no ties occur and
    // adding 127 rounds to nearest: opaque 200 and 100 give 20127 / 255 = 78.
    return (x * (255 - da) + y * (255 - sa) + x * y + 127) / 255;
  });
}

#if defined(__SSE2__)
// MultiplyPM of four pixels when every one of them is opaque on both sides: then each
// channel is (s d + 127) / 255, which fits 16-bit lanes, and v / 255 is
// (v * 0x8081) >> 23 for every 16-bit v. False (nothing written) otherwise.
inline bool MultiplyOpaque4(const PMColor* src, PMColor* dst) {
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  // The AND of two alphas is 255 only when both are. The colour bits are forced to ones so that
  // one compare against all ones tests whole pixels.
  const __m128i alphas = _mm_or_si128(_mm_and_si128(s, d), _mm_set1_epi32(0x00FFFFFF));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, _mm_set1_epi32(-1))) != 0xFFFF) return false;
  const __m128i z = _mm_setzero_si128(), half = _mm_set1_epi16(127);
  const __m128i k = _mm_set1_epi16(static_cast<short>(0x8081));
  __m128i lo =
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(d, z)), half);
  __m128i hi =
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(d, z)), half);
  // mulhi drops the low 16 bits and the shift 7 more, making the 23: 20127 * 0x8081 >> 23 is 78,
  // as in the scalar form.
  lo = _mm_srli_epi16(_mm_mulhi_epu16(lo, k), 7);
  hi = _mm_srli_epi16(_mm_mulhi_epu16(hi, k), 7);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
  return true;
}

// Lerp(d, MultiplyPM(src, d), c) of four pixels under their coverage when src and the
// four are valid premultiplied colours (no channel above its alpha): then
// x (255 - da + y) + y (255 - sa) + 127 and the lerp's sums fit 16-bit lanes, and a
// lerp at coverage 0 or 255 gives d or the blend exactly. False (nothing written)
// when a pixel is not valid. sx: src's channels in 16-bit lanes, twice; isa: 255 - sa
// in every lane.
inline bool MultiplyCovered4(__m128i sx, __m128i isa, const uint8_t* cov, PMColor* dst) {
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  // Copies each alpha into all four bytes of its pixel, so that the byte maximum equals it exactly
  // when no channel is above alpha.
  __m128i a = _mm_srli_epi32(d, 24);
  a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
  a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(d, a), a)) != 0xFFFF) return false;
  int c4;
  // Copied bytewise because cov need not be aligned for an int.
  __builtin_memcpy(&c4, cov, 4);
  const __m128i z = _mm_setzero_si128(), k = _mm_set1_epi16(static_cast<short>(0x8081));
  const __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(c4), z);
  // Each coverage is doubled here and again by the 32-bit unpacks below, so it fills the four
  // channel lanes of its pixel.
  const __m128i cc = _mm_unpacklo_epi16(c16, c16);
  const __m128i f255 = _mm_set1_epi16(255), half = _mm_set1_epi16(127);
  auto two = [&](__m128i y, __m128i da, __m128i c) {
    // With y <= da the bracket is at most 255, and with x <= sa the whole sum is at most 255 * sa
    // + 255 * (255 - sa) + 127 = 65152. An invalid pixel could wrap, hence the check above.
    __m128i v = _mm_mullo_epi16(sx, _mm_add_epi16(_mm_sub_epi16(f255, da), y));
    v = _mm_add_epi16(_mm_add_epi16(v, _mm_mullo_epi16(y, isa)), half);
    v = _mm_srli_epi16(_mm_mulhi_epu16(v, k), 7);
    // The same sum and rounding as Lerp, so vector and scalar pixels agree.
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, c), _mm_mullo_epi16(y, _mm_sub_epi16(f255, c)));
    t = _mm_add_epi16(t, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  const __m128i ylo = _mm_unpacklo_epi8(d, z), yhi = _mm_unpackhi_epi8(d, z);
  const __m128i alo = _mm_unpacklo_epi8(a, z), ahi = _mm_unpackhi_epi8(a, z);
  const __m128i lo = two(ylo, alo, _mm_unpacklo_epi32(cc, cc));
  const __m128i hi = two(yhi, ahi, _mm_unpackhi_epi32(cc, cc));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
  return true;
}
#endif

}  // namespace

// Blends at full coverage; the span functions apply partial coverage afterwards. Modes with simple
// formulas stay in integers, the rest go to BlendFloat.
PMColor BlendPixel(BlendMode m, PMColor s, PMColor d) {
  const unsigned sa = PMGetA(s), da = PMGetA(d);
  switch (m) {
    case BlendMode::Clear:
      return 0;
    case BlendMode::Src:
      return s;
    case BlendMode::Dst:
      return d;
    case BlendMode::SrcOver:
      return SrcOver(s, d);
    case BlendMode::DstOver:
      return SrcOver(d, s);
    case BlendMode::SrcIn:
      return ScalePM(s, da);
    case BlendMode::DstIn:
      return ScalePM(d, sa);
    case BlendMode::SrcOut:
      return ScalePM(s, 255 - da);
    case BlendMode::DstOut:
      return ScalePM(d, 255 - sa);
    case BlendMode::SrcATop:
      // Two products rounded separately may add up to one more than the exact result; PerChannel
      // saturates the sum.
      return PerChannel(
          s, d, [&](unsigned x, unsigned y) { return MulDiv255(x, da) + MulDiv255(y, 255 - sa); });
    case BlendMode::DstATop:
      return PerChannel(
          s, d, [&](unsigned x, unsigned y) { return MulDiv255(y, sa) + MulDiv255(x, 255 - da); });
    case BlendMode::Xor:
      return PerChannel(s, d, [&](unsigned x, unsigned y) {
        return MulDiv255(x, 255 - da) + MulDiv255(y, 255 - sa);
      });
    case BlendMode::Plus:
      return PerChannel(s, d, [](unsigned x, unsigned y) { return x + y; });
    case BlendMode::Modulate:
      return PerChannel(s, d, [](unsigned x, unsigned y) { return MulDiv255(x, y); });
    case BlendMode::Screen:
      return PerChannel(s, d, [](unsigned x, unsigned y) { return x + y - MulDiv255(x, y); });
    case BlendMode::Multiply:
      return MultiplyPM(s, d);
    default:
      return BlendFloat(m, s, d);
  }
}

// A null cov means full coverage everywhere. For SrcOver, scaling the source by coverage equals a
// lerp towards the blend, so that branch needs no second mix. Other modes generally lack this
// property and use Lerp.
void BlendSpanColor(BlendMode m, PMColor src, PMColor* dst, const uint8_t* cov, int count) {
  if (m == BlendMode::SrcOver) {
    const unsigned sa = PMGetA(src);
    if (!cov) {
      if (sa == 255) {
        std::fill(dst, dst + count, src);
      } else {
        for (int i = 0; i < count; ++i) dst[i] = SrcOver(src, dst[i]);
      }
      return;
    }
    // Two channels at a time in 16-bit lanes; exact round(x * c / 255) per lane.
    const uint32_t srb = src & 0x00FF00FFu, sag = (src >> 8) & 0x00FF00FFu;
    for (int i = 0; i < count; ++i) {
      const uint32_t c = cov[i];
      if (c == 0) continue;
      uint32_t s1;
      if (c == 255) {
        if (sa == 255) {
          dst[i] = src;
          continue;
        }
        s1 = src;
      } else {
        s1 = MulDiv255Lanes(srb, c) | (MulDiv255Lanes(sag, c) << 8);
      }
      // Uses the alpha after coverage: source alpha 200 at coverage 128 becomes 100, so 155 / 255
      // of the backdrop remains.
      const uint32_t ia = 255 - (s1 >> 24);
      const uint32_t d = dst[i];
      const uint32_t drb = MulDiv255Lanes(d & 0x00FF00FFu, ia);
      const uint32_t dag = MulDiv255Lanes((d >> 8) & 0x00FF00FFu, ia);
      dst[i] = AddSaturating(s1, drb | (dag << 8));
    }
    return;
  }
  // Only without coverage can the old pixels be overwritten; with it, Src and Clear reach the
  // general loop and mix with them.
  if (m == BlendMode::Src && !cov) {
    std::fill(dst, dst + count, src);
    return;
  }
  if (m == BlendMode::Clear && !cov) {
    std::fill(dst, dst + count, 0u);
    return;
  }
  if (m == BlendMode::Multiply && cov) {
    int i = 0;
#if defined(__SSE2__)
    const unsigned sa = PMGetA(src);
    // The source is the same for the whole span, so its half of the validity condition is tested
    // once; MultiplyCovered4 tests the destination.
    if (PMGetR(src) <= sa && PMGetG(src) <= sa && PMGetB(src) <= sa) {
      const __m128i s8 =
          _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(src)), _mm_setzero_si128());
      const __m128i sx = _mm_unpacklo_epi64(s8, s8);
      const __m128i isa = _mm_set1_epi16(static_cast<short>(255 - sa));
      for (; i + 4 <= count; i += 4) {
        // A refused group has not been written, so the scalar loop can still read the old pixels.
        if (MultiplyCovered4(sx, isa, cov + i, dst + i)) continue;
        for (int j = i; j < i + 4; ++j)
          if (cov[j]) dst[j] = Lerp(dst[j], MultiplyPM(src, dst[j]), cov[j]);
      }
      // The last one to three pixels padded with clear, uncovered ones.
      if (const int n = count - i; n > 0) {
        // Working on copies avoids touching memory beyond count. With count = 10, two groups of
        // four leave n = 2, and only those two are copied back. Zero pixels are valid, so the
        // padding does not cause a refusal; if a real pixel does, i is unchanged and the loop
        // below finishes the span.
        PMColor d4[4] = {0, 0, 0, 0};
        uint8_t c4[4] = {0, 0, 0, 0};
        std::copy(dst + i, dst + count, d4);
        std::copy(cov + i, cov + count, c4);
        if (MultiplyCovered4(sx, isa, c4, d4)) {
          std::copy(d4, d4 + n, dst + i);
          return;
        }
      }
    }
#endif
    for (; i < count; ++i) {
      const unsigned c = cov[i];
      if (c == 0) continue;
      dst[i] = Lerp(dst[i], MultiplyPM(src, dst[i]), c);
    }
    return;
  }
  // The skip at zero coverage saves the blend; Lerp would return the old pixel anyway.
  for (int i = 0; i < count; ++i) {
    const unsigned c = cov ? cov[i] : 255;
    if (c == 0) continue;
    dst[i] = Lerp(dst[i], BlendPixel(m, src, dst[i]), c);
  }
}

// As BlendSpanColor, but with one source pixel for each destination pixel.
void BlendSpan(BlendMode m, const PMColor* src, PMColor* dst, const uint8_t* cov, int count) {
  if (m == BlendMode::SrcOver) {
    for (int i = 0; i < count; ++i) {
      const uint32_t c = cov ? cov[i] : 255;
      uint32_t s = src[i];
      // A source of 0 changes nothing under SrcOver. Modes such as SrcIn do change the destination
      // then, so the general loop has no such test.
      if (c == 0 || s == 0) continue;
      if (c != 255)
        s = MulDiv255Lanes(s & 0x00FF00FFu, c) | (MulDiv255Lanes((s >> 8) & 0x00FF00FFu, c) << 8);
      const uint32_t ia = 255 - (s >> 24);
      // Opaque after coverage: the backdrop contributes nothing and is not read.
      if (ia == 0) {
        dst[i] = s;
        continue;
      }
      const uint32_t d = dst[i];
      dst[i] = AddSaturating(s, MulDiv255Lanes(d & 0x00FF00FFu, ia) |
                                    (MulDiv255Lanes((d >> 8) & 0x00FF00FFu, ia) << 8));
    }
    return;
  }
  if (m == BlendMode::Src && !cov) {
    // std::copy requires that dst does not start inside the source range.
    std::copy(src, src + count, dst);
    return;
  }
  if (m == BlendMode::DstIn && !cov) {
    for (int i = 0; i < count; ++i) dst[i] = ScalePM(dst[i], PMGetA(src[i]));
    return;
  }
  if (m == BlendMode::Multiply && !cov) {
    int i = 0;
#if defined(__SSE2__)
    // One translucent pixel sends just its group of four to the scalar form, which rounds the same
    // way.
    for (; i + 4 <= count; i += 4)
      if (!MultiplyOpaque4(src + i, dst + i))
        for (int k = i; k < i + 4; ++k) dst[k] = MultiplyPM(src[k], dst[k]);
#endif
    for (; i < count; ++i) dst[i] = MultiplyPM(src[i], dst[i]);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const unsigned c = cov ? cov[i] : 255;
    if (c == 0) continue;
    dst[i] = Lerp(dst[i], BlendPixel(m, src[i], dst[i]), c);
  }
}

// The table is indexed by the enum's value, so a new mode needs its name at the same position.
// Values out of range give "?". The strings are static and not to be freed.
const char* BlendModeName(BlendMode m) {
  static const char* const kNames[kBlendModeCount] = {
      "Clear",      "Src",       "Dst",        "SrcOver",   "DstOver",    "SrcIn",
      "DstIn",      "SrcOut",    "DstOut",     "SrcATop",   "DstATop",    "Xor",
      "Plus",       "Modulate",  "Screen",     "Overlay",   "Darken",     "Lighten",
      "ColorDodge", "ColorBurn", "HardLight",  "SoftLight", "Difference", "Exclusion",
      "Multiply",   "Hue",       "Saturation", "Color",     "Luminosity"};
  int i = int(m);
  return i >= 0 && i < kBlendModeCount ? kNames[i] : "?";
}

}  // namespace gfx
