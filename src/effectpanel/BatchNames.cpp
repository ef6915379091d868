/*
 * Derives each batch result's path from its source and remembers the paths already spoken for in
 * the run. Reset registers the sources first; Unique then claims one path per call, consulting
 * only that set and not the disk.
 */
#include "effectpanel/BatchNames.h"

#include <QDir>
#include <QFileInfo>

#include "workspace/SavePicture.h"

std::string BatchOutputPath(const std::string& source, const std::string& destDir,
                            const std::string& suffix, const std::string& batchFormat,
                            bool vectorResult) {
  const QFileInfo info(QString::fromStdString(source));
  std::string folder = destDir;
  if (folder.empty()) folder = QDir::toNativeSeparators(info.absolutePath() + "/").toStdString();
  std::string ext = batchFormat;
  if (ext.empty()) {
    ext = LowerExtension(source);
    if (ext != ".jpg" && ext != ".jpeg" && ext != ".png" && ext != ".webp") ext = ".png";
  }
  if (vectorResult) ext = ".svg";
  // completeBaseName cuts at the last dot only, so "a.b.jpg" keeps "a.b".
  return folder + info.completeBaseName().toStdString() + suffix + ext;
}

QString TBatchNames::Key(const std::string& path) {
  // Absolute, cleaned paths make "x/../a.png" and "a.png" the same entry; the set's ordering
  // ignores letter case.
  return QDir::cleanPath(QFileInfo(QString::fromStdString(path)).absoluteFilePath());
}

void TBatchNames::Reset(const std::vector<std::string>& sources) {
  FTaken.clear();
  for (const std::string& s : sources) FTaken.insert(Key(s));
}

bool TBatchNames::Holds(const std::string& path) const { return FTaken.count(Key(path)) > 0; }

std::string TBatchNames::Unique(const std::string& path) {
  std::string candidate = path;
  if (Holds(candidate)) {
    const std::string ext = "." + QFileInfo(QString::fromStdString(path)).suffix().toStdString();
    // A lone "." in ext means no extension. If "a_MQ.png" is taken, the next candidate is "a_MQ
    // (2).png".
    const std::string stem = ext.size() > 1 ? path.substr(0, path.size() - ext.size()) : path;
    for (int n = 2; Holds(candidate); ++n)
      candidate = stem + " (" + std::to_string(n) + ")" + (ext.size() > 1 ? ext : "");
  }
  FTaken.insert(Key(candidate));
  return candidate;
}
