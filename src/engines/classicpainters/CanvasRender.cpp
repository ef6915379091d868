// The canvas textures (grain and weave) and the render of the canvas: plain colours for
// intermediate pictures, lit relief with grooves, weave and glint for the final one.
#include <cmath>

#include "engines/classicpainters/GrainLanes.h"
#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PainterMath.h"
#include "platform/CpuFeatures.h"
#include "platform/Rounding.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace cpaint {

namespace {

// Hashes the thread index t into a fixed brightness of about 0.75 to 1.25, so a thread keeps one
// tone along its whole length. The arithmetic is unsigned because it relies on wrapping; the low
// 24 bits fit a float exactly.
float ThreadTone(int32_t t, uint32_t mul, uint32_t add) {
  uint32_t h = uint32_t(t) * mul + add;
  h ^= h >> 13;
  h *= 1274126177u;
  h ^= h >> 16;
  return float(h & 0xFFFFFFu) / 16777216.0f * 0.5f + 0.75f;
}

// The storage of a plane the render frees, for a plane of its own; empty when the plane
// has other holders.
TPlane TakePlane(TShared<float>& a) {
  TPlane p;
  if (a && a.use_count() == 1) p.swap(*a);
  // The reference is dropped in both cases, so the caller's pointer is null afterwards even when
  // the storage stayed with another holder.
  a.reset();
  return p;
}

// The planes and constants of the render's last pass.
struct TRenderPass {
  const float* Cv[3];
  // The lit render's planes: grooves, their blur, the fine and the broad relief.
  const float *Grv, *Hc, *Hs, *Hb;
  int W, H;
  bool Lit;
  float Varnish, Specular, Shin, KA, KR, KB, Flat, SpFlat;
  float L[3], Hv[3];
};

// Pixels x0..x1 of row y into o, the pixel x0 first, blue, green, red.
void ShadePixels(const TRenderPass& sh, int y, int x0, int x1, uint8_t* o) {
  const int W = sh.W, H = sh.H;
  for (int x = x0; x <= x1; ++x, o += 3) {
    const size_t i = size_t(y) * W + x;
    float r = sh.Cv[0][i], g = sh.Cv[1][i], b = sh.Cv[2][i];
    // Varnish takes most from blue and least from red, which yellows the picture: at strength 1
    // white becomes 0.96, 0.88, 0.65, or bytes 245, 224, 166.
    if (sh.Varnish > 0) {
      r *= 1 - 0.04f * sh.Varnish;
      g *= 1 - 0.12f * sh.Varnish;
      b *= 1 - 0.35f * sh.Varnish;
    }
    if (sh.Lit) {
      // A groove value above its blurred surroundings brightens all channels alike; one below
      // divides by a number above 1, blue most, so hollows turn warm. With KA 1.1, KR 0.88 and KB
      // 1.54, d = 0.1 multiplies by 1.11, while d = -0.1 divides red by 1.088, green by 1.11 and
      // blue by 1.154.
      const float d = sh.Grv[i] - sh.Hc[i];
      if (d > 0) {
        r *= 1 + sh.KA * d;
        g *= 1 + sh.KA * d;
        b *= 1 + sh.KA * d;
      } else {
        r /= 1 - sh.KR * d;
        g /= 1 - sh.KA * d;
        b /= 1 - sh.KB * d;
      }
      // Neighbours are clamped to the picture, so an edge pixel stands in for its own missing
      // neighbour and the slope there is one-sided.
      const size_t xl = size_t(y) * W + size_t(std::max(x - 1, 0));
      const size_t xr = size_t(y) * W + size_t(std::min(x + 1, W - 1));
      const size_t yu = size_t(std::max(y - 1, 0)) * W + x;
      const size_t yd = size_t(std::min(y + 1, H - 1)) * W + x;
      auto normal = [&](const float* p, float* nv) {
        nv[0] = -(p[xr] - p[xl]);
        nv[1] = -(p[yd] - p[yu]);
        nv[2] = 1;
        const float l = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + 1);
        for (int k = 0; k < 3; ++k) nv[k] /= l;
      };
      float nn[3], mm[3];
      normal(sh.Hs, nn);
      normal(sh.Hb, mm);
      const float* L = sh.L;
      const float* Hv = sh.Hv;
      // Subtracting the flat surface's light makes a and c zero on level paint, so K is 1 there
      // and the colours keep their brightness.
      const float a = nn[0] * L[0] + nn[1] * L[1] + nn[2] * L[2] - sh.Flat;
      const float c = mm[0] * L[0] + mm[1] * L[1] + mm[2] * L[2] - sh.Flat;
      // Fine relief brightens at full strength but darkens at 0.3, and broad relief can only
      // darken. With a = 0.2 and c = 0.1, K is 1.24; with a = -0.2 and c = -0.1 it is 1 + 1.2 *
      // (-0.06 - 0.07) = 0.844.
      const float K =
          1 + 1.2f * (std::max(0.0f, a) + 0.3f * std::min(0.0f, a) + 0.7f * std::min(0.0f, c));
      const float nh = nn[0] * Hv[0] + nn[1] * Hv[1] + nn[2] * Hv[2];
      // The test keeps pow away from a negative base, which gives NaN for a fractional exponent.
      // Level paint gets s = 0, and surfaces turned from the glint get a slightly negative s.
      const float s = nh > 0 ? sh.Specular * std::pow(nh, sh.Shin) - sh.SpFlat : -sh.SpFlat;
      r = r * K + s;
      g = g * K + s;
      b = b * K + s;
    }
    o[0] = uint8_t(plat::RoundI(std::clamp(b, 0.0f, 1.0f) * 255));
    o[1] = uint8_t(plat::RoundI(std::clamp(g, 0.0f, 1.0f) * 255));
    o[2] = uint8_t(plat::RoundI(std::clamp(r, 0.0f, 1.0f) * 255));
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The target attribute lets these helpers use AVX2 in a build that does not enable it globally.
// Since they are forced inline, their callers need the same target.
#define MQ_SHADE_LANE __attribute__((target("avx2"), always_inline)) inline

// Adds in the same order as the scalar expression; another order could change the last bits of a
// result.
MQ_SHADE_LANE __m256 Dot3(__m256 a0, __m256 a1, __m256 a2, __m256 b0, __m256 b1, __m256 b2) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a0, b0), _mm256_mul_ps(a1, b1)),
                       _mm256_mul_ps(a2, b2));
}

