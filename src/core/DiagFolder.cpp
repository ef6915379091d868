/*
 * Keeps one folder string per kind of dump behind a mutex and writes dump files into those
 * folders. An empty string means the kind is off, so one lookup gives both the switch and the
 * path.
 */
#include "core/DiagFolder.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/Exceptions.h"

namespace {

std::mutex gLock;
std::array<std::string, 4> gFolders;

}  // namespace

void SetDiagFolder(TDiagDump kind, const std::string& folder) {
  std::lock_guard g(gLock);
  gFolders[size_t(kind)] = folder;
}

std::string DiagFolder(TDiagDump kind) {
  std::lock_guard g(gLock);
  return gFolders[size_t(kind)];
}

bool DiagOn(TDiagDump kind) { return !DiagFolder(kind).empty(); }

std::string DiagPath(TDiagDump kind, const std::string& name) {
  const std::string folder = DiagFolder(kind);
  if (folder.empty()) return std::string();
  // The error code keeps a failed creation from raising here; WriteDiagFile then finds its stream
  // bad and raises its own error.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return (std::filesystem::path(folder) / name).string();
}

void WriteDiagFile(TDiagDump kind, const std::string& name, const std::string& bytes) {
  WriteDiagFile(kind, name, bytes.data(), bytes.size());
}

void WriteDiagFile(TDiagDump kind, const std::string& name, const void* data, size_t size) {
  const std::string path = DiagPath(kind, name);
  if (path.empty()) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // An empty dump still creates or truncates the file.
  if (size > 0) out.write(static_cast<const char*>(data), std::streamsize(size));
  if (!out.good()) throw plat::EInOutError("Cannot write file \"" + path + "\"");
}
