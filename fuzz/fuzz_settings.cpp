// The settings file: read from a scratch documents folder, then one value changed and
// the file written back.
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "FuzzSupport.h"
#include "core/Settings.h"
#include "platform/Paths.h"

namespace {
QTemporaryDir* gHome = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnsureApplication();
  // The overrides are set once, before the first input, so the settings file lands in the scratch
  // folder and not in the user's own.
  gHome = new QTemporaryDir;
  plat::SetDocumentsFolderOverride(gHome->path().toStdString());
  plat::SetProgramFolderOverride(gHome->filePath("program").toStdString());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetSettingsStore();
  const std::string file = GetSettingsFileName();
  std::error_code ec;
  std::filesystem::create_directories(GetSettingsFolder(), ec);
  {
    // The inner block closes the stream, so all the bytes are on file before the settings are
    // read.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  // Reset again after the write, so that the reads start from these bytes.
  ResetSettingsStore();
  GetSetting("Language", "");
  GetSetting("Theme", "dark");
  SetSetting("FuzzKey", "1");
  // Whatever the input held, a value just set must read back unchanged.
  if (GetSetting("FuzzKey", "") != "1") __builtin_trap();
  return 0;
}
