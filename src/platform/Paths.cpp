/*
 * Resolves the program's folders, and joins and probes paths. DocumentsFolder and ProgramFolder
 * look first at a process-wide override, under one shared mutex, and ask Qt or the system only
 * when it is empty. Trailing separators are cut both from overrides as they are stored and from
 * the folders looked up.
 */
#include "platform/Paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <filesystem>
#include <mutex>

namespace plat {

namespace {

std::mutex& OverrideLock() {
  static std::mutex m;
  return m;
}
std::string& DocumentsOverride() {
  static std::string s;
  return s;
}
std::string& ProgramOverride() {
  static std::string s;
  return s;
}

// Stops at one character, so "/" stays the root while "/a//" becomes "/a".
std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string DocumentsFolder() {
  {
    std::lock_guard lock(OverrideLock());
    // The copy for the caller is made while the lock is held, so a setter cannot change the string
    // halfway.
    if (!DocumentsOverride().empty()) return DocumentsOverride();
  }
  return WithoutTrailingSeparator(
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
}

std::string LocalAppDataFolder() {
  return WithoutTrailingSeparator(
      QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdString());
}

std::string ProgramFolder() {
  {
    std::lock_guard lock(OverrideLock());
    if (!ProgramOverride().empty()) return ProgramOverride();
  }
  // applicationDirPath needs the application object; before one exists the executable's link is
  // read instead.
  if (QCoreApplication::instance())
    return WithoutTrailingSeparator(QCoreApplication::applicationDirPath().toStdString());
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return WithoutTrailingSeparator(exe.parent_path().string());
}

void SetDocumentsFolderOverride(const std::string& folder) {
  std::lock_guard lock(OverrideLock());
  DocumentsOverride() = WithoutTrailingSeparator(folder);
}

void SetProgramFolderOverride(const std::string& folder) {
  std::lock_guard lock(OverrideLock());
  ProgramOverride() = WithoutTrailingSeparator(folder);
}

bool IsFolderWritable(const std::string& folder, const std::string& probeName) {
  const std::string probe = JoinPath(folder, probeName);
  // O_TRUNC empties a file already there and the unlink below removes it, so probeName must not
  // name a file worth keeping.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return ::unlink(probe.c_str()) == 0;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // Without this an empty folder would turn "a" into "/a", a path in the root.
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace plat
