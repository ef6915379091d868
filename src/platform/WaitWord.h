#pragma once
// Sleeping on a 32-bit word: a thread blocks while the word holds the value it last
// saw, and a thread that changes the word wakes the sleepers. A sleeper that checks
// its condition after announcing itself, and a waker that changes the word before it
// looks for sleepers, cannot miss each other.
#include <atomic>
#include <climits>
#include <cstdint>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace plat {

// Blocks while `word` holds `seen`; may return early.
inline void WaitWord(std::atomic<uint32_t>& word, uint32_t seen) {
#if defined(__linux__)
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr,
          0);
#else
  word.wait(seen);
#endif
}

// Wakes up to n threads blocked in WaitWord on `word` (INT_MAX: all of them).
inline void WakeWord(std::atomic<uint32_t>& word, int n) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr,
          0);
#else
  if (n == 1)
    word.notify_one();
  else
    word.notify_all();
#endif
}

}  // namespace plat
