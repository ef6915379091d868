#include "platform/gfx/Codec.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <cmath>

#include "platform/gfx/CodecAvif.h"
#include "platform/gfx/CodecGif.h"
#include "platform/gfx/CodecJpeg.h"

namespace gfx {

namespace {

int RoundHalfEven(double v) { return int(std::nearbyint(v)); }

bool LooksLikeJpeg(const QByteArray& head) { return head.startsWith("\xFF\xD8\xFF"); }

QByteArray FileHead(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.read(12) : QByteArray();
}

// The reader's format for the common signatures, so that only its plugin loads; other
// content is left to the reader's probing of every plugin.
void ChooseFormat(QImageReader& reader, const QByteArray& head) {
  const char* format = nullptr;
  if (LooksLikeJpeg(head))
    format = "jpeg";
  else if (head.startsWith("\x89PNG\r\n\x1A\n"))
    format = "png";
  else if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
    format = "webp";
  else if (LooksLikeGif(head))
    format = "gif";
  if (format) {
    // Without auto-detection the reader asks that plugin alone.
    reader.setFormat(format);
    reader.setAutoDetectImageFormat(false);
    if (reader.canRead()) return;
    reader.setAutoDetectImageFormat(true);
  }
  reader.setDecideFormatFromContent(true);
}

QByteArray ReadWholeFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw ECodecError(f.errorString().toStdString());
  return f.readAll();
}

Image DecodeJpegData(const QByteArray& data, int maxLongSide) {
  return DecodeJpegDirect(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()),
                          maxLongSide);
}

Image DecodeWith(QImageReader& reader, int maxLongSide) {
  LimitDecodeAllocation(reader);
  reader.setAutoTransform(false);
  const QSize s = reader.size();
  if (s.isValid() && s.width() > 0 && s.height() > 0) {
    const ISize r = ReducedSize({s.width(), s.height()}, maxLongSide);
    if (!WithinPixelLimit(r.width, r.height)) throw EPictureTooLarge(s.width(), s.height());
    if (r.width != s.width() || r.height != s.height())
      reader.setScaledSize(QSize(r.width, r.height));
  }
  QImage img;
  if (!reader.read(&img) || img.isNull()) throw ECodecError(reader.errorString().toStdString());
  if (maxLongSide > 0) {
    // Readers that ignore the scaled size get scaled here.
    ISize r = ReducedSize({img.width(), img.height()}, maxLongSide);
    if (r.width != img.width() || r.height != img.height())
      img = img.scaled(r.width, r.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  img.setColorSpace(QColorSpace());
  QImage conv = img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
  if (conv.isNull()) throw ECodecError("Out of memory while decoding an image");
  Image out = Image::FromQImage(conv);
  if (!out) throw ECodecError("Out of memory while decoding an image");
  return out;
}

}  // namespace

EPictureTooLarge::EPictureTooLarge(int64_t w, int64_t h)
    : ECodecError("This picture is too large to open (" + std::to_string(w) + " \u00D7 " +
                  std::to_string(h) + " pixels); at most " + std::to_string(kMaxPicturePixels) +
                  " pixels can be opened.") {}

void LimitDecodeAllocation(QImageReader& reader) {
  // The reader's default (256 MB) is below what pictures at the limit need.
  constexpr int64_t kMegabytes = (kMaxPicturePixels * 8 + (1 << 20) - 1) >> 20;
  reader.setAllocationLimit(int(kMegabytes));
}

ISize ReducedSize(ISize size, int limit) {
  if (limit <= 0 || size.isEmpty()) return size;
  double scale = std::min(1.0, double(limit) / std::max(size.width, size.height));
  return {std::max(1, RoundHalfEven(size.width * scale)),
          std::max(1, RoundHalfEven(size.height * scale))};
}

Image DecodeImageFile(const QString& path, int maxLongSide) {
  const QByteArray head = FileHead(path);
  if (LooksLikeAvif(head)) return DecodeAvif(ReadWholeFile(path), maxLongSide);
  // Its frames are read before the reader is.
  if (LooksLikeGif(head)) return DecodeImageData(ReadWholeFile(path), maxLongSide);
  if (LooksLikeJpeg(head) && maxLongSide <= 0) {
    QFile f(path);
    // An unreadable file is left to the reader, which reports it as it does today.
    if (f.open(QIODevice::ReadOnly)) {
      if (Image direct = DecodeJpegData(f.readAll(), maxLongSide)) return direct;
    }
  }
  QImageReader reader(path);
  ChooseFormat(reader, head);
  return DecodeWith(reader, maxLongSide);
}

Image DecodeImageData(const QByteArray& data, int maxLongSide) {
  if (LooksLikeAvif(data)) return DecodeAvif(data, maxLongSide);
  if (LooksLikeJpeg(data) && maxLongSide <= 0) {
    if (Image direct = DecodeJpegData(data, maxLongSide)) return direct;
  }
  if (LooksLikeGif(data)) {
    // The reader decodes GIFs at full size, grown to hold every frame.
    const ISize bound = GifCanvasBound(data);
    if (!bound.isEmpty() && !WithinPixelLimit(bound.width, bound.height))
      throw EPictureTooLarge(bound.width, bound.height);
  }
  QBuffer buf;
  buf.setData(data);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf);
  ChooseFormat(reader, data.left(12));
  return DecodeWith(reader, maxLongSide);
}

