#include "core/WorkerTeam.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/System.h"
#include "platform/WaitWord.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

std::atomic<int> OPCoresLimit{0};
std::atomic<TOPPauseProc> OPPauseHook{nullptr};

namespace {

std::mutex gSeedHookLock;
TOPSeedFunc gSeedHook;
std::atomic<int> gTestProcessors{0};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

inline void CallPauseHook() {
  if (TOPPauseProc p = OPPauseHook.load(std::memory_order_acquire)) p();
}

int LogicalCount() {
  unsigned hc = std::thread::hardware_concurrency();
  return hc > 0 ? static_cast<int>(hc) : 1;
}

bool ReadInt(const std::string& path, long& out) {
  std::ifstream f(path);
  return static_cast<bool>(f >> out);
}

}  // namespace

void SetOPSeedHook(TOPSeedFunc hook) {
  std::lock_guard<std::mutex> g(gSeedHookLock);
  gSeedHook = std::move(hook);
}

int ResolveOPSeed(int aDefault) {
  TOPSeedFunc hook;
  {
    std::lock_guard<std::mutex> g(gSeedHookLock);
    hook = gSeedHook;
  }
  return hook ? hook(aDefault) : aDefault;
}

void SetOPProcessorCountForTest(int n) { gTestProcessors.store(n); }

int UsableProcessorCount() {
  int n = gTestProcessors.load();
  if (n <= 0) n = plat::ProcessorCount();
  const int limit = OPCoresLimit.load();
  if (limit > 0 && n > limit) n = limit;
  return n;
}

int PhysicalCoreCount() {
  std::set<std::pair<long, long>> cores;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/devices/system/cpu", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
        name.find_first_not_of("0123456789", 3) != std::string::npos)
      continue;
    const std::string base = entry.path().string() + "/topology/";
    long pkg = 0, core = 0;
    if (!ReadInt(base + "core_id", core)) continue;  // offline processor
    if (!ReadInt(base + "physical_package_id", pkg)) pkg = 0;
    cores.emplace(pkg, core);
  }
  return cores.empty() ? LogicalCount() : static_cast<int>(cores.size());
}

int DefaultWorkerCount() {
  int n = UsableProcessorCount();
  if (OPCoresLimit.load() <= 0) {
    n = n >= 4 ? n - 2 : n - 1;
    n = std::min(n, 16);
  }
  return std::max(n, 1);
}

namespace {

constexpr uint64_t kLeftMask = 0xffffffffu;
// Sleepers the caller wakes itself when a step starts.
constexpr int kFirstWakes = 2;
inline uint32_t StepOf(uint64_t t) { return static_cast<uint32_t>(t >> 32); }

}  // namespace

TOPTeam::TOPTeam(int aReserve) {
  const int n = std::clamp(DefaultWorkerCount() - aReserve - 1, 0, 15);
  FThreads.reserve(n);
  try {
    for (int i = 0; i < n; ++i) FThreads.emplace_back([this] { WorkerLoop(); });
  } catch (...) {
    Stop();
    throw;
  }
}

TOPTeam::~TOPTeam() { Stop(); }

void TOPTeam::Stop() {
  FQuit.store(1);
  // A new step with nothing to claim: every worker wakes, sees FQuit and leaves.
  const uint32_t step = StepOf(FTicket.load()) + 1;
  FTicket.store(static_cast<uint64_t>(step) << 32);
  FStep.store(step);
  plat::WakeWord(FStep, INT_MAX);
  for (auto& t : FThreads) t.join();
}

void TOPTeam::WakeWorkers(int aWanted) {
  // Pairs with the sleeper's count-then-look: either it sees the new step or it
  // is counted here. The caller wakes a few; each worker that finds items left
  // wakes one more, so the wake-ups cost the caller little and stop when the
  // step runs out of items.
  const int sleeping = FSleeping.load();
  if (sleeping == 0) return;
  plat::WakeWord(FStep, std::min({aWanted, sleeping, kFirstWakes}));
}

