/*
 * Links a zip of LUTs into the read-only data and looks up ".cube" entries in it or in an archive
 * function the caller passes. Both look-ups go through FirstCube, which calls that function anew
 * each time, so with BuiltInLUTArchive every look-up reads all entries again. BuiltInLUTArchive
 * lets read errors through; FirstCube turns them into an empty result.
 */
#include "effectpanel/EmbeddedLUTs.h"

#include <exception>

#include "platform/Zip.h"

// The archive's bytes, linked into the program.
asm(".section .rodata\n"
    ".balign 16\n"
    "mq_lut_archive_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/luts/Luts.zip\"\n"
    "mq_lut_archive_end:\n"
    ".previous\n");
// Declared as arrays so that the names stand for the addresses of the assembler labels; their
// distance is the archive's size.
extern "C" const char mq_lut_archive_begin[];
extern "C" const char mq_lut_archive_end[];

namespace {

// Works on its own copy: "a/b\c.cube" gives "c.cube", and a name that ends in a separator gives an
// empty string.
std::string FileNameOf(std::string name) {
  for (char& c : name)
    if (c == '/') c = '\\';
  const size_t slash = name.find_last_of('\\');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameTextAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

template <typename Match>
std::optional<TEmbeddedLUT> FirstCube(const TEmbeddedLUTArchive& archive, Match match) {
  if (!archive) return std::nullopt;
  try {
    // The entries are a temporary owned by this loop, so the matching entry's bytes can be moved
    // out instead of copied.
    for (TEmbeddedLUTEntry& e : archive()) {
      if (EmbeddedLUTExtension(e.Name) != ".cube") continue;
      std::string base = EmbeddedLUTBaseName(e.Name);
      if (match(base)) return TEmbeddedLUT{std::move(base), std::move(e.Bytes)};
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::vector<TEmbeddedLUTEntry> BuiltInLUTArchive() {
  const plat::ZipReader zip = plat::ZipReader::FromMemory(
      mq_lut_archive_begin, size_t(mq_lut_archive_end - mq_lut_archive_begin));
  std::vector<TEmbeddedLUTEntry> entries;
  const std::vector<std::string> names = zip.Names();
  // Names and contents are paired by the same index, which keeps the archive order.
  for (size_t i = 0; i < names.size(); ++i) entries.push_back({names[i], zip.Read(i)});
  return entries;
}

std::string EmbeddedLUTBaseName(const std::string& entryName) {
  const std::string file = FileNameOf(entryName);
  // Only the last dot counts: "a.b.cube" gives "a.b".
  const size_t dot = file.find_last_of('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

std::string EmbeddedLUTExtension(const std::string& entryName) {
  const std::string file = FileNameOf(entryName);
  const size_t dot = file.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string ext = file.substr(dot);
  for (char& c : ext) c = AsciiLower(c);
  return ext;
}

std::optional<TEmbeddedLUT> FirstEmbeddedLUT(const TEmbeddedLUTArchive& archive) {
  return FirstCube(archive, [](const std::string&) { return true; });
}

std::optional<TEmbeddedLUT> FindEmbeddedLUT(const TEmbeddedLUTArchive& archive,
                                            const std::string& name) {
  return FirstCube(archive, [&](const std::string& base) { return SameTextAscii(base, name); });
}
