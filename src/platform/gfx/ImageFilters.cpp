/*
 * Builds chainable image filters and runs them on premultiplied BGRA pixels. The Make functions
 * check or simplify their arguments and return shared filter objects. When run, a FilterBase
 * filter gets its input's result through Input, works out the device rectangle it will cover,
 * clips it, fills a Plane and returns that with its top-left corner. Positions travel beside the
 * pixels as offsets, so the pixel routines receive the output's corner relative to the input's,
 * which is negative where the output spreads. The grow and needs methods state the margins for
 * bounds queries and must agree with what run writes and reads.
 */
#include "platform/gfx/ImageFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "platform/CpuClones.h"
#include "platform/Parallel.h"
#include "platform/gfx/Blur.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ColorFilter.h"

namespace gfx {

namespace {

// An owned premultiplied BGRA plane handed out as an image without a copy.
struct Plane {
  int w = 0, h = 0;
  uint8_t* px = nullptr;
  Plane(int width, int height) : w(width), h(height) {
    // A zero side counts as one, and the product is formed in size_t rather than int. The nothrow
    // new leaves px null on failure, so ok() has to be tested before view() is used.
    px = new (std::nothrow) uint8_t[size_t(std::max(1, w)) * std::max(1, h) * 4];
  }
  bool ok() const { return px != nullptr; }
  // A copy would make two planes delete the same buffer.
  Plane(const Plane&) = delete;
  ~Plane() { delete[] px; }
  px::View view() { return {px, w, h, ptrdiff_t(w) * 4, 4}; }
  Image release() {
    uint8_t* p = px;
    // Clearing px stops the destructor from freeing pixels that now belong to the image, whose
    // callback deletes them. The plane has no buffer after this, so release() comes last.
    px = nullptr;
    return Image::MakeWrap(ImageInfo::MakeBGRA(w, h), p, size_t(w) * 4, [p] { delete[] p; });
  }
};

// The view borrows the image's pixels, so the image must stay alive while the view is in use.
px::ConstView ViewOf(const Image& img) {
  return px::ConstView(img.row(0), img.width(), img.height(), ptrdiff_t(img.rowBytes()));
}

// The device rectangle of a result: offset (10, 20) with a 30 x 40 image covers x 10 to 40 and y
// 20 to 60, right and bottom excluded.
IRect Bounds(const FilterResult& r) {
  return IRect::MakeXYWH(r.offset.x, r.offset.y, r.image.width(), r.image.height());
}

IRect Clip(IRect r, const ImageFilterContext& ctx) {
  if (!ctx.clipBounds.isEmpty()) r.intersect(ctx.clipBounds);
  return r;
}

// Length of the mapped unit x vector. A quarter turn with scale 2 has sx = 0 and ky = 2, giving 2,
// where sx alone would lose the blur.
float LenX(const Matrix& m) { return float(std::hypot(m.sx, m.ky)); }
float LenY(const Matrix& m) { return float(std::hypot(m.kx, m.sy)); }

// The input of a filter: the source itself or its input filter's result, as
// premultiplied BGRA.
FilterResult Input(const ImageFilterPtr& input, const Image& src, IPoint off,
                   const ImageFilterContext& ctx) {
  FilterResult r = input ? input->filterImage(src, off, ctx) : FilterResult{src, off};
  // The filters below read four bytes a pixel with alpha in byte 3, so other formats must be
  // converted here.
  if (r.image) r.image = r.image.asPremulBGRA();
  // An image without pixels becomes a null image, leaving callers one condition to test.
  if (r.image && (r.image.width() <= 0 || r.image.height() <= 0)) r.image = {};
  return r;
}

// Shared frame of the filters with one optional input. The public methods handle the chain and
// failed allocations; subclasses supply run, plus grow and needs when they touch neighbouring
// pixels.
class FilterBase : public ImageFilter {
 public:
  explicit FilterBase(ImageFilterPtr input) : input_(std::move(input)) {}
  // No memory for a result: nothing is drawn.
  FilterResult filterImage(const Image& src, IPoint off,
                           const ImageFilterContext& ctx) const final {
    // Catches failures of the vectors and plain new arrays that run allocates on this thread; a
    // Plane reports its own through ok().
    try {
      return run(src, off, ctx);
    } catch (const std::bad_alloc&) {
      return {};
    }
  }
  IRect outputBounds(const IRect& srcBounds, const Matrix& ctm) const override {
    // Bounds go forward in drawing order: the input filter's growth first, then this filter's.
    return grow(input_ ? input_->outputBounds(srcBounds, ctm) : srcBounds, ctm);
  }
  IRect inputBounds(const IRect& dstBounds, const Matrix& ctm) const override {
    // Need is traced backwards: first what this filter reads for dstBounds, then what its input
    // must read to produce that.
    const IRect r = needs(dstBounds, ctm);
    return input_ ? input_->inputBounds(r, ctm) : r;
  }

