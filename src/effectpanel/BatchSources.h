#pragma once
// The pictures a batch run takes: single files and the files of folders, each path
// once (letter case ignored), only of the picture types the batch reads.
#include <string>
#include <vector>

#include "workspace/Clipboard.h"  // IsBatchImageFile

// "No images selected yet", "1 image selected", "%d images selected" (translated).
std::string BatchSourceCountText(int count);

class TBatchSources {
 public:
  const std::vector<std::string>& Files() const { return FFiles; }
  int Count() const { return static_cast<int>(FFiles.size()); }
  void Clear() { FFiles.clear(); }
  void RemoveAt(int index);

  // Adds files and folders (their files, with subfolders when asked), in the given
  // order; other paths are ignored. A folder's file whose name without extension ends
  // with skipSuffix (letter case ignored) is an earlier result and left out; an empty
  // suffix leaves nothing out. Returns the folders that could not be listed, each as a
  // line break, the path and " (message)"; empty when all were read.
  std::string Add(const std::vector<std::string>& paths, bool includeSubfolders,
                  const std::string& skipSuffix);

 private:
  std::vector<std::string> FFiles;
};
