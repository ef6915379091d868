#pragma once
// A temporary documents and program folder for the shell's tests, so that settings,
// theme files and the debug log never touch the user's files.
#include <sstream>
#include <string>
#include <vector>

#include "core/DebugLog.h"
#include "core/Settings.h"
#include "core/found_test_support.h"

namespace shell_test {

namespace fs = std::filesystem;

using found_test::ReadBytes;
using found_test::WriteBytes;

class TempFolders : public found_test::TempFolders {
 public:
  // The windows start at the design size (100 %), whatever the test screen's size, and
  // without the guided tour (a slow test would otherwise meet it 1.2 s after the start).
  TempFolders() : found_test::TempFolders("mq_shell_") {
    ResetSettingsStore();
    SetSetting("uizoom", "100");
    SetSetting("QuickStartSeen", "1");
  }
  ~TempFolders() {
    const char* off[] = {"test"};
    InitDebugLog(1, off);
    ResetSettingsStore();
  }
  // Switches the debug log on; it writes into the temporary documents folder.
  void EnableDebugLog() {
    const char* on[] = {"test", "--debug-log"};
    InitDebugLog(2, on);
  }
  fs::path Settings() const { return Documents / "Marquevellin" / "settings.txt"; }
  fs::path DebugLogFile() const { return Documents / "Marquevellin_debug.log"; }
};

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
