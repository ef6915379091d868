#pragma once
// What every fuzz target shares: the Qt application object some readers need, and the
// input as the types the readers take.
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

inline void EnsureApplication() {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

inline std::vector<uint8_t> Bytes(const uint8_t* data, size_t size) {
  return std::vector<uint8_t>(data, data + size);
}

}  // namespace fuzz
