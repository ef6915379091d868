#include "engines/oldpaintings/PaletteKnifeStamp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "platform/CpuFeatures.h"
#include "platform/Rounding.h"
#include "platform/Threads.h"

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

// The inverse warp of a sw x sh source onto three corners: destination pixel (x, y)
// takes source pixel floor(((x - a) d - (y - b) f) / g), floor((c (y - b) - e (x - a)) / g).
struct TWarpTerms {
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
  int SW = 0, SH = 0;
  // The corners lie on one line: nothing is drawn.
  bool Flat = true;
  TWarpTerms() = default;
  TWarpTerms(int sw, int sh, const std::array<TStampPoint, 3>& p) : SW(sw), SH(sh) {
    if (sw <= 0 || sh <= 0) return;
    a = p[0].x, b = p[0].y;
    c = (p[1].x - a) / sw, d = (p[2].y - b) / sh;
    e = (p[1].y - b) / sw, f = (p[2].x - a) / sh;
    g = c * d - e * f;
    Flat = std::fabs(g) < 1e-12;
  }
  // Along a row both quotients are linear in x: the columns xa..xe-1 (within 0..dw-1)
  // of row y where they may lie in the source, with two columns to spare for rounding.
  // False when there are none.
  bool Columns(int y, int dw, int& xa, int& xe) const {
    const auto narrow = [](double slope, double at0, double hi, double& lo, double& up) {
      if (std::fabs(slope) < 1e-6) return;
      double u = -at0 / slope, v = (hi - at0) / slope;
      if (u > v) std::swap(u, v);
      lo = std::max(lo, u - 2), up = std::min(up, v + 2);
    };
    const double yb = y - b;
    double lo = 0, up = dw;
    narrow(d / g, (-a * d - yb * f) / g, SW, lo, up);
    narrow(-e / g, (c * yb + e * a) / g, SH, lo, up);
    if (!(lo < up)) return false;
    xa = int(std::max(0.0, std::floor(lo)));
    xe = int(std::min(double(dw), std::ceil(up) + 1));
    return xa < xe;
  }
};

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

}  // namespace

void WarpBrushInverse(const TOPBrush& src, TOPBrush& dst, const std::array<TStampPoint, 3>& p) {
  const TWarpTerms t(src.W, src.H, p);
  if (t.Flat) return;
#ifdef __x86_64__
  const bool lanes = plat::Avx2Enabled();
#endif
  for (int y = 0; y < dst.H; ++y) {
    int xa = 0, xe = 0;
    if (!t.Columns(y, dst.W, xa, xe)) continue;
    uint8_t* out = dst.Px.data() + size_t(y) * dst.W * 4;
    const double yb = y - t.b;
#ifdef __x86_64__
    if (lanes) {
      WarpRowAvx2(src, out, xa, xe, t.a, yb, t.c, t.d, t.e, t.f, t.g);
      continue;
    }
#endif
    WarpRowPlain(src, out, xa, xe, t.a, yb, t.c, t.d, t.e, t.f, t.g);
  }
}

