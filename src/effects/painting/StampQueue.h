#pragma once
// Stamps drawn in the order they come on threads of their own while the caller goes
// on: each thread draws every stamp's rows in its own bands of the picture, so each
// pixel sees the stamps in order; the caller waits for the stamps still queued only
// where it reads what they draw.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace painting {

// The pixels a stamp may write, ends included.
struct TStampBox {
  int X0 = 0, Y0 = 0, X1 = -1, Y1 = -1;
};

class TStampQueue {
 public:
  // Enough stamps to go on while a stamp thread waits for a processor.
  static constexpr uint32_t kSlots = 1024;
  // Stamps write within a picture of w x h pixels. draw(slot, band, next) draws the rows
  // of band (0..bands - 1) of the stamp queued in that slot (the caller keeps the stamps'
  // data by slot), on the band's thread, with the caller's pool as its own; next is
  // the slot of the stamp after it when that is queued already, else kNone.
  static constexpr uint32_t kNone = ~0u;
  using TDraw = std::function<void(uint32_t, int, uint32_t)>;
  TStampQueue(int w, int h, int bands, TDraw draw);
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
  void Work(int band);
  // Lets the threads started draw what is queued, and joins them.
  void Stop();
  // Whether every band has drawn n stamps (modulo 2^32).
  bool Drawn(uint32_t n) const;
  // Waits until every band has drawn n stamps; re-raises what a draw raised.
  void WaitDrawn(uint32_t n);

  // A band's count of drawn stamps, on a cache line of its own.
  struct alignas(64) TCount {
    std::atomic<uint32_t> N{0};
  };
  // Calls fn(cell) for the cells of the box.
  template <class Fn>
  void ForCells(const TStampBox& box, Fn&& fn);

  static constexpr int kCell = 64;
  TDraw draw_;
  // Per kCell x kCell cell of the picture, the count of stamps pushed when the last that
  // writes within it was; the caller's own.
  int cellsW_ = 0, cellsH_ = 0;
  std::vector<uint32_t> cells_;
  std::atomic<uint32_t> pushed_{0};
  std::unique_ptr<TCount[]> drawn_;
  std::atomic<int> workersAsleep_{0};
  std::atomic<bool> stop_{false}, callerAsleep_{false}, failed_{false};
  std::exception_ptr failure_;  // set before failed_, under lock_
  std::mutex lock_;
  std::condition_variable work_, done_;
  std::vector<std::thread> threads_;
};

}  // namespace painting
