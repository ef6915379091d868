#pragma once
// The diagnostic log: off unless the command line holds "--debug-log" (any letter
// case, any position). Lines are appended to "Marquevellin_debug.log" in the documents
// folder as "hh:nn:ss.zzz", two blanks and the message. Nothing here raises.
#include <exception>
#include <string>

#include "platform/Format.h"

// Decides the enabled flag from arguments 1 to argc - 1. Done once at start from the
// process's own command line; call it to decide from an explicit argv instead.
void InitDebugLog(int argc, const char* const* argv);
bool DebugLogEnabled();

void DebugLog(const std::string& message);
// "!! EXCEPTION in " + place + ": " + class name + ": " + message.
void DebugLogException(const std::string& place, const std::exception& e);
std::string DebugLogFileName();

// A formatting error writes nothing.
template <typename... Args>
void DebugLogFmt(const std::string& pattern, const Args&... args) {
  if (!DebugLogEnabled()) return;
  std::string text;
  try {
    text = plat::Format(pattern, args...);
  } catch (...) {
    return;
  }
  DebugLog(text);
}