ISize ReadImageFileSize(const QString& path) {
  const QByteArray head = FileHead(path);
  if (LooksLikeAvif(head)) return AvifSize(ReadWholeFile(path));
  QImageReader reader(path);
  ChooseFormat(reader, head);
  QSize s = reader.size();
  if (!s.isValid()) throw ECodecError(reader.errorString().toStdString());
  return {s.width(), s.height()};
}

EncodedFormat EncodedFormatFromPath(const QString& path) {
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext == "jpg" || ext == "jpeg") return EncodedFormat::JPEG;
  if (ext == "png") return EncodedFormat::PNG;
  if (ext == "webp") return EncodedFormat::WebP;
  throw ECodecError("Invalid extension");
}

namespace {

void Write(const Image& image, QImageWriter& w, EncodedFormat f, int quality) {
  if (!image) throw ECodecError("No image to encode");
  w.setFormat(f == EncodedFormat::JPEG ? "jpeg" : f == EncodedFormat::PNG ? "png" : "webp");
  // PNG at zlib level 3, as the parallel writer: about 2.5 times faster than the
  // default level for some 10 % more bytes.
  if (f == EncodedFormat::PNG)
    w.setCompression(35);
  else
    w.setQuality(std::clamp(quality, 1, 100));
  QImage q = image.asPremulBGRA().toQImage();
  // JPEG has no alpha; others keep it straight (the writers unpremultiply).
  if (f == EncodedFormat::JPEG || image.isOpaque()) q = q.convertToFormat(QImage::Format_RGB32);
  if (q.isNull()) throw ECodecError("Out of memory while encoding an image");
  if (!w.write(q)) throw ECodecError(w.errorString().toStdString());
}

}  // namespace

QByteArray EncodeImage(const Image& image, EncodedFormat format, int quality) {
  QByteArray out;
  if (format == EncodedFormat::JPEG && EncodeJpegDirect(image, quality, out)) return out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  QImageWriter w(&buf, QByteArray());
  Write(image, w, format, quality);
  return out;
}

void EncodeImageFile(const Image& image, const QString& path, int quality) {
  EncodedFormat f = EncodedFormatFromPath(path);
  QByteArray direct;
  if (f == EncodedFormat::JPEG && EncodeJpegDirect(image, quality, direct)) {
    // A file that cannot be written is left to the writer, which reports it as it does today.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(direct) == direct.size() && file.flush())
      return;
  }
  QImageWriter w(path);
  Write(image, w, f, quality);
}

}  // namespace gfx
