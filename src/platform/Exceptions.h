#pragma once
// The run time's exception classes: a message and the class name that status
// lines and the debug log print.
#include <stdexcept>
#include <string>

namespace plat {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  virtual const char* ClassName() const { return "Exception"; }
  std::string Message() const { return what(); }
};

// The silent cancellation of a run: raised when a run is cancelled or a preview
// is superseded, swallowed by the runner.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  const char* ClassName() const override { return "EAbort"; }
};

#define MQ_DECLARE_EXCEPTION(Name, Base)                     \
  class Name : public Base {                                 \
   public:                                                   \
    using Base::Base;                                        \
    const char* ClassName() const override { return #Name; } \
  }

MQ_DECLARE_EXCEPTION(EConvertError, Exception);
MQ_DECLARE_EXCEPTION(EInOutError, Exception);
MQ_DECLARE_EXCEPTION(EOutOfMemory, Exception);
MQ_DECLARE_EXCEPTION(EArgumentException, Exception);

// Class name of any exception: ours give theirs, others a fixed name.
const char* ExceptionClassName(const std::exception& e);

}  // namespace plat