 protected:
  virtual FilterResult run(const Image& src, IPoint off, const ImageFilterContext& ctx) const = 0;
  virtual IRect grow(const IRect& r, const Matrix&) const { return r; }
  virtual IRect needs(const IRect& r, const Matrix&) const { return r; }
  ImageFilterPtr input_;
};

class BlurFilter final : public FilterBase {
 public:
  BlurFilter(float sx, float sy, TileMode tile, ImageFilterPtr input)
      : FilterBase(std::move(input)), sx_(sx), sy_(sy), tile_(tile) {}

  FilterResult run(const Image& src, IPoint off, const ImageFilterContext& ctx) const override {
    FilterResult in = Input(input_, src, off, ctx);
    if (!in.image) return {};
    const float sx = sx_ * LenX(ctx.ctm), sy = sy_ * LenY(ctx.ctm);
    const IRect inR = Bounds(in);
    // Decal lets the blur fade out beyond the input, so the rectangle grows by the blur's reach;
    // Clamp keeps the input's size.
    const IRect outR = Clip(tile_ == TileMode::Decal ? spread(inR, sx, sy) : inR, ctx);
    if (outR.isEmpty()) return {};
    Plane out(outR.width(), outR.height());
    if (!out.ok()) return {};
    // The two differences place the output inside the input's coordinates. With inR.left = 10 and
    // a reach of 6, outR.left is 4 and the blur starts at column -6.
    px::GaussianBlur(ViewOf(in.image), out.view(), outR.left - inR.left, outR.top - inR.top, sx, sy,
                     tile_ == TileMode::Decal ? px::BlurEdge::Decal : px::BlurEdge::Clamp);
    return {out.release(), {outR.left, outR.top}};
  }

 protected:
  IRect grow(const IRect& r, const Matrix& ctm) const override {
    return tile_ == TileMode::Decal ? spread(r, sx_ * LenX(ctm), sy_ * LenY(ctm)) : r;
  }
  // Unlike grow, this spreads for both tile modes, since a clamped blur also reads neighbours
  // within the input.
  IRect needs(const IRect& r, const Matrix& ctm) const override {
    return spread(r, sx_ * LenX(ctm), sy_ * LenY(ctm));
  }

 private:
  static IRect spread(const IRect& r, float sx, float sy) {
    return r.makeOutset(px::BlurReach(sx), px::BlurReach(sy));
  }
  float sx_, sy_;
  TileMode tile_;
};

class ConvolutionFilter final : public FilterBase {
 public:
  ConvolutionFilter(ConvolutionKernel k, TileMode tile, ImageFilterPtr input)
      : FilterBase(std::move(input)), k_(std::move(k)), tile_(tile) {}

  FilterResult run(const Image& src, IPoint off, const ImageFilterContext& ctx) const override {
    FilterResult in = Input(input_, src, off, ctx);
    if (!in.image) return {};
    const IRect inR = Bounds(in);
    const IRect outR = Clip(grow(inR, ctx.ctm), ctx);
    if (outR.isEmpty()) return {};
    Plane out(outR.width(), outR.height());
    if (!out.ok()) return {};
    Convolve(ViewOf(in.image), out.view(), outR.left - inR.left, outR.top - inR.top, k_, tile_);
    return {out.release(), {outR.left, outR.top}};
  }

