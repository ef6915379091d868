#pragma once
// Events and re-entrant critical sections.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace plat {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult { Signaled, Timeout };

// A manual-reset event stays signalled until Reset; an auto-reset event lets one
// waiter through per Set and clears itself.
class Event {
 public:
  enum class Kind { ManualReset, AutoReset };
  explicit Event(Kind kind, bool signalled = false)
      : manual_(kind == Kind::ManualReset), set_(signalled) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits at most ms milliseconds (kInfinite: no limit).
  WaitResult WaitFor(uint32_t ms = kInfinite);
  bool IsSet() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  const bool manual_;
  bool set_;
};

// Re-entrant for the owning thread; usable with std::lock_guard and ScopedLock.
class CriticalSection {
 public:
  void Enter() { mu_.lock(); }
  void Leave() { mu_.unlock(); }
  bool TryEnter() { return mu_.try_lock(); }
  void lock() { mu_.lock(); }
  void unlock() { mu_.unlock(); }
  bool try_lock() { return mu_.try_lock(); }

 private:
  std::recursive_mutex mu_;
};

class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~ScopedLock() { cs_.Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection& cs_;
};

}  // namespace plat
