/*
 * Recolours premultiplied pixels in place with a colour matrix, a blend against a fixed colour, or
 * two filters in a row. The Make functions check their arguments once and return null for what
 * cannot be built, so the per-pixel loops need no such tests. The matrix has a scalar form that
 * defines the result and an eight-lane AVX2 form that must match it byte for byte. Running a
 * filter changes nothing but the span it is given, so one object can serve several threads at
 * once.
 */
#include "platform/gfx/ColorFilters.h"

#include <algorithm>
#include <cmath>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/CpuFeatures.h"
#include "platform/Parallel.h"

namespace gfx {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Declared ahead because filterSpan below calls it, while its body follows the scalar code it
// mirrors.
int ApplyAvx2(const ColorMatrix& m, PMColor* span, int count);
#endif

struct MatrixFilter final : ColorFilter {
  ColorMatrix m;
  // Worked out once from the alpha offset. With zero input only the offsets remain, and at alpha 0
  // premultiplying wipes out the colour offsets too, so they need not be looked at.
  bool keepsTransparent;
  explicit MatrixFilter(const ColorMatrix& mm) : m(mm) {
    // transparent black maps to the offsets' colour
    keepsTransparent = m[19] <= 0;
  }
  void filterSpan(PMColor* span, int count) const override {
    // The vector code stops at the last whole group of eight and the scalar loop finishes: for a
    // count of 19 it does pixels 0 to 15, and pixels 16 to 18 are left. Without AVX2 the scalar
    // loop starts at 0.
    int i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (plat::Avx2Enabled()) i = ApplyAvx2(m, span, count);
#endif
    for (; i < count; ++i) span[i] = Apply(m, span[i]);
  }
  bool preservesTransparent() const override { return keepsTransparent; }

  // Unpremultiplies, multiplies by the matrix, clamps and premultiplies again. With the identity
  // matrix, alpha 128 and red 64 give c[0] = 0.5, then oa = 128 and 0.5 * 128 + 0.5 = 64.5, which
  // truncates back to 64. Any change here has to be repeated in ApplyAvx2.
  static PMColor Apply(const ColorMatrix& m, PMColor p) {
    const unsigned a = PMGetA(p);
    float c[4];  // R, G, B, A unpremultiplied 0..1
    // A fully transparent pixel has no colour to recover, and dividing by its alpha must be
    // avoided.
    if (a == 0) {
      c[0] = c[1] = c[2] = c[3] = 0;
    } else {
      const float inv = 1.0f / float(a);
      // Caps pixels whose colour is above their alpha, which would otherwise enter the matrix as
      // more than full scale.
      c[0] = std::min(1.0f, float(PMGetR(p)) * inv);
      c[1] = std::min(1.0f, float(PMGetG(p)) * inv);
      c[2] = std::min(1.0f, float(PMGetB(p)) * inv);
      c[3] = float(a) / 255.0f;
    }
    float o[4];
    for (int r = 0; r < 4; ++r) {
      const float* row = &m[size_t(r) * 5];
      const float v = row[0] * c[0] + row[1] * c[1] + row[2] * c[2] + row[3] * c[3] + row[4];
      o[r] = std::clamp(v, 0.0f, 1.0f);
    }
    const float oa = o[3] * 255.0f;
    const unsigned qa = unsigned(oa + 0.5f);
    // Colour is scaled by the unrounded alpha, so it is rounded once rather than twice.
    auto q = [&](float v) { return std::min(qa, unsigned(v * oa + 0.5f)); };
    return PackPM(qa, q(o[0]), q(o[1]), q(o[2]));
  }
};

#if defined(__x86_64__) && defined(__GNUC__)
// Apply on eight pixels at a time while they fit, lane by lane in its order of
// operations and with its comparisons, so every byte matches; returns where it stopped.
__attribute__((target("avx2"))) int ApplyAvx2(const ColorMatrix& m, PMColor* span, int count) {
  const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps(), half = _mm256_set1_ps(0.5f),
               f255 = _mm256_set1_ps(255.0f);
  const __m256i byte = _mm256_set1_epi32(255);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(span + i));
    const __m256i ai = _mm256_srli_epi32(p, 24);
    const __m256 a = _mm256_cvtepi32_ps(ai);
    // All ones in lanes with non-zero alpha. Lanes with alpha 0 divide by zero below, and 0 times
    // infinity is NaN; the AND with this mask turns them into the zeros of the scalar branch.
    const __m256 live = _mm256_castsi256_ps(
        _mm256_xor_si256(_mm256_cmpeq_epi32(ai, _mm256_setzero_si256()), _mm256_set1_epi32(-1)));
    const __m256 inv = _mm256_div_ps(one, a);
    __m256 c[4];
    for (int k = 0; k < 3; ++k) {
      // Shifts of 16, 8 and 0 bring out R, G and B in the order of the matrix rows and columns.
      const __m256i ch = _mm256_and_si256(_mm256_srli_epi32(p, 16 - 8 * k), byte);
      const __m256 x = _mm256_mul_ps(_mm256_cvtepi32_ps(ch), inv);
      // std::min(1.0f, x): x when x < 1.
      c[k] = _mm256_and_ps(_mm256_blendv_ps(one, x, _mm256_cmp_ps(x, one, _CMP_LT_OQ)), live);
    }
    c[3] = _mm256_and_ps(_mm256_div_ps(a, f255), live);
    __m256 o[4];
    for (int r = 0; r < 4; ++r) {
      const float* row = &m[size_t(r) * 5];
      // Multiplications and additions stay separate and in the scalar order, since another
      // grouping could round differently and change a byte.
      __m256 v = _mm256_mul_ps(_mm256_set1_ps(row[0]), c[0]);
      v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(row[1]), c[1]));
      v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(row[2]), c[2]));
      v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(row[3]), c[3]));
      v = _mm256_add_ps(v, _mm256_set1_ps(row[4]));
      // std::clamp(v, 0, 1)
      v = _mm256_blendv_ps(v, one, _mm256_cmp_ps(one, v, _CMP_LT_OQ));
      o[r] = _mm256_blendv_ps(v, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
    }
    const __m256 oa = _mm256_mul_ps(o[3], f255);
    const __m256i qa = _mm256_cvttps_epi32(_mm256_add_ps(oa, half));
    __m256i out = _mm256_slli_epi32(qa, 24);
    for (int k = 0; k < 3; ++k) {
      const __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(o[k], oa), half));
      out = _mm256_or_si256(out, _mm256_slli_epi32(_mm256_min_epu32(qa, q), 16 - 8 * k));
    }
    // Unaligned load and store, because a span may begin at any pixel of a row.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(span + i), out);
  }
  return i;
}
#endif