// The unit normal of plane p at pixels i..i + 7 (rows up and dn above and below), n2 = 1 / l.
MQ_SHADE_LANE void Normal8(const float* p, size_t i, size_t up, size_t dn, __m256& n0, __m256& n1,
                           __m256& n2) {
  const __m256 one = _mm256_set1_ps(1), neg = _mm256_set1_ps(-0.0f);
  n0 = _mm256_xor_ps(_mm256_sub_ps(_mm256_loadu_ps(p + i + 1), _mm256_loadu_ps(p + i - 1)), neg);
  n1 = _mm256_xor_ps(_mm256_sub_ps(_mm256_loadu_ps(p + dn), _mm256_loadu_ps(p + up)), neg);
  const __m256 l = _mm256_sqrt_ps(
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n0, n0), _mm256_mul_ps(n1, n1)), one));
  n0 = _mm256_div_ps(n0, l);
  n1 = _mm256_div_ps(n1, l);
  n2 = _mm256_div_ps(one, l);
}

// Colour values to bytes: clamped to 0..1, times 255, rounded to nearest.
MQ_SHADE_LANE __m256i Byte8(__m256 v) {
  // The value is the first operand of max, so a NaN yields the second operand, zero, instead of
  // passing through to the conversion.
  const __m256 c = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1));
  return _mm256_cvtps_epi32(_mm256_mul_ps(c, _mm256_set1_ps(255)));
}

