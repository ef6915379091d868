#pragma once
// The run time's thread pool: parallel loops and tasks. A process-wide default
// pool serves everybody; owners may make private pools. Each thread has a
// current pool (the default one unless a PoolScope installs another).
#include <functional>
#include <memory>
#include <type_traits>

namespace plat {

// A non-owning reference to a loop body, so that a loop call allocates nothing.
class IndexFn {
 public:
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, IndexFn>>>
  IndexFn(F& f) : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_(&Call<F>) {}
  void operator()(int i) const { call_(obj_, i); }

 private:
  template <typename F>
  static void Call(void* obj, int i) {
    (*static_cast<F*>(obj))(i);
  }
  void* obj_;
  void (*call_)(void*, int);
};

class ThreadPool;

// A closure submitted to a pool. Waiting for a task that has not started yet
// runs it on the waiting thread, so waits never starve on a busy pool.
class Task {
 public:
  Task() = default;
  bool Valid() const { return state_ != nullptr; }
  bool Finished() const;
  // Waits until the closure has run; re-raises the exception it raised.
  void Wait();
  // Waits at most timeoutMs; false on time-out. Re-raises once finished.
  bool Wait(int timeoutMs);

  struct State;

 private:
  friend class ThreadPool;
  explicit Task(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

class ThreadPool {
 public:
  // maxWorkers: threads that run tasks; a parallel loop uses the caller and
  // maxWorkers - 1 of them. At least 1.
  explicit ThreadPool(int maxWorkers);
  // Runs the tasks still queued, then joins the threads.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void SetMaxWorkers(int n);
  int MaxWorkers() const;

  // body(i) for every i in [begin, end), the caller taking part. Inside a loop
  // body, or with one worker, the loop runs inline in ascending order. After an
  // exception no further items start; the first one is re-raised on the caller
  // once the running items have ended.
  void ParallelFor(int begin, int end, IndexFn body);
  void ParallelFor(int begin, int end, const std::function<void(int)>& body) {
    ParallelFor(begin, end, IndexFn(body));
  }
  template <typename F, typename = std::enable_if_t<std::is_invocable_v<F&, int> &&
                                                    !std::is_same_v<std::decay_t<F>, IndexFn>>>
  void ParallelFor(int begin, int end, F&& body) {
    ParallelFor(begin, end, IndexFn(body));
  }

  Task Submit(std::function<void()> fn);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The process-wide pool: min(processor count, 12) workers until set otherwise.
ThreadPool& DefaultPool();
// The pool of the calling thread.
ThreadPool& CurrentPool();
// Tasks on the calling thread's pool.
Task SubmitTask(std::function<void()> fn);

// Makes a pool the calling thread's current pool for its lifetime.
class PoolScope {
 public:
  explicit PoolScope(ThreadPool& pool);
  ~PoolScope();
  PoolScope(const PoolScope&) = delete;
  PoolScope& operator=(const PoolScope&) = delete;

 private:
  ThreadPool* previous_;
};

}  // namespace plat
