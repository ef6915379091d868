#include "platform/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/System.h"
#include "platform/Threads.h"
#include "platform/WaitWord.h"

namespace plat {
namespace {
constexpr int kWorkerLimit = 256;
// Items of a loop a participant claims at once, as a share of the loop: about
// four claims per participant evens out items of unequal cost.
constexpr int kClaimsPerParticipant = 4;

thread_local int tlLoopDepth = 0;
thread_local ThreadPool* tlCurrentPool = nullptr;

struct LoopDepth {
  LoopDepth() { ++tlLoopDepth; }
  ~LoopDepth() { --tlLoopDepth; }
};
}  // namespace

struct Task::State {
  enum : int { kQueued, kRunning, kDone };
  std::function<void()> fn;
  std::atomic<int> status{kQueued};
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;

  void RunIfQueued() {
    int expected = kQueued;
    if (!status.compare_exchange_strong(expected, kRunning)) return;
    std::exception_ptr err;
    try {
      fn();
    } catch (...) {
      err = std::current_exception();
    }
    fn = nullptr;
    {
      std::lock_guard<std::mutex> g(mu);
      error = std::move(err);
      done = true;
      status.store(kDone);
    }
    cv.notify_all();
  }
};

bool Task::Finished() const { return !state_ || state_->status.load() == State::kDone; }

void Task::Wait() { Wait(-1); }

bool Task::Wait(int timeoutMs) {
  if (!state_) return true;
  state_->RunIfQueued();
  std::unique_lock<std::mutex> lk(state_->mu);
  auto done = [this] { return state_->done; };
  if (timeoutMs < 0)
    state_->cv.wait(lk, done);
  else if (!state_->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), done))
    return false;
  if (state_->error) std::rethrow_exception(state_->error);
  return true;
}

namespace {
// Rounds a thread polls before it blocks: waking a sleeping thread costs far
// more than a short spin when loops follow each other closely.
constexpr int kSpinRounds = 1000;
// Loops open at once that helpers can join; a caller finding none free runs alone.
constexpr int kLoopSlots = 16;

// A slot's claim word: the loop's number in the slot (high 24 bits), helpers that
// may still join (8 bits) and the items not yet claimed (low 32 bits).
constexpr uint64_t kLeftMask = 0xffffffffu;
constexpr int kTicketShift = 32;
constexpr uint64_t kTicketOne = uint64_t(1) << kTicketShift;
constexpr uint64_t kTicketMask = uint64_t(0xff) << kTicketShift;
constexpr int kEpochShift = 40;
constexpr int kMaxTickets = 0xff;
inline uint32_t EpochOf(uint64_t w) { return uint32_t(w >> kEpochShift); }
inline int64_t LeftOf(uint64_t w) { return int64_t(w & kLeftMask); }
inline int TicketsOf(uint64_t w) { return int((w & kTicketMask) >> kTicketShift); }

// One parallel loop, living on its caller's stack. Only a participant holding
// claimed items that it has not yet reported in its slot's `done` may touch it:
// such items keep the caller waiting.
struct Loop {
  const IndexFn* body = nullptr;
  int64_t end = 0;
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // written once, by the participant that set `failed`
};

// Where a caller publishes its loop. The slot belongs to the pool, so a helper
// may look at it at any time; it stays the caller's (`owned`) until every item
// of its loop has been reported.
struct alignas(64) LoopSlot {
  std::atomic<bool> owned{false};
  std::atomic<uint64_t> word{0};
  std::atomic<Loop*> loop{nullptr};
  std::atomic<int64_t> grain{1};
  std::atomic<int64_t> total{0};
  std::atomic<int64_t> done{0};  // items run or skipped after a failure
};
// Claims and runs items of the slot's loop until none is left, then reports
// them; returns false when it could not join. A helper spends a ticket to join,
// the caller (`owner`) does not. After the report it touches only the slot.
bool RunSlotItems(LoopSlot& slot, bool owner, ThreadPool::Impl& pool);
}  // namespace

struct ThreadPool::Impl {
  LoopSlot slots[kLoopSlots];
  std::atomic<int> cap{1};
  // Raised whenever a loop or task is offered, or the cap or quit changes; idle
  // workers sleep on it.
  std::atomic<uint32_t> published{0};
  std::atomic<int> sleeping{0};  // workers asleep on `published` or on their way there
  // Raised after the report that completes a loop while a caller sleeps on it.
  std::atomic<uint32_t> finished{0};
  std::atomic<int> waitingCallers{0};
  std::atomic<int> taskCount{0};
  std::atomic<int> threadCount{0};
  std::atomic<bool> quit{false};

