#include "platform/gfx/CodecAvif.h"

#include <avif/avif.h>

#include <QImage>
#include <QTransform>
#include <memory>

#include "platform/gfx/Codec.h"

namespace gfx {

namespace {

struct TDecoderFree {
  void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};
using TDecoder = std::unique_ptr<avifDecoder, TDecoderFree>;

TDecoder Parse(const QByteArray& data) {
  TDecoder d(avifDecoderCreate());
  if (!d) throw ECodecError("Out of memory while decoding an image");
  avifResult r = avifDecoderSetIOMemory(d.get(), reinterpret_cast<const uint8_t*>(data.constData()),
                                        size_t(data.size()));
  if (r == AVIF_RESULT_OK) r = avifDecoderParse(d.get());
  if (r != AVIF_RESULT_OK) throw ECodecError(avifResultToString(r));
  return d;
}

}  // namespace

bool LooksLikeAvif(const QByteArray& head) {
  if (head.size() < 12 || head.mid(4, 4) != "ftyp") return false;
  const QByteArray brand = head.mid(8, 4);
  return brand == "avif" || brand == "avis";
}

ISize AvifSize(const QByteArray& data) {
  TDecoder d = Parse(data);
  return {int(d->image->width), int(d->image->height)};
}

Image DecodeAvif(const QByteArray& data, int maxLongSide) {
  TDecoder d = Parse(data);
  const avifResult next = avifDecoderNextImage(d.get());
  if (next != AVIF_RESULT_OK) throw ECodecError(avifResultToString(next));
  avifImage* img = d->image;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, img);
  rgb.format = AVIF_RGB_FORMAT_BGRA;
  rgb.depth = 8;
  rgb.alphaPremultiplied = AVIF_TRUE;
  avifRGBImageAllocatePixels(&rgb);
  if (!rgb.pixels) throw ECodecError("Out of memory while decoding an image");
  struct TFree {
    avifRGBImage* p;
    ~TFree() { avifRGBImageFreePixels(p); }
  } release{&rgb};
  const avifResult conv = avifImageYUVToRGB(img, &rgb);
  if (conv != AVIF_RESULT_OK) throw ECodecError(avifResultToString(conv));

  const bool alpha = img->alphaPlane != nullptr;
  QImage q(rgb.pixels, int(rgb.width), int(rgb.height), int(rgb.rowBytes),
           alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  QTransform t;
  if (img->transformFlags & AVIF_TRANSFORM_IROT) t.rotate(-90.0 * (img->irot.angle & 3));
  QImage out = t.isIdentity() ? q.copy() : q.transformed(t);
  if (img->transformFlags & AVIF_TRANSFORM_IMIR)
    out = out.mirrored(img->imir.mode == 1, img->imir.mode == 0);
  if (out.isNull()) throw ECodecError("Out of memory while decoding an image");
  if (maxLongSide > 0) {
    const ISize r = ReducedSize({out.width(), out.height()}, maxLongSide);
    if (r.width != out.width() || r.height != out.height())
      out = out.scaled(r.width, r.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  Image result = Image::FromQImage(out);
  if (!result) throw ECodecError("Out of memory while decoding an image");
  return result;
}

}  // namespace gfx