namespace {

// The brush stretched to w x h without being built: scaled pixel (q, row) is brush
// pixel Rows[row] + Cols[q], its alpha Alpha[brush alpha]; T* darken the paint colour.
struct TStampSource {
  const uint8_t* Px = nullptr;
  const uint32_t* Cols = nullptr;
  const uint32_t* Rows = nullptr;
  int W = 0, H = 0;
  // The stretch's quotients and the brush's width.
  double QX = 0, QY = 0, BrushW = 0;
  std::array<uint8_t, 256> Alpha;
  std::array<int, 256> TR, TG, TB;
};

// Columns xa..xe-1 of a row of the turned stamp (yb its row less the warp's b) laid on
// the canvas bytes from out on: the scaled pixel the warp takes, where there is one and
// its alpha e is not 0, sets each colour byte o to ((255 - e) o + e t) / 255 with t the
// paint colour darkened by the brush byte.
void StampRowPlain(const TStampSource& s, const TWarpTerms& t, double yb, int xa, int xe,
                   uint8_t* out) {
  for (int x = xa; x < xe; ++x) {
    const double dx = x - t.a;
    const int64_t m = plat::Floor((dx * t.d - yb * t.f) / t.g);
    const int64_t n = plat::Floor((t.c * yb - t.e * dx) / t.g);
    if (m < 0 || m >= s.W || n < 0 || n >= s.H) continue;
    const uint8_t* in = s.Px + (size_t(s.Rows[n]) + s.Cols[m]) * 4;
    const int e = s.Alpha[in[3]];
    if (e == 0) continue;
    const int f = 255 - e;
    uint8_t* o = out + size_t(x - xa) * 3;
    o[2] = uint8_t((f * o[2] + e * s.TR[in[2]]) / 255);
    o[1] = uint8_t((f * o[1] + e * s.TG[in[1]]) / 255);
    o[0] = uint8_t((f * o[0] + e * s.TB[in[0]]) / 255);
  }
}

#ifdef __x86_64__
// Eight columns a step: the warp's quotients as WarpRowAvx2 takes them, the brush
// pixels gathered, and the blend in 16-bit lanes for paint bytes and the kept share
// of alpha (255 - transparency) in 0..255: every product and sum stays within
// 255 * 255, where (x + 1 + (x >> 8)) >> 8 is x / 255 exactly.
__attribute__((target("avx2"))) void StampRowAvx2(const TStampSource& s, const TWarpTerms& t,
                                                  double yb, int xa, int xe, uint8_t* out, int r,
                                                  int g, int b, int keep) {
  const __m256d vd = _mm256_set1_pd(t.d), ve = _mm256_set1_pd(t.e), vg = _mm256_set1_pd(t.g);
  const __m256d ybf = _mm256_set1_pd(yb * t.f), cyb = _mm256_set1_pd(t.c * yb);
  const __m256d va = _mm256_set1_pd(t.a);
  const __m256d steps0 = _mm256_setr_pd(0, 1, 2, 3), steps1 = _mm256_setr_pd(4, 5, 6, 7);
  const __m256i wmax = _mm256_set1_epi32(s.W - 1), hmax = _mm256_set1_epi32(s.H - 1);
  const __m256i vkeep = _mm256_set1_epi32(keep), one32 = _mm256_set1_epi32(1);
  const __m256i colour = _mm256_set1_epi32(0x00ffffff), zero = _mm256_setzero_si256();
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
  // Four pixels (brush bytes, alpha already scaled) over the twelve canvas bytes at o.
  const auto blend4 = [&](__m128i px, uint8_t * o) __attribute__((target("avx2"))) {
    int32_t tail;
    std::memcpy(&tail, o + 8, 4);
    const __m128i c =
        _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(o)), tail, 2);
    const __m256i o16 = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(c, spread));
    const __m256i v16 = _mm256_cvtepu8_epi16(px);
    const __m256i e16 = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(px, alphas));
    const __m256i tint = div255(_mm256_mullo_epi16(_mm256_sub_epi16(full, v16), paint));
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(full, e16), o16),
                                         _mm256_mullo_epi16(e16, tint));
    const __m256i q = div255(sum);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0x08);
    const __m128i res = _mm_shuffle_epi8(_mm256_castsi256_si128(packed), gather);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), res);
    tail = _mm_extract_epi32(res, 2);
    std::memcpy(o + 8, &tail, 4);
  };
  const __m256d qx = _mm256_set1_pd(s.QX), qy = _mm256_set1_pd(s.QY);
  const __m256d bw = _mm256_set1_pd(s.BrushW);
  const int* px = reinterpret_cast<const int*>(s.Px);
  // Four columns from dx on: the scaled pixel's column and row, and the brush pixel's
  // offset, its column and row taken as the stretch's table holds them.
  const auto look = [&](__m256d dx, __m128i & m, __m128i & n, __m128i & at)
      __attribute__((target("avx2"))) {
    const __m256d fm =
        _mm256_floor_pd(_mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(dx, vd), ybf), vg));
    const __m256d fn =
        _mm256_floor_pd(_mm256_div_pd(_mm256_sub_pd(cyb, _mm256_mul_pd(ve, dx)), vg));
    m = _mm256_cvttpd_epi32(fm), n = _mm256_cvttpd_epi32(fn);
    const __m256d bx = _mm256_floor_pd(_mm256_mul_pd(qx, fm));
    const __m256d by = _mm256_floor_pd(_mm256_mul_pd(qy, fn));
    at = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(by, bw), bx));
  };
  // In pieces of the row: first the brush pixels of every group, alpha scaled (no
  // long chain of a group's quotient, look-up and blend holds the next group back),
  // then the blend where alpha is not 0.
  constexpr int kPiece = 64;
  alignas(32) uint32_t looked[kPiece];
  int x = xa;
  while (x + 8 <= xe) {
    const int groups = std::min(kPiece, (xe - x) & ~7) / 8;
    for (int k = 0; k < groups; ++k) {
      const __m256d at = _mm256_set1_pd(x + 8 * k);
      __m128i m0, m1, n0, n1, i0, i1;
      look(_mm256_sub_pd(_mm256_add_pd(at, steps0), va), m0, n0, i0);
      look(_mm256_sub_pd(_mm256_add_pd(at, steps1), va), m1, n1, i1);
      const __m256i m = _mm256_inserti128_si256(_mm256_castsi128_si256(m0), m1, 1);
      const __m256i n = _mm256_inserti128_si256(_mm256_castsi128_si256(n0), n1, 1);
      // A quotient past the 32-bit range turns negative and lies outside either way.
      const __m256i in = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(m, wmax), m),
                                          _mm256_cmpeq_epi32(_mm256_min_epu32(n, hmax), n));
      __m256i p = zero;
      if (!_mm256_testz_si256(in, in)) {
        p = _mm256_mask_i32gather_epi32(
            zero, px, _mm256_inserti128_si256(_mm256_castsi128_si256(i0), i1, 1), in, 4);
        const __m256i x32 = _mm256_mullo_epi32(_mm256_srli_epi32(p, 24), vkeep);
        const __m256i e = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(x32, one32), _mm256_srli_epi32(x32, 8)), 8);
        p = _mm256_or_si256(_mm256_and_si256(p, colour), _mm256_slli_epi32(e, 24));
      }
      _mm256_store_si256(reinterpret_cast<__m256i*>(looked + 8 * k), p);
    }
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xff000000u));
    for (int k = 0; k < groups; ++k, x += 8) {
      const __m256i p = _mm256_load_si256(reinterpret_cast<const __m256i*>(looked + 8 * k));
      if (_mm256_testz_si256(p, alpha)) continue;
      uint8_t* o = out + size_t(x - xa) * 3;
      blend4(_mm256_castsi256_si128(p), o);
      blend4(_mm256_extracti128_si256(p, 1), o + 12);
    }
  }
  StampRowPlain(s, t, yb, x, xe, out + size_t(x - xa) * 3);
}
#endif

}  // namespace

