#pragma once
// Thread helpers: the spin-wait hint and self-freeing anonymous threads.
#include <functional>
#include <thread>

namespace plat {

// The processor's spin-wait hint, for polling loops.
inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Starts fn on a new detached thread that is gone when fn returns. An exception
// that leaves fn ends the thread quietly.
void StartAnonymousThread(std::function<void()> fn);

// Anonymous threads whose closure has not yet finished (its captures released).
int RunningAnonymousThreads();

}  // namespace plat
