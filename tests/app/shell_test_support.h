#pragma once
// A temporary documents and program folder for the shell's tests, so that settings,
// theme files and the debug log never touch the user's files.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/U_DebugLog.h"
#include "core/U_Settings.h"
#include "platform/Paths.h"

namespace shell_test {

namespace fs = std::filesystem;

class TempFolders {
 public:
  TempFolders() {
    std::string pattern = (fs::temp_directory_path() / "mq_shell_XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    Root = pattern;
    Documents = Root / "docs";
    Program = Root / "prog";
    fs::create_directories(Documents);
    fs::create_directories(Program);
    plat::SetDocumentsFolderOverride(Documents.string());
    plat::SetProgramFolderOverride(Program.string());
    ResetSettingsStore();
  }
  ~TempFolders() {
    const char* off[] = {"test"};
    InitDebugLog(1, off);
    ResetSettingsStore();
    plat::SetDocumentsFolderOverride("");
    plat::SetProgramFolderOverride("");
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
  // Switches the debug log on; it writes into the temporary documents folder.
  void EnableDebugLog() {
    const char* on[] = {"test", "--debug-log"};
    InitDebugLog(2, on);
  }
  fs::path Settings() const { return Documents / "Marquevellin" / "settings.txt"; }
  fs::path DebugLogFile() const { return Documents / "Marquevellin_debug.log"; }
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

// The messages of a debug log, without their time stamps.
inline std::vector<std::string> LogMessages(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line.size() > 14 ? line.substr(14) : std::string());
  }
  return out;
}

// Whether every expected message occurs, in this order (others may lie between).
inline bool InOrder(const std::vector<std::string>& messages,
                    const std::vector<std::string>& expected, std::string* missing) {
  size_t at = 0;
  for (const std::string& e : expected) {
    while (at < messages.size() && messages[at] != e) ++at;
    if (at == messages.size()) {
      if (missing) *missing = e;
      return false;
    }
    ++at;
  }
  return true;
}

}  // namespace shell_test
