/*
 * Implements Event as a flag under a mutex, with a condition variable to wake the waiters that Set
 * lets through.
 */
#include "platform/Sync.h"

#include <chrono>

namespace plat {

void Event::Set() {
  {
    std::lock_guard<std::mutex> g(mu_);
    set_ = true;
  }
  if (manual_)
    cv_.notify_all();
  else
    cv_.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(mu_);
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> g(mu_);
  return set_;
}

WaitResult Event::WaitFor(uint32_t ms) {
  std::unique_lock<std::mutex> lk(mu_);
  auto ready = [this] { return set_; };
  if (ms == kInfinite) {
    cv_.wait(lk, ready);
  } else if (!cv_.wait_for(lk, std::chrono::milliseconds(ms), ready)) {
    return WaitResult::Timeout;
  }
  // Cleared under the same lock that saw it set, so a second waiter finds it false and sleeps on.
  // Two Sets before a wait count as one.
  if (!manual_) set_ = false;
  return WaitResult::Signaled;
}

}  // namespace plat
