#pragma once
// Pixel formats and the description of a pixel buffer.
#include <cstddef>
#include <cstdint>

#include "platform/gfx/Geometry.h"

namespace gfx {

enum class ColorType : uint8_t {
  BGRA_8888,  // bytes B, G, R, A (QImage::Format_ARGB32[_Premultiplied] on little-endian)
  RGBA_8888,  // bytes R, G, B, A
  Alpha_8,    // one coverage byte a pixel
};

enum class AlphaType : uint8_t {
  Premul,
  Unpremul,
  Opaque,  // every alpha is 255; premultiplied and unpremultiplied agree
};

// Colour spaces are tags only: the layer never converts between them.
enum class ColorSpace : uint8_t { None, SRGB };

constexpr int BytesPerPixel(ColorType ct) { return ct == ColorType::Alpha_8 ? 1 : 4; }

struct ImageInfo {
  int width = 0;
  int height = 0;
  ColorType colorType = ColorType::BGRA_8888;
  AlphaType alphaType = AlphaType::Premul;
  ColorSpace colorSpace = ColorSpace::None;

  static ImageInfo MakeBGRA(int w, int h, AlphaType at = AlphaType::Premul) {
    return {w, h, ColorType::BGRA_8888, at, ColorSpace::None};
  }
  static ImageInfo MakeRGBA(int w, int h, AlphaType at = AlphaType::Unpremul) {
    return {w, h, ColorType::RGBA_8888, at, ColorSpace::None};
  }
  static ImageInfo MakeA8(int w, int h) {
    return {w, h, ColorType::Alpha_8, AlphaType::Premul, ColorSpace::None};
  }
  friend bool operator==(const ImageInfo&, const ImageInfo&) = default;

  ImageInfo makeWH(int w, int h) const {
    ImageInfo r = *this;
    r.width = w;
    r.height = h;
    return r;
  }
  ImageInfo makeAlphaType(AlphaType at) const {
    ImageInfo r = *this;
    r.alphaType = at;
    return r;
  }
  ImageInfo makeColorType(ColorType ct) const {
    ImageInfo r = *this;
    r.colorType = ct;
    return r;
  }
  ISize dimensions() const { return {width, height}; }
  IRect bounds() const { return IRect::MakeWH(width, height); }
  bool isEmpty() const { return width <= 0 || height <= 0; }
  bool isOpaque() const { return alphaType == AlphaType::Opaque; }
  int bytesPerPixel() const { return BytesPerPixel(colorType); }
  size_t minRowBytes() const { return size_t(width < 0 ? 0 : width) * bytesPerPixel(); }
  // Size limits of the layer: each side at most 1 << 29, rows and totals in 64 bits.
  bool validDimensions() const {
    return width > 0 && height > 0 && width <= (1 << 29) && height <= (1 << 29);
  }
  // Bytes for height rows of rowBytes; 0 when the size overflows or is invalid.
  uint64_t computeByteSize(size_t rowBytes) const;
};

// A view of pixels: address, row stride and format. "No pixel map" is an empty map.
struct PixelMap {
  ImageInfo info;
  void* addr = nullptr;
  size_t rowBytes = 0;

  bool isEmpty() const { return addr == nullptr || info.isEmpty(); }
  int width() const { return info.width; }
  int height() const { return info.height; }
  uint8_t* row(int y) const { return static_cast<uint8_t*>(addr) + size_t(y) * rowBytes; }
  uint32_t* row32(int y) const { return reinterpret_cast<uint32_t*>(row(y)); }
  void* addrAt(int x, int y) const { return row(y) + size_t(x) * info.bytesPerPixel(); }
};

// Converts rows between any two of the layer's formats (premultiplying or
// unpremultiplying by the layer's rules, swapping R and B, taking or filling alpha).
// Returns false when the formats cannot be converted (to Alpha_8 from colour is allowed:
// alpha only).
bool ConvertPixels(const ImageInfo& dstInfo, void* dst, size_t dstRowBytes,
                   const ImageInfo& srcInfo, const void* src, size_t srcRowBytes);

}  // namespace gfx