// A stamp worked out for laying: the brush's look-ups, the warp and the canvas rows and
// columns it covers.
struct TStampPlan {
  TStampSource Src;
  std::vector<uint32_t> Cols, Rows;
  TWarpTerms Warp;
  TOPImage* Canvas = nullptr;
  int RW = 0, Left = 0, Top = 0, X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
  int R = 0, G = 0, B = 0, Transparency = 0;
  bool Lanes = false;

  TStampPlan(const TStampPlan&) = delete;
  TStampPlan& operator=(const TStampPlan&) = delete;
  // Nothing to lay when Y0 >= Y1.
  TStampPlan(double x, double y, double lSide, double sSide, double theta, TOPImage& canvas, int r,
             int g, int b, const TOPBrush& brush, int transparency)
      : Canvas(&canvas), R(r), G(g), B(b), Transparency(transparency) {
    const int w = int(plat::Floor(lSide)), h = int(plat::Floor(sSide));
    if (w <= 0 || h <= 0 || brush.W <= 0 || brush.H <= 0) return;
    int rw = 0, rh = 0;
    std::array<TStampPoint, 3> corners;
    RotatedBoxGeometry(w, h, float(plat::Floor(theta)), rw, rh, corners);
    if (rw <= 0 || rh <= 0) return;
    Warp = TWarpTerms(w, h, corners);
    if (Warp.Flat) return;
    // The brush stretched to w x h is looked up where the turned stamp lands, each row
    // taking the same brush columns; the alpha and colour terms take 256 values.
    const double qx = double(brush.W) / w, qy = double(brush.H) / h;
    Cols.resize(size_t(w)), Rows.resize(size_t(h));
    for (int q = 0; q < w; ++q) Cols[size_t(q)] = uint32_t(plat::Floor(qx * q));
    for (int row = 0; row < h; ++row)
      Rows[size_t(row)] = uint32_t(plat::Floor(qy * row)) * uint32_t(brush.W);
    Src.Px = brush.Px.data(), Src.Cols = Cols.data(), Src.Rows = Rows.data();
    Src.W = w, Src.H = h, Src.QX = qx, Src.QY = qy, Src.BrushW = brush.W;
    for (int v = 0; v < 256; ++v) {
      Src.Alpha[size_t(v)] = uint8_t(v * (255 - transparency) / 255);
      Src.TR[size_t(v)] = (255 - v) * r / 255;
      Src.TG[size_t(v)] = (255 - v) * g / 255;
      Src.TB[size_t(v)] = (255 - v) * b / 255;
    }
    RW = rw;
    Left = int(plat::Floor(x)) - rw / 2, Top = int(plat::Floor(y)) - rh / 2;
    X0 = std::max(0, -Left), X1 = std::min(rw, canvas.W - Left);
    Y0 = std::max(0, -Top), Y1 = std::min(rh, canvas.H - Top);
    if (X0 >= X1) Y1 = Y0;
#ifdef __x86_64__
    Lanes = plat::Avx2Enabled() && std::min({r, g, b, transparency}) >= 0 &&
            std::max({r, g, b, transparency}) <= 255;
#endif
  }

