/*
 * Moves script texts between disk, memory and the script list. A file read from disk goes through
 * encoding detection, while archive members are taken as UTF-8. The example archive is linked into
 * the program as raw zip bytes, and its view has the type AppendArchiveScripts takes, so built-in
 * and loaded archives can share that path.
 */
#include "scripting/ScriptFiles.h"

#include <fstream>
#include <iterator>

#include "core/EffectServices.h"
#include "platform/Text.h"
#include "platform/Zip.h"

// The two labels enclose the zip bytes. The closing .previous returns to the section that was
// active before; without it, whatever the compiler emits next would land in .rodata.
asm(".section .rodata\n"
    ".balign 16\n"
    "mq_script_archive_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/MARQUEVELLIN_SCRIPTS.zip\"\n"
    "mq_script_archive_end:\n"
    ".previous\n");
extern "C" const char mq_script_archive_begin[];
extern "C" const char mq_script_archive_end[];

// The length is the distance between the labels. The bytes live as long as the program, so the
// view never dangles.
std::string_view EmbeddedScriptArchive() {
  return {mq_script_archive_begin, size_t(mq_script_archive_end - mq_script_archive_begin)};
}

std::string DecodeScriptFile(std::string_view bytes) { return plat::DecodeDetectedText(bytes); }

std::string EncodeScriptFile(const std::vector<std::string>& lines) {
  const std::string text = plat::JoinLinesCRLF(lines);
  // The choice covers the whole text: one character outside the page turns the entire file into
  // UTF-8.
  return plat::FitsCp1252(text) ? plat::EncodeCp1252(text) : plat::SanitizeUtf8(text);
}

std::string ReadScriptFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw plat::EInOutError("Cannot open file \"" + path + "\"");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw plat::EInOutError("Cannot read file \"" + path + "\"");
  return DecodeScriptFile(bytes);
}

void WriteScriptFile(const std::string& path, const std::vector<std::string>& lines) {
  // Encoding comes before the open, because trunc empties the file at once and a throw here would
  // otherwise lose the old content.
  const std::string bytes = EncodeScriptFile(lines);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw plat::EInOutError("Cannot create file \"" + path + "\"");
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Closing flushes the buffer, so a write that fails only now, as on a full disk, still shows in
  // the check below.
  out.close();
  if (!out) throw plat::EInOutError("Cannot write file \"" + path + "\"");
}

std::string ScriptEntryName(const std::string& fileName) {
  std::string name = fileName;
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find_last_of('.');
  // A dot in first place is kept, so ".mqs" does not become an empty name. "a/My_Set.v2.mqs" gives
  // "My Set.v2".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  for (char& ch : name)
    if (ch == '_') ch = ' ';
  return name;
}

bool IsScriptFileName(const std::string& fileName) {
  const std::string lower = plat::LowerCase(fileName);
  const size_t slash = lower.find_last_of("/\\");
  const size_t dot = lower.find_last_of('.');
  // A dot before the last slash belongs to a folder: "pack.mqs/readme" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return lower.substr(dot) == ".mqs";
}

// No script comes near this; larger members are refused before they are inflated.
constexpr uint64_t kMaxScriptBytes = uint64_t(16) << 20;

void AppendArchiveScripts(std::string_view archive, bool skipJunk, bool builtIn,
                          std::vector<TScriptEntry>& entries) {
  plat::ReadZipMembers(
      archive,
      [&](plat::TZipMember&& m) {
        if (!IsScriptFileName(m.Name) || (skipJunk && IsJunkZipEntry(m.Name))) return true;
        // A UTF-8 mark would stay as an invisible first character of the first command.
        size_t mark = 0;
        if (plat::DetectBom(m.Data, &mark) != plat::TextBom::Utf8) mark = 0;
        entries.push_back({ScriptEntryName(m.Name),
                           plat::SanitizeUtf8(std::string_view(m.Data).substr(mark)), builtIn});
        return true;
      },
      kMaxScriptBytes);
}