// Blends one premultiplied source colour over each pixel. The result of BlendSeparable is not
// checked here, as MakeModeColorFilter has already turned away modes it does not know.
struct ModeFilter final : ColorFilter {
  PMColor src;
  BlendMode mode;
  ModeFilter(PMColor s, BlendMode m) : src(s), mode(m) {}
  void filterSpan(PMColor* span, int count) const override {
    // Reading and writing the same pixel works because the destination is passed by value.
    for (int i = 0; i < count; ++i) BlendSeparable(mode, src, span[i], &span[i]);
  }
  // Finds the answer by blending onto transparent black: SrcIn gives 0 and so true, while SrcOver
  // gives the source colour and so false unless that is 0 itself.
  bool preservesTransparent() const override {
    PMColor o = 0;
    BlendSeparable(mode, src, 0, &o);
    return o == 0;
  }
};

// Both pointers must be set, since neither method tests them; MakeComposeColorFilter sees to that.
struct ComposeFilter final : ColorFilter {
  ColorFilterPtr outer, inner;
  void filterSpan(PMColor* span, int count) const override {
    inner->filterSpan(span, count);
    outer->filterSpan(span, count);
  }
  // True only if both stages keep transparent black. A pair that would undo each other's change
  // still reports false, which costs extra work but no wrong pixels.
  bool preservesTransparent() const override {
    return inner->preservesTransparent() && outer->preservesTransparent();
  }
};

inline unsigned Ch(PMColor c, int s) { return (c >> s) & 255; }

}  // namespace

