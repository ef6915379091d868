/*
 * Shades one row of a line halftone in place: each pixel gets a position across the lines, bent by
 * wave and flow, and the gradient of that position gives the local spacing. Darkness sets the half
 * width, edge coverage mixes ink with paper in linear light, and the result goes back as an sRGB
 * word. BuildLineHalftoneTables must run before LineHalftoneRow, which splits a row between the
 * scalar ShadeSpan and its eight-lane twin. Both must stay equal operation by operation.
 * Neighbouring rows are read only from Flow, so the shading of one row never disturbs another.
 */
#include "effects/stylize/LineHalftoneRows.h"

#include <algorithm>
#include <cmath>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/EffectProgress.h"
#include "platform/CpuFeatures.h"

namespace {

constexpr float kInkGrey = 25;

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Nearest, halves to even, for 0 <= v < 2^22: the addition rounds in the default
// rounding mode (the build keeps strict floating-point semantics).
inline int RoundHalfEven(float v) { return static_cast<int>((v + 12582912.0f) - 12582912.0f); }

}  // namespace

void BuildLineHalftoneTables(TLineHalftoneState& st) {
  // 3294.6 is 255 x 12.92, the slope of the linear foot of the sRGB curve, so both tables work
  // directly with byte-scaled values. Byte 10 gives 10 / 3294.6 = 0.00304; from 11 on the power
  // branch applies.
  for (int k = 0; k < 256; ++k)
    st.ToLin[k] = k <= 10 ? float(k / 3294.6) : float(std::pow((k / 255.0 + 0.055) / 1.055, 2.4));
  for (int k = 0; k < 4096; ++k) {
    const double v = k / 4095.0;
    st.ToS[k] = v <= 0.0031308 ? float(k * 3294.6 / 4095)
                               : float((1.055 * std::pow(v, 1 / 2.4) - 0.055) * 255);
  }
}

