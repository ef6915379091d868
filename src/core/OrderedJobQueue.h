#pragma once
// Jobs run one after another in the order they are handed over, on a thread of the
// queue's own. Each job names the box of a w x h plane it may write; the caller waits
// only for the pending jobs whose boxes meet the box it is about to read, so what it
// reads is what running every job in place would have left. A job's failure is raised
// at the caller's next wait or hand-over, and the jobs after it are skipped.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

// Columns x0..x1 and rows y0..y1 of the plane (it may reach past the plane's edges).
struct TJobBox {
  int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

// The hand-over without the payload: slot numbers, box waits, the thread and errors.
class TOrderedQueueCore {
 public:
  static constexpr uint64_t kSlots = 256;
  static constexpr int kTileShift = 5;
  // Pause rounds a side spins before it sleeps (about a tenth of a millisecond): the
  // other side is mostly a job or two away, and a sleeper is woken late on a busy machine.
  static constexpr int kSpin = 4000;

  TOrderedQueueCore(const TOrderedQueueCore&) = delete;
  TOrderedQueueCore& operator=(const TOrderedQueueCore&) = delete;

  // Waits until every job whose box meets box has run.
  void WaitForBox(const TJobBox& box);
  // Whether every job whose box meets box has run, without waiting.
  bool BoxDone(const TJobBox& box) const { return DoneAtLeast(Need(box)); }
  // Waits until every job handed over has run.
  void WaitForAll();
  // The jobs handed over and not yet run.
  uint64_t Pending() const { return head_.load(std::memory_order_relaxed) - Done(); }
  // Whether fewer than n jobs handed over are not yet run.
  bool FewerPending(uint64_t n) const {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    return head < n || DoneAtLeast(head - n + 1);
  }

 protected:
  // run(slot, hasNext) runs the job in slot; hasNext tells whether the one after it is
  // already handed over.
  using TRunSlot = std::function<void(uint64_t slot, bool hasNext)>;
  TOrderedQueueCore(int w, int h, int spin);
  ~TOrderedQueueCore();
  void Start(TRunSlot run);
  // Drops the jobs not yet run and ends the thread; the payload's owner calls it first.
  void Stop();
  // The number of the next job, once its slot is free; raises a job's failure.
  uint64_t Claim();
  // Hands job n over, its box entered first.
  void Publish(uint64_t n, const TJobBox& box);

 private:
  // The count of jobs handed over up to the last whose box meets box.
  uint64_t Need(const TJobBox& box) const;
  void Raise() const;
  void WaitDone(uint64_t n);
  void Loop();
  uint64_t Done() const {
    seenDone_ = done_.load(std::memory_order_acquire);
    return seenDone_;
  }
  // The count of run jobs only grows: one the caller has seen answers without asking the
  // thread's cache line for it.
  bool DoneAtLeast(uint64_t n) const { return seenDone_ >= n || Done() >= n; }

  int spin_ = kSpin;
  int tilesW_ = 0, tilesH_ = 0;
  // Per tile of the plane, the count of jobs handed over up to the last that meets it
  // (the caller's alone).
  std::vector<uint64_t> lastJob_;
  // Per slot, whether it holds the end of the run rather than a job.
  std::vector<uint8_t> stop_;
  // The count of run jobs the caller last read (the caller's alone).
  mutable uint64_t seenDone_ = 0;
  // The fields each side writes at every job lie on cache lines apart, and apart from
  // those read at every job and seldom written: a write of one side then takes no line
  // the other side reads for something else.
  // Written by the caller: the jobs handed over, and the count of run jobs the
  // sleeping caller waits for (0: it does not sleep).
  alignas(64) std::atomic<uint64_t> head_{0};
  std::atomic<uint64_t> wantDone_{0};
  // Written by the thread.
  alignas(64) std::atomic<uint64_t> done_{0};
  uint64_t tail_ = 0;  // the thread's alone
  // Whether the thread sleeps (written by it only), and the ends of the run.
  // error_ is written by the thread before failed_ is set, and read after.
  alignas(64) std::atomic<bool> runnerAsleep_{false};
  std::atomic<bool> failed_{false}, drop_{false};
  std::exception_ptr error_;
  alignas(64) TRunSlot run_;
  std::thread thread_;
};

// The queue over jobs of type TJob, run by run(job, next): next is the job after it
// when already handed over (to fetch its memory ahead), else null. Jobs far apart
// (each a good part of a millisecond away) spin less before sleeping.
template <class TJob>
class TOrderedJobQueue : public TOrderedQueueCore {
 public:
  using TRun = std::function<void(const TJob& job, const TJob* next)>;
  TOrderedJobQueue(int w, int h, TRun run, int spin = kSpin)
      : TOrderedQueueCore(w, h, spin), slots_(kSlots), runJob_(std::move(run)) {
    Start([this](uint64_t n, bool hasNext) {
      runJob_(slots_[n % kSlots], hasNext ? &slots_[(n + 1) % kSlots] : nullptr);
    });
  }
  // Jobs not yet run are dropped: call WaitForAll first to have them all.
  ~TOrderedJobQueue() { Stop(); }

  // Hands job over; box holds every pixel it may write.
  void Push(const TJobBox& box, const TJob& job) {
    const uint64_t n = Claim();
    slots_[n % kSlots] = job;
    Publish(n, box);
  }

 private:
  std::vector<TJob> slots_;
  TRun runJob_;
};
