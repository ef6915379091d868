/*
 * Keeps raster pixels in shared storage and gives out write access, snapshots and format
 * conversions over them. A snapshot of owned pixels shares the storage and sets snapshotted_; the
 * next write goes through prepareWrite, which copies the storage if an image still holds it.
 * Wrapped caller memory is copied at snapshot time instead, so its address stays put. pixels_
 * points into storage_ and the two must change together. Code that writes has to call prepareWrite
 * before it computes an address from pixels_.
 */
#include "platform/gfx/Surface.h"

#include <QImage>
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/PixelStorage.h"

namespace gfx {

std::shared_ptr<Surface> Surface::MakeRaster(const ImageInfo& info) {
  const size_t rowBytes = info.minRowBytes();
  uint64_t bytes = info.computeByteSize(rowBytes);
  // A byte size of 0 stands for an unusable size, so nothing is allocated.
  if (bytes == 0) return nullptr;
  auto storage = PixelStorage::AllocateZeroed(bytes);
  if (!storage) return nullptr;
  std::shared_ptr<Surface> s(new (std::nothrow) Surface);
  if (!s) return nullptr;
  s->info_ = info;
  s->pixels_ = storage->data();
  s->storage_ = std::move(storage);
  s->rowBytes_ = rowBytes;
  return s;
}

std::shared_ptr<Surface> Surface::MakeRasterDirect(const ImageInfo& info, void* pixels,
                                                   size_t rowBytes, ReleaseProc release) {
  uint64_t bytes = info.computeByteSize(rowBytes);
  const size_t bpp = size_t(info.bytesPerPixel());
  // Rows and base address must be multiples of the pixel size, because 32-bit pixels are accessed
  // as uint32_t. release still runs on refusal, so the caller never has to free the memory itself
  // here.
  if (!pixels || bytes == 0 || rowBytes % bpp != 0 ||
      reinterpret_cast<uintptr_t>(pixels) % bpp != 0) {
    if (release) release();
    return nullptr;
  }
  auto storage = PixelStorage::Wrap(pixels, bytes, std::move(release));
  if (!storage) return nullptr;
  std::shared_ptr<Surface> s(new (std::nothrow) Surface);
  if (!s) return nullptr;
  s->info_ = info;
  s->pixels_ = static_cast<uint8_t*>(pixels);
  s->storage_ = std::move(storage);
  s->rowBytes_ = rowBytes;
  s->wrapped_ = true;
  return s;
}

Surface::~Surface() = default;

std::shared_ptr<Surface> Surface::makeSurface(int width, int height) const {
  return MakeRaster(info_.makeWH(width, height));
}

Canvas* Surface::canvas() {
  // Created on first use and kept, so later calls return the same canvas with its state.
  if (!canvas_) canvas_.reset(new Canvas(this));
  return canvas_.get();
}

Image Surface::makeImageSnapshot() { return makeImageSnapshot(bounds()); }

Image Surface::makeImageSnapshot(const IRect& r) {
  IRect b = r;
  if (!b.intersect(bounds())) return {};
  const uint8_t* p = pixels_ + size_t(b.top) * rowBytes_ + size_t(b.left) * info_.bytesPerPixel();
  ImageInfo si = info_.makeWH(b.width(), b.height());
  // The caller may change or free wrapped memory at will, so sharing it would not give an
  // immutable image.
  if (wrapped_) return Image::MakeCopy(si, p, rowBytes_);
  snapshotted_ = true;
  // The image starts at the crop's first pixel but keeps the surface's stride, which lets a crop
  // share the storage without a copy.
  return Image::MakeFromStorage(storage_, si, p, rowBytes_);
}

bool Surface::prepareWrite() {
  // Counts the attempt, so the generation also moves when the copy below fails.
  ++generation_;
  if (!snapshotted_) return true;
  // A count of 1 means that the images sharing the storage are gone, so the pixels can be written
  // in place.
  if (storage_.use_count() == 1) {
    // Pairs with the release in the last image's reference drop.
    std::atomic_thread_fence(std::memory_order_acquire);
    snapshotted_ = false;
    return true;
  }
  auto fresh = PixelStorage::Allocate(storage_->size());
  if (!fresh) return false;
  std::memcpy(fresh->data(), storage_->data(), size_t(storage_->size()));
  // Keeps the same offset in the new block. This must come before storage_ is replaced, since the
  // old base address is needed.
  pixels_ = fresh->data() + (pixels_ - storage_->data());
  storage_ = std::move(fresh);
  snapshotted_ = false;
  return true;
}

void* Surface::pixels() {
  // Never hand out pixels a snapshot still shares.
  if (!prepareWrite()) return nullptr;
  return pixels_;
}

PixelMap Surface::pixelMap() {
  if (!prepareWrite()) return {};
  return {info_, pixels_, rowBytes_};
}

bool Surface::readPixels(const ImageInfo& dstInfo, void* dst, size_t dstRowBytes, int srcX,
                         int srcY) {
  if (!dst || dstInfo.isEmpty()) return false;
  IRect r = IRect::MakeXYWH(srcX, srcY, dstInfo.width, dstInfo.height);
  if (!r.intersect(bounds())) return false;
  // Skips the part of the destination that lies off the surface: with srcX = -3, r.left is 0 and
  // writing starts 3 pixels in. Destination pixels outside the overlap stay as they were.
  uint8_t* d = static_cast<uint8_t*>(dst) + size_t(r.top - srcY) * dstRowBytes +
               size_t(r.left - srcX) * dstInfo.bytesPerPixel();
  const uint8_t* s = pixels_ + size_t(r.top) * rowBytes_ + size_t(r.left) * info_.bytesPerPixel();
  return ConvertPixels(dstInfo.makeWH(r.width(), r.height()), d, dstRowBytes,
                       info_.makeWH(r.width(), r.height()), s, rowBytes_);
}

bool Surface::writePixels(const PixelMap& src, int x, int y) {
  if (src.isEmpty()) return false;
  IRect r = IRect::MakeXYWH(x, y, src.width(), src.height());
  if (!r.intersect(bounds())) return false;
  // Has to precede the computation of d, as the copy may move pixels_.
  if (!prepareWrite()) return false;
  // Clipping on the left or top skips source pixels: x = -5 starts at source column 5.
  const uint8_t* s = src.row(r.top - y) + size_t(r.left - x) * src.info.bytesPerPixel();
  uint8_t* d = pixels_ + size_t(r.top) * rowBytes_ + size_t(r.left) * info_.bytesPerPixel();
  return ConvertPixels(info_.makeWH(r.width(), r.height()), d, rowBytes_,
                       src.info.makeWH(r.width(), r.height()), s, src.rowBytes);
}

void Surface::clear(Color c) {
  if (!prepareWrite()) return;
  if (info_.colorType == ColorType::Alpha_8) {
    for (int y = 0; y < info_.height; ++y)
      std::memset(pixels_ + size_t(y) * rowBytes_, int(ColorGetA(c)), size_t(info_.width));
    return;
  }
  uint32_t v;
  if (info_.alphaType == AlphaType::Unpremul) {
    v = c;
  } else {
    v = PremultiplyColor(c);
  }
  if (info_.colorType == ColorType::RGBA_8888)
    v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFF) | ((v & 0xFF) << 16);
  auto fill = [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(pixels_ + size_t(y) * rowBytes_);
      std::fill_n(row, info_.width, v);
    }
  };
  // A photograph's surface is cleared (and its fresh pages faulted in) across the pool.
  constexpr int kBand = 64;
  // Below 1048576 pixels one thread fills everything. The product is taken in 64 bits so that
  // large sizes do not overflow int.
  if (int64_t(info_.width) * info_.height < (int64_t(1) << 20)) {
    fill(0, info_.height);
    return;
  }
  // The band count rounds up: 3000 rows make 47 bands, the last covering rows 2944 to 2999. Bands
  // share no row, so they can run in parallel.
  plat::ParallelFor(0, (info_.height + kBand - 1) / kBand,
                    [&](int b) { fill(b * kBand, std::min(info_.height, (b + 1) * kBand)); });
}

QImage Surface::qimageView() {
  if (!prepareWrite()) return {};
  QImage::Format f;
  if (info_.colorType == ColorType::BGRA_8888) {
    f = info_.alphaType == AlphaType::Unpremul ? QImage::Format_ARGB32
                                               : QImage::Format_ARGB32_Premultiplied;
  } else if (info_.colorType == ColorType::RGBA_8888) {
    f = info_.alphaType == AlphaType::Unpremul ? QImage::Format_RGBA8888
                                               : QImage::Format_RGBA8888_Premultiplied;
  } else {
    f = QImage::Format_Alpha8;
  }
  // The QImage does not own this memory, so the surface must outlive it.
  return QImage(pixels_, info_.width, info_.height, qsizetype(rowBytes_), f);
}

}  // namespace gfx
