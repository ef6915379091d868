/*
 * Reports processor and memory figures and gives the kernel advice about pages. ProcessorCount and
 * PhysicalCoreCountFrom fall back on LogicalProcessorCount, which is at least 1. The page
 * functions round a range inward to whole pages, so neighbouring data is not touched;
 * ZeroLeavingPages builds on DiscardPages and clears the edges itself.
 */
#include "platform/System.h"

#include <sched.h>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace plat {

int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts only the processors this thread may use: pinned to 4 of 16, the
  // result is 4.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return LogicalProcessorCount();
}

int LogicalProcessorCount() {
  unsigned hc = std::thread::hardware_concurrency();
  return hc > 0 ? static_cast<int>(hc) : 1;
}

namespace {
bool ReadInt(const std::filesystem::path& p, long& v) {
  std::ifstream f(p);
  return static_cast<bool>(f >> v);
}
}  // namespace

int PhysicalCoreCountFrom(const std::string& sysCpuDir) {
  namespace fs = std::filesystem;
  // Threads of one core share a pair, so 8 processors with two threads per core leave 4 entries.
  // The package is part of the key because core numbers can repeat between packages.
  std::set<std::pair<long, long>> cores;
  std::error_code ec;
  for (fs::directory_iterator it(sysCpuDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Takes cpu0 or cpu12, but not cpufreq or cpuidle.
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
        name.find_first_not_of("0123456789", 3) != std::string::npos)
      continue;
    long package = 0, core = 0;
    const fs::path topo = it->path() / "topology";
    // A processor whose topology files cannot be read is left out of the count.
    if (ReadInt(topo / "physical_package_id", package) && ReadInt(topo / "core_id", core))
      cores.emplace(package, core);
  }
  return cores.empty() ? LogicalProcessorCount() : static_cast<int>(cores.size());
}

int PhysicalCoreCount() { return PhysicalCoreCountFrom("/sys/devices/system/cpu"); }

uint64_t MeminfoBytes(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  const std::string prefix = key + ":";
  while (std::getline(in, line)) {
    // The colon in the prefix keeps the key "Active" from matching "Active(anon):".
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::istringstream fields(line.substr(prefix.size()));
    uint64_t value = 0;
    std::string unit;
    if (!(fields >> value)) return 0;
    fields >> unit;
    // "MemTotal: 16 kB" gives 16384; a value without that unit is returned as it stands.
    return unit == "kB" ? value * 1024 : value;
  }
  return 0;
}

namespace {
uint64_t ReadMeminfo(const char* key) {
  std::ifstream f("/proc/meminfo");
  // If the file cannot be opened the text is empty and the result is 0.
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return MeminfoBytes(text, key);
}
}  // namespace

uint64_t AvailablePhysicalMemory() { return ReadMeminfo("MemAvailable"); }
uint64_t TotalPhysicalMemory() { return ReadMeminfo("MemTotal"); }

void AdviseLargePages(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kLarge = uintptr_t(2) << 20;
  // Start rounds up and end down to 2 MiB: a block from 1 MiB to 7 MiB is advised from 2 to 6. A
  // block holding no whole large page is left alone.
  const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t b = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kLarge - 1);
  if (b > a) madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);
#else
  (void)p, (void)bytes;
#endif
}

size_t PageBytes() {
#if defined(__linux__)
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  return page;
#else
  return 4096;
#endif
}

bool DiscardPages(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  const uintptr_t page = PageBytes();
  const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t b = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
  // True also when the range holds no whole page and nothing was discarded.
  return b <= a || madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED) == 0;
#else
  (void)p, (void)bytes;
  return false;
#endif
}

void ZeroLeavingPages(void* p, size_t bytes) {
  char* const c = static_cast<char*>(p);
  const size_t page = PageBytes();
  // Relies on private anonymous memory, whose discarded pages read as zero when next touched.
  // Short ranges, and those the kernel refuses, are cleared by hand.
  if (bytes < 4 * page || !DiscardPages(c, bytes)) {
    if (bytes) std::memset(c, 0, bytes);
    return;
  }
  // The partial pages at either end are not given back.
  const uintptr_t at = reinterpret_cast<uintptr_t>(c);
  // With 4096-byte pages, at = 4196 and bytes = 20000, head is 3996 and tail 3716; the three pages
  // between were discarded. Aligned ends give 0.
  const size_t head = ((at + page - 1) & ~uintptr_t(page - 1)) - at;
  const size_t tail = (at + bytes) & (page - 1);
  std::memset(c, 0, head);
  std::memset(c + bytes - tail, 0, tail);
}

void ReturnFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace plat
