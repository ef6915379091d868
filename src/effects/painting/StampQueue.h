#pragma once
// Stamps drawn in the order they come on a thread of their own while the caller goes
// on: the caller waits for the stamps still queued only where it reads what they draw.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace painting {

// The pixels a stamp may write, ends included.
struct TStampBox {
  int X0 = 0, Y0 = 0, X1 = -1, Y1 = -1;
  bool Meets(const TStampBox& b) const {
    return X0 <= b.X1 && b.X0 <= X1 && Y0 <= b.Y1 && b.Y0 <= Y1;
  }
};

class TStampQueue {
 public:
  static constexpr uint32_t kSlots = 64;
  // draw(slot) draws the stamp queued in that slot (the caller keeps the stamps' data
  // by slot), on the queue's thread, with the caller's pool as its own.
  explicit TStampQueue(std::function<void(uint32_t)> draw);
  // Draws what is queued, then stops.
  ~TStampQueue();
  TStampQueue(const TStampQueue&) = delete;
  TStampQueue& operator=(const TStampQueue&) = delete;

  // The slot for the next stamp, once the stamps before it leave it free; fill it,
  // then Push.
  uint32_t NextSlot();
  // Queues the stamp of NextSlot, writing within box.
  void Push(const TStampBox& box);
  // Waits until no queued stamp writes within box.
  void Clear(const TStampBox& box);
  // Waits until every queued stamp is drawn.
  void Drain();

 private:
  void Work();
  // Waits until drawn_ reaches n (modulo 2^32); re-raises what a draw raised.
  void WaitDrawn(uint32_t n);

  std::function<void(uint32_t)> draw_;
  TStampBox boxes_[kSlots];
  std::atomic<uint32_t> pushed_{0}, drawn_{0};
  std::atomic<bool> stop_{false}, workerAsleep_{false}, callerAsleep_{false}, failed_{false};
  std::exception_ptr failure_;  // set before failed_
  std::mutex lock_;
  std::condition_variable work_, done_;
  std::thread thread_;
};

}  // namespace painting
