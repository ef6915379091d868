#pragma once
// A temporary folder that stands in for the documents and program folders, and small
// file helpers for the tests of the settings store and the debug log.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Paths.h"

namespace found_test {

namespace fs = std::filesystem;

class TempFolders {
 public:
  // prefix names the folder in the system's temporary folder.
  explicit TempFolders(const char* prefix = "mq_found_") {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    Root = pattern;
    Documents = Root / "docs";
    Program = Root / "prog";
    fs::create_directories(Documents);
    fs::create_directories(Program);
    plat::SetDocumentsFolderOverride(Documents.string());
    plat::SetProgramFolderOverride(Program.string());
  }
  ~TempFolders() {
    plat::SetDocumentsFolderOverride("");
    plat::SetProgramFolderOverride("");
    std::error_code ec;
    fs::permissions(Root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& e : fs::recursive_directory_iterator(Root, ec))
      if (e.is_directory(ec))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(Root, ec);
  }
  fs::path Root, Documents, Program;
};

inline std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// True when permission bits stop this process (they do not for a privileged user).
inline bool PermissionsApply(const fs::path& readOnlyFolder) {
  const fs::path probe = readOnlyFolder / ".probe";
  std::ofstream out(probe);
  if (!out) return true;
  out.close();
  fs::remove(probe);
  return false;
}

// True when this process may not write to the file.
inline bool WriteDenied(const fs::path& file) {
  std::ofstream out(file, std::ios::app);
  return !out;
}

}  // namespace found_test
