#pragma once
// Sampling options for drawing images, and the sampler entry the canvas calls.
#include <memory>

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"

namespace gfx {

class Image;

enum class FilterMode { Nearest, Linear };
enum class MipmapMode { None, Nearest, Linear };
enum class TileMode { Clamp, Repeat, Mirror, Decal };

// Pixel index i of a row of n pixels under the tile mode; -1 outside for Decal.
inline int TileIndex(int i, int n, TileMode m) {
  switch (m) {
    case TileMode::Clamp:
      return i < 0 ? 0 : (i >= n ? n - 1 : i);
    case TileMode::Repeat: {
      const int r = i % n;
      return r < 0 ? r + n : r;
    }
    case TileMode::Mirror: {
      const int p = 2 * n;
      int r = i % p;
      if (r < 0) r += p;
      return r < n ? r : p - 1 - r;
    }
    case TileMode::Decal:
      break;
  }
  return (i < 0 || i >= n) ? -1 : i;
}

struct CubicResampler {
  float B = 1.f / 3, C = 1.f / 3;
  static constexpr CubicResampler Mitchell() { return {1.f / 3, 1.f / 3}; }
  static constexpr CubicResampler CatmullRom() { return {0, 0.5f}; }
  // The Keys cubic with a = -0.75 (B = 0, C = 0.75).
  static constexpr CubicResampler Keys() { return {0, 0.75f}; }
  friend bool operator==(const CubicResampler&, const CubicResampler&) = default;
};

struct SamplingOptions {
  FilterMode filter = FilterMode::Nearest;
  MipmapMode mipmap = MipmapMode::None;
  bool useCubic = false;
  CubicResampler cubic;

  constexpr SamplingOptions() = default;
  constexpr explicit SamplingOptions(FilterMode f, MipmapMode m = MipmapMode::None)
      : filter(f), mipmap(m) {}
  constexpr explicit SamplingOptions(CubicResampler c) : useCubic(true), cubic(c) {}
  friend bool operator==(const SamplingOptions&, const SamplingOptions&) = default;

  // The presets the system uses.
  static constexpr SamplingOptions Nearest() { return SamplingOptions(); }
  static constexpr SamplingOptions Low() {
    return SamplingOptions(FilterMode::Nearest, MipmapMode::Nearest);
  }
  static constexpr SamplingOptions Linear() { return SamplingOptions(FilterMode::Linear); }
  static constexpr SamplingOptions Medium() {
    return SamplingOptions(FilterMode::Linear, MipmapMode::Nearest);
  }
  static constexpr SamplingOptions Trilinear() {
    return SamplingOptions(FilterMode::Linear, MipmapMode::Linear);
  }
  static constexpr SamplingOptions High() { return SamplingOptions(CubicResampler::Mitchell()); }
};

// Samples an image for a draw. Built once per draw; sampleSpan then gives the
// premultiplied colours of device pixels (x + i + 0.5, y + 0.5), i < count, mapped
// through deviceToImage into image coordinates (pixel centres at k + 0.5).
class ImageSampler {
 public:
  virtual ~ImageSampler() = default;
  virtual void sampleSpan(int x, int y, int count, PMColor* out) = 0;
};

// image is premultiplied BGRA (the canvas converts first: Image::asPremulBGRA).
// deviceToImage must be invertible-derived (the inverse of the draw's image-to-device
// matrix). Returns nullptr when it cannot sample (empty image). Implemented by the
// sampler files of the layer.
std::unique_ptr<ImageSampler> MakeImageSampler(const Image& image, const Matrix& deviceToImage,
                                               const SamplingOptions& sampling, TileMode tileX,
                                               TileMode tileY);

// Samples the part subset of image as if it were an image of its own (deviceToSubset
// maps into the part's coordinates; tiling at the part's edges); mip levels are the
// part's, kept with image so that redraws of the same part reuse them. nullptr
// when subset is not inside the image.
std::unique_ptr<ImageSampler> MakeImageSampler(const Image& image, const IRect& subset,
                                               const Matrix& deviceToSubset,
                                               const SamplingOptions& sampling, TileMode tileX,
                                               TileMode tileY);

// Convenience over MakeImageSampler for one span (transparent when it cannot sample).
inline void SampleImageSpan(const Image& image, const Matrix& deviceToImage,
                            const SamplingOptions& sampling, TileMode tileX, TileMode tileY, int x,
                            int y, int count, PMColor* out) {
  auto s = MakeImageSampler(image, deviceToImage, sampling, tileX, tileY);
  if (!s) {
    for (int i = 0; i < count; ++i) out[i] = 0;
    return;
  }
  s->sampleSpan(x, y, count, out);
}

}  // namespace gfx
