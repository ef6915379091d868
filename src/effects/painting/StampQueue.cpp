#include "effects/painting/StampQueue.h"

#include <utility>

#include "platform/ThreadPool.h"

namespace painting {
namespace {

// A few microseconds of polling before sleeping: stamps come every few microseconds.
constexpr int kSpins = 2000;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

inline bool Reached(uint32_t count, uint32_t n) { return int32_t(count - n) >= 0; }

}  // namespace

TStampQueue::TStampQueue(std::function<void(uint32_t)> draw) : draw_(std::move(draw)) {
  plat::ThreadPool* pool = &plat::CurrentPool();
  thread_ = std::thread([this, pool] {
    const plat::PoolScope scope(*pool);
    Work();
  });
}

TStampQueue::~TStampQueue() {
  {
    const std::lock_guard<std::mutex> g(lock_);
    stop_.store(true);
  }
  work_.notify_one();
  thread_.join();
}

void TStampQueue::Work() {
  uint32_t drawn = 0;
  for (;;) {
    uint32_t pushed = pushed_.load(std::memory_order_acquire);
    for (int spin = 0; pushed == drawn && spin < kSpins; ++spin) {
      Pause();
      pushed = pushed_.load(std::memory_order_acquire);
    }
    if (pushed == drawn) {
      std::unique_lock<std::mutex> g(lock_);
      workerAsleep_.store(true);
      work_.wait(g, [&] { return pushed_.load() != drawn || stop_.load(); });
      workerAsleep_.store(false);
      pushed = pushed_.load(std::memory_order_acquire);
      if (pushed == drawn) return;  // stopped with nothing queued
    }
    for (; drawn != pushed; ++drawn) {
      if (!failed_.load(std::memory_order_relaxed)) {
        try {
          draw_(drawn % kSlots);
        } catch (...) {
          failure_ = std::current_exception();
          failed_.store(true);
        }
      }
      drawn_.store(drawn + 1);
      if (callerAsleep_.load()) {
        const std::lock_guard<std::mutex> g(lock_);
        done_.notify_one();
      }
    }
  }
}

void TStampQueue::WaitDrawn(uint32_t n) {
  bool reached = Reached(drawn_.load(std::memory_order_acquire), n);
  for (int spin = 0; !reached && spin < kSpins; ++spin) {
    Pause();
    reached = Reached(drawn_.load(std::memory_order_acquire), n);
  }
  if (!reached) {
    std::unique_lock<std::mutex> g(lock_);
    callerAsleep_.store(true);
    done_.wait(g, [&] { return Reached(drawn_.load(), n); });
    callerAsleep_.store(false);
  }
  if (failed_.load()) std::rethrow_exception(failure_);
}

uint32_t TStampQueue::NextSlot() {
  const uint32_t p = pushed_.load(std::memory_order_relaxed);
  if (!Reached(drawn_.load(std::memory_order_acquire), p - kSlots + 1)) WaitDrawn(p - kSlots + 1);
  if (failed_.load()) std::rethrow_exception(failure_);
  return p % kSlots;
}

void TStampQueue::Push(const TStampBox& box) {
  const uint32_t p = pushed_.load(std::memory_order_relaxed);
  boxes_[p % kSlots] = box;
  pushed_.store(p + 1);
  if (workerAsleep_.load()) {
    const std::lock_guard<std::mutex> g(lock_);
    work_.notify_one();
  }
}

void TStampQueue::Clear(const TStampBox& box) {
  const uint32_t p = pushed_.load(std::memory_order_relaxed);
  const uint32_t d = drawn_.load(std::memory_order_acquire);
  for (uint32_t i = p; i != d; --i)
    if (boxes_[(i - 1) % kSlots].Meets(box)) {
      WaitDrawn(i);
      return;
    }
}

void TStampQueue::Drain() { WaitDrawn(pushed_.load(std::memory_order_relaxed)); }

}  // namespace painting
