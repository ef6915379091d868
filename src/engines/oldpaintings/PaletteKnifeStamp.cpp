#include "engines/oldpaintings/PaletteKnifeStamp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "platform/CpuFeatures.h"
#include "platform/Rounding.h"

void RotatedBoxGeometry(int w, int h, float angle, int& rw, int& rh,
                        std::array<TStampPoint, 3>& corners) {
  const float a = float(double(angle) * 0.017453292519943295);
  const float c = std::cos(a), s = std::sin(a);
  const float fw = float(w), fh = float(h);
  rw = plat::RoundI(fw * std::fabs(c) + fh * std::fabs(s));
  rh = plat::RoundI(fw * std::fabs(s) + fh * std::fabs(c));
  const float u = (float(rw) - fw * c + fh * s) / 2;
  const float v = (float(rh) - fw * s - fh * c) / 2;
  corners[0] = {plat::RoundI(u), plat::RoundI(v)};
  corners[1] = {plat::RoundI(u + fw * c), plat::RoundI(v + fw * s)};
  corners[2] = {plat::RoundI(u - fh * s), plat::RoundI(v + fh * c)};
}

namespace {

// Columns xa..xe-1 of the warp's row at yb = y - b: the source pixel at
// floor(((x - a) d - yb f) / g), floor((c yb - e (x - a)) / g) where it lies in src.
void WarpRowPlain(const TOPBrush& src, uint8_t* out, int xa, int xe, double a, double yb, double c,
                  double d, double e, double f, double g) {
  for (int x = xa; x < xe; ++x) {
    const double dx = x - a;
    const int64_t m = plat::Floor((dx * d - yb * f) / g);
    const int64_t n = plat::Floor((c * yb - e * dx) / g);
    if (m < 0 || m >= src.W || n < 0 || n >= src.H) continue;
    const uint8_t* in = src.Px.data() + (size_t(n) * src.W + size_t(m)) * 4;
    std::copy(in, in + 4, out + x * 4);
  }
}

#ifdef __x86_64__
// Four columns at a time: the same products, differences and correctly rounded
// quotients, so the same pixels. A quotient past the 32-bit range turns negative in the
// conversion and lies outside src either way.
__attribute__((target("avx2"))) void WarpRowAvx2(const TOPBrush& src, uint8_t* out, int xa, int xe,
                                                 double a, double yb, double c, double d, double e,
                                                 double f, double g) {
  const __m256d vd = _mm256_set1_pd(d), ve = _mm256_set1_pd(e), vg = _mm256_set1_pd(g);
  const __m256d ybf = _mm256_set1_pd(yb * f), cyb = _mm256_set1_pd(c * yb);
  const __m256d va = _mm256_set1_pd(a), steps = _mm256_setr_pd(0, 1, 2, 3);
  const uint32_t sw = uint32_t(src.W), sh = uint32_t(src.H);
  const uint32_t* in = reinterpret_cast<const uint32_t*>(src.Px.data());
  int x = xa;
  for (; x + 4 <= xe; x += 4) {
    const __m256d dx = _mm256_sub_pd(_mm256_add_pd(_mm256_set1_pd(x), steps), va);
    const __m256d qm = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(dx, vd), ybf), vg);
    const __m256d qn = _mm256_div_pd(_mm256_sub_pd(cyb, _mm256_mul_pd(ve, dx)), vg);
    alignas(16) int32_t m[4], n[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(m), _mm256_cvttpd_epi32(_mm256_floor_pd(qm)));
    _mm_store_si128(reinterpret_cast<__m128i*>(n), _mm256_cvttpd_epi32(_mm256_floor_pd(qn)));
    for (int k = 0; k < 4; ++k) {
      if (uint32_t(m[k]) >= sw || uint32_t(n[k]) >= sh) continue;
      std::memcpy(out + (x + k) * 4, in + size_t(n[k]) * sw + uint32_t(m[k]), 4);
    }
  }
  WarpRowPlain(src, out, x, xe, a, yb, c, d, e, f, g);
}
#endif

