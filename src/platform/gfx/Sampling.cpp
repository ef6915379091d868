// Image sampling for draws and image shaders: nearest, linear and cubic (any
// B, C; Mitchell and Keys are the ones used) on level 0 or on the mip level the
// draw's scale selects. Cubic samples at its natural support, also when
// reducing. A pixel-aligned mapping (unit scale, whole-pixel offset) copies
// pixels with any filter. Results are premultiplied with colour <= alpha.
#include "platform/gfx/Sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/gfx/Image.h"
#include "platform/gfx/Mipmap.h"

namespace gfx {

namespace {

// Mitchell-Netravali family; B = C = 1/3 is Mitchell, B = 0, C = 0.75 Keys.
struct Cubic {
  // Coefficients by power of |t|: p for |t| < 1, q for 1 <= |t| < 2. There is no p1 because the
  // inner piece has no linear term. Mitchell gives p0 = 8/9, p2 = -2 and p3 = 7/6.
  float p0, p2, p3, q0, q1, q2, q3;
  explicit Cubic(CubicResampler r) {
    const float B = r.B, C = r.C;
    p0 = (6 - 2 * B) / 6;
    p2 = (-18 + 12 * B + 6 * C) / 6;
    p3 = (12 - 9 * B - 6 * C) / 6;
    q0 = (8 * B + 24 * C) / 6;
    q1 = (-12 * B - 48 * C) / 6;
    q2 = (6 * B + 30 * C) / 6;
    q3 = (-B - 6 * C) / 6;
  }
  float operator()(float t) const {
    const float x = std::fabs(t);
    if (x < 1) return (p3 * x + p2) * x * x + p0;
    if (x < 2) return ((q3 * x + q2) * x + q1) * x + q0;
    return 0;
  }
};

struct Level {
  px::ConstView v;
  // Image coordinates are multiplied by these before sampling; a level 50 wide of an image 100
  // wide has su = 0.5.
  float su = 1, sv = 1;  // level pixels per image pixel
};

// Four channels of one pixel; the lanes take the same float operations, in the
// same order, as the scalar loops would.
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

// Widens four bytes to 32-bit integers by interleaving with zeros, then converts them to float.
// Lane c holds byte c in both branches, and p needs no alignment.
inline F4 Load4(const uint8_t* p) {
#if defined(__SSE2__)
  int32_t w;
  std::memcpy(&w, p, 4);
  const __m128i z = _mm_setzero_si128();
  const __m128i b = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w), z), z);
  return F4(_mm_cvtepi32_ps(b));
#else
  const I4 i = {p[0], p[1], p[2], p[3]};
  return __builtin_convertvector(i, F4);
#endif
}

// Rounds, clamps, then caps colour at alpha, in that order, so the cap compares final bytes:
// colour 120.4 with alpha 100 becomes 100. Byte 0 goes to the low bits.
inline PMColor Pack(const float* acc) {
  unsigned o[4];
  for (int c = 0; c < 4; ++c) o[c] = unsigned(std::clamp(acc[c] + 0.5f, 0.0f, 255.0f));
  o[0] = std::min(o[0], o[3]);
  o[1] = std::min(o[1], o[3]);
  o[2] = std::min(o[2], o[3]);
  return PMColor(o[0]) | PMColor(o[1]) << 8 | PMColor(o[2]) << 16 | PMColor(o[3]) << 24;
}

inline PMColor Pack(F4 v) {
  const float acc[4] = {v[0], v[1], v[2], v[3]};
  return Pack(acc);
}