 protected:
  IRect grow(const IRect& r, const Matrix&) const override {
    if (tile_ != TileMode::Decal) return r;
    // Output x reads columns x - offsetX to x + width - 1 - offsetX, so an input pixel reaches the
    // mirrored span. Width 5 with offsetX 1 grows the result by 3 on the left and 1 on the right.
    return IRect::MakeLTRB(r.left - (k_.width - 1 - k_.offsetX),
                           r.top - (k_.height - 1 - k_.offsetY), r.right + k_.offsetX,
                           r.bottom + k_.offsetY);
  }
  IRect needs(const IRect& r, const Matrix&) const override {
    // The read span itself, with the margins the other way round from grow: width 5 with offsetX 1
    // needs 1 column on the left and 3 on the right.
    return IRect::MakeLTRB(r.left - k_.offsetX, r.top - k_.offsetY,
                           r.right + (k_.width - 1 - k_.offsetX),
                           r.bottom + (k_.height - 1 - k_.offsetY));
  }

 private:
  ConvolutionKernel k_;
  TileMode tile_;
};

class ColorFilterFilter final : public FilterBase {
 public:
  ColorFilterFilter(ColorFilterPtr f, ImageFilterPtr input)
      : FilterBase(std::move(input)), f_(std::move(f)) {}

  FilterResult run(const Image& src, IPoint off, const ImageFilterContext& ctx) const override {
    FilterResult in = Input(input_, src, off, ctx);
    // A colour filter that changes transparent pixels can paint where there is no input, so a null
    // input ends the work only when transparency is preserved.
    const bool keeps = f_->preservesTransparent();
    if (!in.image && keeps) return {};
    const IRect inR = in.image ? Bounds(in) : IRect();
    // Without preserved transparency the whole clip is filled. If the clip is empty there is no
    // limit to fill up to, and the input's rectangle is used instead.
    IRect outR = keeps || ctx.clipBounds.isEmpty() ? Clip(inR, ctx) : ctx.clipBounds;
    if (outR.isEmpty()) return {};
    Plane out(outR.width(), outR.height());
    if (!out.ok()) return {};
    const px::View ov = out.view();
    // Bands of 16 rows, rounded up: 40 rows give (40 + 15) / 16 = 3 bands, the last with 8 rows.
    // Each band writes its own rows, so no locking is needed.
    plat::ParallelFor(0, (outR.height() + 15) / 16, [&](int t) {
      const int y1 = std::min(outR.height(), (t + 1) * 16);
      for (int y = t * 16; y < y1; ++y) {
        PMColor* row = reinterpret_cast<PMColor*>(ov.row(y));
        const int sy = outR.top + y - inR.top;
        for (int x = 0; x < outR.width(); ++x) {
          const int sx = outR.left + x - inR.left;
          // Pixels outside the input start as transparent black. The test of in.image comes first
          // because the input may be null here.
          row[x] = in.image && sy >= 0 && sy < inR.height() && sx >= 0 && sx < inR.width()
                       ? in.image.row32(sy)[sx]
                       : 0;
        }
        // The filter works in place, so the row must be completely filled before this call.
        f_->filterSpan(row, outR.width());
      }
    });
    return {out.release(), {outR.left, outR.top}};
  }

 private:
  ColorFilterPtr f_;
};

class DropShadowFilter final : public FilterBase {
 public:
  DropShadowFilter(float dx, float dy, float sx, float sy, Color c, bool only, ImageFilterPtr input)
      : FilterBase(std::move(input)), dx_(dx), dy_(dy), sx_(sx), sy_(sy), color_(c), only_(only) {}