// ShadePixels of a lit render, eight pixels at a time, for 1 <= x0 and x1 <= W - 2.
__attribute__((target("avx2"))) void ShadePixelsAvx2(const TRenderPass& sh, int y, int x0, int x1,
                                                     uint8_t* o) {
  const int W = sh.W, H = sh.H;
  const size_t row = size_t(y) * W;
  // The first and last rows use themselves as the missing neighbour, as in ShadePixels, so every y
  // is allowed; only the columns are restricted.
  const size_t up = size_t(std::max(y - 1, 0)) * W, dn = size_t(std::min(y + 1, H - 1)) * W;
  const __m256 one = _mm256_set1_ps(1), zero = _mm256_setzero_ps();
  const __m256 kA = _mm256_set1_ps(sh.KA), kR = _mm256_set1_ps(sh.KR), kB = _mm256_set1_ps(sh.KB);
  const __m256 L0 = _mm256_set1_ps(sh.L[0]), L1 = _mm256_set1_ps(sh.L[1]),
               L2 = _mm256_set1_ps(sh.L[2]), flat = _mm256_set1_ps(sh.Flat);
  const __m256 H0 = _mm256_set1_ps(sh.Hv[0]), H1 = _mm256_set1_ps(sh.Hv[1]),
               H2 = _mm256_set1_ps(sh.Hv[2]);
  const bool varnish = sh.Varnish > 0;
  const __m256 vr = _mm256_set1_ps(1 - 0.04f * sh.Varnish),
               vg = _mm256_set1_ps(1 - 0.12f * sh.Varnish),
               vb = _mm256_set1_ps(1 - 0.35f * sh.Varnish);
  int x = x0;
  for (; x + 7 <= x1; x += 8, o += 24) {
    const size_t i = row + size_t(x);
    __m256 r = _mm256_loadu_ps(sh.Cv[0] + i), g = _mm256_loadu_ps(sh.Cv[1] + i),
           b = _mm256_loadu_ps(sh.Cv[2] + i);
    if (varnish) {
      r = _mm256_mul_ps(r, vr);
      g = _mm256_mul_ps(g, vg);
      b = _mm256_mul_ps(b, vb);
    }
    const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(sh.Grv + i), _mm256_loadu_ps(sh.Hc + i));
    // Both outcomes are computed for all eight pixels and the mask picks one. A quotient from a
    // pixel with d > 0 is thrown away, so its divisor does not matter. d = 0 takes the division
    // side, where the divisor is 1.
    const __m256 pos = _mm256_cmp_ps(d, zero, _CMP_GT_OQ);
    const __m256 up1 = _mm256_add_ps(one, _mm256_mul_ps(kA, d));
    r = _mm256_blendv_ps(_mm256_div_ps(r, _mm256_sub_ps(one, _mm256_mul_ps(kR, d))),
                         _mm256_mul_ps(r, up1), pos);
    g = _mm256_blendv_ps(_mm256_div_ps(g, _mm256_sub_ps(one, _mm256_mul_ps(kA, d))),
                         _mm256_mul_ps(g, up1), pos);
    b = _mm256_blendv_ps(_mm256_div_ps(b, _mm256_sub_ps(one, _mm256_mul_ps(kB, d))),
                         _mm256_mul_ps(b, up1), pos);
    __m256 n0, n1, n2, m0, m1, m2;
    const size_t iu = up + size_t(x), id = dn + size_t(x);
    Normal8(sh.Hs, i, iu, id, n0, n1, n2);
    Normal8(sh.Hb, i, iu, id, m0, m1, m2);
    const __m256 a = _mm256_sub_ps(Dot3(n0, n1, n2, L0, L1, L2), flat);
    const __m256 c = _mm256_sub_ps(Dot3(m0, m1, m2, L0, L1, L2), flat);
    const __m256 t =
        _mm256_add_ps(_mm256_add_ps(_mm256_max_ps(a, zero),
                                    _mm256_mul_ps(_mm256_set1_ps(0.3f), _mm256_min_ps(a, zero))),
                      _mm256_mul_ps(_mm256_set1_ps(0.7f), _mm256_min_ps(c, zero)));
    const __m256 K = _mm256_add_ps(one, _mm256_mul_ps(_mm256_set1_ps(1.2f), t));
    alignas(32) float nh[8], sp[8];
    _mm256_store_ps(nh, Dot3(n0, n1, n2, H0, H1, H2));
    // The power is taken pixel by pixel, as AVX2 has no instruction for it, with the same guard
    // for nh <= 0 as in ShadePixels.
    for (int k = 0; k < 8; ++k)
      sp[k] = nh[k] > 0 ? sh.Specular * std::pow(nh[k], sh.Shin) - sh.SpFlat : -sh.SpFlat;
    const __m256 s = _mm256_load_ps(sp);
    alignas(32) int32_t qb[8], qg[8], qr[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(qb),
                       Byte8(_mm256_add_ps(_mm256_mul_ps(b, K), s)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(qg),
                       Byte8(_mm256_add_ps(_mm256_mul_ps(g, K), s)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(qr),
                       Byte8(_mm256_add_ps(_mm256_mul_ps(r, K), s)));
    for (int k = 0; k < 8; ++k) {
      o[3 * k] = uint8_t(qb[k]);
      o[3 * k + 1] = uint8_t(qg[k]);
      o[3 * k + 2] = uint8_t(qr[k]);
    }
  }
  // Up to seven pixels remain; o has advanced with x, so the scalar code continues in place. For W
  // = 20 the range 1..18 gives batches 1..8 and 9..16, and then 17 and 18 are done here.
  if (x <= x1) ShadePixels(sh, y, x, x1, o);
}
#endif

}  // namespace

