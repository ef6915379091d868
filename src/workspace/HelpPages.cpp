/*
 * Carries the zipped help pages inside the executable, unpacks them to disk and chooses the
 * address to open. HelpPageUrl extracts the archive on each call and falls back to the online
 * address when that yields no index page. The web addresses come from settings, with built-in
 * defaults.
 */
#include "workspace/HelpPages.h"

#include <QUrl>
#include <filesystem>
#include <fstream>

#include "core/Settings.h"
#include "platform/Zip.h"

// The assembler copies the zip into read-only data between two labels, whose distance is its size.
// The labels are not exported, so other source files must go through EmbeddedHelpArchive.
asm(".section .rodata\n"
    ".balign 16\n"
    "mq_help_archive_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/MARQUEVELLIN_HELP.zip\"\n"
    "mq_help_archive_end:\n"
    ".previous\n");
extern "C" const char mq_help_archive_begin[];
extern "C" const char mq_help_archive_end[];

namespace fs = std::filesystem;

std::string_view EmbeddedHelpArchive() {
  return {mq_help_archive_begin, size_t(mq_help_archive_end - mq_help_archive_begin)};
}

std::string HelpFolder() { return (fs::path(GetSettingsFolder()) / "Help").string(); }

namespace {

// A relative name without "..", drive or root.
bool InsideFolder(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
    return false;
  // Compares whole path components, so "a/../b" is refused while "a..b.png" passes.
  for (const fs::path& part : fs::path(name))
    if (part == "..") return false;
  return name.find('\\') == std::string::npos;
}

}  // namespace

std::string UnpackHelpPages(std::string_view archive, const std::string& folder) {
  try {
    const fs::path root(folder);
    bool ok = true;
    plat::ReadZipMembers(archive, [&](plat::TZipMember&& m) {
      if (!InsideFolder(m.Name)) return true;
      const fs::path target = root / fs::path(m.Name);
      std::error_code ec;
      fs::create_directories(target.parent_path(), ec);
      std::ofstream out(target, std::ios::binary | std::ios::trunc);
      out.write(m.Data.data(), std::streamsize(m.Data.size()));
      // An error from creating the folder is not tested separately, because the file then fails to
      // open and the stream is not good. Once false, ok stays false.
      ok = ok && out.good();
      return ok;
    });
    const fs::path index = root / "index.html";
    if (!ok || !fs::is_regular_file(index)) return std::string();
    return index.string();
  } catch (...) {
    return std::string();
  }
}

std::string HelpPageUrl(std::string_view archive, const std::string& folder) {
  const std::string index = UnpackHelpPages(archive, folder);
  if (index.empty()) return OnlineHelpUrl();
  return QUrl::fromLocalFile(QString::fromStdString(index)).toString().toStdString();
}

std::string OnlineHelpUrl() {
  return GetSetting("helpurl", "https://www.marquevellin.app/marquevellin-help/");
}
std::string AboutPageUrl() {
  return GetSetting("aboutpageurl", "https://www.marquevellin.app/about-marquevellin/");
}
std::string DonationUrl() {
  return GetSetting("donateurl", "https://donate.marquevellin.app/coffee/marquevellin");
}
