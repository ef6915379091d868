#include "effects/painting/StampQueue.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/ThreadPool.h"

namespace painting {
namespace {

// Polling before sleeping: stamps come every few microseconds, and a thread woken from
// its sleep may wait long for a processor.
constexpr auto kSpin = std::chrono::microseconds(200);

// Polls done() for up to kSpin; its last answer.
template <class Done>
bool Spin(Done&& done) {
  if (done()) return true;
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      if (done()) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

inline bool Reached(uint32_t count, uint32_t n) { return int32_t(count - n) >= 0; }

}  // namespace

TStampQueue::TStampQueue(int w, int h, int bands, TDraw draw)
    : draw_(std::move(draw)),
      cellsW_(std::max(1, (w + kCell - 1) / kCell)),
      cellsH_(std::max(1, (h + kCell - 1) / kCell)),
      cells_(size_t(cellsW_) * size_t(cellsH_), 0),
      drawn_(std::make_unique<TCount[]>(size_t(bands))) {
  threads_.reserve(size_t(bands));
  plat::ThreadPool* pool = &plat::CurrentPool();
  try {
    for (int b = 0; b < bands; ++b)
      threads_.emplace_back([this, b, pool] {
        const plat::PoolScope scope(*pool);
        Work(b);
      });
  } catch (...) {
    Stop();
    throw;
  }
}

TStampQueue::~TStampQueue() { Stop(); }

void TStampQueue::Stop() {
  {
    const std::lock_guard<std::mutex> g(lock_);
    stop_.store(true);
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TStampQueue::Work(int band) {
  std::atomic<uint32_t>& count = drawn_[size_t(band)].N;
  uint32_t drawn = 0;
  for (;;) {
    uint32_t pushed = drawn;
    Spin([&] { return (pushed = pushed_.load(std::memory_order_acquire)) != drawn; });
    if (pushed == drawn) {
      std::unique_lock<std::mutex> g(lock_);
      workersAsleep_.fetch_add(1);
      work_.wait(g, [&] { return pushed_.load() != drawn || stop_.load(); });
      workersAsleep_.fetch_sub(1);
      pushed = pushed_.load(std::memory_order_acquire);
      if (pushed == drawn) return;  // stopped with nothing queued
    }
    for (; drawn != pushed; ++drawn) {
      if (!failed_.load(std::memory_order_relaxed)) {
        try {
          draw_(drawn % kSlots, band, drawn + 1 != pushed ? (drawn + 1) % kSlots : kNone);
        } catch (...) {
          const std::lock_guard<std::mutex> g(lock_);
          if (!failure_) failure_ = std::current_exception();
          failed_.store(true);
        }
      }
      count.store(drawn + 1);
      if (callerAsleep_.load()) {
        const std::lock_guard<std::mutex> g(lock_);
        done_.notify_one();
      }
    }
  }
}

bool TStampQueue::Drawn(uint32_t n) const {
  for (size_t b = 0; b < threads_.size(); ++b)
    if (!Reached(drawn_[b].N.load(), n)) return false;
  return true;
}

void TStampQueue::WaitDrawn(uint32_t n) {
  if (!Spin([&] { return Drawn(n); })) {
    std::unique_lock<std::mutex> g(lock_);
    callerAsleep_.store(true);
    done_.wait(g, [&] { return Drawn(n); });
    callerAsleep_.store(false);
  }
  if (failed_.load()) {
    const std::lock_guard<std::mutex> g(lock_);
    std::rethrow_exception(failure_);
  }
}

uint32_t TStampQueue::NextSlot() {
  const uint32_t p = pushed_.load(std::memory_order_relaxed);
  WaitDrawn(p - kSlots + 1);
  return p % kSlots;
}

template <class Fn>
void TStampQueue::ForCells(const TStampBox& box, Fn&& fn) {
  const int x0 = std::clamp(box.X0 / kCell, 0, cellsW_ - 1);
  const int x1 = std::clamp(box.X1 / kCell, 0, cellsW_ - 1);
  const int y0 = std::clamp(box.Y0 / kCell, 0, cellsH_ - 1);
  const int y1 = std::clamp(box.Y1 / kCell, 0, cellsH_ - 1);
  for (int cy = y0; cy <= y1; ++cy)
    for (int cx = x0; cx <= x1; ++cx) fn(cells_[size_t(cy) * size_t(cellsW_) + size_t(cx)]);
}

void TStampQueue::Push(const TStampBox& box) {
  const uint32_t p = pushed_.load(std::memory_order_relaxed);
  ForCells(box, [&](uint32_t& cell) { cell = p + 1; });
  pushed_.store(p + 1);
  if (workersAsleep_.load() > 0) {
    const std::lock_guard<std::mutex> g(lock_);
    work_.notify_all();
  }
}

void TStampQueue::Clear(const TStampBox& box) {
  uint32_t need = 0;
  ForCells(box, [&](uint32_t& cell) { need = std::max(need, cell); });
  if (!Drawn(need)) WaitDrawn(need);
}

void TStampQueue::Drain() { WaitDrawn(pushed_.load(std::memory_order_relaxed)); }

}  // namespace painting
