#include "platform/LargePages.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb";

}  // namespace

std::string LargePageTunables(const char* present, const char* mode) {
  // Set already, by the last run or by the user (who may have turned it off).
  if (present != nullptr && std::strstr(present, kHugePages) != nullptr) return {};
  // Huge pages for all memory anyway, or for none.
  if (mode == nullptr || std::strstr(mode, "[madvise]") == nullptr) return {};
  const std::string old = present != nullptr ? present : "";
  return (old.empty() ? "" : old + ":") + kHugePages + "=1";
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