ColorMatrix IdentityColorMatrix() {
  return {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
}

// Most modes only choose the factors fa and fb and share the sum at the end; the others write
// their result and return early. SrcOver of 0x80800000 on 0xFF0000FF has fb = 255 - 128 = 127, so
// alpha is 128 + 127 = 255, red 128 and blue 127: 0xFF80007F. For an unsupported mode out is left
// untouched.
bool BlendSeparable(BlendMode mode, PMColor s, PMColor d, PMColor* out) {
  const unsigned sa = PMGetA(s), da = PMGetA(d);
  // Porter-Duff: out = S * Fa + D * Fb with factors in 0..255
  unsigned fa = 0, fb = 0;
  switch (mode) {
    case BlendMode::Clear:
      break;
    case BlendMode::Src:
      fa = 255;
      break;
    case BlendMode::Dst:
      fb = 255;
      break;
    case BlendMode::SrcOver:
      fa = 255, fb = 255 - sa;
      break;
    case BlendMode::DstOver:
      fa = 255 - da, fb = 255;
      break;
    case BlendMode::SrcIn:
      fa = da;
      break;
    case BlendMode::DstIn:
      fb = sa;
      break;
    case BlendMode::SrcOut:
      fa = 255 - da;
      break;
    case BlendMode::DstOut:
      fb = 255 - sa;
      break;
    case BlendMode::SrcATop:
      fa = da, fb = 255 - sa;
      break;
    case BlendMode::DstATop:
      fa = 255 - da, fb = sa;
      break;
    case BlendMode::Xor:
      fa = 255 - da, fb = 255 - sa;
      break;
    // Saturates each byte separately, so a sum above 255 cannot carry into the next channel.
    case BlendMode::Plus: {
      PMColor r = 0;
      for (int sh = 0; sh < 32; sh += 8) r |= PMColor(std::min(255u, Ch(s, sh) + Ch(d, sh))) << sh;
      *out = r;
      return true;
    }
    case BlendMode::Modulate: {
      PMColor r = 0;
      for (int sh = 0; sh < 32; sh += 8) r |= PMColor(MulDiv255(Ch(s, sh), Ch(d, sh))) << sh;
      *out = r;
      return true;
    }
    case BlendMode::Screen: {
      PMColor r = 0;
      for (int sh = 0; sh < 32; sh += 8) {
        const unsigned a = Ch(s, sh), b = Ch(d, sh);
        r |= PMColor(std::min(255u, a + b - MulDiv255(a, b))) << sh;
      }
      *out = r;
      return true;
    }
    case BlendMode::Multiply: {
      // s(1 - da) + d(1 - sa) + s d; alpha: sa + da - sa da
      unsigned o[4];
      for (int k = 0; k < 3; ++k) {
        const unsigned a = Ch(s, 8 * k), b = Ch(d, 8 * k);
        o[k] = std::min(255u, MulDiv255(a, 255 - da) + MulDiv255(b, 255 - sa) + MulDiv255(a, b));
      }
      o[3] = std::min(255u, sa + da - MulDiv255(sa, da));
      // Holds colour within alpha even where an input pixel has a colour above its own alpha.
      for (int k = 0; k < 3; ++k) o[k] = std::min(o[k], o[3]);
      *out = PackPM(o[3], o[2], o[1], o[0]);
      return true;
    }
    default:
      return false;
  }
  PMColor r = 0;
  for (int sh = 0; sh < 32; sh += 8)
    r |= PMColor(std::min(255u, MulDiv255(Ch(s, sh), fa) + MulDiv255(Ch(d, sh), fb))) << sh;
  *out = r;
  return true;
}

// An infinite or NaN coefficient would pass through the clamp into the integer conversion, so such
// a matrix gives no filter.
ColorFilterPtr MakeMatrixColorFilter(const ColorMatrix& m) {
  for (float v : m)
    if (!std::isfinite(v)) return nullptr;
  return std::make_shared<MatrixFilter>(m);
}

ColorFilterPtr MakeModeColorFilter(Color color, BlendMode mode) {
  PMColor probe;
  // Blends zeros only to learn whether the mode is supported; the probe's value is not used.
  if (!BlendSeparable(mode, 0, 0, &probe)) return nullptr;
  return std::make_shared<ModeFilter>(PremultiplyColor(color), mode);
}

ColorFilterPtr MakeComposeColorFilter(ColorFilterPtr outer, ColorFilterPtr inner) {
  if (!outer) return inner;
  if (!inner) return outer;
  auto f = std::make_shared<ComposeFilter>();
  f->outer = std::move(outer);
  f->inner = std::move(inner);
  return f;
}

void ApplyColorMatrix(const ColorMatrix& m, uint8_t* pixels, int width, int height,
                      ptrdiff_t stride) {
  // Tasks take 16 rows each, the last one what remains: a height of 40 makes 3 tasks, with rows 0
  // to 15, 16 to 31 and 32 to 39. No row belongs to two tasks, so they need no locking.
  plat::ParallelFor(0, (height + 15) / 16, [&](int t) {
    const int y1 = std::min(height, (t + 1) * 16);
    for (int y = t * 16; y < y1; ++y) {
      // The stride counts bytes, so the row is found before the cast to pixels.
      PMColor* row = reinterpret_cast<PMColor*>(pixels + y * stride);
      for (int x = 0; x < width; ++x) row[x] = MatrixFilter::Apply(m, row[x]);
    }
  });
}

}  // namespace gfx