// sampleSpan tries axisSpan for filtered, unrotated spans on a single level and otherwise calls
// sampleAt for each pixel, blending two levels when frac_ is above 0. The views in levels_ point
// into the pixels of img_ and chain_, so both are held as long as the sampler. sampleSpan writes
// the scratch row and the tap tables without a lock, so one sampler must not serve two threads at
// once.
class Sampler final : public ImageSampler {
 public:
  Sampler(Image img, std::shared_ptr<const MipChain> chain, const Matrix& inv,
          const SamplingOptions& s, TileMode tx, TileMode ty)
      : img_(std::move(img)),
        chain_(std::move(chain)),
        inv_(inv),
        opt_(s),
        cubic_(s.cubic),
        tx_(tx),
        ty_(ty) {
    // Reads img_, since the parameter img has already been moved from.
    levels_[0].v =
        px::ConstView(img_.row(0), img_.width(), img_.height(), ptrdiff_t(img_.rowBytes()));
    levels_[1] = levels_[0];
    if (chain_ && !s.useCubic && s.mipmap != MipmapMode::None) {
      // The chain holds only the reduced levels, so the full image adds one.
      const int count = int(chain_->levels.size()) + 1;
      // image-to-device scale: the inverse of the device-to-image scale
      const double minInv = inv.minScale();
      // A device-to-image scale of 4 gives 0.25; a scale of zero falls back to 1 instead of
      // dividing by it.
      const double scale = minInv > 0 ? 1.0 / minInv : 1.0;
      float frac = 0;
      const int l = MipLevelFor(scale, count, s.mipmap == MipmapMode::Linear ? &frac : nullptr);
      // LevelAt(0) hands back levels_[0], so this relies on levels_[0] still being the full image
      // here.
      levels_[0] = LevelAt(l);
      if (s.mipmap == MipmapMode::Linear && frac > 0) {
        levels_[1] = LevelAt(l + 1);
        frac_ = frac;
      }
    }
  }

  void sampleSpan(int x, int y, int count, PMColor* out) override {
    double u, v;
    inv_.mapXY(x + 0.5, y + 0.5, &u, &v);
    // One device pixel to the right adds sx to u and ky to v, so only the first centre goes
    // through the matrix. Later ones are computed from i, not accumulated, so rounding errors do
    // not build up.
    const double du = inv_.sx, dv = inv_.ky;
    const bool filtered = opt_.useCubic || opt_.filter == FilterMode::Linear;
    // axisSpan needs ky == 0, which keeps v constant along the span. With kx == 0, u also stays
    // the same from row to row, so its tap tables can be reused. When it returns false it has not
    // touched out, and the loop below does the whole span.
    if (filtered && frac_ == 0 && inv_.kx == 0 && inv_.ky == 0 && count > 1 &&
        axisSpan(levels_[0], u, v, du, count, out))
      return;
    for (int i = 0; i < count; ++i) {
      const double uu = u + du * i, vv = v + dv * i;
      PMColor c = sampleAt(levels_[0], uu, vv);
      if (frac_ > 0) c = Mix(c, sampleAt(levels_[1], uu, vv), frac_);
      out[i] = c;
    }
  }

