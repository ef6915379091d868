#include "platform/LargePages.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb";
// Further settings of the run started again, each unless the user set it.
struct TSetting {
  const char* Name;
  const char* Value;
};
constexpr TSetting kSettings[] = {
    // One heap for all threads: a buffer one thread frees is reused by the next that
    // asks, where a heap for each thread kept its pages and faulted in new ones; and
    // only the main heap's pages are huge.
    {"glibc.malloc.arena_max", "1"},
    // Fixed bounds, not the allocator's own that grow to the largest buffer freed (up
    // to 32 MB): in one heap, such buffers left holes that raised the peak. Buffers of
    // 16 MB and more come from the system and go back when freed; the heap's free top
    // goes back past 32 MB.
    {"glibc.malloc.mmap_threshold", "16777216"},
    {"glibc.malloc.trim_threshold", "33554432"},
};

}  // namespace

std::string LargePageTunables(const char* present, const char* mode) {
  // Set already, by the last run or by the user (who may have turned it off).
  if (present != nullptr && std::strstr(present, kHugePages) != nullptr) return {};
  // Huge pages for all memory anyway, or for none.
  if (mode == nullptr || std::strstr(mode, "[madvise]") == nullptr) return {};
  const std::string old = present != nullptr ? present : "";
  std::string now = (old.empty() ? "" : old + ":") + kHugePages + "=1";
  for (const TSetting& s : kSettings)
    if (old.find(s.Name) == std::string::npos) now += std::string(":") + s.Name + "=" + s.Value;
  return now;
}

void RequestLargePageHeap(char** argv) {
#ifdef __GLIBC__
  if (argv == nullptr || argv[0] == nullptr) return;
  const char* present = std::getenv(kTunables);
  char mode[128] = {};
  if (std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
    if (std::fgets(mode, sizeof mode, f) == nullptr) mode[0] = 0;
    std::fclose(f);
  }
  const std::string now = LargePageTunables(present, mode);
  if (now.empty()) return;
  const std::string old = present != nullptr ? present : "";
  const bool had = present != nullptr;
  if (setenv(kTunables, now.c_str(), 1) != 0) return;
  // The program's own file, as tools that run it under them report it.
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = 0;
    execv(self, argv);
  }
  // Not run again: go on without.
  if (had)
    setenv(kTunables, old.c_str(), 1);
  else
    unsetenv(kTunables);
#else
  (void)argv;
#endif
}

}  // namespace plat
