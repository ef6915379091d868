#pragma once
// Names of batch results: folder + source name + suffix + extension, made unique within
// one run.
#include <QString>
#include <set>
#include <string>
#include <vector>

// destDir: the results' folder ending in a separator, or empty for the source's own
// folder. batchFormat: ".jpg", ".png", ".webp" or empty (the source's format when it is
// JPEG, PNG or WebP, else PNG). A vector result is always ".svg".
std::string BatchOutputPath(const std::string& source, const std::string& destDir,
                            const std::string& suffix, const std::string& batchFormat,
                            bool vectorResult);

class TBatchNames {
 public:
  // Forgets the names given out; the sources' own paths are never given out, so a
  // result can never replace a picture of the run.
  void Reset(const std::vector<std::string>& sources);
  // The path, or the first free "name (n).ext" with n = 2, 3, ...; the answer is taken.
  std::string Unique(const std::string& path);
  bool Holds(const std::string& path) const;

 private:
  struct TNoCaseLess {
    bool operator()(const QString& a, const QString& b) const {
      return a.compare(b, Qt::CaseInsensitive) < 0;
    }
  };
  static QString Key(const std::string& path);
  std::set<QString, TNoCaseLess> FTaken;
};
