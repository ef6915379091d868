/*
 * Finds the name by the exception's dynamic type, so a caught base reference still gives the
 * derived name.
 */
#include "platform/Exceptions.h"

#include <new>

namespace plat {

const char* ExceptionClassName(const std::exception& e) {
  if (auto* ours = dynamic_cast<const Exception*>(&e)) return ours->ClassName();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "EOutOfMemory";
  return "Exception";
}

}  // namespace plat
