#pragma once
// Immutable, reference-counted raster images. An Image is a cheap handle: copies
// share the pixels, which are released with the last handle. Images are safe to
// read from any thread.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/gfx/Color.h"
#include "platform/gfx/ImageInfo.h"

class QImage;

namespace gfx {

class PixelStorage;

// Called once when the last image (or surface) using wrapped memory lets it go.
using ReleaseProc = std::function<void()>;

class Image {
 public:
  Image() = default;  // the empty handle

  // Copies of a pixel buffer (row stride rowBytes). Empty on bad sizes or no memory.
  static Image MakeCopy(const ImageInfo& info, const void* pixels, size_t rowBytes);
  static Image MakeCopyBGRA(int w, int h, const void* pixels, size_t rowBytes,
                            AlphaType at = AlphaType::Premul) {
    return MakeCopy(ImageInfo::MakeBGRA(w, h, at), pixels, rowBytes);
  }
  // Wraps caller memory without a copy; release runs when the last reference goes
  // (also when wrapping fails). The caller keeps the memory unchanged until then.
  static Image MakeWrap(const ImageInfo& info, const void* pixels, size_t rowBytes,
                        ReleaseProc release = {});
  // Shares a QImage's pixels when its layout is one of ours (ARGB32_Premultiplied,
  // ARGB32, RGB32, RGBA8888[_Premultiplied], RGBX8888, Alpha8); converts otherwise.
  static Image FromQImage(const QImage& image);

  explicit operator bool() const { return rep_ != nullptr; }
  bool isNull() const { return rep_ == nullptr; }
  // Identity: the same image object (copies of one handle compare equal).
  friend bool operator==(const Image& a, const Image& b) { return a.rep_ == b.rep_; }

  const ImageInfo& info() const;
  int width() const;
  int height() const;
  ISize dimensions() const { return {width(), height()}; }
  IRect bounds() const { return IRect::MakeWH(width(), height()); }
  ColorType colorType() const { return info().colorType; }
  AlphaType alphaType() const { return info().alphaType; }
  ColorSpace colorSpace() const { return info().colorSpace; }
  // From the alpha type, not from a scan.
  bool isOpaque() const { return info().alphaType == AlphaType::Opaque; }
  bool isAlphaOnly() const { return info().colorType == ColorType::Alpha_8; }
  // 64-bit, unique for the process lifetime, never reused; 0 for the empty image.
  uint64_t uniqueID() const;

  // Direct read-only access to the pixels (always available for raster images).
  const void* pixels() const;
  size_t rowBytes() const;
  const uint8_t* row(int y) const {
    return static_cast<const uint8_t*>(pixels()) + size_t(y) * rowBytes();
  }
  const uint32_t* row32(int y) const { return reinterpret_cast<const uint32_t*>(row(y)); }
  PixelMap pixelMap() const;
  // A premultiplied pixel at (x, y) (transparent outside).
  PMColor getPMColor(int x, int y) const;

  // Reads the rectangle of dst's size at (srcX, srcY) into dst in dst's format.
  // Parts of the rectangle outside the image are left untouched; false when the two
  // do not meet or the formats cannot be converted.
  bool readPixels(const ImageInfo& dstInfo, void* dst, size_t dstRowBytes, int srcX = 0,
                  int srcY = 0) const;
  bool readPixels(const PixelMap& dst, int srcX = 0, int srcY = 0) const {
    return readPixels(dst.info, dst.addr, dst.rowBytes, srcX, srcY);
  }
  // Rows [y0, y0 + rows) of the whole width into a BGRA buffer.
  bool readRowsBGRA(int y0, int rows, void* dst, size_t dstRowBytes, bool premultiplied) const;

  // The pixels of subset, sharing storage (a new image id). Empty when subset does not
  // lie within the image.
  Image makeSubset(const IRect& subset) const;
  // A compact copy of the pixels into a new image.
  Image makeCopy() const;
  // The raster form: raster images return themselves.
  Image makeRasterImage() const { return *this; }
  // The same pixels as premultiplied BGRA: the image itself when it already is, else a
  // converted copy cached with this image.
  Image asPremulBGRA() const;
  // Same pixels, another colour-space tag (shares storage; new id).
  Image withColorSpace(ColorSpace cs) const;

  // Zero-copy read-only QImage of the pixels (writes to it detach); a converted copy
  // only when no QImage format matches.
  QImage toQImage() const;

  // Derived data cached with the image (mip levels, converted copies). build runs at
  // most once per slot per image; safe from any thread.
  enum class CacheSlot { MipChain = 0, PremulBGRA = 1, User0 = 2, User1 = 3 };
  std::shared_ptr<const void> cached(
      CacheSlot slot, const std::function<std::shared_ptr<const void>()>& build) const;

  struct Rep;

 private:
  friend class Surface;
  explicit Image(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  static Image MakeFromStorage(std::shared_ptr<PixelStorage> storage, const ImageInfo& info,
                               const uint8_t* pixels, size_t rowBytes);

  std::shared_ptr<const Rep> rep_;
};

}  // namespace gfx
