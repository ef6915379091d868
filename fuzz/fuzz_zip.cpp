// Zip archives as the LUT and script archives are read: every entry through the
// reader, then the script archive's walk.
#include "FuzzSupport.h"
#include "platform/Zip.h"
#include "scripting/ScriptFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const plat::ZipReader zip = plat::ZipReader::FromMemory(data, size);
    const std::vector<std::string> names = zip.Names();
    for (size_t i = 0; i < names.size(); ++i) {
      try {
        zip.Read(i);
      } catch (const plat::EZipError&) {
      }
    }
  } catch (const plat::EZipError&) {
  }
  std::vector<TScriptEntry> entries;
  try {
    AppendArchiveScripts(std::string_view(reinterpret_cast<const char*>(data), size), true, false,
                         entries);
  } catch (const plat::EZipError&) {
  }
  return 0;
}
