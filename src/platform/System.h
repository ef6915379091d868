#pragma once
// Operating-system facts the program asks for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Usable processors: the set bits of the process affinity mask, else the logical count.
int ProcessorCount();
// Logical processors of the machine (at least 1).
int LogicalProcessorCount();
// Physical cores: distinct (package, core) pairs under the given sysfs cpu folder;
// the logical count when none can be read.
int PhysicalCoreCount();
int PhysicalCoreCountFrom(const std::string& sysCpuDir);

// Physical memory in bytes from /proc/meminfo (MemAvailable, MemTotal); 0 when unreadable.
uint64_t AvailablePhysicalMemory();
uint64_t TotalPhysicalMemory();
// The value of one "Key:  N kB" line of a meminfo text, in bytes; 0 when missing.
uint64_t MeminfoBytes(const std::string& text, const std::string& key);

// Asks for large pages over the whole 2 MB pieces of a big buffer, best before it is
// first touched: reads scattered across it then miss the address cache far less. A
// hint only (nothing happens where the system has no such pages).
void AdviseLargePages(void* p, size_t bytes);

// The whole pages of a buffer go back to the system: they read as zeros from then on
// and come back, zeroed, when written. False where the system offers no such call (the
// pages then keep their contents).
bool DiscardPages(void* p, size_t bytes);
// The size of the pages DiscardPages gives back.
size_t PageBytes();

// [p, p + bytes) becomes zeros, its whole pages given back to the system until they are
// written again (small ranges, or where pages cannot be given back, are written).
void ZeroLeavingPages(void* p, size_t bytes);
template <class T>
void ZeroLeavingPages(std::vector<T>& a) {
  ZeroLeavingPages(a.data(), a.size() * sizeof(T));
}

// Hands the free pages of every heap arena back to the system, so that a long run's
// peak is what it holds rather than what its threads once held (a no-op where the
// allocator offers no such call).
void ReturnFreeMemory();

}  // namespace plat