void TOPTeam::WaitDone(int aCount) {
  const uint32_t count = static_cast<uint32_t>(aCount);
  for (int i = 0; i < 2000; ++i) {
    if (FDone.load() >= count) return;
    CpuRelax();
  }
  if (FDone.load() >= count) return;
  CallPauseHook();
  FCallerWaiting.store(1);
  for (uint32_t d; (d = FDone.load()) < count;) plat::WaitWord(FDone, d);
  FCallerWaiting.store(0);
}

void TOPTeam::Run(int aCount, const std::function<void(int)>& aProc) {
  if (aCount <= 0) return;
  if (aCount == 1 || FThreads.empty()) {
    for (int i = 0; i < aCount; ++i) aProc(i);
    return;
  }
  // No participant holds an item of the last step, so none reads these now.
  FProc.store(&aProc, std::memory_order_relaxed);
  FCount.store(aCount, std::memory_order_relaxed);
  FDone.store(0, std::memory_order_relaxed);
  const uint32_t step = StepOf(FTicket.load(std::memory_order_relaxed)) + 1;
  FTicket.store((static_cast<uint64_t>(step) << 32) | static_cast<uint32_t>(aCount));
  FStep.store(step);
  WakeWorkers(aCount - 1);
  Claim(false);
  WaitDone(aCount);
  if (FErrorSet.exchange(0)) {
    std::exception_ptr e = std::exchange(FError, nullptr);
    std::rethrow_exception(e);
  }
}

uint32_t TOPTeam::Claim(bool aWorker) {
  // Items run but not yet reported keep the step open, so every claim of this
  // call falls in one step and FCount and FProc keep their values.
  int ran = 0;
  int count = 0;
  const std::function<void(int)>* proc = nullptr;
  for (;;) {
    uint64_t t = FTicket.load();
    do {
      if ((t & kLeftMask) == 0) {
        // After the last report the caller may return: only team members from here on.
        if (ran > 0 &&
            FDone.fetch_add(static_cast<uint32_t>(ran)) + ran == static_cast<uint32_t>(count) &&
            FCallerWaiting.load() != 0)
          plat::WakeWord(FDone, 1);
        return StepOf(t);
      }
    } while (!FTicket.compare_exchange_weak(t, t - 1));
    if (ran == 0) {
      count = FCount.load(std::memory_order_relaxed);
      proc = FProc.load(std::memory_order_relaxed);
      // Items are left for a sleeper: pass the wake-up on.
      if (aWorker && (t & kLeftMask) > 1 && FSleeping.load() > 0) plat::WakeWord(FStep, 1);
    }
    const int i = count - static_cast<int>(t & kLeftMask);
    ++ran;
    CallPauseHook();
    try {
      (*proc)(i);
    } catch (...) {
      int expected = 0;
      if (FErrorSet.load() == 0 && FErrorSet.compare_exchange_strong(expected, 2)) {
        FError = std::current_exception();
        FErrorSet.store(1);
      }
    }
  }
}

void TOPTeam::WorkerLoop() {
  uint32_t seen = 0;
  // The stop step looks like any other: a worker that meets it while claiming
  // must not go back to sleep, so every wait also ends on FQuit.
  auto idle = [&] { return FStep.load() == seen && FQuit.load() == 0; };
  for (;;) {
    // A short spin catches steps that follow closely; then sleep until woken.
    const int spin = Spin.load(std::memory_order_relaxed);
    for (int k = 0; k < spin && idle(); ++k) CpuRelax();
    if (idle()) {
      CallPauseHook();
      FSleeping.fetch_add(1);
      while (idle()) plat::WaitWord(FStep, seen);
      FSleeping.fetch_sub(1);
    }
    if (FQuit.load() != 0) return;
    seen = Claim(true);
  }
}

void TOPImage::SetSize(int aw, int ah) {
  W = aw;
  H = ah;
  Px.resize(static_cast<size_t>(std::max(aw, 0)) * std::max(ah, 0) * 3, 0);
}

void TOPImage::Fill(uint8_t aValue) { std::fill(Px.begin(), Px.end(), aValue); }
