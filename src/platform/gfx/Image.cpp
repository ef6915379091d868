/*
 * Implements the image handle over a shared, constant Rep that ties pixel memory to its layout, an
 * id and a small cache of derived data. The factories copy, wrap or borrow memory and meet in
 * MakeFromStorage, which hands out the id. Subsets and colour-space changes build a new Rep over
 * the same storage, so they cost no pixel copy but start with an empty cache. Reads clip to the
 * image and leave format changes to ConvertPixels. Apart from the cache, which has its own lock, a
 * Rep does not change once its handle is returned.
 */
#include "platform/gfx/Image.h"

#include <QColorSpace>
#include <QImage>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/gfx/PixelStorage.h"

namespace gfx {

namespace {

// Starts at 1 because 0 is the id of the empty image.
std::atomic<uint64_t> gNextImageId{1};

// info() returns a reference, so the empty handle needs an object that outlives the call.
const ImageInfo kEmptyInfo{};

}  // namespace

struct Image::Rep {
  std::shared_ptr<PixelStorage> storage;
  ImageInfo info;
  // Points into storage, though not necessarily at its start: a subset begins at its own first
  // pixel and keeps the parent's rowBytes.
  const uint8_t* pixels = nullptr;
  size_t rowBytes = 0;
  uint64_t id = 0;
  // Mutable because handles hold a const Rep, while cached() must still lock and fill the slots.
  // The array needs one entry per CacheSlot value, as the slot is used directly as the index.
  mutable std::mutex cacheLock;
  mutable std::array<std::shared_ptr<const void>, 4> cache;
};

Image Image::MakeFromStorage(std::shared_ptr<PixelStorage> storage, const ImageInfo& info,
                             const uint8_t* pixels, size_t rowBytes) {
  // Callers pass an allocation result straight in; a null one becomes the empty image here.
  if (!storage) return {};
  auto rep = std::shared_ptr<Rep>(new (std::nothrow) Rep);
  if (!rep) return {};
  rep->storage = std::move(storage);
  rep->info = info;
  rep->pixels = pixels;
  rep->rowBytes = rowBytes;
  // Relaxed order is enough: the ids must only differ, and no other data is published through the
  // counter.
  rep->id = gNextImageId.fetch_add(1, std::memory_order_relaxed);
  return Image(std::move(rep));
}

Image Image::MakeCopy(const ImageInfo& info, const void* pixels, size_t rowBytes) {
  if (!pixels) return {};
  uint64_t srcBytes = info.computeByteSize(rowBytes);
  if (srcBytes == 0) return {};
  // Rows are packed to the minimum stride, so padding in the source is not carried over.
  const size_t dstRow = info.minRowBytes();
  uint64_t bytes = info.computeByteSize(dstRow);
  auto storage = PixelStorage::Allocate(bytes);
  if (!storage) return {};
  for (int y = 0; y < info.height; ++y)
    std::memcpy(storage->data() + size_t(y) * dstRow,
                static_cast<const uint8_t*>(pixels) + size_t(y) * rowBytes, dstRow);
  // Fetched before the move, which leaves storage null.
  uint8_t* p = storage->data();
  return MakeFromStorage(std::move(storage), info, p, dstRow);
}

Image Image::MakeWrap(const ImageInfo& info, const void* pixels, size_t rowBytes,
                      ReleaseProc release) {
  uint64_t bytes = info.computeByteSize(rowBytes);
  const size_t bpp = size_t(info.bytesPerPixel());
  // Both the address and the stride must be multiples of the pixel size, so that each row starts
  // aligned for row32(). With 4-byte pixels a stride of 18 is refused.
  if (!pixels || bytes == 0 || rowBytes % bpp != 0 ||
      reinterpret_cast<uintptr_t>(pixels) % bpp != 0) {
    // The caller has handed over the memory even on failure, so release must run on this path too.
    if (release) release();
    return {};
  }
  auto storage = PixelStorage::Wrap(const_cast<void*>(pixels), bytes, std::move(release));
  return MakeFromStorage(std::move(storage), info, static_cast<const uint8_t*>(pixels), rowBytes);
}

Image Image::FromQImage(const QImage& image) {
  if (image.isNull()) return {};
  ImageInfo info{image.width(), image.height(), ColorType::BGRA_8888, AlphaType::Premul,
                 ColorSpace::None};
  switch (image.format()) {
    case QImage::Format_ARGB32_Premultiplied:
      break;
    case QImage::Format_ARGB32:
      info.alphaType = AlphaType::Unpremul;
      break;
    case QImage::Format_RGB32:
      info.alphaType = AlphaType::Opaque;
      break;
    case QImage::Format_RGBA8888_Premultiplied:
      info.colorType = ColorType::RGBA_8888;
      break;
    case QImage::Format_RGBA8888:
      info.colorType = ColorType::RGBA_8888;
      info.alphaType = AlphaType::Unpremul;
      break;
    case QImage::Format_RGBX8888:
      info.colorType = ColorType::RGBA_8888;
      info.alphaType = AlphaType::Opaque;
      break;
    case QImage::Format_Alpha8:
      info.colorType = ColorType::Alpha_8;
      break;
    default: {
      QImage conv = image.convertToFormat(
          image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
      if (conv.isNull()) return {};
      // Recurses only once, since both target formats have a case above.
      return FromQImage(conv);
    }
  }
  // Other colour spaces are not converted; the image just stays tagged None.
  if (image.colorSpace().isValid() && image.colorSpace() == QColorSpace(QColorSpace::SRgb))
    info.colorSpace = ColorSpace::SRGB;
  // Keep a shallow copy alive; the image is immutable from here, so the copy never
  // detaches, and writers of the original detach from us.
  auto owner = std::make_shared<QImage>(image);
  // constBits() does not detach. bits() would make a deep copy here, because owner shares its data
  // with image.
  const uint8_t* bits = owner->constBits();
  size_t rowBytes = size_t(owner->bytesPerLine());
  uint64_t bytes = info.computeByteSize(rowBytes);
  if (bytes == 0) return {};
  auto storage = PixelStorage::WrapOwner(const_cast<uint8_t*>(bits), bytes, owner);
  return MakeFromStorage(std::move(storage), info, bits, rowBytes);
}

const ImageInfo& Image::info() const { return rep_ ? rep_->info : kEmptyInfo; }
int Image::width() const { return rep_ ? rep_->info.width : 0; }
int Image::height() const { return rep_ ? rep_->info.height : 0; }
uint64_t Image::uniqueID() const { return rep_ ? rep_->id : 0; }
const void* Image::pixels() const { return rep_ ? rep_->pixels : nullptr; }
size_t Image::rowBytes() const { return rep_ ? rep_->rowBytes : 0; }

PixelMap Image::pixelMap() const {
  if (!rep_) return {};
  return {rep_->info, const_cast<uint8_t*>(rep_->pixels), rep_->rowBytes};
}

PMColor Image::getPMColor(int x, int y) const {
  if (!rep_ || !bounds().contains(x, y)) return 0;
  PMColor c = 0;
  // If the conversion fails, c keeps its 0 and the pixel reads as transparent.
  readPixels(ImageInfo::MakeBGRA(1, 1), &c, 4, x, y);
  return c;
}

bool Image::readPixels(const ImageInfo& dstInfo, void* dst, size_t dstRowBytes, int srcX,
                       int srcY) const {
  if (!rep_ || !dst || dstInfo.isEmpty()) return false;
  IRect r = IRect::MakeXYWH(srcX, srcY, dstInfo.width, dstInfo.height);
  if (!r.intersect(bounds())) return false;
  const int bpp = dstInfo.bytesPerPixel();
  // Clipping at the left or top shifts the write position in dst by the same amount. With srcX =
  // -2 and a dst 5 wide, r.left is 0, so writing starts at the third pixel and covers 3.
  uint8_t* d =
      static_cast<uint8_t*>(dst) + size_t(r.top - srcY) * dstRowBytes + size_t(r.left - srcX) * bpp;
  const uint8_t* s =
      rep_->pixels + size_t(r.top) * rep_->rowBytes + size_t(r.left) * rep_->info.bytesPerPixel();
  ImageInfo di = dstInfo.makeWH(r.width(), r.height());
  ImageInfo si = rep_->info.makeWH(r.width(), r.height());
  return ConvertPixels(di, d, dstRowBytes, si, s, rep_->rowBytes);
}

// Rows beyond the image are clipped as in readPixels, so true may mean that only part of dst was
// written.
bool Image::readRowsBGRA(int y0, int rows, void* dst, size_t dstRowBytes,
                         bool premultiplied) const {
  return readPixels(
      ImageInfo::MakeBGRA(width(), rows, premultiplied ? AlphaType::Premul : AlphaType::Unpremul),
      dst, dstRowBytes, 0, y0);
}

Image Image::makeSubset(const IRect& subset) const {
  if (!rep_ || subset.isEmpty() || !bounds().contains(subset)) return {};
  // The full rectangle returns this same image, with its id and cache. Any other subset keeps the
  // parent's whole storage alive; makeCopy() on the result lets go of it.
  if (subset == bounds()) return *this;
  const uint8_t* p = rep_->pixels + size_t(subset.top) * rep_->rowBytes +
                     size_t(subset.left) * rep_->info.bytesPerPixel();
  return MakeFromStorage(rep_->storage, rep_->info.makeWH(subset.width(), subset.height()), p,
                         rep_->rowBytes);
}

Image Image::makeCopy() const {
  if (!rep_) return {};
  return MakeCopy(rep_->info, rep_->pixels, rep_->rowBytes);
}

Image Image::asPremulBGRA() const {
  if (!rep_) return {};
  const ImageInfo& in = rep_->info;
  // Opaque pixels need no premultiplying, so opaque BGRA also passes through unchanged.
  if (in.colorType == ColorType::BGRA_8888 && in.alphaType != AlphaType::Unpremul) return *this;
  // Capturing this is fine because cached() runs the builder before it returns. The builder must
  // not call cached() on this image, whose lock is held meanwhile.
  auto conv = cached(CacheSlot::PremulBGRA, [this]() -> std::shared_ptr<const void> {
    const ImageInfo& in = rep_->info;
    ImageInfo di = ImageInfo::MakeBGRA(
        in.width, in.height,
        in.alphaType == AlphaType::Opaque ? AlphaType::Opaque : AlphaType::Premul);
    di.colorSpace = in.colorSpace;
    auto storage = PixelStorage::Allocate(di.computeByteSize(di.minRowBytes()));
    if (!storage) return nullptr;
    if (!ConvertPixels(di, storage->data(), di.minRowBytes(), in, rep_->pixels, rep_->rowBytes))
      return nullptr;
    uint8_t* p = storage->data();
    Image img = MakeFromStorage(std::move(storage), di, p, di.minRowBytes());
    if (!img) return nullptr;
    return std::make_shared<Image>(std::move(img));
  });
  if (!conv) return {};
  return *static_cast<const Image*>(conv.get());
}

Image Image::withColorSpace(ColorSpace cs) const {
  if (!rep_) return {};
  ImageInfo info = rep_->info;
  info.colorSpace = cs;
  // Only the tag changes, not the pixel values. The new Rep has its own cache, so converted copies
  // with the old tag are not reused.
  return MakeFromStorage(rep_->storage, info, rep_->pixels, rep_->rowBytes);
}

QImage Image::toQImage() const {
  if (!rep_) return {};
  const ImageInfo& in = rep_->info;
  QImage::Format f = QImage::Format_Invalid;
  if (in.colorType == ColorType::BGRA_8888) {
    f = in.alphaType == AlphaType::Unpremul ? QImage::Format_ARGB32
                                            : QImage::Format_ARGB32_Premultiplied;
  } else if (in.colorType == ColorType::RGBA_8888) {
    f = in.alphaType == AlphaType::Unpremul ? QImage::Format_RGBA8888
                                            : QImage::Format_RGBA8888_Premultiplied;
  } else {
    f = QImage::Format_Alpha8;
  }
  // QImage's cleanup hook is a plain function with one void pointer, so a heap-allocated
  // shared_ptr carries the reference. It keeps the pixels alive even if the QImage outlasts each
  // Image handle.
  auto* hold = new (std::nothrow) std::shared_ptr<const Rep>(rep_);
  if (!hold) return {};
  QImage q(
      rep_->pixels, in.width, in.height, qsizetype(rep_->rowBytes), f,
      [](void* p) { delete static_cast<std::shared_ptr<const Rep>*>(p); }, hold);
  if (in.colorSpace == ColorSpace::SRGB) q.setColorSpace(QColorSpace(QColorSpace::SRgb));
  return q;
}

std::shared_ptr<const void> Image::cached(
    CacheSlot slot, const std::function<std::shared_ptr<const void>()>& build) const {
  if (!rep_) return nullptr;
  // The lock is held while build runs, so a second thread waits for the result instead of building
  // its own. The mutex is not recursive, and an entry must not hold a handle to this same image,
  // or the two would keep each other alive.
  std::lock_guard<std::mutex> lock(rep_->cacheLock);
  auto& entry = rep_->cache[size_t(slot)];
  // A null result leaves the slot empty, so a failed build is tried again on the next call.
  if (!entry) entry = build();
  return entry;
}

}  // namespace gfx
