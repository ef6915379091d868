#pragma once
// Raster surfaces: one writer at a time. A surface owns its pixels or wraps caller
// memory. After a snapshot an owning surface copies its pixels on the next write, so
// pixel addresses must be re-read after every snapshot.
#include <memory>

#include "platform/gfx/Image.h"

class QImage;

namespace gfx {

class Canvas;
class PixelStorage;

class Surface {
 public:
  // A surface cleared to transparent (BGRA premultiplied unless info says otherwise);
  // nullptr on bad sizes or no memory.
  static std::shared_ptr<Surface> MakeRaster(const ImageInfo& info);
  static std::shared_ptr<Surface> MakeRaster(int width, int height) {
    return MakeRaster(ImageInfo::MakeBGRA(width, height));
  }
  // Draws into caller memory with the given row stride; release runs when the surface
  // goes (also on failure).
  static std::shared_ptr<Surface> MakeRasterDirect(const ImageInfo& info, void* pixels,
                                                   size_t rowBytes, ReleaseProc release = {});

  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // A new surface with this one's format and colour space, of another size.
  std::shared_ptr<Surface> makeSurface(int width, int height) const;

  const ImageInfo& info() const { return info_; }
  int width() const { return info_.width; }
  int height() const { return info_.height; }
  ISize dimensions() const { return info_.dimensions(); }
  IRect bounds() const { return info_.bounds(); }

  // The canvas drawing into this surface (owned by the surface).
  Canvas* canvas();

  // An immutable image of the current pixels (or of bounds within them).
  Image makeImageSnapshot();
  Image makeImageSnapshot(const IRect& bounds);

  // Write access to the pixels: may move them after a snapshot. nullptr (and an empty
  // map) when the copy a live snapshot needs cannot be made.
  void* pixels();
  uint32_t* row32(int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels()) + size_t(y) * rowBytes_);
  }
  size_t rowBytes() const { return rowBytes_; }
  PixelMap pixelMap();  // write access, as pixels()
  // Read-only view without triggering a copy (valid until the next write).
  const void* peekPixels() const { return pixels_; }

  bool readPixels(const ImageInfo& dstInfo, void* dst, size_t dstRowBytes, int srcX = 0,
                  int srcY = 0);
  bool readPixels(const PixelMap& dst, int srcX = 0, int srcY = 0) {
    return readPixels(dst.info, dst.addr, dst.rowBytes, srcX, srcY);
  }
  // Writes src's pixels at (x, y) (converted to this surface's format), clipped.
  bool writePixels(const PixelMap& src, int x, int y);
  // Fills the whole surface with a colour, ignoring the canvas clip.
  void clear(Color c);
  // Zero-copy writable QImage over the pixels (for QPainter); invalid after the next
  // snapshot. Empty for formats QImage does not have.
  QImage qimageView();

  void flush() {}
  // Bumped on every write access; 0 never occurs.
  uint64_t generationID() const { return generation_; }

  // Prepares the pixels for a write (copy on write); false when that fails for want of
  // memory (the surface then keeps its old pixels and the snapshot shares them).
  bool prepareWrite();

 private:
  Surface() = default;
  ImageInfo info_;
  std::shared_ptr<PixelStorage> storage_;
  uint8_t* pixels_ = nullptr;
  size_t rowBytes_ = 0;
  bool wrapped_ = false;
  bool snapshotted_ = false;
  uint64_t generation_ = 1;
  std::unique_ptr<Canvas> canvas_;
};

}  // namespace gfx
