#pragma once
// One persistent background worker that runs one job at a time; a job's exception is
// raised again at the next Wait (or Start).
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class TOPAsync {
 public:
  TOPAsync();
  ~TOPAsync();
  TOPAsync(const TOPAsync&) = delete;
  TOPAsync& operator=(const TOPAsync&) = delete;

  // Waits for the previous job, then hands aJob to the worker.
  void Start(std::function<void()> aJob);
  // Returns once no job runs; raises the job's exception, if any.
  void Wait();

 private:
  void Loop();

  std::mutex FLock;
  std::condition_variable FCond;
  bool FGo = false, FDone = false, FQuit = false;
  bool FBusy = false;  // caller side only
  std::function<void()> FJob;
  std::exception_ptr FError;
  std::thread FThread;
};
