#pragma once
// Script files (".mqs") and zip archives of scripts: reading with encoding detection,
// writing, list names, and the example archive built into the program.
#include <string>
#include <string_view>
#include <vector>

// One entry of the editor's script list.
struct TScriptEntry {
  std::string Name;
  std::string Text;
  bool BuiltIn = false;
};

// A byte-order mark decides; without one the bytes are UTF-8 when valid, else the
// 8-bit code page.
std::string DecodeScriptFile(std::string_view bytes);
// Every line followed by CR LF, in the 8-bit code page; a text with characters the
// page lacks is written as UTF-8 (without mark) so that nothing is lost.
std::string EncodeScriptFile(const std::vector<std::string>& lines);
// Raise plat::EInOutError when the file cannot be read or written.
std::string ReadScriptFile(const std::string& path);
void WriteScriptFile(const std::string& path, const std::vector<std::string>& lines);

// The file name without folders ("/" or "\") and extension, every "_" a blank.
std::string ScriptEntryName(const std::string& fileName);
// The extension of a file or member name is ".mqs" (any case).
bool IsScriptFileName(const std::string& fileName);

// Appends every ".mqs" member of the archive, in archive order, decoded as UTF-8;
// skipJunk leaves out the junk entries of archivers. Raises plat::EZipError on a
// damaged archive; the entries appended before stay.
void AppendArchiveScripts(std::string_view archive, bool skipJunk, bool builtIn,
                          std::vector<TScriptEntry>& entries);

// The example archive built into the program.
std::string_view EmbeddedScriptArchive();
