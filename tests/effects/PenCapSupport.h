#pragma once
// The checks of the pen hatchings' stroke cap: one log line for every pass that
// widened the spacing, and the strokes that remain.
#include <gtest/gtest.h>

#include <string>

#include "core/DebugLog.h"
#include "core/found_test_support.h"

namespace pentest {

// generate() (returning its passes) with the debug log on in temporary folders:
// one line from name for every pass past the first, each telling the widening.
template <typename Generate>
int ExpectOneLogLinePerWidening(const char* name, const Generate& generate) {
  found_test::TempFolders folders;
  const char* args[] = {"marquevellin", "--debug-log"};
  InitDebugLog(2, args);
  const int passes = generate();
  InitDebugLog(1, args);
  const std::string log = found_test::ReadBytes(folders.Documents / "Marquevellin_debug.log");
  const std::string head = std::string(name) + ": ";
  size_t lines = 0;
  for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
    EXPECT_NE(log.find(" strokes exceed the cap of 400000, widening spacing x", at),
              std::string::npos);
    ++lines;
  }
  EXPECT_EQ(lines, size_t(passes - 1)) << log;
  return passes;
}

// Widened at least once and then under the cap, still with more than half of it.
inline void ExpectWidenedUnderTheCap(int passes, long total, long cap) {
  EXPECT_GE(passes, 2);
  EXPECT_LT(passes, 6);
  EXPECT_LE(total, cap);
  EXPECT_GT(total, cap / 2);
  EXPECT_GT(total, 0);
}

}  // namespace pentest
