/*
 * Picks the writer from the file's extension: PNG goes to SavePngFile, everything else through
 * EncodeImageFile, which encodes in memory and then replaces the file in one step. Failures there
 * surface as exceptions, and the folder is checked first so that its absence gets a message of its
 * own.
 */
#include "workspace/SavePicture.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "core/Dictionary.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/gfx/Codec.h"
#include "workspace/FastPng.h"
#include "workspace/JpegDpi.h"

std::string LowerExtension(const std::string& fileName) {
  const QString suffix = QFileInfo(QString::fromStdString(fileName)).suffix();
  if (suffix.isEmpty()) return {};
  return "." + suffix.toLower().toStdString();
}

namespace {

// The writers' own messages name only the file.
void CheckFolderExists(const std::string& fileName) {
  const QDir folder = QFileInfo(QString::fromStdString(fileName)).absoluteDir();
  if (folder.exists()) return;
  throw plat::EInOutError(
      plat::Format(TranslateText("Cannot create file \"%s\""), fileName.c_str()) +
      ": the folder \"" + QDir::toNativeSeparators(folder.absolutePath()).toStdString() +
      "\" does not exist");
}

}  // namespace

void EncodeImageFile(const gfx::Image& image, const std::string& fileName, int quality) {
  CheckFolderExists(fileName);
  const gfx::EncodedFormat format = gfx::EncodedFormatFromPath(QString::fromStdString(fileName));
  QByteArray data;
  try {
    data = gfx::EncodeImage(image, format, quality);
  } catch (const gfx::ECodecError&) {
    throw plat::Exception(fileName);
  }
  // QSaveFile writes to a temporary file and renames it on commit, so a failure here leaves an
  // existing file as it was.
  QSaveFile file(QString::fromStdString(fileName));
  if (data.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size() ||
      !file.commit())
    throw plat::Exception(fileName);
}

void WriteImageFile(const gfx::Image& image, const std::string& fileName, int quality, int dpi,
                    int workers) {
  CheckFolderExists(fileName);
  const std::string ext = LowerExtension(fileName);
  if (ext == ".png") {
    SavePngFile(image, fileName, dpi, workers);
    return;
  }
  EncodeImageFile(image, fileName,
                  ext == ".jpg" || ext == ".jpeg" || ext == ".webp" ? quality : 80);
  // Runs after the encoder has committed, because it works on the finished file by name; PNG gets
  // its dpi from its own writer.
  if (ext == ".jpg" || ext == ".jpeg") SetJPEGDPI(fileName, dpi);
}
