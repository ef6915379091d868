/*
 * Recognises AVIF data, reads its size and decodes its first picture into an upright,
 * premultiplied image. Both the size and the pixel path go through Parse, which fetches the shared
 * libavif function table and returns an owned decoder. Decoding then converts YUV to BGRA, turns,
 * mirrors and, last, shrinks. Failed libavif results are raised as ECodecError.
 */
#include "platform/gfx/CodecAvif.h"

#include <avif/avif.h>

#include <QImage>
#include <QTransform>
#include <memory>
#include <mutex>
#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/gfx/Codec.h"

namespace gfx {

namespace {

// libavif, loaded by its path on the first AVIF picture (the program starts without it).
struct TAvifApi {
  // decltype takes only the type from the libavif header, so these fields create no link-time
  // reference to the library.
  decltype(&avifDecoderCreate) DecoderCreate = nullptr;
  decltype(&avifDecoderDestroy) DecoderDestroy = nullptr;
  decltype(&avifDecoderSetIOMemory) DecoderSetIOMemory = nullptr;
  decltype(&avifDecoderParse) DecoderParse = nullptr;
  decltype(&avifDecoderNextImage) DecoderNextImage = nullptr;
  decltype(&avifRGBImageSetDefaults) RGBImageSetDefaults = nullptr;
  decltype(&avifRGBImageAllocatePixels) RGBImageAllocatePixels = nullptr;
  decltype(&avifRGBImageFreePixels) RGBImageFreePixels = nullptr;
  decltype(&avifImageYUVToRGB) ImageYUVToRGB = nullptr;
  decltype(&avifResultToString) ResultToString = nullptr;
};

// T comes from the field, so the compiler can't check that the name string belongs to it: keep the
// two in step.
template <typename T>
void Bind(const plat::DynamicLibrary& library, T& fn, const char* name) {
  fn = reinterpret_cast<T>(library.Symbol(name));
}

// The lock lets one thread fill the table while others wait. api is set only after every Bind, so
// a failed load leaves it null and the next call tries again.
const TAvifApi& Avif() {
  static const TAvifApi* api = nullptr;
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  if (api) return *api;
  try {
    static const plat::DynamicLibrary library(MQ_AVIF_LIBRARY);
    static TAvifApi a;
    Bind(library, a.DecoderCreate, "avifDecoderCreate");
    Bind(library, a.DecoderDestroy, "avifDecoderDestroy");
    Bind(library, a.DecoderSetIOMemory, "avifDecoderSetIOMemory");
    Bind(library, a.DecoderParse, "avifDecoderParse");
    Bind(library, a.DecoderNextImage, "avifDecoderNextImage");
    Bind(library, a.RGBImageSetDefaults, "avifRGBImageSetDefaults");
    Bind(library, a.RGBImageAllocatePixels, "avifRGBImageAllocatePixels");
    Bind(library, a.RGBImageFreePixels, "avifRGBImageFreePixels");
    Bind(library, a.ImageYUVToRGB, "avifImageYUVToRGB");
    Bind(library, a.ResultToString, "avifResultToString");
    api = &a;
  } catch (const plat::Exception& e) {
    throw ECodecError(std::string("AVIF decoding is not available: ") + e.what());
  }
  return *api;
}

// A decoder exists only once Avif() has succeeded, so this call finds the table filled and loads
// nothing.
struct TDecoderFree {
  void operator()(avifDecoder* d) const { Avif().DecoderDestroy(d); }
};
using TDecoder = std::unique_ptr<avifDecoder, TDecoderFree>;

// The decoder reads the caller's bytes in place: data must outlive the returned decoder.
TDecoder Parse(const QByteArray& data) {
  const TAvifApi& avif = Avif();
  TDecoder d(avif.DecoderCreate());
  if (!d) throw ECodecError("Out of memory while decoding an image");
  avifResult r = avif.DecoderSetIOMemory(
      d.get(), reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
  if (r == AVIF_RESULT_OK) r = avif.DecoderParse(d.get());
  if (r != AVIF_RESULT_OK) throw ECodecError(avif.ResultToString(r));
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
  const TAvifApi& avif = Avif();
  // Called once, so an image sequence yields its first frame.
  const avifResult next = avif.DecoderNextImage(d.get());
  if (next != AVIF_RESULT_OK) throw ECodecError(avif.ResultToString(next));
  avifImage* img = d->image;
  avifRGBImage rgb;
  avif.RGBImageSetDefaults(&rgb, img);
  rgb.format = AVIF_RGB_FORMAT_BGRA;
  rgb.depth = 8;
  rgb.alphaPremultiplied = AVIF_TRUE;
  avif.RGBImageAllocatePixels(&rgb);
  if (!rgb.pixels) throw ECodecError("Out of memory while decoding an image");
  // Frees the pixels on every exit below, throws included.
  struct TFree {
    const TAvifApi& avif;
    avifRGBImage* p;
    ~TFree() { avif.RGBImageFreePixels(p); }
  } release{avif, &rgb};
  const avifResult conv = avif.ImageYUVToRGB(img, &rgb);
  if (conv != AVIF_RESULT_OK) throw ECodecError(avif.ResultToString(conv));

  const bool alpha = img->alphaPlane != nullptr;
  // Borrows rgb's buffer without copying, hence the q.copy() below even when nothing is turned.
  QImage q(rgb.pixels, int(rgb.width), int(rgb.height), int(rgb.rowBytes),
           alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  QTransform t;
  // irot counts anticlockwise quarter turns while QTransform turns clockwise: angle 1 gives -90,
  // and 400x300 becomes 300x400.
  if (img->transformFlags & AVIF_TRANSFORM_IROT) t.rotate(-90.0 * (img->irot.angle & 3));
  QImage out = t.isIdentity() ? q.copy() : q.transformed(t);
  // Mirroring must follow the turn: after a quarter turn, swapping the two would flip the other
  // axis.
  if (img->transformFlags & AVIF_TRANSFORM_IMIR)
    out = out.mirrored(img->imir.mode == 1, img->imir.mode == 0);
  if (out.isNull()) throw ECodecError("Out of memory while decoding an image");
  // Measured on the turned picture; zero or less keeps the full size.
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
