/*
 * Builds the batch's source list from a mix of file and folder paths. Add expands folders into
 * their files and passes each candidate through one filter for picture type, earlier results and
 * duplicates. What passes is appended to FFiles, so the list keeps the order of adding.
 */
#include "effectpanel/BatchSources.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <set>

#include "core/Dictionary.h"
#include "platform/Format.h"
#include "workspace/SavePicture.h"

namespace fs = std::filesystem;

namespace {

// Under this order "A.jpg" and "a.JPG" are equivalent, so the set accepts just one of them.
struct TNoCaseLess {
  bool operator()(const QString& a, const QString& b) const {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  }
};

// Gives different spellings of a path one form for the duplicate check: "/p/a/../b.jpg" becomes
// "/p/b.jpg".
std::string CleanAbsolute(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdString();
}

bool EndsWithNoCase(const QString& text, const QString& tail) {
  return text.endsWith(tail, Qt::CaseInsensitive);
}

}  // namespace

std::string BatchSourceCountText(int count) {
  if (count <= 0) return TranslateText("No images selected yet");
  if (count == 1) return TranslateText("1 image selected");
  return plat::Format(TranslateText("%d images selected"), count);
}

void TBatchSources::RemoveAt(int index) {
  if (index >= 0 && index < Count()) FFiles.erase(FFiles.begin() + index);
}

std::string TBatchSources::Add(const std::vector<std::string>& paths, bool includeSubfolders,
                               const std::string& skipSuffix) {
  std::set<QString, TNoCaseLess> known;
  // Seeded with the present list, so duplicates are caught across calls as well as within one.
  for (const std::string& f : FFiles) known.insert(QString::fromStdString(f));
  const QString suffix = QString::fromStdString(skipSuffix);
  std::string errors;

  auto addOne = [&](const std::string& file, bool fromFolder) {
    if (!IsBatchImageFile(file)) return;
    const QString q = QString::fromStdString(CleanAbsolute(QString::fromStdString(file)));
    // Applies only to files found in a folder; a file named directly is kept even with the suffix.
    // Only the last extension is cut off: with suffix "_x", "a.b_x.png" is left out.
    if (fromFolder && !suffix.isEmpty() && EndsWithNoCase(QFileInfo(q).completeBaseName(), suffix))
      return;
    if (!known.insert(q).second) return;
    FFiles.push_back(q.toStdString());
  };

  for (const std::string& path : paths) {
    if (path.empty()) continue;
    std::error_code ec;
    const fs::path p(path);
    // With an error code these tests return false instead of throwing, so a missing path is passed
    // over.
    if (fs::is_directory(p, ec)) {
      std::vector<std::string> found;
      try {
        if (includeSubfolders) {
          for (const fs::directory_entry& e : fs::recursive_directory_iterator(p))
            if (e.is_regular_file()) found.push_back(e.path().string());
        } else {
          for (const fs::directory_entry& e : fs::directory_iterator(p))
            if (e.is_regular_file()) found.push_back(e.path().string());
        }
      } catch (const std::exception& e) {
        // A folder that fails partway contributes none of its files, and the remaining paths are
        // still processed.
        errors += "\n" + path + " (" + e.what() + ")";
        continue;
      }
      // Directory iteration has no defined order, so sorting makes the batch order repeatable.
      std::sort(found.begin(), found.end());
      for (const std::string& f : found) addOne(f, true);
    } else if (fs::is_regular_file(p, ec)) {
      addOne(path, false);
    }
  }
  return errors;
}
