#pragma once
// Handing work to the main thread. With a Qt application object, queued work
// runs on its event loop; without a running loop (headless render, tests) it
// waits in the queue until PumpMainThread runs it. Work runs in the order it
// was queued.
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace plat {

// The thread that initialised the program.
bool IsMainThread();

// Runs fn on the main thread; the caller goes on. On the main thread fn runs at once.
void Queue(std::function<void()> fn);
// Like Queue, but always deferred to a later pass, also on the main thread.
void ForceQueue(std::function<void()> fn);
// Queued after at least ms milliseconds.
void QueueAfter(int ms, std::function<void()> fn);

// Runs fn on the main thread and waits for it; at once on the main thread. An
// exception of fn is raised again in the caller.
void Synchronize(const std::function<void()>& fn);

template <typename F>
auto Synchronize(F&& fn)
    -> std::enable_if_t<!std::is_void_v<std::invoke_result_t<F&>>, std::invoke_result_t<F&>> {
  std::optional<std::invoke_result_t<F&>> result;
  Synchronize(std::function<void()>([&] { result.emplace(fn()); }));
  return std::move(*result);
}

// On the main thread: waits at most maxMs for queued work, then runs the work
// that is due (work that it queues itself waits for the next call). Returns the
// number of closures run; 0 elsewhere than on the main thread.
int PumpMainThread(int maxMs);

// Receives exceptions that leave queued closures (not synchronised ones). None
// installed: they are dropped.
void SetQueuedExceptionHandler(std::function<void(std::exception_ptr)> handler);

}  // namespace plat