  // Rows j0..j1-1 of the turned stamp.
  void Lay(int j0, int j1) const {
    for (int j = j0; j < j1; ++j) {
      int xa = 0, xe = 0;
      if (!Warp.Columns(j, RW, xa, xe)) continue;
      xa = std::max(xa, X0), xe = std::min(xe, X1);
      if (xa >= xe) continue;
      uint8_t* out = Canvas->Row(Top + j) + size_t(Left + xa) * 3;
      const double yb = j - Warp.b;
#ifdef __x86_64__
      if (Lanes) {
        StampRowAvx2(Src, Warp, yb, xa, xe, out, R, G, B, 255 - Transparency);
        continue;
      }
#endif
      StampRowPlain(Src, Warp, yb, xa, xe, out);
    }
  }
};

void StampBrush(double x, double y, double lSide, double sSide, double theta, TOPImage& canvas,
                int r, int g, int b, const TOPBrush& brush, int transparency) {
  const TStampPlan plan(x, y, lSide, sSide, theta, canvas, r, g, b, brush, transparency);
  plan.Lay(plan.Y0, plan.Y1);
}

void TStampBands::Stamp(double x, double y, double lSide, double sSide, double theta,
                        TOPImage& canvas, int r, int g, int b, const TOPBrush& brush,
                        int transparency) {
  const TStampPlan plan(x, y, lSide, sSide, theta, canvas, r, g, b, brush, transparency);
  const int rows = plan.Y1 - plan.Y0;
  const uint32_t n = uint32_t(std::max(0, rows) + kBandRows - 1) / kBandRows;
  if (n < 2 || int64_t(rows) * (plan.X1 - plan.X0) < kSharedArea) {
    plan.Lay(plan.Y0, plan.Y1);
    return;
  }
  // Helpers read the plan only after claiming one of its bands, and the plan lives
  // until every claimed band is reported.
  plan_.store(&plan, std::memory_order_relaxed);
  finished_.store(0, std::memory_order_relaxed);
  ticket_.store(uint64_t(n) << 32, std::memory_order_release);
  uint32_t mine = 0;
  for (;;) {
    const uint32_t band = uint32_t(ticket_.fetch_add(1, std::memory_order_acq_rel));
    if (band >= n) break;
    LayBand(plan, band);
    ++mine;
  }
  // A helper is at most a band away, unless it lost its processor.
  for (int spins = 0; finished_.load(std::memory_order_acquire) != n - mine; ++spins) {
    if (spins < kIdleSpins)
      plat::CpuPause();
    else
      std::this_thread::yield();
  }
}

bool TStampBands::Help() {
  const uint64_t seen = ticket_.load(std::memory_order_relaxed);
  if (uint32_t(seen) >= uint32_t(seen >> 32)) return false;
  const uint64_t t = ticket_.fetch_add(1, std::memory_order_acq_rel);
  if (uint32_t(t) >= uint32_t(t >> 32)) return false;
  LayBand(*plan_.load(std::memory_order_relaxed), uint32_t(t));
  finished_.fetch_add(1, std::memory_order_release);
  return true;
}

void TStampBands::LayBand(const TStampPlan& plan, uint32_t band) {
  const int j0 = plan.Y0 + int(band) * kBandRows;
  plan.Lay(j0, std::min(plan.Y1, j0 + kBandRows));
}

TStampRect StampReach(double x, double y, double lSide, double sSide) {
  // The turned box is at most floor(lSide) + floor(sSide) + 1 wide and high.
  const int64_t m = (int64_t(plat::Floor(lSide)) + int64_t(plat::Floor(sSide)) + 2) / 2 + 1;
  const int64_t cx = plat::Floor(x), cy = plat::Floor(y);
  return {cx - m, cy - m, cx + m, cy + m};
}