namespace {

// Row y's planes and the rows above and below it (repeated at the edges).
struct TRowPlanes {
  // The members are unpacked by position in both span functions, so a change of order here must be
  // made in RowPlanes and in the two bindings as well.
  size_t Row;
  uint32_t* Words;  // the source, each read before its line pixel replaces it
  const float* Dark;
  bool Flow, Wave;
  int Yu, Yd;
};

TRowPlanes RowPlanes(TLineHalftoneState& st, int y) {
  const size_t row = size_t(y) * st.w;
  return {row,           st.Pixels.data() + row, st.Dark.data() + row,     st.KFlow > 0,
          st.WaveA != 0, std::max(y - 1, 0),     std::min(y + 1, st.h - 1)};
}

void ShadeSpan(TLineHalftoneState& st, int y, int x0, int x1) {
  const int w = st.w;
  const auto [row, words, dark, flow, wave, yu, yd] = RowPlanes(st, y);
  const float* fl = flow ? st.Flow.data() : nullptr;
  // The vertical distance between the flow samples: 2 inside, 1 on the first or last row. The
  // floor of 1 keeps a picture one row high from dividing by zero.
  const float dyDiv = float(std::max(1, yd - yu));
  const float spacing = st.Spacing;
  const float Y = float(y + st.oy);
  for (int x = x0; x < x1; ++x) {
    const uint32_t a8 = words[x] >> 24;
    // A fully transparent pixel loses its colour as well, and still writes the region fields so
    // that no unset value stays in those planes.
    if (a8 == 0) {
      words[x] = 0;
      if (st.NeedG) {
        st.GF[row + x] = -1;
        st.QF[row + x] = 0;
        st.SPF[row + x] = 1;
      }
      continue;
    }
    const float X = float(x + st.ox);
    const float g = X * st.tx + Y * st.ty;
    float m = X * st.nx + Y * st.ny;
    // r and t are the x and y derivatives of m. Each displacement added to m must add its own
    // derivative here, or the spacing and the line widths no longer fit the bent lines.
    float r = st.nx, t = st.ny;
    if (wave) {
      const float ph = st.WaveK * g;
      m += st.WaveA * std::sin(ph);
      // Derivative of WaveA * sin(WaveK * g) with respect to g; tx and ty then carry it over to x
      // and y.
      const float c = st.WaveA * st.WaveK * std::cos(ph);
      r += c * st.tx;
      t += c * st.ty;
    }
    if (flow) {
      // Central difference inside the row, one-sided at its ends, where the neighbours are only
      // one pixel apart.
      const int xl = std::max(x - 1, 0), xr = std::min(x + 1, w - 1);
      m += st.KFlow * fl[row + x];
      r += st.KFlow * (fl[row + xr] - fl[row + xl]) / float(std::max(1, xr - xl));
      t += st.KFlow * (fl[size_t(yd) * w + x] - fl[size_t(yu) * w + x]) / dyDiv;
    }
    // Length of the gradient. The floor keeps the spacing finite where wave and flow cancel the
    // base direction.
    const float B = std::max(std::sqrt(r * r + t * t), 0.0001f);
    const float q = m / spacing;
    // Lines are centred on whole values of q, so H is the distance in pixels to the nearest
    // centre. With spacing 10, no bending and m = 23, q is 2.3, f is 0.3, G is 10 and H is 3.
    const float f = q - std::floor(q);
    const float G = spacing / B;
    const float H = std::min(f, 1 - f) * G;
    const float T = Clamp(dark[x], 0, 1);
    // Full darkness gives half the local spacing, so neighbouring lines meet. Where the field is
    // stretched, the cap stops that: spacing 10 and G = 20 give at most 8, leaving paper between
    // the lines.
    const float HW = T * std::min(G, 1.6f * spacing) / 2;
    if (st.NeedG) {
      st.GF[row + x] = HW;
      st.QF[row + x] = q;
      st.SPF[row + x] = G;
    }
    // Extents of the pixel's footprint along the line normal, sorted because LHEdgeCoverage
    // expects a <= b. An axis-parallel line gives 0 and 1.15.
    float ea = std::fabs(r) / B * 1.15f, eb = std::fabs(t) / B * 1.15f;
    if (ea > eb) std::swap(ea, eb);
    // Widens the line by up to 0.2 pixel, reached at T = 0.125. The widening falls to 0 with T, so
    // white areas get no ink at all.
    const float P = HW + 0.2f * std::min(1.0f, 8 * T);
    // The first pair is the band of the nearest line, the second that of the next line at distance
    // G - H, which matters once wide lines come close. With H = 3, P = 2.7 and extents 0 and 1.15,
    // the first term is (-0.3 + 0.575) / 1.15 = 0.24 and the others cancel.
    const float C = Clamp(LHEdgeCoverage(P - H, ea, eb) - LHEdgeCoverage(-P - H, ea, eb) +
                              LHEdgeCoverage(G - H + P, ea, eb) - LHEdgeCoverage(G - H - P, ea, eb),
                          0, 1);
    // Lines closer than 2 pixels fade into a flat tone, and at 1 pixel or less only the tone is
    // left. G = 1.5 mixes both equally.
    const float W = Clamp(G - 1, 0, 1);
    float v[3] = {kInkGrey, kInkGrey, kInkGrey};
    if (st.UseColor) {
      // A ColorMix within 0..1 keeps the value between the ink grey and the channel, hence inside
      // the 256 entries of ToLin.
      v[0] = (st.InkR[row + x] - kInkGrey) * st.ColorMix + kInkGrey;
      v[1] = (st.InkG[row + x] - kInkGrey) * st.ColorMix + kInkGrey;
      v[2] = (st.InkB[row + x] - kInkGrey) * st.ColorMix + kInkGrey;
    }
    uint32_t px = a8 << 24;
    for (int c = 0; c < 3; ++c) {
      // Ink and white paper are mixed in linear light, with paper as 1; the flat tone below is
      // mixed on the sRGB values instead.
      const float lin = st.ToLin[RoundHalfEven(v[c])] * C + (1 - C);
      const float s = st.ToS[RoundHalfEven(lin * 4095)];
      const float o = W * s + (1 - W) * ((1 - T) * 255 + v[c] * T);
      px |= uint32_t(RoundHalfEven(Clamp(o, 0, 255))) << (16 - 8 * c);
    }
    words[x] = px;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Only the marked functions are compiled for AVX2, so the rest of the program still runs without
// it; LineHalftoneRow asks the processor before calling them.
#define LH_AVX2 __attribute__((target("avx2")))
#define LH_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The scalar loop's operations lane by lane, in its order and with its comparisons
// (std::min, std::max and Clamp pick as the scalar code does), so every byte matches.
LH_AVX2_INLINE __m256 Pick(__m256 a, __m256 b, __m256 m) { return _mm256_blendv_ps(a, b, m); }
LH_AVX2_INLINE __m256 Lt(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
LH_AVX2_INLINE __m256 MinV(__m256 a, __m256 b) { return Pick(a, b, Lt(b, a)); }
LH_AVX2_INLINE __m256 MaxV(__m256 a, __m256 b) { return Pick(a, b, Lt(a, b)); }
// The lower limit is picked last and so wins, as in Clamp, which tests it first.
LH_AVX2_INLINE __m256 ClampV(__m256 v, __m256 lo, __m256 hi) {
  return Pick(Pick(v, hi, Lt(hi, v)), lo, Lt(v, lo));
}
LH_AVX2_INLINE __m256i RoundV(__m256 v) {
  const __m256 k = _mm256_set1_ps(12582912.0f);
  return _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(v, k), k));
}
LH_AVX2_INLINE __m256i Index(__m256 v, int hi) {
  return _mm256_min_epi32(_mm256_max_epi32(RoundV(v), _mm256_setzero_si256()),
                          _mm256_set1_epi32(hi));
}
// LHEdgeCoverage without branches: the cases are applied in reverse, so the last pick that matches
// is the scalar code's first return. Lanes with a = 0 divide by zero on the way, but a later pick
// replaces those results.
LH_AVX2_INLINE __m256 EdgeV(__m256 s, __m256 a, __m256 b) {
  const __m256 one = _mm256_set1_ps(1), half = _mm256_set1_ps(0.5f);
  const __m256 ab = _mm256_add_ps(a, b);
  const __m256 u = _mm256_add_ps(s, _mm256_mul_ps(ab, half));
  const __m256 a2b = _mm256_mul_ps(_mm256_add_ps(a, a), b);
  const __m256 r = _mm256_sub_ps(ab, u);
  __m256 c = _mm256_sub_ps(one, _mm256_div_ps(_mm256_mul_ps(r, r), a2b));
  c = Pick(c, _mm256_div_ps(_mm256_sub_ps(u, _mm256_mul_ps(a, half)), b),
           _mm256_cmp_ps(b, u, _CMP_GE_OQ));
  c = Pick(c, _mm256_div_ps(_mm256_mul_ps(u, u), a2b), Lt(u, a));
  c = Pick(c, _mm256_div_ps(u, b), Lt(a, _mm256_set1_ps(0.0001f)));
  c = Pick(c, one, _mm256_cmp_ps(u, ab, _CMP_GE_OQ));
  return Pick(c, _mm256_setzero_ps(), _mm256_cmp_ps(u, _mm256_setzero_ps(), _CMP_LE_OQ));
}

// Shades whole groups of eight from x0 while they end by x1 (1 <= x0, x1 <= w - 1, so
// the flow's horizontal neighbours are both inside); returns where it stopped.
LH_AVX2 int ShadeSpanAvx2(TLineHalftoneState& st, int y, int x0, int x1) {
  const int w = st.w;
  const auto [row, words, dark, flow, wave, yu, yd] = RowPlanes(st, y);
  const float* fl = flow ? st.Flow.data() + row : nullptr;
  const float* flu = flow ? st.Flow.data() + size_t(yu) * w : nullptr;
  const float* fld = flow ? st.Flow.data() + size_t(yd) * w : nullptr;
  const __m256 dyDiv = _mm256_set1_ps(float(std::max(1, yd - yu)));
  const float Y = float(y + st.oy);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
  const __m256 spacing = _mm256_set1_ps(st.Spacing);
  const __m256 tx = _mm256_set1_ps(st.tx), nx = _mm256_set1_ps(st.nx);
  const __m256 Yty = _mm256_set1_ps(Y * st.ty), Yny = _mm256_set1_ps(Y * st.ny);
  const __m256 kflow = _mm256_set1_ps(st.KFlow);
  const __m256 waveA = _mm256_set1_ps(st.WaveA), waveK = _mm256_set1_ps(st.WaveK);
  const __m256 waveAK = _mm256_set1_ps(st.WaveA * st.WaveK);
  const __m256 ty = _mm256_set1_ps(st.ty), ny = _mm256_set1_ps(st.ny);
  const __m256 wideMax = _mm256_set1_ps(1.6f * st.Spacing);
  const __m256 signBit = _mm256_set1_ps(-0.0f);
  const __m256 ink = _mm256_set1_ps(kInkGrey), mix = _mm256_set1_ps(st.ColorMix);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const uint8_t* inks[3] = {st.InkR.data(), st.InkG.data(), st.InkB.data()};
  // The aligned loads and stores below require the 32-byte alignment.
  alignas(32) float ph[8], sn[8], cs[8];
  int x = x0;
  for (; x + 8 <= x1; x += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + x));
    const __m256i a8 = _mm256_srli_epi32(s, 24);
    const __m256i deadI = _mm256_cmpeq_epi32(a8, _mm256_setzero_si256());
    const __m256 dead = _mm256_castsi256_ps(deadI);
    const __m256 X = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x + st.ox), lanes));
    __m256 m = _mm256_add_ps(_mm256_mul_ps(X, nx), Yny);
    __m256 r = nx, t = ny;
    if (wave) {
      const __m256 g = _mm256_add_ps(_mm256_mul_ps(X, tx), Yty);
      _mm256_store_ps(ph, _mm256_mul_ps(waveK, g));
      // Sine and cosine go through the same library calls as in ShadeSpan; a vector approximation
      // could differ in the last bits.
      for (int k = 0; k < 8; ++k) {
        sn[k] = std::sin(ph[k]);
        cs[k] = std::cos(ph[k]);
      }
      m = _mm256_add_ps(m, _mm256_mul_ps(waveA, _mm256_load_ps(sn)));
      const __m256 c = _mm256_mul_ps(waveAK, _mm256_load_ps(cs));
      r = _mm256_add_ps(r, _mm256_mul_ps(c, tx));
      t = _mm256_add_ps(t, _mm256_mul_ps(c, ty));
    }
    if (flow) {
      m = _mm256_add_ps(m, _mm256_mul_ps(kflow, _mm256_loadu_ps(fl + x)));
      const __m256 dx = _mm256_sub_ps(_mm256_loadu_ps(fl + x + 1), _mm256_loadu_ps(fl + x - 1));
      // The divisor is always 2 here, since the span leaves out the first and last pixel of the
      // row.
      r = _mm256_add_ps(r, _mm256_div_ps(_mm256_mul_ps(kflow, dx), _mm256_set1_ps(2)));
      const __m256 dy = _mm256_sub_ps(_mm256_loadu_ps(fld + x), _mm256_loadu_ps(flu + x));
      t = _mm256_add_ps(t, _mm256_div_ps(_mm256_mul_ps(kflow, dy), dyDiv));
    }
    const __m256 B = MaxV(_mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(r, r), _mm256_mul_ps(t, t))),
                          _mm256_set1_ps(0.0001f));
    const __m256 q = _mm256_div_ps(m, spacing);
    const __m256 f = _mm256_sub_ps(q, _mm256_floor_ps(q));
    const __m256 G = _mm256_div_ps(spacing, B);
    const __m256 H = _mm256_mul_ps(MinV(f, _mm256_sub_ps(one, f)), G);
    const __m256 T = ClampV(_mm256_loadu_ps(dark + x), zero, one);
    const __m256 HW = _mm256_div_ps(_mm256_mul_ps(T, MinV(G, wideMax)), _mm256_set1_ps(2));
    if (st.NeedG) {
      // Transparent lanes are computed like the others, then replaced by the values ShadeSpan
      // stores for them.
      _mm256_storeu_ps(st.GF.data() + row + x, Pick(HW, _mm256_set1_ps(-1), dead));
      _mm256_storeu_ps(st.QF.data() + row + x, Pick(q, zero, dead));
      _mm256_storeu_ps(st.SPF.data() + row + x, Pick(G, one, dead));
    }
    const __m256 k115 = _mm256_set1_ps(1.15f);
    const __m256 ea0 = _mm256_mul_ps(_mm256_div_ps(_mm256_andnot_ps(signBit, r), B), k115);
    const __m256 eb0 = _mm256_mul_ps(_mm256_div_ps(_mm256_andnot_ps(signBit, t), B), k115);
    const __m256 swap = _mm256_cmp_ps(ea0, eb0, _CMP_GT_OQ);
    const __m256 ea = Pick(ea0, eb0, swap), eb = Pick(eb0, ea0, swap);
    const __m256 P = _mm256_add_ps(
        HW, _mm256_mul_ps(_mm256_set1_ps(0.2f), MinV(one, _mm256_mul_ps(_mm256_set1_ps(8), T))));
    const __m256 GH = _mm256_sub_ps(G, H);
    const __m256 e1 = EdgeV(_mm256_sub_ps(P, H), ea, eb);
    const __m256 e2 = EdgeV(_mm256_sub_ps(_mm256_xor_ps(P, signBit), H), ea, eb);
    const __m256 e3 = EdgeV(_mm256_add_ps(GH, P), ea, eb);
    const __m256 e4 = EdgeV(_mm256_sub_ps(GH, P), ea, eb);
    const __m256 C = ClampV(_mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(e1, e2), e3), e4), zero, one);
    const __m256 W = ClampV(_mm256_sub_ps(G, one), zero, one);
    const __m256 oneC = _mm256_sub_ps(one, C), oneW = _mm256_sub_ps(one, W);
    const __m256 paper = _mm256_mul_ps(_mm256_sub_ps(one, T), _mm256_set1_ps(255));
    __m256i px = _mm256_slli_epi32(a8, 24);
    for (int c = 0; c < 3; ++c) {
      __m256 v = ink;
      if (st.UseColor) {
        const __m128i b8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(inks[c] + row + x));
        v = _mm256_add_ps(
            _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b8)), ink), mix),
            ink);
      }
      const __m256 lin = _mm256_add_ps(
          _mm256_mul_ps(_mm256_i32gather_ps(st.ToLin.data(), Index(v, 255), 4), C), oneC);
      const __m256 sv = _mm256_i32gather_ps(
          st.ToS.data(), Index(_mm256_mul_ps(lin, _mm256_set1_ps(4095)), 4095), 4);
      const __m256 o = _mm256_add_ps(
          _mm256_mul_ps(W, sv), _mm256_mul_ps(oneW, _mm256_add_ps(paper, _mm256_mul_ps(v, T))));
      px = _mm256_or_si256(
          px, _mm256_slli_epi32(RoundV(ClampV(o, zero, _mm256_set1_ps(255))), 16 - 8 * c));
    }
    // Clears the whole word of transparent lanes, colour included.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + x), _mm256_andnot_si256(deadI, px));
  }
  return x;
}
#endif

}  // namespace

void LineHalftoneRow(TLineHalftoneState& st, int y) {
  if (IsEffectCancelled()) return;
  int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  // Ten pixels are the least that hold one group between the two border pixels. For w = 20, pixel
  // 0 is scalar, the groups cover 1..8 and 9..16, and the scalar call below finishes 17..19.
  if (plat::Avx2Enabled() && st.w >= 10) {
    ShadeSpan(st, y, 0, 1);
    x = ShadeSpanAvx2(st, y, 1, st.w - 1);
  }
#endif
  ShadeSpan(st, y, x, st.w);
}
