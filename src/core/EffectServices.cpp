/*
 * Resolves seeds, worker counts and slider values for effect runs, and keeps a stage-timing log.
 * The seed and the limits are atomics, so they are read without a lock. The log expects
 * StartTimingLog, LapTiming and EndTimingLog on one thread, with a mutex around its text and
 * ticks.
 */
#include "core/EffectServices.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/WorkerTeam.h"
#include "platform/Format.h"
#include "platform/Parallel.h"
#include "platform/System.h"
#include "platform/Text.h"

std::atomic<bool> FixedSeedActive{false};
std::atomic<int32_t> FixedSeed{0};
std::atomic<int32_t> LastEffectSeed{0};
std::atomic<int> EffectCoresLimit{0};

int32_t ResolveEffectSeed(int32_t def) {
  const int32_t seed = FixedSeedActive.load() ? FixedSeed.load() : def;
  LastEffectSeed.store(seed);
  return seed;
}

int EffectWorkerLimit() {
  const int processors = plat::ProcessorCount();
  const int limit = EffectCoresLimit.load();
  return (limit > 0 && limit < processors) ? limit : processors;
}

std::atomic<int> RuntimePoolMaxWorkers{1};
std::atomic<int> GouachePoolMaxWorkers{1};
std::atomic<int> NetThreadCount{1};

int SetEffectWorkerLimit(int limit) {
  limit = std::max(limit, 0);
  EffectCoresLimit.store(limit);
  OPCoresLimit.store(limit);
  // Asked for after both limits are stored, so the count can follow the new limit. A count of 16
  // gives the run time's pool 12 workers and the gouache pool 8.
  const int d = DefaultWorkerCount();
  RuntimePoolMaxWorkers.store(std::clamp(d, 1, 12));
  plat::SetParallelWorkers(RuntimePoolMaxWorkers.load());
  GouachePoolMaxWorkers.store(std::min(d, 8));
  const int net = std::min(d, PhysicalCoreCount());
  NetThreadCount.store(net);
  return net;
}

void StartEffectServices() {
  SetOPSeedHook([](int def) { return ResolveEffectSeed(def); });
  RuntimePoolMaxWorkers.store(std::clamp(DefaultWorkerCount(), 1, 12));
  plat::SetParallelWorkers(RuntimePoolMaxWorkers.load());
}

// The first branch needs c above b, so b = 100 never reaches its zero divisor. With a = 128 and b
// = 50, v = 50 gives 12850 / 100 = 128 and v = 75 gives 128 + 6400 / 100 = 192.
int MapSliderKnee(int v, int a, int b) {
  const int64_t c = std::clamp(v, 0, 100);
  const int64_t A = a, B = b;
  if (c > B) return static_cast<int>(A + (2 * (c - B) * (255 - A) - B + 100) / (200 - 2 * B));
  return static_cast<int>((B + 2 * c * A) / std::max<int64_t>(1, 2 * B));
}

int SliderToRange(int base, int span, int v) {
  if (span == 0) return v;
  return base + span * std::clamp(v, 0, 100) / 100;
}

namespace {

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct TTimingLog {
  std::mutex Lock;
  std::string Text;
  int64_t StartTick = 0;
  int64_t LastTick = 0;
  std::atomic<std::thread::id> Owner{};
  std::atomic<TTickSource> Clock{nullptr};
};

TTimingLog& Timing() {
  // Never destroyed, so a thread that laps during program exit still finds the log.
  static auto* t = new TTimingLog;
  return *t;
}

int64_t Now(TTimingLog& t) {
  const TTickSource clock = t.Clock.load();
  return clock ? clock() : SteadyMilliseconds();
}

}  // namespace

void SetTimingTickSource(TTickSource source) { Timing().Clock.store(source); }

void StartTimingLog() {
  TTimingLog& t = Timing();
  std::lock_guard lock(t.Lock);
  t.Text.clear();
  t.StartTick = t.LastTick = Now(t);
  t.Owner.store(std::this_thread::get_id());
}

void LapTiming(const std::string& name) {
  TTimingLog& t = Timing();
  // Checked before the lock, so other threads leave without waiting. With no log open the owner is
  // the empty id, which no running thread has.
  if (t.Owner.load() != std::this_thread::get_id()) return;
  std::lock_guard lock(t.Lock);
  const int64_t now = Now(t);
  t.Text += plat::Format("%s=%d ", name, now - t.LastTick);
  t.LastTick = now;
}

std::string EndTimingLog() {
  // Called before the lock below is taken, since LapTiming locks the same non-recursive mutex.
  LapTiming("rest");
  TTimingLog& t = Timing();
  std::lock_guard lock(t.Lock);
  t.Owner.store(std::thread::id{});
  return plat::Trim(t.Text);
}

bool IsJunkZipEntry(const std::string& name) {
  if (name.starts_with("__MACOSX/")) return true;
  // Both separators count, so "art/._a.png" and "art\._a.png" are both junk.
  const size_t slash = name.find_last_of("/\\");
  const std::string_view file = slash == std::string::npos
                                    ? std::string_view(name)
                                    : std::string_view(name).substr(slash + 1);
  return file.starts_with("._");
}
