#pragma once
// Processor counts, the worker-count rule of the painting engines, the persistent
// worker team and the plain image records the old-painting engines work on.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The user's "cores" limit; 0 or less means no limit.
extern std::atomic<int> OPCoresLimit;

// Called by team participants while they claim work and while they wait; blocks
// while effects are paused.
using TOPPauseProc = void (*)();
extern std::atomic<TOPPauseProc> OPPauseHook;

// Maps an effect's default seed to the seed actually used.
using TOPSeedFunc = std::function<int(int)>;
void SetOPSeedHook(TOPSeedFunc hook);
int ResolveOPSeed(int aDefault);

int UsableProcessorCount();
int PhysicalCoreCount();
int DefaultWorkerCount();

// Test hook: pretend the process may use n processors (0 restores the real count).
void SetOPProcessorCountForTest(int n);

class TOPTeam {
 public:
  explicit TOPTeam(int aReserve = 0);
  virtual ~TOPTeam();
  TOPTeam(const TOPTeam&) = delete;
  TOPTeam& operator=(const TOPTeam&) = delete;

  int Size() const { return static_cast<int>(FThreads.size()) + 1; }
  // aProc(i) for every i in 0..aCount-1 on any participant; the first exception
  // is re-raised once every item has run. Returns as soon as every item has run,
  // without waiting for workers that took none. Not reentrant.
  void Run(int aCount, const std::function<void(int)>& aProc);

  // Pause rounds a waiting worker spins before it yields.
  std::atomic<int> Spin{4000};

 private:
  void WorkerLoop();
  // Claims and runs items until none is left; returns the step number it last saw.
  // A worker passes the wake-up on to a sleeper when items are left.
  uint32_t Claim(bool aWorker);
  void WakeWorkers(int aWanted);
  void WaitDone(int aCount);
  void Stop();

  std::vector<std::thread> FThreads;
  // The step number (high half) and the items not yet claimed (low half). A
  // participant that claims an item holds the step open, so FProc and FCount,
  // written before the step is published, stay valid until it reports the item
  // in FDone. Workers that claim nothing touch no step data.
  alignas(64) std::atomic<uint64_t> FTicket{0};
  std::atomic<int> FCount{0};
  std::atomic<const std::function<void(int)>*> FProc{nullptr};
  // The step number again, on a line of its own: idle workers poll it and sleep on it.
  alignas(64) std::atomic<uint32_t> FStep{0};
  std::atomic<int> FSleeping{0};  // workers asleep on FStep or on their way there
  std::atomic<int> FQuit{0};
  // Items reported; the caller sleeps on it once FCallerWaiting is set.
  alignas(64) std::atomic<uint32_t> FDone{0};
  std::atomic<int> FCallerWaiting{0};
  // 1 once an item's exception has been stored in FError; FError itself is
  // written only by the winner and read after every item has been reported.
  std::atomic<int> FErrorSet{0};
  std::exception_ptr FError;
};

// Three bytes a pixel (blue, green, red), rows top down, no padding.
struct TOPImage {
  int W = 0;
  int H = 0;
  std::vector<uint8_t> Px;

  void SetSize(int aw, int ah);
  void Fill(uint8_t aValue);
  uint8_t* Row(int y) { return Px.data() + static_cast<size_t>(y) * W * 3; }
  const uint8_t* Row(int y) const { return Px.data() + static_cast<size_t>(y) * W * 3; }
};

// Four bytes a pixel, rows top down: brush tips.
struct TOPBrush {
  int W = 0;
  int H = 0;
  std::vector<uint8_t> Px;
};