  std::mutex mu;
  std::condition_variable parkCv;  // workers beyond the cap
  std::vector<std::thread> threads;
  std::deque<std::shared_ptr<Task::State>> tasks;

  // Under mu.
  void EnsureThreads() {
    while (static_cast<int>(threads.size()) < cap.load()) {
      const int index = static_cast<int>(threads.size());
      threads.emplace_back([this, index] { WorkerLoop(index); });
      threadCount.store(static_cast<int>(threads.size()));
    }
  }

  // Wakes up to n sleeping workers after something was offered.
  // Pairs with the sleeper's count-then-look: either it sees the new value or it
  // is counted here.
  void Offer(int n) {
    published.fetch_add(1);
    const int s = sleeping.load();
    if (s > 0) WakeWord(published, std::min(n, s));
  }
  void WakeAll() {
    published.fetch_add(1);
    WakeWord(published, INT_MAX);
  }

  bool HelpOneLoop() {
    for (LoopSlot& slot : slots) {
      const uint64_t w = slot.word.load(std::memory_order_relaxed);
      if (LeftOf(w) == 0 || TicketsOf(w) == 0) continue;
      if (RunSlotItems(slot, false, *this)) return true;
    }
    return false;
  }

  // After the report that completes a loop.
  void LoopFinished() {
    if (waitingCallers.load() == 0) return;
    finished.fetch_add(1);
    WakeWord(finished, INT_MAX);
  }

  bool RunOneTask() {
    std::shared_ptr<Task::State> t;
    {
      std::lock_guard<std::mutex> g(mu);
      if (tasks.empty()) return false;
      t = std::move(tasks.front());
      tasks.pop_front();
      taskCount.fetch_sub(1);
    }
    t->RunIfQueued();
    return true;
  }

  void WorkerLoop(int index) {
    for (;;) {
      if (index >= cap.load() && !quit.load()) {
        std::unique_lock<std::mutex> lk(mu);
        parkCv.wait(lk, [&] { return index < cap.load() || quit.load(); });
        continue;
      }
      const uint32_t seen = published.load();
      if (HelpOneLoop()) continue;
      if (taskCount.load() > 0 && RunOneTask()) continue;
      if (quit.load()) {
        if (taskCount.load() == 0) return;
        continue;
      }
      for (int r = 0; r < kSpinRounds && published.load(std::memory_order_relaxed) == seen; ++r)
        CpuPause();
      if (published.load() != seen) continue;
      sleeping.fetch_add(1);
      while (published.load() == seen && !quit.load() && index < cap.load())
        WaitWord(published, seen);
      sleeping.fetch_sub(1);
    }
  }
};

ThreadPool::ThreadPool(int maxWorkers) : impl_(std::make_unique<Impl>()) {
  impl_->cap = std::clamp(maxWorkers, 1, kWorkerLimit);
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->quit = true;
  }
  impl_->WakeAll();
  impl_->parkCv.notify_all();
  for (auto& t : impl_->threads) t.join();
}

void ThreadPool::SetMaxWorkers(int n) {
  {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->cap = std::clamp(n, 1, kWorkerLimit);
    if (!impl_->threads.empty()) impl_->EnsureThreads();
  }
  impl_->WakeAll();
  impl_->parkCv.notify_all();
}

int ThreadPool::MaxWorkers() const { return impl_->cap.load(); }

namespace {

bool RunSlotItems(LoopSlot& slot, bool owner, ThreadPool::Impl& pool) {
  LoopDepth depth;
  int64_t ran = 0;  // claimed and not yet reported
  int64_t total = 0;
  Loop* loop = nullptr;
  for (;;) {
    const int64_t grain = slot.grain.load(std::memory_order_relaxed);
    uint64_t w = slot.word.load();
    int64_t take = 0;
    for (;;) {
      const int64_t left = LeftOf(w);
      if (left == 0 || (ran == 0 && !owner && TicketsOf(w) == 0)) break;
      take = std::min(left, std::max<int64_t>(grain, 1));
      uint64_t next = w - uint64_t(take);
      if (ran == 0 && !owner) next -= kTicketOne;
      if (slot.word.compare_exchange_weak(w, next)) break;
      take = 0;
    }
    if (take == 0) break;
    // Claimed items keep the loop alive and the slot on this loop.
    if (ran == 0) {
      loop = slot.loop.load(std::memory_order_relaxed);
      total = slot.total.load(std::memory_order_relaxed);
    }
    ran += take;
    int64_t i = loop->end - LeftOf(w);
    const int64_t stop = i + take;
    for (; i < stop; ++i) {
      if (loop->failed.load(std::memory_order_relaxed)) break;
      try {
        (*loop->body)(static_cast<int>(i));
      } catch (...) {
        bool expected = false;
        if (loop->failed.compare_exchange_strong(expected, true)) {
          loop->error = std::current_exception();
          // No further items start: the unclaimed ones count as reported.
          uint64_t v = slot.word.load();
          while (!slot.word.compare_exchange_weak(v, v & ~kLeftMask)) {
          }
          ran += LeftOf(v);
        }
        break;
      }
    }
  }
  if (ran == 0) return false;
  // The last touch of the loop: from here on only the slot and the pool.
  if (slot.done.fetch_add(ran) + ran == total) pool.LoopFinished();
  return true;
}

}  // namespace

