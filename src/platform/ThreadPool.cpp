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
// One parallel loop, living on its caller's stack.
struct Loop {
  const std::function<void(int)>* body = nullptr;
  std::atomic<int64_t> next{0};
  int64_t end = 0;
  int64_t grain = 1;
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // written once, by the participant that set `failed`
  // Guarded by the pool's mutex:
  int helpers = 0;
  int maxHelpers = 0;
  int active = 0;

  bool WantsHelp() const {
    return helpers < maxHelpers && !failed.load(std::memory_order_relaxed) &&
           next.load(std::memory_order_relaxed) < end;
  }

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
}  // namespace

struct ThreadPool::Impl {
  std::mutex mu;
  std::condition_variable workCv;
  std::condition_variable loopCv;
  std::vector<std::thread> threads;
  std::deque<std::shared_ptr<Task::State>> tasks;
  std::vector<Loop*> loops;
  int cap = 1;
  bool quit = false;

  // Under mu.
  void EnsureThreads() {
    while (static_cast<int>(threads.size()) < cap) {
      const int index = static_cast<int>(threads.size());
      threads.emplace_back([this, index] { WorkerLoop(index); });
    }
  }

  Loop* FindLoop() {
    for (Loop* l : loops)
      if (l->WantsHelp()) return l;
    return nullptr;
  }

  void WorkerLoop(int index) {
    std::unique_lock<std::mutex> lk(mu);
    for (;;) {
      Loop* loop = nullptr;
      workCv.wait(lk, [&] {
        if (index < cap || quit) {
          loop = FindLoop();
          if (loop || !tasks.empty()) return true;
        }
        return quit;
      });
      if (loop) {
        ++loop->helpers;
        ++loop->active;
        lk.unlock();
        loop->RunItems();
        lk.lock();
        if (--loop->active == 0) loopCv.notify_all();
      } else if (!tasks.empty()) {
        std::shared_ptr<Task::State> t = std::move(tasks.front());
        tasks.pop_front();
        lk.unlock();
        t->RunIfQueued();
        t.reset();
        lk.lock();
      } else {
        return;
      }
    }
  }
};

ThreadPool::ThreadPool(int maxWorkers) : impl_(std::make_unique<Impl>()) {
  impl_->cap = std::clamp(maxWorkers, 1, kWorkerLimit);
  impl_->loops.reserve(16);
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->quit = true;
  }
  impl_->workCv.notify_all();
  for (auto& t : impl_->threads) t.join();
}

void ThreadPool::SetMaxWorkers(int n) {
  {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->cap = std::clamp(n, 1, kWorkerLimit);
    if (!impl_->threads.empty()) impl_->EnsureThreads();
  }
  impl_->workCv.notify_all();
}

int ThreadPool::MaxWorkers() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->cap;
}

void ThreadPool::ParallelFor(int begin, int end, const std::function<void(int)>& body) {
  if (end <= begin) return;
  const int64_t n = static_cast<int64_t>(end) - begin;
  int cap;
  {
    std::lock_guard<std::mutex> g(impl_->mu);
    cap = impl_->cap;
  }
  if (n == 1 || cap <= 1 || tlLoopDepth > 0) {
    for (int i = begin; i < end; ++i) body(i);
    return;
  }
  Loop loop;
  loop.body = &body;
  loop.next.store(begin, std::memory_order_relaxed);
  loop.end = end;
  loop.maxHelpers = static_cast<int>(std::min<int64_t>(n - 1, cap - 1));
  loop.grain = std::max<int64_t>(1, n / ((loop.maxHelpers + 1) * kClaimsPerParticipant));
  {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->EnsureThreads();
    impl_->loops.push_back(&loop);
  }
  impl_->workCv.notify_all();
  loop.RunItems();
  {
    std::unique_lock<std::mutex> lk(impl_->mu);
    impl_->loops.erase(std::find(impl_->loops.begin(), impl_->loops.end(), &loop));
    impl_->loopCv.wait(lk, [&] { return loop.active == 0; });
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
  }
  // Every waiter is woken: one beyond the worker cap would drop the signal.
  impl_->workCv.notify_all();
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
