/*
 * Makes shaders that colour pixels from a tiled image or from two other shaders blended together.
 * The factories check their input and return null for what cannot be drawn, so the shader objects
 * hold only usable parts. A shader is immutable; makeContext combines it with the canvas matrix
 * into a context, which then fills spans. A blend shader passes the same matrix to both children
 * and runs their contexts one after the other.
 */
#include "platform/gfx/Shaders.h"

#include <memory>
#include <vector>

#include "platform/gfx/ColorFilters.h"

namespace gfx {

namespace {

class ImageContext final : public ShaderContext {
 public:
  explicit ImageContext(std::unique_ptr<ImageSampler> s) : s_(std::move(s)) {}
  void shadeSpan(int x, int y, int count, PMColor* out) override {
    s_->sampleSpan(x, y, count, out);
  }

 private:
  std::unique_ptr<ImageSampler> s_;
};

class ImageShader final : public Shader {
 public:
  ImageShader(Image img, TileMode tx, TileMode ty, SamplingOptions s, Matrix local)
      : img_(std::move(img)), tx_(tx), ty_(ty), s_(s), local_(local) {}

  std::unique_ptr<ShaderContext> makeContext(const ShaderContextRec& rec) const override {
    Matrix inv;
    // Concat applies local_ first, then the canvas matrix, giving image to device; the sampler
    // needs the inverse, and a matrix without one draws nothing.
    if (!Matrix::Concat(rec.ctm, local_).invert(&inv)) return nullptr;
    auto sampler = MakeImageSampler(img_, inv, s_, tx_, ty_);
    if (!sampler) return nullptr;
    return std::make_unique<ImageContext>(std::move(sampler));
  }
  bool isOpaque() const override {
    // Decal yields transparent pixels outside the image, so even an opaque image cannot promise
    // opaque colours then.
    return img_.isOpaque() && tx_ != TileMode::Decal && ty_ != TileMode::Decal;
  }

 private:
  Image img_;
  TileMode tx_, ty_;
  SamplingOptions s_;
  Matrix local_;
};

class BlendContext final : public ShaderContext {
 public:
  BlendContext(BlendMode m, std::unique_ptr<ShaderContext> d, std::unique_ptr<ShaderContext> s)
      : mode_(m), dst_(std::move(d)), src_(std::move(s)) {}
  void shadeSpan(int x, int y, int count, PMColor* out) override {
    // The destination colours go straight into out and are blended in place; only the source needs
    // a buffer. As buf_ is reused between calls, one context must not shade two spans at the same
    // time.
    buf_.resize(size_t(count));
    dst_->shadeSpan(x, y, count, out);
    src_->shadeSpan(x, y, count, buf_.data());
    for (int i = 0; i < count; ++i) BlendSeparable(mode_, buf_[size_t(i)], out[i], &out[i]);
  }

 private:
  BlendMode mode_;
  std::unique_ptr<ShaderContext> dst_, src_;
  std::vector<PMColor> buf_;
};

class BlendShader final : public Shader {
 public:
  BlendShader(BlendMode m, ShaderPtr d, ShaderPtr s)
      : mode_(m), dst_(std::move(d)), src_(std::move(s)) {}
  std::unique_ptr<ShaderContext> makeContext(const ShaderContextRec& rec) const override {
    auto d = dst_->makeContext(rec);
    auto s = src_->makeContext(rec);
    if (!d || !s) return nullptr;
    return std::make_unique<BlendContext>(mode_, std::move(d), std::move(s));
  }

 private:
  BlendMode mode_;
  ShaderPtr dst_, src_;
};

}  // namespace

ShaderPtr MakeImageShader(const Image& image, TileMode tileX, TileMode tileY,
                          const SamplingOptions& sampling, const Matrix& local) {
  if (!image || image.width() <= 0 || image.height() <= 0 || image.isAlphaOnly()) return nullptr;
  Image pm = image.asPremulBGRA();
  if (!pm) return nullptr;
  return std::make_shared<ImageShader>(std::move(pm), tileX, tileY, sampling, local);
}

ShaderPtr MakeBlendShader(BlendMode mode, ShaderPtr dst, ShaderPtr src) {
  PMColor probe;
  // A trial blend finds unsupported modes here, so shadeSpan need not check the result for each
  // pixel.
  if (!dst || !src || !BlendSeparable(mode, 0, 0, &probe)) return nullptr;
  return std::make_shared<BlendShader>(mode, std::move(dst), std::move(src));
}

}  // namespace gfx