 private:
  // A span under a scale-and-translate mapping: the rows' vertical taps are
  // combined once into a float row over the columns the span reaches, then
  // each pixel takes its horizontal taps from it. False when the span reaches
  // too many columns for that to pay.
  bool axisSpan(const Level& l, double u, double v, double du, int count, PMColor* out) {
    const bool cubic = opt_.useCubic;
    // back is how far the first tap lies before the floor of the coordinate: cubic taps run from
    // -1 to +2, linear ones from 0 to +1.
    const int K = cubic ? 4 : 2, back = cubic ? 1 : 0;
    u *= l.su;
    v *= l.sv;
    du *= l.su;
    const double fu0 = u - 0.5, fu1 = u + du * (count - 1) - 0.5;
    // Converting a NaN or a huge double to int is undefined, so these are refused before the
    // casts; 1e8 leaves room for adding tap offsets.
    if (!std::isfinite(fu0) || !std::isfinite(fu1) || std::fabs(fu0) > 1e8 || std::fabs(fu1) > 1e8)
      return false;
    // c0 is the first column and c1 is one past the last; min and max cover a mirrored draw, where
    // du is negative. Linear with fu0 = 2.3 and fu1 = 5.3 gives c0 = 2 and c1 = 7, as the last
    // pixel takes columns 5 and 6.
    const int c0 = int(std::floor(std::min(fu0, fu1))) - back;
    const int c1 = int(std::floor(std::max(fu0, fu1))) + K - back;
    const int cols = c1 - c0;
    // For 100 pixels the limit is 416 columns; a linear reduction by 8 reaches about 794 and goes
    // pixel by pixel.
    if (cols > 4 * count + 16) return false;
    const double fv = v - 0.5;
    const double fy = std::floor(fv);
    const int iy = int(fy);
    const float ty = float(fv - fy);
    float wy[4];
    const uint8_t* rows[4];
    for (int j = 0; j < K; ++j) {
      wy[j] = cubic ? cubic_(float(j - 1) - ty) : (j == 0 ? 1 - ty : ty);
      const int yy = TileIndex(iy - back + j, l.v.height, ty_);
      // A row outside a Decal image is null and adds nothing, so the edge fades to transparent.
      rows[j] = yy < 0 ? nullptr : l.v.row(yy);
    }
    colBuf_.resize(size_t(cols) * 4);
    float* cb = colBuf_.data();
    // columns inside the level: contiguous rows of bytes, vectorised
    const int inBeg = std::clamp(-c0, 0, cols), inEnd = std::clamp(l.v.width - c0, inBeg, cols);
    // The block below reads its rows without a null check, so one missing Decal row sends all
    // columns to the general loop.
    bool allRows = true;
    for (int j = 0; j < K; ++j) allRows = allRows && rows[j];
    // With c0 = -2, cols = 15 and a level 10 wide, inBeg is 2 and inEnd is 12: buffer columns 2 to
    // 11 hold level pixels 0 to 9, and the loop after this fills the rest through TileIndex.
    if (allRows && inEnd > inBeg) {
      float* __restrict o = cb + inBeg * 4;
      const int n = (inEnd - inBeg) * 4;
      const ptrdiff_t off = ptrdiff_t(c0 + inBeg) * 4;
      const uint8_t* __restrict r0 = rows[0] + off;
      const uint8_t* __restrict r1 = rows[1] + off;
      if (K == 2) {
        for (int e = 0; e < n; ++e) o[e] = wy[0] * float(r0[e]) + wy[1] * float(r1[e]);
      } else {
        const uint8_t* __restrict r2 = rows[2] + off;
        const uint8_t* __restrict r3 = rows[3] + off;
        for (int e = 0; e < n; ++e)
          o[e] = wy[0] * float(r0[e]) + wy[1] * float(r1[e]) + wy[2] * float(r2[e]) +
                 wy[3] * float(r3[e]);
      }
    }
    for (int c = 0; c < cols; ++c) {
      if (allRows && c >= inBeg && c < inEnd) {
        // Jumps to the last column already filled; the loop's ++c then moves on to inEnd.
        c = inEnd - 1;
        continue;
      }
      const int xx = TileIndex(c0 + c, l.v.width, tx_);
      float* o = cb + c * 4;
      // Cleared before the Decal test, because the buffer still holds the previous span and a
      // column outside must read as transparent.
      o[0] = o[1] = o[2] = o[3] = 0;
      if (xx < 0) continue;
      for (int j = 0; j < K; ++j) {
        if (!rows[j]) continue;
        const uint8_t* p = rows[j] + xx * 4;
        for (int ch = 0; ch < 4; ++ch) o[ch] += wy[j] * float(p[ch]);
      }
    }
    // the horizontal taps depend on the span only: rows of one draw share them
    if (!(tapsU_ == u && tapsDu_ == du && tapsCount_ == count && tapsLevel_ == l.v.data)) {
      // K and c0 are not part of the key: opt_ is set once in the constructor, which fixes K, and
      // c0 follows from u, du and count.
      tapsAt_.resize(size_t(count));
      tapsW_.resize(size_t(count) * K);
      for (int i = 0; i < count; ++i) {
        const double fu = u + du * i - 0.5;
        const double fx = std::floor(fu);
        const float tx = float(fu - fx);
        // An offset in floats, four to a column: in the linear case above, fx = 5 and c0 = 2 give
        // 12, and the two taps read floats 12 to 19 of 20.
        tapsAt_[size_t(i)] = (int(fx) - back - c0) * 4;
        for (int k = 0; k < K; ++k)
          tapsW_[size_t(i) * K + k] = cubic ? cubic_(float(k - 1) - tx) : (k == 0 ? 1 - tx : tx);
      }
      tapsU_ = u;
      tapsDu_ = du;
      tapsCount_ = count;
      tapsLevel_ = l.v.data;
    }
    const int* at = tapsAt_.data();
    const float* ws = tapsW_.data();
    auto horizontal = [&](auto taps) {
      // The tap count is a compile-time constant here, giving the inner loop a fixed length. It
      // must equal K, the stride of tapsW_.
      constexpr int T = decltype(taps)::value;
      for (int i = 0; i < count; ++i) {
        const float* b = cb + at[i];
        const float* w = ws + size_t(i) * T;
        F4 acc = {0, 0, 0, 0};
        for (int k = 0; k < T; ++k) {
          F4 bk;
          // Copied with memcpy so that the buffer need not have the alignment of a vector type.
          std::memcpy(&bk, b + k * 4, sizeof bk);
          acc += w[k] * bk;
        }
        out[i] = Pack(acc);
      }
    };
    if (K == 4)
      horizontal(std::integral_constant<int, 4>());
    else
      horizontal(std::integral_constant<int, 2>());
    return true;
  }