  FilterResult run(const Image& src, IPoint off, const ImageFilterContext& ctx) const override {
    FilterResult in = Input(input_, src, off, ctx);
    if (!in.image) return {};
    const IRect inR = Bounds(in);
    const float sx = sx_ * LenX(ctx.ctm), sy = sy_ * LenY(ctx.ctm);
    // mapVector leaves out the matrix's translation, which is right for a distance. Rounding must
    // match grow and needs, or the shadow would not fit the rectangle computed for it.
    const Point d = ctx.ctm.mapVector({dx_, dy_});
    const int ox = int(std::lround(d.x)), oy = int(std::lround(d.y));
    const IRect outR = Clip(grow(inR, ctx.ctm), ctx);
    if (outR.isEmpty()) return {};
    // the input's alpha, blurred (decal) and placed at the shadow's offset
    const int w = inR.width(), h = inR.height();
    // Only alpha shapes the shadow, so one byte a pixel is blurred instead of four.
    std::unique_ptr<uint8_t[]> alpha(new uint8_t[size_t(w) * h]);
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = in.image.row(y);
      uint8_t* a = alpha.get() + size_t(y) * w;
      for (int x = 0; x < w; ++x) a[x] = s[x * 4 + 3];
    }
    const int ow = outR.width(), oh = outR.height();
    std::unique_ptr<uint8_t[]> shadow(new uint8_t[size_t(ow) * oh]);
    // Output column x shows the alpha from ox columns further left, hence the subtraction. For an
    // input at 0, an output starting at 4 and ox = 10, the first column samples alpha column -6.
    px::GaussianBlur(px::ConstView(alpha.get(), w, h, w, 1), px::View{shadow.get(), ow, oh, ow, 1},
                     outR.left - ox - inR.left, outR.top - oy - inR.top, sx, sy,
                     px::BlurEdge::Decal);
    const PMColor c = PremultiplyColor(color_);
    Plane out(ow, oh);
    if (!out.ok()) return {};
    const px::View ov = out.view();
    plat::ParallelFor(0, (oh + 15) / 16, [&](int t) {
      const int y1 = std::min(oh, (t + 1) * 16);
      for (int y = t * 16; y < y1; ++y) {
        PMColor* row = reinterpret_cast<PMColor*>(ov.row(y));
        const uint8_t* a = shadow.get() + size_t(y) * ow;
        const int sy = outR.top + y - inR.top;
        for (int x = 0; x < ow; ++x) {
          const unsigned k = a[x];
          // Scaling all four premultiplied channels by the blurred coverage k keeps colour no
          // greater than alpha.
          PMColor s = PackPM(MulDiv255(PMGetA(c), k), MulDiv255(PMGetR(c), k),
                             MulDiv255(PMGetG(c), k), MulDiv255(PMGetB(c), k));
          const int sx = outR.left + x - inR.left;
          if (!only_ && sy >= 0 && sy < h && sx >= 0 && sx < w) {
            const PMColor p = in.image.row32(sy)[sx];
            // Source-over: the shadow shows through only what the input leaves open. Input alpha
            // 128 over shadow alpha 255 gives 128 + 127 = 255. The min calls keep each sum within
            // a byte.
            const unsigned inv = 255 - PMGetA(p);
            s = PackPM(std::min(255u, PMGetA(p) + MulDiv255(PMGetA(s), inv)),
                       std::min(255u, PMGetR(p) + MulDiv255(PMGetR(s), inv)),
                       std::min(255u, PMGetG(p) + MulDiv255(PMGetG(s), inv)),
                       std::min(255u, PMGetB(p) + MulDiv255(PMGetB(s), inv)));
          }
          row[x] = s;
        }
      }
    });
    return {out.release(), {outR.left, outR.top}};
  }

 protected:
  IRect grow(const IRect& r, const Matrix& ctm) const override {
    const Point d = ctm.mapVector({dx_, dy_});
    IRect s = r.makeOffset(int(std::lround(d.x)), int(std::lround(d.y)))
                  .makeOutset(px::BlurReach(sx_ * LenX(ctm)), px::BlurReach(sy_ * LenY(ctm)));
    // The input is drawn in place as well, so its own rectangle must be covered even when the
    // shadow lies far away.
    if (!only_) s.join(r);
    return s;
  }
  IRect needs(const IRect& r, const Matrix& ctm) const override {
    const Point d = ctm.mapVector({dx_, dy_});
    // A shadow pixel comes from the input at the opposite offset, hence the minus signs; the blur
    // then reads around that place.
    IRect s = r.makeOffset(-int(std::lround(d.x)), -int(std::lround(d.y)))
                  .makeOutset(px::BlurReach(sx_ * LenX(ctm)), px::BlurReach(sy_ * LenY(ctm)));
    s.join(r);
    return s;
  }

