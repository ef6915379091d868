/*
 * Writes a picture to a file in the format its extension names, ignoring case. WriteImageFile
 * sends PNG to SavePngFile and the rest to EncodeImageFile. An extension that EncodeImageFile
 * doesn't know ends in an exception.
 */
#include "workspace/U_SavePicture.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>

#include "platform/Exceptions.h"
#include "workspace/U_FastPng.h"
#include "workspace/U_JpegDpi.h"

std::string LowerExtension(const std::string& fileName) {
  const QString suffix = QFileInfo(QString::fromStdString(fileName)).suffix();
  if (suffix.isEmpty()) return {};
  return "." + suffix.toLower().toStdString();
}

void EncodeImageFile(const gfx::Image& image, const std::string& fileName, int quality) {
  const std::string ext = LowerExtension(fileName);
  const char* format = ext == ".jpg" || ext == ".jpeg" ? "jpeg"
                       : ext == ".webp"                ? "webp"
                       : ext == ".png"                 ? "png"
                                                       : nullptr;
  if (!format) throw plat::Exception("Invalid extension");
  QImage q = image ? image.toQImage() : QImage();
  // QSaveFile replaces the target only on commit, so a failed encode leaves an existing file as it
  // was.
  QSaveFile file(QString::fromStdString(fileName));
  bool ok = !q.isNull() && file.open(QIODevice::WriteOnly);
  if (ok) {
    QImageWriter writer(&file, format);
    // The std::string makes this a comparison of text, not of pointers. A quality of 0 becomes 1
    // and 150 becomes 100.
    if (format != std::string("png")) writer.setQuality(std::clamp(quality, 1, 100));
    ok = writer.write(q) && file.commit();
  }
  if (!ok) throw plat::Exception(fileName);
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
  // Has to follow the encode, because it works on the finished file by name.
  if (ext == ".jpg" || ext == ".jpeg") SetJPEGDPI(fileName, dpi);
}