  // Level l lies at index l - 1 of the chain. There is no range check, so l must not exceed the
  // number of reduced levels.
  Level LevelAt(int l) const {
    if (l <= 0) return levels_[0];
    const MipLevel& m = chain_->levels[size_t(l - 1)];
    Level r;
    r.v = m.view();
    // Taken from the real sizes, not from a power of two: a level 2 wide of an image 5 wide gives
    // 0.4, so the full widths still line up.
    r.su = float(m.width) / float(img_.width());
    r.sv = float(m.height) / float(img_.height());
    return r;
  }

  // t is the share of b: 0.25 keeps three quarters of a. Both colours are already rounded to
  // bytes, and Pack rounds the blend again.
  static PMColor Mix(PMColor a, PMColor b, float t) {
    float acc[4];
    for (int c = 0; c < 4; ++c)
      acc[c] = float((a >> (8 * c)) & 255) * (1 - t) + float((b >> (8 * c)) & 255) * t;
    return Pack(acc);
  }

  // Null means a tap outside under Decal. Callers skip it without rescaling the other weights, so
  // an opaque pixel with half its weight outside gets alpha 128.
  const uint8_t* texel(const Level& l, int x, int y) const {
    const int xx = TileIndex(x, l.v.width, tx_), yy = TileIndex(y, l.v.height, ty_);
    if (xx < 0 || yy < 0) return nullptr;
    return l.v.row(yy) + xx * 4;
  }

  PMColor sampleAt(const Level& l, double u, double v) const {
    u *= l.su;
    v *= l.sv;
    if (!opt_.useCubic && opt_.filter == FilterMode::Nearest) {
      // Copies the stored bytes without Pack, so nothing is rounded or capped.
      const uint8_t* p = texel(l, int(std::floor(u)), int(std::floor(v)));
      if (!p) return 0;
      PMColor c;
      std::memcpy(&c, p, 4);
      return c;
    }
    // Pixel centres lie at +0.5, hence the shift. v = 0.25 gives fv = -0.25, y0 = -1 and ty =
    // 0.75: linear reads rows -1 and 0, and the tile mode decides what row -1 is.
    const double fu = u - 0.5, fv = v - 0.5;
    const double x0 = std::floor(fu), y0 = std::floor(fv);
    const float tx = float(fu - x0), ty = float(fv - y0);
    const int ix = int(x0), iy = int(y0);
    F4 acc = {0, 0, 0, 0};
    if (!opt_.useCubic) {
      const float wx[2] = {1 - tx, tx}, wy[2] = {1 - ty, ty};
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          const uint8_t* p = texel(l, ix + i, iy + j);
          if (!p) continue;
          const float w = wx[i] * wy[j];
          acc += w * Load4(p);
        }
      return Pack(acc);
    }
    float wx[4], wy[4];
    for (int k = 0; k < 4; ++k) {
      wx[k] = cubic_(float(k - 1) - tx);
      wy[k] = cubic_(float(k - 1) - ty);
    }
    // The taps span ix - 1 to ix + 2 and likewise in y, so a level less than four pixels wide or
    // high never takes this path.
    if (ix >= 1 && iy >= 1 && ix + 2 < l.v.width && iy + 2 < l.v.height) {
      // all taps inside: no tiling
      const uint8_t* base = l.v.row(iy - 1) + (ix - 1) * 4;
      for (int j = 0; j < 4; ++j) {
        const uint8_t* r = base + j * l.v.stride;
        F4 row = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) row += wx[i] * Load4(r + i * 4);
        acc += wy[j] * row;
      }
      return Pack(acc);
    }
    // Sums in the same order as the path above, so pixels near an edge and inside it round alike.
    for (int j = 0; j < 4; ++j) {
      F4 row = {0, 0, 0, 0};
      for (int i = 0; i < 4; ++i) {
        const uint8_t* p = texel(l, ix - 1 + i, iy - 1 + j);
        if (!p) continue;
        row += wx[i] * Load4(p);
      }
      acc += wy[j] * row;
    }
    return Pack(acc);
  }

  Image img_;
  std::shared_ptr<const MipChain> chain_;
  Matrix inv_;
  SamplingOptions opt_;
  Cubic cubic_;
  TileMode tx_, ty_;
  // levels_[0] is the level sampled; levels_[1] is read only when frac_ is above 0.
  Level levels_[2];
  float frac_ = 0;
  std::vector<float> colBuf_;
  // horizontal taps of the last axis-aligned span: offsets into colBuf_ and weights
  std::vector<int> tapsAt_;
  std::vector<float> tapsW_;
  double tapsU_ = 0, tapsDu_ = 0;
  // -1 matches no span, so the first one always builds its taps.
  int tapsCount_ = -1;
  const uint8_t* tapsLevel_ = nullptr;
};

}  // namespace

