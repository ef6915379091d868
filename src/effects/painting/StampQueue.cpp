/*
 * Passes stamp jobs through a ring of slots from one pushing thread to one drawing thread. Jobs
 * are tracked by running counts: head_ for those pushed, done_ for those released. Each canvas
 * tile keeps the count of the last job over it, so waiting for a box means waiting until done_
 * reaches the largest count among its tiles.
 */
#include "effects/painting/StampQueue.h"

#include <algorithm>

namespace painting {

namespace {
// Pause rounds a side spins before it sleeps (about a tenth of a millisecond): the other
// side is mostly a stamp or two away, and a sleeper is woken late on a busy machine.
constexpr int kSpin = 4000;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
}  // namespace

// Tiles are 32 pixels wide, rounded up: a width of 100 gives (100 + 31) >> 5 = 4.
TStampQueue::TStampQueue(int w, int h)
    : slots_(kSlots),
      tilesW_(std::max((w + (1 << kTileShift) - 1) >> kTileShift, 1)),
      tilesH_(std::max((h + (1 << kTileShift) - 1) >> kTileShift, 1)),
      lastJob_(size_t(tilesW_) * size_t(tilesH_), 0) {}

void TStampQueue::WaitForBox(int x0, int y0, int x1, int y1) {
  const int tx0 = std::clamp(x0 >> kTileShift, 0, tilesW_ - 1),
            tx1 = std::clamp(x1 >> kTileShift, 0, tilesW_ - 1);
  const int ty0 = std::clamp(y0 >> kTileShift, 0, tilesH_ - 1),
            ty1 = std::clamp(y1 >> kTileShift, 0, tilesH_ - 1);
  uint64_t need = 0;
  for (int ty = ty0; ty <= ty1; ++ty) {
    const uint64_t* row = lastJob_.data() + size_t(ty) * size_t(tilesW_);
    for (int tx = tx0; tx <= tx1; ++tx) need = std::max(need, row[tx]);
  }
  WaitDone(need);
}

void TStampQueue::Push(const TStampJob& job) {
  const uint64_t n = head_.load(std::memory_order_relaxed);
  // A slot is reused only once its job is released: with n = 256, slot 0 is needed again, so done_
  // must reach 1.
  if (n >= kSlots) WaitDone(n - kSlots + 1);
  slots_[n % kSlots] = job;
  if (!job.Stop) {
    const int tx0 = std::clamp((job.X - job.R) >> kTileShift, 0, tilesW_ - 1),
              tx1 = std::clamp((job.X + job.R) >> kTileShift, 0, tilesW_ - 1);
    const int ty0 = std::clamp((job.Y - job.R) >> kTileShift, 0, tilesH_ - 1),
              ty1 = std::clamp((job.Y + job.R) >> kTileShift, 0, tilesH_ - 1);
    for (int ty = ty0; ty <= ty1; ++ty) {
      uint64_t* row = lastJob_.data() + size_t(ty) * size_t(tilesW_);
      // Counts only grow, so overwriting leaves the largest.
      std::fill(row + tx0, row + tx1 + 1, n + 1);
    }
  }
  head_.store(n + 1);
  if (painterAsleep_.load()) head_.notify_one();
}

void TStampQueue::WaitDone(uint64_t n) {
  for (int spin = 0;; ++spin) {
    const uint64_t d = done_.load(std::memory_order_acquire);
    if (d >= n) break;
    if (spin < kSpin) {
      Pause();
      continue;
    }
    // The wish is stored before done_ is read again, while Release stores done_ before it reads
    // the wish. One side therefore sees the other, and no wake-up is lost; Push and Next pair
    // head_ with painterAsleep_ likewise.
    wantDone_.store(n);
    if (done_.load() == d) done_.wait(d);
  }
  if (wantDone_.load(std::memory_order_relaxed) != 0) wantDone_.store(0, std::memory_order_relaxed);
}

const TStampJob& TStampQueue::Next() {
  const uint64_t t = tail_;
  for (int spin = 0;; ++spin) {
    if (head_.load(std::memory_order_acquire) != t) break;
    if (spin < kSpin) {
      Pause();
      continue;
    }
    painterAsleep_.store(true);
    if (head_.load() == t) head_.wait(t);
    painterAsleep_.store(false, std::memory_order_relaxed);
  }
  return slots_[t % kSlots];
}

const TStampJob* TStampQueue::Peek() const {
  if (head_.load(std::memory_order_acquire) <= tail_ + 1) return nullptr;
  return &slots_[(tail_ + 1) % kSlots];
}

// Lets Push overwrite the slot, so the reference from Next must not be used afterwards.
void TStampQueue::Release() {
  const uint64_t d = ++tail_;
  done_.store(d);
  const uint64_t want = wantDone_.load();
  if (want != 0 && d >= want) done_.notify_one();
}

}  // namespace painting