// The hue counts in turns and wraps, so -0.25 equals 0.75. Its whole sixth selects which channels
// hold the maximum, the minimum and the ramp: h = 0.5 with s = v = 1 gives sector 3 and f = 0,
// hence 0, 1, 1.
void HsvToRgb(float h, float s, float v, float& r, float& g, float& b) {
  float hh = (h - std::floor(h)) * 6;
  const int i = int(hh);
  const float f = hh - float(i);
  const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    default:
      r = v, g = p, b = q;
      break;
  }
}

// Makes one square tile of plain weave and returns its side in pixels through g. The thread pitch
// is at least 2.5 pixels, however small s is.
std::vector<float> WeaveTile(float s, int& g) {
  const float c = std::max(2.5f, s);
  // The thread count is at least 4 and made even, so the over-and-under checkerboard continues
  // across the tile's edges. For s = 5, 96 / 5 rounds to 19 and becomes 18, giving g = 90.
  const int n = std::max(4, plat::RoundI(96 / c) & ~1);
  g = plat::RoundI(n * c);
  // g was rounded to whole pixels, so the pitch is derived again from it; exactly n threads then
  // fill the tile.
  const float p = float(g) / float(n);
  std::vector<float> tile(size_t(g) * size_t(g));
  for (int y = 0; y < g; ++y)
    for (int x = 0; x < g; ++x) {
      const int tx = int(float(x) / p), ty = int(float(y) / p);
      const float fx = float(x) / p - float(tx), fy = float(y) / p - float(ty);
      const float warp = ThreadTone(tx, 374761393u, 1206642123u) +
                         (ValueNoise(float(tx) * 3.1f, float(y) / (5 * p), 78) - 0.5f) * 0.2f;
      const float weft = ThreadTone(ty, 668265263u, 1405319865u) +
                         (ValueNoise(float(x) / (5 * p), float(ty) * 3.1f, 80) - 0.5f) * 0.2f;
      const float sx = std::sin(float(M_PI) * fx), sy = std::sin(float(M_PI) * fy);
      // In even cells the vertical thread lies on top, in odd ones the horizontal. The power
      // rounds the thread across its width, and the other factor falls from 1 at mid cell to 0.45
      // at the ends, where the thread dips under.
      float v = (tx + ty) % 2 == 0 ? std::pow(sx, 0.6f) * (0.55f * sy + 0.45f) * warp * 0.85f
                                   : std::pow(sy, 0.6f) * (0.55f * sx + 0.45f) * weft * 0.85f;
      tile[size_t(y) * g + x] = std::clamp(v, 0.0f, 1.0f);
    }
  return tile;
}

void TPainter::BuildWeave() {
  int g;
  Weave = std::make_shared<std::vector<float>>(WeaveTile(St.WeaveSize * U, g));
  // Render wraps its tile coordinates by WeaveN, so this must change together with Weave.
  WeaveN = g;
}

