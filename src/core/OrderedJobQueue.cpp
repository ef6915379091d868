/*
 * Passes numbered jobs from one caller to one thread through a ring of slots. The caller claims
 * number n, fills slot n % kSlots and publishes it by raising head_; Loop runs it and raises
 * done_, so job n is over once done_ exceeds n. Claiming, publishing and waiting belong to a
 * single calling thread, as lastJob_ and seenDone_ have no lock.
 */
#include "core/OrderedJobQueue.h"

#include <algorithm>

namespace {
void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Tiles are 32 wide: 31 gives tile 0 and 40 gives tile 1. Coordinates past the plane fall into the
// edge tiles.
int TileOf(int64_t v, int tiles) {
  return int(std::clamp<int64_t>(v >> TOrderedQueueCore::kTileShift, 0, tiles - 1));
}
}  // namespace

TOrderedQueueCore::TOrderedQueueCore(int w, int h, int spin)
    : spin_(spin),
      tilesW_(std::max((w + (1 << kTileShift) - 1) >> kTileShift, 1)),
      tilesH_(std::max((h + (1 << kTileShift) - 1) >> kTileShift, 1)),
      lastJob_(size_t(tilesW_) * size_t(tilesH_), 0),
      stop_(kSlots, 0) {}

TOrderedQueueCore::~TOrderedQueueCore() { Stop(); }

void TOrderedQueueCore::Start(TRunSlot run) {
  run_ = std::move(run);
  thread_ = std::thread([this] { Loop(); });
}

void TOrderedQueueCore::Stop() {
  if (!thread_.joinable()) return;
  drop_.store(true);
  const uint64_t n = head_.load(std::memory_order_relaxed);
  if (n >= kSlots) WaitDone(n - kSlots + 1);
  // The end mark takes a slot like a job, so the thread counts off the dropped jobs before it
  // stops.
  stop_[n % kSlots] = 1;
  head_.store(n + 1);
  if (runnerAsleep_.load()) head_.notify_one();
  thread_.join();
}

void TOrderedQueueCore::Raise() const {
  if (failed_.load(std::memory_order_acquire)) std::rethrow_exception(error_);
}

// Jobs run in order, so waiting for the latest one covers the earlier ones. Boxes that share a
// tile but no pixel wait too.
uint64_t TOrderedQueueCore::Need(const TJobBox& box) const {
  const int tx0 = TileOf(box.x0, tilesW_), tx1 = TileOf(box.x1, tilesW_);
  const int ty0 = TileOf(box.y0, tilesH_), ty1 = TileOf(box.y1, tilesH_);
  uint64_t need = 0;
  for (int ty = ty0; ty <= ty1; ++ty) {
    const uint64_t* row = lastJob_.data() + size_t(ty) * size_t(tilesW_);
    for (int tx = tx0; tx <= tx1; ++tx) need = std::max(need, row[tx]);
  }
  return need;
}

void TOrderedQueueCore::WaitForBox(const TJobBox& box) {
  WaitDone(Need(box));
  Raise();
}

void TOrderedQueueCore::WaitForAll() {
  WaitDone(head_.load(std::memory_order_relaxed));
  Raise();
}

uint64_t TOrderedQueueCore::Claim() {
  Raise();
  const uint64_t n = head_.load(std::memory_order_relaxed);
  // Job 300 reuses slot 44, so 45 jobs must have run first.
  if (n >= kSlots) WaitDone(n - kSlots + 1);
  Raise();
  return n;
}

void TOrderedQueueCore::Publish(uint64_t n, const TJobBox& box) {
  stop_[n % kSlots] = 0;
  if (box.x0 <= box.x1 && box.y0 <= box.y1) {
    const int tx0 = TileOf(box.x0, tilesW_), tx1 = TileOf(box.x1, tilesW_);
    const int ty0 = TileOf(box.y0, tilesH_), ty1 = TileOf(box.y1, tilesH_);
    for (int ty = ty0; ty <= ty1; ++ty) {
      uint64_t* row = lastJob_.data() + size_t(ty) * size_t(tilesW_);
      std::fill(row + tx0, row + tx1 + 1, n + 1);
    }
  }
  // Comes after the slot, stop_ and lastJob_ are written, since it lets the thread read the slot.
  // Storing head_ before loading runnerAsleep_ mirrors the opposite order in Loop, so no wake-up
  // is lost.
  head_.store(n + 1);
  if (runnerAsleep_.load()) head_.notify_one();
}

void TOrderedQueueCore::WaitDone(uint64_t n) {
  if (seenDone_ >= n) return;
  for (int spin = 0;; ++spin) {
    const uint64_t d = Done();
    if (d >= n) break;
    if (spin < spin_) {
      Pause();
      continue;
    }
    wantDone_.store(n);
    if (done_.load() == d) done_.wait(d);
  }
  if (wantDone_.load(std::memory_order_relaxed) != 0) wantDone_.store(0, std::memory_order_relaxed);
}

void TOrderedQueueCore::Loop() {
  for (;;) {
    const uint64_t t = tail_;
    for (int spin = 0;; ++spin) {
      if (head_.load(std::memory_order_acquire) != t) break;
      if (spin < spin_) {
        Pause();
        continue;
      }
      runnerAsleep_.store(true);
      if (head_.load() == t) head_.wait(t);
      runnerAsleep_.store(false, std::memory_order_relaxed);
    }
    const bool stop = stop_[t % kSlots] != 0;
    if (!stop && !failed_.load(std::memory_order_relaxed) &&
        !drop_.load(std::memory_order_relaxed)) {
      const bool hasNext =
          head_.load(std::memory_order_acquire) > t + 1 && !stop_[(t + 1) % kSlots];
      try {
        run_(t, hasNext);
      } catch (...) {
        error_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
      }
    }
    // Skipped jobs count as well, so waiting callers return and Raise can report the failure.
    const uint64_t d = ++tail_;
    done_.store(d);
    const uint64_t want = wantDone_.load();
    if (want != 0 && d >= want) done_.notify_one();
    if (stop) return;
  }
}
