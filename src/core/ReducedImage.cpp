/*
 * Works out the target size from the file's header where possible and lets the reader scale while
 * decoding. Otherwise it decodes in full and scales afterwards, then copies the pixels out as
 * premultiplied BGRA.
 */
#include "core/ReducedImage.h"

#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cmath>

#include "platform/gfx/Codec.h"

gfx::Image ReducedImageDecode(const std::string& path, int limit) {
  try {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(false);
    reader.setDecideFormatFromContent(true);
    gfx::LimitDecodeAllocation(reader);
    QSize size = reader.size();
    QImage full;
    if (!size.isValid()) {
      // Formats that do not tell their size before decoding.
      full = reader.read();
      if (full.isNull()) return {};
      size = full.size();
    }
    const int w = size.width(), h = size.height();
    if (w <= 0 || h <= 0) return {};
    // A 4000 x 3000 picture with limit 1000 gets scale 0.25 and becomes 1000 x 750. The floor of 1
    // below keeps very thin pictures from losing a side: 5000 x 2 at limit 100 becomes 100 x 1.
    const double scale = std::min(1.0, static_cast<double>(limit) / std::max(w, h));
    const int w2 = std::max(1, static_cast<int>(std::nearbyint(w * scale)));
    const int h2 = std::max(1, static_cast<int>(std::nearbyint(h * scale)));
    QImage img;
    if (full.isNull()) {
      if (w2 != w || h2 != h) reader.setScaledSize(QSize(w2, h2));
      img = reader.read();
    } else {
      img = full;
    }
    if (img.isNull()) return {};
    // Catches the fully decoded case and a reader that returned another size than asked for.
    if (img.width() != w2 || img.height() != h2)
      img = img.scaled(w2, h2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return {};
    return gfx::Image::MakeCopyBGRA(
        w2, h2, img.constBits(), static_cast<size_t>(img.bytesPerLine()), gfx::AlphaType::Premul);
  } catch (...) {
    return {};
  }
}
