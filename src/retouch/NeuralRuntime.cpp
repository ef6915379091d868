/*
 * Decides where add-on files are looked for and holds the lock and run counter shared by
 * installation and model runs. Folder lists are rebuilt on each call, so a changed root override
 * applies to the next lookup.
 */
#include "retouch/NeuralRuntime.h"

#include <filesystem>

#include "platform/Paths.h"

namespace U_EraserNet {

namespace {

std::mutex& RootLock() {
  static std::mutex m;
  return m;
}

std::string& RootOverride() {
  static std::string s;
  return s;
}

// Callers append file names directly and compare folders as text, so each path must end the same
// way. Empty stays empty rather than becoming the root "/".
std::string WithSlash(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

}  // namespace

const char* const kNetRuntimeLibrary = "libonnxruntime.so.1";

const char* NetAddOnFolderName(TNetAddOn addOn) {
  return addOn == TNetAddOn::naEraser ? "EraserNN" : "UpscaleNN";
}

const char* NetModelFileName(TNetAddOn addOn) {
  return addOn == TNetAddOn::naEraser ? "migan_pipeline_v2.onnx" : "realesr-general-x4v3.onnx";
}

void SetNetAddOnRootOverride(const std::string& root) {
  std::lock_guard lock(RootLock());
  RootOverride() = root;
}

std::string NetAddOnUserFolder(TNetAddOn addOn) {
  std::string root;
  {
    std::lock_guard lock(RootLock());
    root = RootOverride();
  }
  if (root.empty()) root = plat::LocalAppDataFolder();
  if (root.empty()) return {};
  return WithSlash(plat::JoinPath(root, NetAddOnFolderName(addOn)));
}

// The order is the search priority: copies beside the program win over the per-user one.
std::vector<std::string> NetAddOnFolders(TNetAddOn addOn) {
  const std::string program = plat::ProgramFolder();
  std::vector<std::string> out;
  if (!program.empty()) {
    out.push_back(WithSlash(plat::JoinPath(program, NetAddOnFolderName(addOn))));
    out.push_back(WithSlash(program));
  }
  const std::string user = NetAddOnUserFolder(addOn);
  if (!user.empty()) out.push_back(user);
  return out;
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool NetHasFile(const std::string& folder, const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(folder) / name, ec);
}

std::mutex& NetLock() {
  static std::mutex m;
  return m;
}

std::atomic<int> NetActiveRuns{0};

}  // namespace U_EraserNet