void ThreadPool::ParallelFor(int begin, int end, IndexFn body) {
  if (end <= begin) return;
  const int64_t n = static_cast<int64_t>(end) - begin;
  const int cap = impl_->cap.load();
  if (n == 1 || cap <= 1 || tlLoopDepth > 0) {
    for (int i = begin; i < end; ++i) body(i);
    return;
  }
  Loop loop;
  loop.body = &body;
  loop.end = end;
  const int maxHelpers = static_cast<int>(std::min<int64_t>({n - 1, cap - 1, kMaxTickets}));
  const int64_t grain = std::max<int64_t>(1, n / ((maxHelpers + 1) * kClaimsPerParticipant));

  LoopSlot* slot = nullptr;
  for (LoopSlot& s : impl_->slots) {
    bool expected = false;
    if (!s.owned.load(std::memory_order_relaxed) &&
        s.owned.compare_exchange_strong(expected, true)) {
      slot = &s;
      break;
    }
  }
  if (!slot) {
    // Every slot is taken: run alone.
    for (int i = begin; i < end; ++i) {
      LoopDepth depth;
      body(i);
    }
    return;
  }
  // Nobody holds an item of the slot's last loop, so nobody reads these now.
  slot->loop.store(&loop, std::memory_order_relaxed);
  slot->grain.store(grain, std::memory_order_relaxed);
  slot->total.store(n, std::memory_order_relaxed);
  slot->done.store(0, std::memory_order_relaxed);
  const uint32_t epoch = (EpochOf(slot->word.load(std::memory_order_relaxed)) + 1) & 0xffffff;
  slot->word.store((uint64_t(epoch) << kEpochShift) | (uint64_t(maxHelpers) << kTicketShift) |
                   uint64_t(n));
  if (impl_->threadCount.load() < cap) {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->EnsureThreads();
  }
  impl_->Offer(maxHelpers);
  RunSlotItems(*slot, true, *impl_);
  // Wait for the items that helpers still run; helpers that took none are not waited for.
  for (int r = 0; r < kSpinRounds && slot->done.load() != n; ++r) CpuPause();
  if (slot->done.load() != n) {
    impl_->waitingCallers.fetch_add(1);
    for (;;) {
      const uint32_t seen = impl_->finished.load();
      if (slot->done.load() == n) break;
      WaitWord(impl_->finished, seen);
    }
    impl_->waitingCallers.fetch_sub(1);
  }
  slot->owned.store(false);
  if (loop.error) std::rethrow_exception(loop.error);
}

Task ThreadPool::Submit(std::function<void()> fn) {
  auto state = std::make_shared<Task::State>();
  state->fn = std::move(fn);
  {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->EnsureThreads();
    impl_->tasks.push_back(state);
    impl_->taskCount.fetch_add(1);
  }
  impl_->Offer(1);
  return Task(std::move(state));
}

ThreadPool& DefaultPool() {
  // Never destroyed: its threads may still be busy while the process exits.
  static ThreadPool* pool = new ThreadPool(std::clamp(ProcessorCount(), 1, 12));
  return *pool;
}

ThreadPool& CurrentPool() { return tlCurrentPool ? *tlCurrentPool : DefaultPool(); }

Task SubmitTask(std::function<void()> fn) { return CurrentPool().Submit(std::move(fn)); }

PoolScope::PoolScope(ThreadPool& pool) : previous_(tlCurrentPool) { tlCurrentPool = &pool; }
PoolScope::~PoolScope() { tlCurrentPool = previous_; }

}  // namespace plat