void TPainter::BuildGrain() {
  const float a = std::max(0.8f, 1.1f * U), f = 1 / a;
  // The periods are the lattice steps that cover 512 pixels at each octave, at least one. With U =
  // 1, f is 0.909 and they are 465, 233 and 116.
  const int p1 = std::max(1, plat::RoundI(512 * f)), p2 = std::max(1, plat::RoundI(256 * f)),
            p3 = std::max(1, plat::RoundI(128 * f));
  Grain = NewShared<float>(512 * 512);
  float* g = Grain->data();
  ParBands(Team, 512, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < 512; ++x) {
        const float q1 = PeriodicNoise(x * f, y * f, p1, 91);
        const float q2 = PeriodicNoise(x * f / 2, y * f / 2, p2, 92);
        const float q3 = PeriodicNoise(x * f / 4, y * f / 4, p3, 93);
        // The weights sum to 1, so the stretch by 2.2 is centred on 0.5: a mix of 0.6 becomes
        // 0.72, and 0.75 becomes 1.05 and is clamped to 1.
        g[y * 512 + x] =
            std::clamp((0.3f * q1 + 0.4f * q2 + 0.3f * q3 - 0.5f) * 2.2f + 0.5f, 0.0f, 1.0f);
      }
  });
  PairGrain();
}

// Interleaves each grain row with the row below it, so both values of a column lie side by side in
// memory. It reads Grain and must run again whenever Grain is rebuilt.
void TPainter::PairGrain() {
  GrainPairs = NewShared<float>(2 * kGrainPairRow * 512);
  const float* g = Grain->data();
  float* q = GrainPairs->data();
  for (size_t r = 0; r < 512; ++r) {
    // Row 511 is paired with row 0, and the column mask below repeats the tile in the same way.
    const float *a = g + (r << 9), *b = g + (((r + 1) & 511) << 9);
    float* o = q + 2 * kGrainPairRow * r;
    for (size_t c = 0; c < kGrainPairRow; ++c) {
      o[2 * c] = a[c & 511];
      o[2 * c + 1] = b[c & 511];
    }
  }
}

