#pragma once
// Decoding and encoding of image files through Qt's image reader and writer.
// Decoded images are premultiplied BGRA (opaque when the file has no alpha) with no
// colour space. Failures raise ECodecError with the reader's or writer's message.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"

class QImageReader;

namespace gfx {

class ECodecError : public plat::Exception {
 public:
  using plat::Exception::Exception;
  const char* ClassName() const override { return "ECodecError"; }
};

// The program's pixel limit: a picture of more pixels (a file's header, a size from a
// script or a parameter file) is refused, or opened reduced, before anything is
// allocated for it.
constexpr int64_t kMaxPicturePixels = 536000000;
inline bool WithinPixelLimit(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxPicturePixels / h;
}

// A header beyond the pixel limit.
class EPictureTooLarge : public ECodecError {
 public:
  EPictureTooLarge(int64_t w, int64_t h);
  const char* ClassName() const override { return "EPictureTooLarge"; }
};

// Bounds what the reader may allocate while decoding (at most the pixel limit at
// 8 bytes a pixel), whatever the file claims.
void LimitDecodeAllocation(QImageReader& reader);

// Size of the image reduced so that its longer side is at most limit: scale =
// min(1, limit / max(w, h)), each side max(1, round(side * scale)), ties to even.
// limit <= 0 means no reduction.
ISize ReducedSize(ISize size, int limit);

// Decodes by content (JPEG, PNG, WebP, BMP, GIF, TIFF and the other installed
// formats). With maxLongSide > 0 the reader scales while decoding (ReducedSize).
// A stated size whose decoded picture would exceed the pixel limit raises
// EPictureTooLarge before decoding.
Image DecodeImageFile(const QString& path, int maxLongSide = 0);
Image DecodeImageData(const QByteArray& data, int maxLongSide = 0);
// The size stored in the file, without decoding; throws when unreadable.
ISize ReadImageFileSize(const QString& path);

enum class EncodedFormat { JPEG, PNG, WebP };

// quality 1..100 for JPEG and WebP (ignored for PNG).
QByteArray EncodeImage(const Image& image, EncodedFormat format, int quality = 90);
// The format from the file extension (.jpg, .jpeg, .png, .webp); any other extension
// raises "Invalid extension".
void EncodeImageFile(const Image& image, const QString& path, int quality = 90);
// Raises "Invalid extension" for unknown extensions.
EncodedFormat EncodedFormatFromPath(const QString& path);

}  // namespace gfx
