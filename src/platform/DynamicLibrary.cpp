/*
 * Owns one dlopen handle per object and turns loader failures into EDynamicLibrary. A null handle
 * means nothing is loaded.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace plat {
namespace {
// Reading dlerror also clears it, so the text is fetched once and copied.
std::string LastError(const std::string& fallback) {
  const char* e = dlerror();
  return e ? std::string(e) : fallback;
}
}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& path) : path_(path) {
  // A name without a folder would make the loader search for it.
  if (path.find('/') == std::string::npos)
    throw EDynamicLibrary("Library path must name a folder: " + path);
  // Clears any older error, so that the message reported below belongs to this load.
  dlerror();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw EDynamicLibrary(LastError("Cannot load " + path));
}

DynamicLibrary::~DynamicLibrary() { Unload(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Unload();
    // Leaving null behind keeps the other object's destructor from closing the handle now owned
    // here.
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

void DynamicLibrary::Unload() {
  if (handle_) dlclose(handle_);
  // Makes a second Unload, or the destructor after one, do nothing.
  handle_ = nullptr;
}

void* DynamicLibrary::FindSymbol(const std::string& name) const {
  if (!handle_) return nullptr;
  return dlsym(handle_, name.c_str());
}

void* DynamicLibrary::Symbol(const std::string& name) const {
  if (!handle_) throw EDynamicLibrary("Library not loaded: " + name);
  dlerror();
  void* p = dlsym(handle_, name.c_str());
  // A symbol whose address is null is treated as missing too.
  if (!p) throw EDynamicLibrary(LastError("Missing symbol " + name + " in " + path_));
  return p;
}

}  // namespace plat
