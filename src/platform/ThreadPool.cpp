#include "platform/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/System.h"
#include "platform/Threads.h"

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

// One parallel loop, living on its caller's stack.
struct Loop {
  const IndexFn* body = nullptr;
  std::atomic<int64_t> next{0};
  int64_t end = 0;
  int64_t grain = 1;
  std::atomic<int> tickets{0};  // helpers that may still join
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // written once, by the participant that set `failed`

  void RunItems() {
    LoopDepth depth;
    for (;;) {
      int64_t i = next.fetch_add(grain, std::memory_order_relaxed);
      if (i >= end) return;
      const int64_t stop = std::min(end, i + grain);
      for (; i < stop; ++i) {
        if (failed.load(std::memory_order_relaxed)) return;
        try {
          (*body)(static_cast<int>(i));
        } catch (...) {
          bool expected = false;
          if (failed.compare_exchange_strong(expected, true)) {
            error = std::current_exception();
            next.store(end, std::memory_order_relaxed);
          }
          return;
        }
      }
    }
  }
};

// Where a caller publishes its loop. A helper counts itself in `users` before
// it reads `loop`; the caller clears `loop` and then waits for `users` to reach
// 0, so no helper can touch a loop that has returned. The slot stays the
// caller's (`owned`) until then, so no other loop's helpers keep it waiting.
struct alignas(64) LoopSlot {
  std::atomic<bool> owned{false};
  std::atomic<Loop*> loop{nullptr};
  std::atomic<int> users{0};
};
}  // namespace

struct ThreadPool::Impl {
  LoopSlot slots[kLoopSlots];
  std::atomic<int> cap{1};
  std::atomic<uint64_t> published{0};  // raised whenever a loop or task is offered
  std::atomic<int> sleeping{0};        // workers blocked on workCv
  std::atomic<int> waitingCallers{0};  // callers blocked on loopCv
  std::atomic<int> taskCount{0};
  std::atomic<int> threadCount{0};
  std::atomic<bool> quit{false};

  std::mutex mu;
  std::condition_variable workCv;  // idle workers within the cap
  std::condition_variable parkCv;  // workers beyond the cap
  std::condition_variable loopCv;  // callers waiting for their helpers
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
  void Offer(int n) {
    published.fetch_add(1);
    const int s = sleeping.load();
    if (s == 0) return;
    {
      // A worker between its last look and its wait holds mu: take it once so
      // the notification cannot fall into that gap.
      std::lock_guard<std::mutex> g(mu);
    }
    if (n >= s)
      workCv.notify_all();
    else
      for (int i = 0; i < n; ++i) workCv.notify_one();
  }

  bool HelpOneLoop() {
    for (LoopSlot& slot : slots) {
      if (!slot.loop.load(std::memory_order_relaxed)) continue;
      slot.users.fetch_add(1);
      bool helped = false;
      Loop* loop = slot.loop.load();
      if (loop && loop->tickets.fetch_sub(1, std::memory_order_relaxed) > 0) {
        loop->RunItems();
        helped = true;
      }
      if (slot.users.fetch_sub(1) == 1 && waitingCallers.load() > 0) {
        std::lock_guard<std::mutex> g(mu);
        loopCv.notify_all();
      }
      if (helped) return true;
    }
    return false;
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
      const uint64_t seen = published.load();
      if (HelpOneLoop()) continue;
      if (taskCount.load() > 0 && RunOneTask()) continue;
      if (quit.load()) {
        if (taskCount.load() == 0) return;
        continue;
      }
      for (int r = 0; r < kSpinRounds && published.load(std::memory_order_relaxed) == seen; ++r)
        CpuPause();
      if (published.load() != seen) continue;
      std::unique_lock<std::mutex> lk(mu);
      sleeping.fetch_add(1);
      workCv.wait(lk,
                  [&] { return published.load() != seen || quit.load() || index >= cap.load(); });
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
  impl_->workCv.notify_all();
  impl_->parkCv.notify_all();
  for (auto& t : impl_->threads) t.join();
}

void ThreadPool::SetMaxWorkers(int n) {
  {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->cap = std::clamp(n, 1, kWorkerLimit);
    if (!impl_->threads.empty()) impl_->EnsureThreads();
  }
  impl_->workCv.notify_all();
  impl_->parkCv.notify_all();
}

int ThreadPool::MaxWorkers() const { return impl_->cap.load(); }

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
  loop.next.store(begin, std::memory_order_relaxed);
  loop.end = end;
  const int maxHelpers = static_cast<int>(std::min<int64_t>(n - 1, cap - 1));
  loop.tickets.store(maxHelpers, std::memory_order_relaxed);
  loop.grain = std::max<int64_t>(1, n / ((maxHelpers + 1) * kClaimsPerParticipant));

  LoopSlot* slot = nullptr;
  for (LoopSlot& s : impl_->slots) {
    bool expected = false;
    if (!s.owned.load(std::memory_order_relaxed) &&
        s.owned.compare_exchange_strong(expected, true)) {
      slot = &s;
      break;
    }
  }
  if (slot) {
    slot->loop.store(&loop);
    if (impl_->threadCount.load() < cap) {
      std::lock_guard<std::mutex> g(impl_->mu);
      impl_->EnsureThreads();
    }
    impl_->Offer(maxHelpers);
  }
  loop.RunItems();
  if (slot) {
    slot->loop.store(nullptr);
    // No helper joins any more; wait for those still inside.
    for (int r = 0; r < kSpinRounds && slot->users.load() != 0; ++r) CpuPause();
    if (slot->users.load() != 0) {
      std::unique_lock<std::mutex> lk(impl_->mu);
      impl_->waitingCallers.fetch_add(1);
      impl_->loopCv.wait(lk, [&] { return slot->users.load() == 0; });
      impl_->waitingCallers.fetch_sub(1);
    }
    slot->owned.store(false);
  }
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