 private:
  float dx_, dy_, sx_, sy_;
  Color color_;
  bool only_;
};

// Chains two complete filters. Both pointers must be non-null, which MakeComposeImageFilter
// ensures.
class ComposeFilter final : public ImageFilter {
 public:
  ComposeFilter(ImageFilterPtr outer, ImageFilterPtr inner)
      : outer_(std::move(outer)), inner_(std::move(inner)) {}
  FilterResult filterImage(const Image& src, IPoint off,
                           const ImageFilterContext& ctx) const override {
    FilterResult r = inner_->filterImage(src, off, ctx);
    if (!r.image) return {};
    // The inner result's offset goes along with its image, so growth from the inner filter keeps
    // its place.
    return outer_->filterImage(r.image, r.offset, ctx);
  }
  IRect outputBounds(const IRect& r, const Matrix& ctm) const override {
    return outer_->outputBounds(inner_->outputBounds(r, ctm), ctm);
  }
  IRect inputBounds(const IRect& r, const Matrix& ctm) const override {
    // Reverse of the drawing order: the outer filter's needs decide what the inner one must
    // produce.
    return inner_->inputBounds(outer_->inputBounds(r, ctm), ctm);
  }

 private:
  ImageFilterPtr outer_, inner_;
};

// Zero is valid; negative values, infinities and NaN are not.
bool ValidSigma(float s) { return std::isfinite(s) && s >= 0; }

// The weighted sums of n pixels whose taps all lie inside the source: tap t reads
// rows[t] from its first pixel on. Every sum adds its taps in the order given, from
// zero, as the pixel loop does.
MQ_CLONES_AVX2 void ConvolveSums(const uint8_t* const* rows, const float* weights, int taps, int n,
                                 float* acc) {
  const int m = n * 4;
  for (int i = 0; i < m; ++i) acc[i] = 0;
  // Taps form the outer loop so that the inner one runs straight along a row. Float addition
  // depends on order, so reordering the taps could change a rounded result.
  for (int t = 0; t < taps; ++t) {
    const uint8_t* __restrict p = rows[t];
    const float w = weights[t];
    for (int i = 0; i < m; ++i) acc[i] += w * float(p[i]);
  }
}

// The rounded, clamped channels of n sums (the pixel loop's output step).
MQ_CLONES_AVX2 void ConvolveRound(const float* __restrict acc, float gain, float bias, int n,
                                  unsigned* __restrict o) {
  const int m = n * 4;
  for (int i = 0; i < m; ++i) {
    // Must give the same values as the pixel loop's clamp, or a seam could appear at columns xa
    // and xb. Clamping comes before the integer conversion, which is undefined for floats out of
    // range.
    const float v = std::floor(acc[i] * gain + bias + 0.5f);
    o[i] = unsigned(int(std::min(std::max(v, 0.0f), 255.0f)));
  }
}

}  // namespace

