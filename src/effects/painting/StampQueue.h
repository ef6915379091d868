#pragma once
// Stamps handed in order from the thread that scores strokes to one that draws them.
// The scorer waits only for the pending stamps whose boxes meet the box it is about to
// read, so the canvas it reads is the one a serial run would have left.
#include <atomic>
#include <cstdint>
#include <vector>

namespace painting {

struct TStampJob {
  int X = 0, Y = 0, R = 0, Brush = 0;
  float Size = 0, Angle = 0;
  uint32_t Tint = 0;
  bool Stop = false;  // the painter leaves once it takes this one
};

class TStampQueue {
 public:
  static constexpr uint64_t kSlots = 256;
  static constexpr int kTileShift = 5;

  // A canvas of w x h pixels.
  TStampQueue(int w, int h);

  // Scorer side. Waits until every stamp meeting the box x0..x1, y0..y1 is drawn.
  void WaitForBox(int x0, int y0, int x1, int y1);
  // Waits until every stamp handed over is drawn.
  void WaitForAll() { WaitDone(head_.load(std::memory_order_relaxed)); }
  // The stamps handed over and not yet drawn.
  uint64_t Pending() const {
    return head_.load(std::memory_order_relaxed) - done_.load(std::memory_order_acquire);
  }
  // Hands a stamp over; its box is x - r..x + r, y - r..y + r.
  void Push(const TStampJob& job);

  // Painter side. The next stamp (waiting for it), then its release once drawn.
  const TStampJob& Next();
  void Release();
  // The stamp after the current one when it is already handed over, else null.
  const TStampJob* Peek() const;

 private:
  void WaitDone(uint64_t n);

  std::vector<TStampJob> slots_;
  int tilesW_ = 0, tilesH_ = 0;
  // Per tile of the canvas, the count of stamps handed over up to the last that meets it
  // (the scorer's alone).
  std::vector<uint64_t> lastJob_;
  uint64_t tail_ = 0;  // the painter's alone
  std::atomic<uint64_t> head_{0}, done_{0};
  // The count of drawn stamps the sleeping scorer waits for (0: it does not sleep), and
  // whether the painter sleeps; each written by its waiter only.
  std::atomic<uint64_t> wantDone_{0};
  std::atomic<bool> painterAsleep_{false};
};

}  // namespace painting
