#pragma once
// The built-in LUT archive: ".cube" entries in archive order, and the look-ups that
// make one of them the current LUT.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct TEmbeddedLUTEntry {
  std::string Name;  // the entry's name in the archive, folders included
  std::vector<uint8_t> Bytes;
};

// The archive's entries in archive order; may raise when the archive is unreadable.
using TEmbeddedLUTArchive = std::function<std::vector<TEmbeddedLUTEntry>()>;

// The program's own archive (resources/luts/Luts.zip); raises when it cannot be read.
std::vector<TEmbeddedLUTEntry> BuiltInLUTArchive();

// An entry's file name without folders ("/" and "\" both separate) and without its
// extension; its extension in lower case, with the dot.
std::string EmbeddedLUTBaseName(const std::string& entryName);
std::string EmbeddedLUTExtension(const std::string& entryName);

struct TEmbeddedLUT {
  std::string Name;  // file name without extension
  std::vector<uint8_t> Data;
};

// The first ".cube" entry; none when there is none or the archive fails.
std::optional<TEmbeddedLUT> FirstEmbeddedLUT(const TEmbeddedLUTArchive& archive);
// The first ".cube" entry whose name without extension equals name, ignoring ASCII
// case; none when nothing matches or the archive fails.
std::optional<TEmbeddedLUT> FindEmbeddedLUT(const TEmbeddedLUTArchive& archive,
                                            const std::string& name);