// Expects a kernel that meets the conditions of MakeMatrixConvolutionImageFilter, since the weight
// count and offsets are not checked here.
void Convolve(const px::ConstView& src, const px::View& dst, int dstX, int dstY,
              const ConvolutionKernel& k, TileMode tile) {
  if (!dst.data || dst.width <= 0 || dst.height <= 0) return;
  const int kw = k.width, kh = k.height;
  const int W = dst.width, H = dst.height;
  if (src.empty()) {
    for (int y = 0; y < H; ++y) std::memset(dst.row(y), 0, size_t(W) * 4);
    return;
  }
  // alpha kept: the colour is convolved unpremultiplied
  std::vector<uint8_t> unpremul;
  // Taps read from in, while the pixel's own alpha is still taken from src. The unpremul buffer
  // backs this view and must live until the last band has finished.
  px::ConstView in = src;
  if (!k.convolveAlpha) {
    unpremul.resize(size_t(src.width) * src.height * 4);
    for (int y = 0; y < src.height; ++y) {
      const uint8_t* s = src.row(y);
      uint8_t* u = unpremul.data() + size_t(y) * src.width * 4;
      for (int x = 0; x < src.width; ++x) {
        const unsigned a = s[x * 4 + 3];
        for (int c = 0; c < 3; ++c) u[x * 4 + c] = uint8_t(UnpremulChannel(s[x * 4 + c], a));
        u[x * 4 + 3] = uint8_t(a);
      }
    }
    in = px::ConstView(unpremul.data(), src.width, src.height, ptrdiff_t(src.width) * 4);
  }
  std::vector<int> cols(size_t(W) * kw);
  for (int x = 0; x < W; ++x)
    for (int i = 0; i < kw; ++i)
      cols[size_t(x) * kw + i] = TileIndex(dstX + x - k.offsetX + i, src.width, tile);
  const float bias = k.bias * 255.0f;
  // The taps with a weight, in kernel order (a zero weight adds nothing to a sum).
  struct TTap {
    int j, i;
    float w;
  };
  std::vector<TTap> taps;
  for (int j = 0; j < kh; ++j)
    for (int i = 0; i < kw; ++i)
      if (k.weights[size_t(j) * kw + i] != 0.0f)
        taps.push_back({j, i, k.weights[size_t(j) * kw + i]});
  // Columns [xa, xb) read only pixels inside the source, their taps side by side.
  const int xa = std::clamp(k.offsetX - dstX, 0, W);
  // The lower limit xa makes the range empty, never negative, when the source is narrower than the
  // kernel; the buffer sizes below depend on that.
  const int xb = std::clamp(src.width - dstX + k.offsetX - kw + 1, xa, W);
  std::vector<float> weights;
  for (const TTap& tap : taps) weights.push_back(tap.w);
  plat::ParallelFor(0, (H + 7) / 8, [&](int t) {
    const int y1 = std::min(H, (t + 1) * 8);
    // Scratch buffers belong to one band, so bands running at once do not share them.
    std::vector<const uint8_t*> rows(kh), tapRows(taps.size());
    std::vector<float> acc(size_t(xb - xa) * 4);
    std::vector<unsigned> rounded(acc.size());
    for (int y = t * 8; y < y1; ++y) {
      bool allRows = true;
      for (int j = 0; j < kh; ++j) {
        const int sy = TileIndex(dstY + y - k.offsetY + j, src.height, tile);
        rows[j] = sy < 0 ? nullptr : in.row(sy);
      }
      for (size_t q = 0; q < taps.size(); ++q) {
        const uint8_t* r = rows[size_t(taps[q].j)];
        // Only rows with a weighted tap count, so a missing row whose weights are all zero does
        // not rule out the fast path.
        allRows = allRows && r != nullptr;
        tapRows[q] = r ? r + ptrdiff_t(dstX + xa - k.offsetX + taps[q].i) * 4 : nullptr;
      }
      const bool fast = allRows && xb > xa;
      if (fast) {
        ConvolveSums(tapRows.data(), weights.data(), int(taps.size()), xb - xa, acc.data());
        ConvolveRound(acc.data(), k.gain, bias, xb - xa, rounded.data());
      }
      uint8_t* out = dst.row(y);
      const int ownY = dstY + y;
      for (int x = 0; x < W; ++x) {
        if (fast && x >= xa && x < xb) {
          const unsigned* o = &rounded[size_t(x - xa) * 4];
          uint8_t* d = out + x * 4;
          if (k.convolveAlpha) {
            // Channels are rounded and clamped separately, so colour may exceed alpha; the min
            // restores a valid premultiplied pixel.
            for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::min(o[c], o[3]));
            d[3] = uint8_t(o[3]);
          } else {
            const unsigned a =
                ownY >= 0 && ownY < src.height ? src.row(ownY)[(dstX + x) * 4 + 3] : 0;
            for (int c = 0; c < 3; ++c) d[c] = uint8_t(MulDiv255(o[c], a));
            d[3] = uint8_t(a);
          }
          continue;
        }
        float acc[4] = {0, 0, 0, 0};
        const int* cx = &cols[size_t(x) * kw];
        for (const TTap& tap : taps) {
          const uint8_t* r = rows[size_t(tap.j)];
          // Skipping a tap equals reading transparent black, as its product would be zero.
          if (!r || cx[tap.i] < 0) continue;
          const uint8_t* p = r + cx[tap.i] * 4;
          for (int c = 0; c < 4; ++c) acc[c] += tap.w * float(p[c]);
        }
        unsigned o[4];
        for (int c = 0; c < 4; ++c)
          o[c] = unsigned(std::clamp(std::floor(acc[c] * k.gain + bias + 0.5f), 0.0f, 255.0f));
        uint8_t* d = out + x * 4;
        if (k.convolveAlpha) {
          for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::min(o[c], o[3]));
          d[3] = uint8_t(o[3]);
        } else {
          const int ownX = dstX + x;
          const bool inside = ownX >= 0 && ownX < src.width && ownY >= 0 && ownY < src.height;
          // Outside the source the pixel has no alpha of its own, so the result there is fully
          // transparent.
          const unsigned a = inside ? src.row(ownY)[ownX * 4 + 3] : 0;
          for (int c = 0; c < 3; ++c) d[c] = uint8_t(MulDiv255(o[c], a));
          d[3] = uint8_t(a);
        }
      }
    }
  });
}

