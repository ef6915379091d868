#include "workspace/SavePicture.h"

#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/gfx/Codec.h"
#include "workspace/FastPng.h"
#include "workspace/JpegDpi.h"

std::string LowerExtension(const std::string& fileName) {
  const QString suffix = QFileInfo(QString::fromStdString(fileName)).suffix();
  if (suffix.isEmpty()) return {};
  return "." + suffix.toLower().toStdString();
}

void EncodeImageFile(const gfx::Image& image, const std::string& fileName, int quality) {
  const gfx::EncodedFormat format = gfx::EncodedFormatFromPath(QString::fromStdString(fileName));
  QByteArray data;
  try {
    data = gfx::EncodeImage(image, format, quality);
  } catch (const gfx::ECodecError&) {
    throw plat::Exception(fileName);
  }
  QSaveFile file(QString::fromStdString(fileName));
  if (data.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size() ||
      !file.commit())
    throw plat::Exception(fileName);
}

void WriteImageFile(const gfx::Image& image, const std::string& fileName, int quality, int dpi,
                    int workers) {
  const std::string ext = LowerExtension(fileName);
  if (ext == ".png") {
    SavePngFile(image, fileName, dpi, workers);
    return;
  }
  EncodeImageFile(image, fileName,
                  ext == ".jpg" || ext == ".jpeg" || ext == ".webp" ? quality : 80);
  if (ext == ".jpg" || ext == ".jpeg") SetJPEGDPI(fileName, dpi);
}
