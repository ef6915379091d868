#include "platform/Threads.h"

#include <atomic>
#include <thread>

namespace plat {
namespace {
std::atomic<int> gRunning{0};
}

void StartAnonymousThread(std::function<void()> fn) {
  gRunning.fetch_add(1);
  try {
    std::thread([f = std::move(fn)]() mutable {
      try {
        f();
      } catch (...) {
      }
      // Captures go before the count does, so a waiter on the count sees them released.
      f = nullptr;
      gRunning.fetch_sub(1);
    }).detach();
  } catch (...) {
    gRunning.fetch_sub(1);
    throw;
  }
}

int RunningAnonymousThreads() { return gRunning.load(); }

}  // namespace plat
