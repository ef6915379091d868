#pragma once
// Shared libraries loaded by explicit path (never through a search path),
// unloaded when the object goes. Failures raise EDynamicLibrary with the
// loader's text; nothing is ever shown to the user.
#include <string>

#include "platform/Exceptions.h"

namespace plat {

MQ_DECLARE_EXCEPTION(EDynamicLibrary, Exception);

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  // path must name the file with a folder part ("/opt/x/libfoo.so", "./libfoo.so").
  explicit DynamicLibrary(const std::string& path);
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Path() const { return path_; }
  void Unload();

  // The address of an exported symbol; raises when it is missing.
  void* Symbol(const std::string& name) const;
  // The same, or null.
  void* FindSymbol(const std::string& name) const;
  template <typename Fn>
  Fn* Function(const std::string& name) const {
    return reinterpret_cast<Fn*>(Symbol(name));
  }

 private:
  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace plat
