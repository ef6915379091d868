#include <gtest/gtest.h>

#include <string>

#include "platform/LargePages.h"

namespace {

// What the run started again adds after the huge pages, unless set already.
#define HEAP ":glibc.malloc.arena_max=1"
#define BOUNDS ":glibc.malloc.mmap_threshold=16777216:glibc.malloc.trim_threshold=33554432"

TEST(LargePages, RunsAgainOnlyWhenPagesComeOnRequestAndNothingIsSet) {
  const struct {
    const char* present;
    const char* mode;
    const char* want;
  } cases[] = {
      {nullptr, "always [madvise] never\n", "glibc.malloc.hugetlb=1" HEAP BOUNDS},
      {"", "always [madvise] never\n", "glibc.malloc.hugetlb=1" HEAP BOUNDS},
      // The user's other settings are kept, and each of these that they set.
      {"glibc.malloc.tcache_count=0", "always [madvise] never",
       "glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=1" HEAP BOUNDS},
      {"glibc.malloc.arena_max=2", "always [madvise] never",
       "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1" BOUNDS},
      {"glibc.malloc.mmap_threshold=65536", "always [madvise] never",
       "glibc.malloc.mmap_threshold=65536:glibc.malloc.hugetlb=1" HEAP
       ":glibc.malloc.trim_threshold=33554432"},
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

#undef HEAP
#undef BOUNDS

}  // namespace