// n canvas pixels of one row under n of the turned stamp's pixels: each colour byte
// goes to ((255 - e) o + e t) / 255 with e the stamp's alpha and t the paint colour
// darkened by the stamp's byte. An alpha of 0 leaves the byte as it is.
void BlendRowPlain(const uint8_t* in, uint8_t* out, int n, const std::array<int, 256>& tr,
                   const std::array<int, 256>& tg, const std::array<int, 256>& tb) {
  for (int i = 0; i < n; ++i) {
    const int e = in[i * 4 + 3];
    if (e == 0) continue;
    const int f = 255 - e;
    uint8_t* o = out + size_t(i) * 3;
    o[2] = uint8_t((f * o[2] + e * tr[in[i * 4 + 2]]) / 255);
    o[1] = uint8_t((f * o[1] + e * tg[in[i * 4 + 1]]) / 255);
    o[0] = uint8_t((f * o[0] + e * tb[in[i * 4 + 0]]) / 255);
  }
}

#ifdef __x86_64__
// Four pixels at a time in 16-bit lanes, for paint bytes 0..255: every product and sum
// stays within 255 * 255, where (x + 1 + (x >> 8)) >> 8 is x / 255 exactly.
__attribute__((target("avx2"))) void BlendRowAvx2(const uint8_t* in, uint8_t* out, int n, int r,
                                                  int g, int b, const std::array<int, 256>& tr,
                                                  const std::array<int, 256>& tg,
                                                  const std::array<int, 256>& tb) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i gather = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i alphas = _mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
  const __m256i paint = _mm256_setr_epi16(int16_t(b), int16_t(g), int16_t(r), 0, int16_t(b),
                                          int16_t(g), int16_t(r), 0, int16_t(b), int16_t(g),
                                          int16_t(r), 0, int16_t(b), int16_t(g), int16_t(r), 0);
  const __m256i full = _mm256_set1_epi16(255), one = _mm256_set1_epi16(1);
  const auto div255 = [one](__m256i v) __attribute__((target("avx2"))) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(v, one), _mm256_srli_epi16(v, 8)),
                             8);
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + size_t(i) * 4));
    uint8_t* o = out + size_t(i) * 3;
    int32_t tail;
    std::memcpy(&tail, o + 8, 4);
    const __m128i c =
        _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(o)), tail, 2);
    const __m256i o16 = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(c, spread));
    const __m256i v16 = _mm256_cvtepu8_epi16(s);
    const __m256i e16 = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(s, alphas));
    const __m256i t = div255(_mm256_mullo_epi16(_mm256_sub_epi16(full, v16), paint));
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(full, e16), o16),
                                         _mm256_mullo_epi16(e16, t));
    const __m256i q = div255(sum);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0x08);
    const __m128i res = _mm_shuffle_epi8(_mm256_castsi256_si128(packed), gather);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), res);
    tail = _mm_extract_epi32(res, 2);
    std::memcpy(o + 8, &tail, 4);
  }
  BlendRowPlain(in + size_t(i) * 4, out + size_t(i) * 3, n - i, tr, tg, tb);
}
#endif

}  // namespace

void WarpBrushInverse(const TOPBrush& src, TOPBrush& dst, const std::array<TStampPoint, 3>& p) {
  if (src.W <= 0 || src.H <= 0) return;
  const double a = p[0].x, b = p[0].y;
  const double c = (p[1].x - a) / src.W, d = (p[2].y - b) / src.H;
  const double e = (p[1].y - b) / src.W, f = (p[2].x - a) / src.H;
  const double g = c * d - e * f;
  if (std::fabs(g) < 1e-12) return;
#ifdef __x86_64__
  const bool lanes = plat::Avx2Enabled();
#endif
  // Along a row both quotients are linear in x: only the columns where they may lie in
  // src (with two columns to spare for rounding) are worked out.
  const double sm = d / g, sn = -e / g;
  const auto narrow = [](double slope, double at0, double hi, double& lo, double& up) {
    if (std::fabs(slope) < 1e-6) return;
    double u = -at0 / slope, v = (hi - at0) / slope;
    if (u > v) std::swap(u, v);
    lo = std::max(lo, u - 2), up = std::min(up, v + 2);
  };
  for (int y = 0; y < dst.H; ++y) {
    uint8_t* out = dst.Px.data() + size_t(y) * dst.W * 4;
    const double yb = y - b;
    double lo = 0, up = dst.W;
    narrow(sm, (-a * d - yb * f) / g, src.W, lo, up);
    narrow(sn, (c * yb + e * a) / g, src.H, lo, up);
    if (!(lo < up)) continue;
    const int xa = int(std::max(0.0, std::floor(lo))),
              xe = int(std::min(double(dst.W), std::ceil(up) + 1));
    if (xa >= xe) continue;
#ifdef __x86_64__
    if (lanes) {
      WarpRowAvx2(src, out, xa, xe, a, yb, c, d, e, f, g);
      continue;
    }
#endif
    WarpRowPlain(src, out, xa, xe, a, yb, c, d, e, f, g);
  }
}

