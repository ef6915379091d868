/*
 * Hands jobs from a caller to one long-lived thread through flags guarded by FLock. Start sets
 * FGo, Loop takes the job, runs it unlocked and sets FDone, and Wait consumes FDone together with
 * any stored exception. Both directions share one condition variable, so each side waits on its
 * own flag.
 */
#include "engines/oldpaintings/OldPaintingsAsync.h"

#include <utility>

// FThread is declared last in the class, so the mutex, condition and flags exist before Loop uses
// them.
TOPAsync::TOPAsync() : FThread([this] { Loop(); }) {}

TOPAsync::~TOPAsync() {
  {
    std::unique_lock<std::mutex> g(FLock);
    // A started job finishes first: with FQuit set while FGo is still pending, Loop would return
    // without running it. An exception not yet collected is dropped here.
    if (FBusy) FCond.wait(g, [this] { return FDone; });
    FQuit = true;
    FGo = true;
  }
  FCond.notify_all();
  FThread.join();
}

void TOPAsync::Loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> g(FLock);
      FCond.wait(g, [this] { return FGo; });
      FGo = false;
      if (FQuit) return;
      job = FJob;
    }
    // Caught here because an exception leaving the thread function would terminate the process.
    std::exception_ptr error;
    try {
      if (job) job();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> g(FLock);
      FError = error;
      FDone = true;
    }
    FCond.notify_all();
  }
}

void TOPAsync::Start(std::function<void()> aJob) {
  // If the previous job failed, this throws before aJob is stored, and the new job does not start.
  Wait();
  {
    std::lock_guard<std::mutex> g(FLock);
    FJob = std::move(aJob);
    FBusy = true;
    FDone = false;
    FGo = true;
  }
  FCond.notify_all();
}

void TOPAsync::Wait() {
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> g(FLock);
    if (!FBusy) return;
    FCond.wait(g, [this] { return FDone; });
    // The state is reset before the exception is raised, so the worker can take another job after
    // a failed one.
    FBusy = false;
    FDone = false;
    FJob = nullptr;
    error = std::exchange(FError, nullptr);
  }
  if (error) std::rethrow_exception(error);
}
