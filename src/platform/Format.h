#pragma once
// printf-style formatting that raises plat::EConvertError on a mismatched argument.
#include <fmt/printf.h>

#include <string>

#include "platform/Exceptions.h"

namespace plat {

template <typename... Args>
std::string Format(const std::string& pattern, const Args&... args) {
  try {
    return fmt::sprintf(pattern, args...);
  } catch (const fmt::format_error& e) {
    throw EConvertError(std::string("Format '") + pattern +
                        "' invalid or incompatible with argument");
  }
}

}  // namespace plat