// With lit and release both set, the storage of Cov, Ref[0], HGv and Hgt is reused for the working
// planes and those members end up null, so they must be rebuilt before another lit render. Cv is
// only read.
void TPainter::Render(TOPImage& out, bool lit, bool release) {
  const size_t n = size_t(N);
  const float* cv[3] = {Cv[0]->data(), Cv[1]->data(), Cv[2]->data()};
  TPlane grv, hs, hb, hc;
  const float relief = St.Relief, weaveK = St.CanvasWeave;
  // Groove depth grows with the scale only above U = 2.25: it is 2.1 up to there and 4.2 at U = 9.
  const float embK = 2.1f * std::max(1.0f, std::sqrt(U / 2.25f));
  const float kA = 1.1f * relief, kR = 0.8f * kA, kB = 1.4f * kA;
  float L[3] = {-0.5f, -0.6f, 0.62f};
  {
    const float l = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
    for (float& v : L) v /= l;
  }
  // The half vector between the light and a viewer straight above the canvas, used for the glint.
  float Hv[3] = {L[0], L[1], L[2] + 1};
  {
    const float l = std::sqrt(Hv[0] * Hv[0] + Hv[1] * Hv[1] + Hv[2] * Hv[2]);
    for (float& v : Hv) v /= l;
  }
  const float flat = L[2];
  const float spFlat = St.Specular * std::pow(Hv[2], St.Shininess);
  if (lit) {
    // This comes before the planes below are taken or read.
    WaitRelief();
    if (release) {
      grv = TakePlane(Cov);
      hb = TakePlane(Ref[0]);
    }
    grv.resize(n);
    ParFor(H, [&](int y0, int y1) {
      for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i)
        grv[i] = 0.299f * cv[0][i] + 0.587f * cv[1][i] + 0.114f * cv[2][i];
    });
    // A blurred copy of a into p, in the storage p has when it is large enough.
    const auto blurInto = [&](TPlane& p, const float* a, float sigma) {
      if (p.size() != n) {
        TPlane().swap(p);
        p.resize(n);
      }
      float* d = p.data();
      ParFor(H, [&](int y0, int y1) {
        std::copy(a + size_t(y0) * W, a + size_t(y1 + 1) * W, d + size_t(y0) * W);
      });
      GaussBlur(p, W, H, sigma, Team);
    };
    const float s4 = std::max(2.0f, 4 * U);
    // hb serves three times: as blurred brightness here, then as the broad height, and at the end
    // as the broad relief. Each use must finish before the next begins.
    blurInto(hb, grv.data(), s4);
    ParFor(H, [&](int y0, int y1) {
      for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i)
        grv[i] = std::fabs(grv[i] - hb[i]);
    });
    GaussBlur(grv, W, H, s4, Team);
    const float* hgv = HGv->data();
    ParFor(H, [&](int y0, int y1) {
      // Grooves follow local contrast: 0.006 maps to 0 and 0.030 to 1 before smoothing, and the
      // added 0.2 keeps part of the groove in even areas.
      for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i)
        grv[i] = hgv[i] * (0.8f * SmoothUnit((grv[i] - 0.006f) / 0.024f) + 0.2f);
    });
    // HGv's storage may go to hs only now, after its last read; hgv must not be used from here on.
    if (release) hs = TakePlane(HGv);
    const float* hgt = Hgt->data();
    blurInto(hs, hgt, std::max(0.8f, 1.5f * U));
    blurInto(hb, hgt, 6 * U);
    const float* wv = Weave->data();
    const int wn = WeaveN;
    ParFor(H, [&](int y0, int y1) {
      for (int y = y0; y <= y1; ++y) {
        // The offsets shift the weave with the painted part's position. They must not be negative,
        // because % keeps the sign and the index would leave the tile.
        const float* wrow = wv + size_t((y + WOffY) % wn) * wn;
        for (int x = 0; x < W; ++x) {
          const size_t i = size_t(y) * W + x;
          // Combines the height without its broad swell, the grooves and the weave. The weave
          // fades under thick paint: its factor is 1 at height 0 and about 0.22 at height 1.
          hs[i] = 0.6f * (relief * (0.15f * (hs[i] - hb[i]) + embK * grv[i]) +
                          0.3f * weaveK * wrow[(x + WOffX) % wn] * std::exp(-1.5f * hgt[i]));
        }
      }
    });
    // The exponential above was the last read of Hgt, so its storage can now become hc.
    if (release) hc = TakePlane(Hgt);
    GaussBlur(hs, W, H, 0.5f, Team);
    blurInto(hc, grv.data(), 2 * std::max(1.0f, std::sqrt(U / 2.25f)));
    blurInto(hb, hs.data(), std::max(1.0f, 1.5f * U));
  }
  // The picture is made after the relief planes, which do not need it.
  out.SetSize(W, H);
  // The values are matched to the fields by position, and many are plain floats, so a swapped pair
  // would still compile.
  const TRenderPass sh{{cv[0], cv[1], cv[2]},
                       grv.data(),
                       hc.data(),
                       hs.data(),
                       hb.data(),
                       W,
                       H,
                       lit,
                       St.Varnish,
                       St.Specular,
                       St.Shininess,
                       kA,
                       kR,
                       kB,
                       flat,
                       spFlat,
                       {L[0], L[1], L[2]},
                       {Hv[0], Hv[1], Hv[2]}};
#if defined(__x86_64__) && defined(__GNUC__)
  // Columns 1 to W - 2 must hold at least one batch of eight, which takes a width of 10. The two
  // border columns go through ShadePixels, whose neighbour reads are clamped.
  const bool lanes = lit && W >= 10 && plat::Avx2Enabled();
#else
  const bool lanes = false;
#endif
  ParFor(H, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      uint8_t* o = out.Row(y);
#if defined(__x86_64__) && defined(__GNUC__)
      if (lanes) {
        ShadePixels(sh, y, 0, 0, o);
        ShadePixelsAvx2(sh, y, 1, W - 2, o + 3);
        ShadePixels(sh, y, W - 1, W - 1, o + 3 * size_t(W - 1));
        continue;
      }
#endif
      ShadePixels(sh, y, 0, W - 1, o);
    }
  });
}

}  // namespace cpaint
