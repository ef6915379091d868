#pragma once
// The benchmarks' 12-megapixel photograph: MQ_BENCH_PHOTO, else the program's example
// picture, scaled to 4000 x 3000 (premultiplied); a colour ramp when neither can be read.
#include <QImage>
#include <QString>
#include <cstdlib>

namespace bench {

constexpr int kPhotoW = 4000, kPhotoH = 3000;

inline const QImage& Photo() {
  static const QImage photo = [] {
    QImage img;
    if (const char* p = std::getenv("MQ_BENCH_PHOTO")) img.load(QString::fromLocal8Bit(p));
    if (img.isNull()) img.load(QStringLiteral(MQ_SOURCE_DIR "/resources/default.jpg"));
    if (img.isNull()) {
      img = QImage(kPhotoW, kPhotoH, QImage::Format_ARGB32_Premultiplied);
      for (int y = 0; y < kPhotoH; ++y)
        for (int x = 0; x < kPhotoW; ++x)
          img.setPixel(x, y,
                       qRgb((x * 255) / kPhotoW, (y * 255) / kPhotoH, ((x ^ y) & 64) ? 200 : 40));
    }
    return img.scaled(kPhotoW, kPhotoH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }();
  return photo;
}

}  // namespace bench
