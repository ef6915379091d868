#include "core/WorkerTeam.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/System.h"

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

TOPTeam::TOPTeam(int aReserve) {
  const int n = std::clamp(DefaultWorkerCount() - aReserve - 1, 0, 15);
  FThreads.reserve(n);
  try {
    for (int i = 0; i < n; ++i) FThreads.emplace_back([this] { WorkerLoop(); });
  } catch (...) {
    FQuit.store(1);
    FGen.fetch_add(1);
    SetWake();
    for (auto& t : FThreads) t.join();
    throw;
  }
}

TOPTeam::~TOPTeam() {
  FQuit.store(1);
  FGen.fetch_add(1);
  SetWake();
  for (auto& t : FThreads) t.join();
}

void TOPTeam::SetWake() {
  // Taking the lock orders the new generation before any waiter's last look.
  { std::lock_guard<std::mutex> g(FWakeLock); }
  FWakeCond.notify_all();
}

void TOPTeam::WaitWake(int aSeen) {
  std::unique_lock<std::mutex> g(FWakeLock);
  FWakeCond.wait(g, [&] { return FGen.load() != aSeen; });
}

void TOPTeam::WaitDone(int aThreads) {
  for (int i = 0; i < 2000; ++i) {
    if (FDone.load() >= aThreads) return;
    CpuRelax();
  }
  CallPauseHook();
  std::unique_lock<std::mutex> g(FWakeLock);
  FDoneCond.wait(g, [&] { return FDone.load() >= aThreads; });
}

void TOPTeam::Run(int aCount, const std::function<void(int)>& aProc) {
  if (aCount <= 0) return;
  if (aCount == 1 || FThreads.empty()) {
    for (int i = 0; i < aCount; ++i) aProc(i);
    return;
  }
  FProc.store(&aProc, std::memory_order_relaxed);
  FCount.store(aCount, std::memory_order_relaxed);
  FNext.store(0);
  FDone.store(0);
  FGen.fetch_add(1);
  SetWake();
  Claim();
  WaitDone(static_cast<int>(FThreads.size()));
  FProc.store(nullptr);
  if (FErrorSet.exchange(0)) {
    std::exception_ptr e = std::exchange(FError, nullptr);
    std::rethrow_exception(e);
  }
}

void TOPTeam::Claim() {
  const std::function<void(int)>* proc = FProc.load(std::memory_order_relaxed);
  const int count = FCount.load(std::memory_order_relaxed);
  for (;;) {
    const int i = FNext.fetch_add(1);
    if (i >= count) return;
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
  int seen = 0;
  for (;;) {
    // A short spin catches runs that follow closely; then sleep until woken.
    const int spin = Spin.load(std::memory_order_relaxed);
    for (int k = 0; k < spin && FGen.load() == seen; ++k) CpuRelax();
    if (FGen.load() == seen) {
      CallPauseHook();
      WaitWake(seen);
    }
    seen = FGen.load();
    if (FQuit.load() != 0) return;
    Claim();
    if (FDone.fetch_add(1) + 1 == static_cast<int>(FThreads.size())) {
      { std::lock_guard<std::mutex> g(FWakeLock); }
      FDoneCond.notify_one();
    }
  }
}

void TOPImage::SetSize(int aw, int ah) {
  W = aw;
  H = ah;
  Px.resize(static_cast<size_t>(std::max(aw, 0)) * std::max(ah, 0) * 3, 0);
}

void TOPImage::Fill(uint8_t aValue) { std::fill(Px.begin(), Px.end(), aValue); }