void StampBrush(double x, double y, double lSide, double sSide, double theta, TOPImage& canvas,
                int r, int g, int b, const TOPBrush& brush, int transparency) {
  const int w = int(plat::Floor(lSide)), h = int(plat::Floor(sSide));
  if (w <= 0 || h <= 0 || brush.W <= 0 || brush.H <= 0) return;
  TOPBrush scaled;
  scaled.W = w;
  scaled.H = h;
  scaled.Px.resize(size_t(w) * h * 4);
  const double qx = double(brush.W) / w, qy = double(brush.H) / h;
  // Every row takes the same brush columns; the alpha and colour terms take 256 values.
  std::vector<uint32_t> cols(static_cast<size_t>(w));
  for (int q = 0; q < w; ++q) cols[size_t(q)] = uint32_t(plat::Floor(qx * q));
  std::array<uint8_t, 256> alpha;
  std::array<int, 256> tr, tg, tb;
  for (int v = 0; v < 256; ++v) {
    alpha[size_t(v)] = uint8_t(v * (255 - transparency) / 255);
    tr[size_t(v)] = (255 - v) * r / 255;
    tg[size_t(v)] = (255 - v) * g / 255;
    tb[size_t(v)] = (255 - v) * b / 255;
  }
  for (int row = 0; row < h; ++row) {
    const int sy = int(plat::Floor(qy * row));
    const uint8_t* line = brush.Px.data() + size_t(sy) * brush.W * 4;
    uint8_t* out = scaled.Px.data() + size_t(row) * w * 4;
    for (int q = 0; q < w; ++q) {
      const uint8_t* in = line + size_t(cols[size_t(q)]) * 4;
      out[q * 4 + 0] = in[0];
      out[q * 4 + 1] = in[1];
      out[q * 4 + 2] = in[2];
      out[q * 4 + 3] = alpha[in[3]];
    }
  }
  int rw = 0, rh = 0;
  std::array<TStampPoint, 3> corners;
  RotatedBoxGeometry(w, h, float(plat::Floor(theta)), rw, rh, corners);
  if (rw <= 0 || rh <= 0) return;
  TOPBrush rotated;
  rotated.W = rw;
  rotated.H = rh;
  rotated.Px.assign(size_t(rw) * rh * 4, 0);
  WarpBrushInverse(scaled, rotated, corners);

  const int left = int(plat::Floor(x)) - rw / 2, top = int(plat::Floor(y)) - rh / 2;
  const int x0 = std::max(0, -left), x1 = std::min(rw, canvas.W - left);
  const int y0 = std::max(0, -top), y1 = std::min(rh, canvas.H - top);
#ifdef __x86_64__
  const bool lanes = plat::Avx2Enabled() && std::min({r, g, b}) >= 0 && std::max({r, g, b}) <= 255;
#endif
  for (int j = y0; j < y1; ++j) {
    const uint8_t* in = rotated.Px.data() + (size_t(j) * rw + size_t(x0)) * 4;
    uint8_t* out = canvas.Row(top + j) + size_t(left + x0) * 3;
#ifdef __x86_64__
    if (lanes) {
      BlendRowAvx2(in, out, x1 - x0, r, g, b, tr, tg, tb);
      continue;
    }
#endif
    BlendRowPlain(in, out, x1 - x0, tr, tg, tb);
  }
}

TStampRect StampReach(double x, double y, double lSide, double sSide) {
  // The turned box is at most floor(lSide) + floor(sSide) + 1 wide and high.
  const int64_t m = (int64_t(plat::Floor(lSide)) + int64_t(plat::Floor(sSide)) + 2) / 2 + 1;
  const int64_t cx = plat::Floor(x), cy = plat::Floor(y);
  return {cx - m, cy - m, cx + m, cy + m};
}
