/*
 * Keeps the settings file in memory as a list of text lines, loaded on the first get or set and
 * written back whole after each set. The public functions take the store's lock and the helpers
 * named Locked expect it to be held; it is not recursive, so a helper must not call a public
 * function. A file that exists but cannot be read puts the store in a waiting state, in which
 * changes are queued until a save manages to read it.
 */
#include "core/Settings.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSaveFile>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

constexpr const char* kFolderName = "Marquevellin";
constexpr const char* kFileName = "settings.txt";
constexpr const char* kPortableMarker = "portable.txt";
constexpr const char* kWriteProbe = ".marquevellin_write_test";

struct TSettingsStore {
  std::mutex Lock;
  bool Loaded = false;
  // The file existed but could not be read: it is not overwritten until a later read
  // succeeds, and the changes made meanwhile are replayed onto it then.
  bool ReadFailed = false;
  std::vector<std::pair<std::string, std::string>> PendingChanges;
  // Lines are kept as read and split at '=' on lookup, so lines without '=' survive a save.
  std::vector<std::string> Lines;
  std::optional<std::string> Folder;
};

// Allocated once and never deleted, so it can still be used while other static objects are
// destroyed at exit.
TSettingsStore& Store() {
  static auto* store = new TSettingsStore;
  return *store;
}

std::string FolderLocked(TSettingsStore& s) {
  if (!s.Folder) {
    std::string folder = plat::JoinPath(plat::DocumentsFolder(), kFolderName);
    const std::string program = plat::ProgramFolder();
    std::error_code ec;
    // Portable mode needs both the marker file and a program folder that can be written to;
    // otherwise the documents folder stays in use. The answer is cached until ResetSettingsStore.
    if (!program.empty() && std::filesystem::exists(plat::JoinPath(program, kPortableMarker), ec) &&
        plat::IsFolderWritable(program, kWriteProbe))
      folder = program;
    s.Folder = folder;
  }
  return *s.Folder;
}

std::string FileNameLocked(TSettingsStore& s) { return plat::JoinPath(FolderLocked(s), kFileName); }

// Missing and Failed must stay apart: a missing file may be created by the next save, an
// unreadable one must not be replaced.
enum class TReadResult { Ok, Missing, Failed };

TReadResult ReadLines(const std::string& path, std::vector<std::string>& lines) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return ec ? TReadResult::Failed : TReadResult::Missing;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return TReadResult::Failed;
  std::string bytes;
  char buffer[65536];
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before it delivered anything, so it is simply tried again.
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (failed) return TReadResult::Failed;
  lines = plat::SplitLines(plat::DecodeDetectedText(bytes));
  return TReadResult::Ok;
}

// Index of the first entry named name, or -1.
int IndexOfName(const std::vector<std::string>& lines, const std::string& name) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t eq = lines[i].find('=');
    if (eq != std::string::npos && plat::SameText(std::string_view(lines[i]).substr(0, eq), name))
      return static_cast<int>(i);
  }
  return -1;
}

// An empty value removes the first matching entry and does nothing if there is none. An existing
// entry keeps its position but takes the spelling of the new name.
void ApplyChange(std::vector<std::string>& lines, const std::string& name,
                 const std::string& value) {
  const int i = IndexOfName(lines, name);
  if (value.empty()) {
    if (i >= 0) lines.erase(lines.begin() + i);
  } else if (i >= 0) {
    lines[i] = name + "=" + value;
  } else {
    lines.push_back(name + "=" + value);
  }
}

void LoadLocked(TSettingsStore& s) {
  if (s.Loaded) return;
  // Set before reading, so the file is tried once here; after a failure further attempts come from
  // SaveLocked.
  s.Loaded = true;
  try {
    std::vector<std::string> lines;
    const TReadResult r = ReadLines(FileNameLocked(s), lines);
    if (r == TReadResult::Ok)
      s.Lines = std::move(lines);
    else if (r == TReadResult::Failed)
      s.ReadFailed = true;
  } catch (...) {
    s.ReadFailed = true;
  }
}

// Windows-1252 as long as it gives the text back through the reader's detection;
// otherwise (characters the code page lacks, or bytes that would pass for UTF-8 or a
// byte-order mark) UTF-8 without byte-order mark, which the reader detects.
std::string EncodeFileText(const std::string& text) {
  if (plat::FitsCp1252(text)) {
    std::string legacy = plat::EncodeCp1252(text);
    // For example, "Ã©" encodes to the bytes C3 A9, which read back as the UTF-8 form of "é"; the
    // comparison fails and UTF-8 is written instead.
    if (plat::DecodeDetectedText(legacy) == text) return legacy;
  }
  return text;
}

void SaveLocked(TSettingsStore& s) {
  try {
    const std::string path = FileNameLocked(s);
    // The file is read again before anything is written. If that works, the queued changes are
    // applied in order to its real content, which replaces the in-memory list. If the file has
    // vanished meanwhile, the in-memory list is what gets saved.
    if (s.ReadFailed) {
      std::vector<std::string> lines;
      const TReadResult r = ReadLines(path, lines);
      if (r == TReadResult::Failed) return;
      if (r == TReadResult::Ok) {
        for (const auto& [name, value] : s.PendingChanges) ApplyChange(lines, name, value);
        s.Lines = std::move(lines);
      }
      s.ReadFailed = false;
      s.PendingChanges.clear();
    }
    std::error_code ec;
    std::filesystem::create_directories(FolderLocked(s), ec);
    if (ec) return;
    const QString qpath = QString::fromStdString(path);
    const QFileInfo info(qpath);
    // A read-only file is left alone; the change then lives in memory alone.
    if (info.exists() && !info.isWritable()) return;
    const std::string bytes = EncodeFileText(plat::JoinLinesCRLF(s.Lines));
    QSaveFile file(qpath);
    // The old file is normally replaced on commit; where no temporary file can be created beside
    // it, the fallback writes into it directly.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) return;
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
      file.cancelWriting();
      return;
    }
    file.commit();
  } catch (...) {
  }
}

}  // namespace

std::string GetSetting(const std::string& name, const std::string& def) {
  try {
    TSettingsStore& s = Store();
    std::lock_guard lock(s.Lock);
    LoadLocked(s);
    const int i = IndexOfName(s.Lines, name);
    if (i < 0) return def;
    // Just the first '=' separates, so "a=b=c" yields "b=c". An entry "a=" yields an empty string,
    // not def.
    return s.Lines[i].substr(s.Lines[i].find('=') + 1);
  } catch (...) {
    return def;
  }
}

void SetSetting(const std::string& name, const std::string& value) {
  try {
    TSettingsStore& s = Store();
    std::lock_guard lock(s.Lock);
    LoadLocked(s);
    ApplyChange(s.Lines, name, value);
    // Lines already has the change for readers; the queue holds it for replay onto the file's own
    // content.
    if (s.ReadFailed) s.PendingChanges.emplace_back(name, value);
    SaveLocked(s);
  } catch (...) {
  }
}

std::string GetSettingsFolder() {
  TSettingsStore& s = Store();
  std::lock_guard lock(s.Lock);
  return FolderLocked(s);
}

std::string GetSettingsFileName() {
  TSettingsStore& s = Store();
  std::lock_guard lock(s.Lock);
  return FileNameLocked(s);
}

void ResetSettingsStore() {
  TSettingsStore& s = Store();
  std::lock_guard lock(s.Lock);
  s.Loaded = false;
  s.ReadFailed = false;
  s.PendingChanges.clear();
  s.Lines.clear();
  s.Folder.reset();
}