namespace {

std::unique_ptr<ImageSampler> MakeSampler(const Image& image, const IRect& subset,
                                          const Matrix& deviceToImage,
                                          const SamplingOptions& sampling, TileMode tileX,
                                          TileMode tileY) {
  // Unpremultiplied pixels are refused because filtering and the colour cap both assume
  // premultiplied values.
  if (!image || image.width() <= 0 || image.height() <= 0 ||
      image.colorType() != ColorType::BGRA_8888 || image.alphaType() == AlphaType::Unpremul ||
      !deviceToImage.isFinite())
    return nullptr;
  const Image part = image.makeSubset(subset);
  if (!part) return nullptr;
  // pixel-aligned draws copy the pixels whatever the filter (cubic would blur)
  auto whole = [](double v) { return std::fabs(v - std::nearbyint(v)) < 1e-9; };
  const Matrix& m = deviceToImage;
  // The scales must be +1, so mirrored draws do not match. A tx of 3.0000000001 counts as whole
  // and is snapped to 3; the default options are Nearest without mipmaps, so each pixel centre
  // lands on a source centre and is copied.
  if (std::fabs(m.sx - 1) < 1e-12 && std::fabs(m.sy - 1) < 1e-12 && m.kx == 0 && m.ky == 0 &&
      whole(m.tx) && whole(m.ty)) {
    Matrix snapped = m;
    snapped.tx = std::nearbyint(m.tx);
    snapped.ty = std::nearbyint(m.ty);
    return std::make_unique<Sampler>(part, nullptr, snapped, SamplingOptions(), tileX, tileY);
  }
  std::shared_ptr<const MipChain> chain;
  // Cubic never reads mip levels, so no chain is requested for it. The chain is asked for by image
  // and subset, not by the temporary part; if it is null, the sampler stays on the full level.
  if (!sampling.useCubic && sampling.mipmap != MipmapMode::None) chain = MipChainOf(image, subset);
  return std::make_unique<Sampler>(part, std::move(chain), deviceToImage, sampling, tileX, tileY);
}

}  // namespace

// The whole image is sampled as the subset that covers its bounds, so both entries share the same
// checks and the copy shortcut.
std::unique_ptr<ImageSampler> MakeImageSampler(const Image& image, const Matrix& deviceToImage,
                                               const SamplingOptions& sampling, TileMode tileX,
                                               TileMode tileY) {
  return MakeSampler(image, image.bounds(), deviceToImage, sampling, tileX, tileY);
}

std::unique_ptr<ImageSampler> MakeImageSampler(const Image& image, const IRect& subset,
                                               const Matrix& deviceToSubset,
                                               const SamplingOptions& sampling, TileMode tileX,
                                               TileMode tileY) {
  return MakeSampler(image, subset, deviceToSubset, sampling, tileX, tileY);
}

}  // namespace gfx