void DrawImageFiltered(Canvas& canvas, const Image& image, float x, float y,
                       const SamplingOptions& sampling, const Paint& paint) {
  canvas.drawImage(image, x, y, sampling, &paint);
}

ConvolutionKernel SharpenKernel(float s, bool convolveAlpha) {
  ConvolutionKernel k;
  // The weights add up to 1, so flat areas keep their value: with s = 0.5 the centre is 3 and the
  // four neighbours take away 2. Size, offset, gain and bias stay at their defaults.
  k.weights = {0, -s, 0, -s, 1 + 4 * s, -s, 0, -s, 0};
  k.convolveAlpha = convolveAlpha;
  return k;
}

ImageFilterPtr MakeBlurImageFilter(float sigmaX, float sigmaY, TileMode tile,
                                   ImageFilterPtr input) {
  if (!ValidSigma(sigmaX) || !ValidSigma(sigmaY)) return nullptr;
  if (tile != TileMode::Clamp && tile != TileMode::Decal) return nullptr;
  return std::make_shared<BlurFilter>(sigmaX, sigmaY, tile, std::move(input));
}

ImageFilterPtr MakeMatrixConvolutionImageFilter(const ConvolutionKernel& k, TileMode tile,
                                                ImageFilterPtr input) {
  // These checks keep every weight index in range and the margins in grow and needs from going
  // negative. The weight count is compared only after both sides are known to be positive and at
  // most 64.
  if (k.width <= 0 || k.height <= 0 || k.width > 64 || k.height > 64 ||
      k.weights.size() != size_t(k.width) * k.height || k.offsetX < 0 || k.offsetX >= k.width ||
      k.offsetY < 0 || k.offsetY >= k.height || !std::isfinite(k.gain) || !std::isfinite(k.bias))
    return nullptr;
  for (float w : k.weights)
    if (!std::isfinite(w)) return nullptr;
  return std::make_shared<ConvolutionFilter>(k, tile, std::move(input));
}

ImageFilterPtr MakeColorFilterImageFilter(ColorFilterPtr filter, ImageFilterPtr input) {
  // Without a colour filter the step changes nothing, so the input stands for the chain; it may
  // itself be null.
  if (!filter) return input;
  return std::make_shared<ColorFilterFilter>(std::move(filter), std::move(input));
}

ImageFilterPtr MakeDropShadowImageFilter(float dx, float dy, float sigmaX, float sigmaY,
                                         Color color, bool shadowOnly, ImageFilterPtr input) {
  if (!ValidSigma(sigmaX) || !ValidSigma(sigmaY) || !std::isfinite(dx) || !std::isfinite(dy))
    return nullptr;
  return std::make_shared<DropShadowFilter>(dx, dy, sigmaX, sigmaY, color, shadowOnly,
                                            std::move(input));
}

ImageFilterPtr MakeComposeImageFilter(ImageFilterPtr outer, ImageFilterPtr inner) {
  // A missing side leaves the other filter alone, and null is returned when both are missing.
  if (!outer) return inner;
  if (!inner) return outer;
  return std::make_shared<ComposeFilter>(std::move(outer), std::move(inner));
}

}  // namespace gfx
