#include <gtest/gtest.h>

#include <string>

#include "platform/LargePages.h"

namespace {

TEST(LargePages, RunsAgainOnlyWhenPagesComeOnRequestAndNothingIsSet) {
  const struct {
    const char* present;
    const char* mode;
    const char* want;
  } cases[] = {
      {nullptr, "always [madvise] never\n", "glibc.malloc.hugetlb=1"},
      {"", "always [madvise] never\n", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2", "always [madvise] never",
       "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      // The run started again has it: no second start.
      {"glibc.malloc.hugetlb=1", "always [madvise] never", ""},
      // The user turned it off.
      {"glibc.malloc.hugetlb=0:glibc.malloc.arena_max=2", "always [madvise] never", ""},
      // Every page may be huge anyway, or none.
      {nullptr, "[always] madvise never", ""},
      {nullptr, "always madvise [never]", ""},
      // No such file.
      {nullptr, "", ""},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plat::LargePageTunables(c.present, c.mode), c.want)
        << (c.present ? c.present : "(none)") << " / " << (c.mode ? c.mode : "(none)");
}

}  // namespace
