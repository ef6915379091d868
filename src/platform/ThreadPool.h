#pragma once
// The run time's thread pool: parallel loops and tasks. A process-wide default
// pool serves everybody; owners may make private pools. Each thread has a
// current pool (the default one unless a PoolScope installs another).
#include <functional>
#include <memory>

namespace plat {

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
  void ParallelFor(int begin, int end, const std::function<void(int)>& body);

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
