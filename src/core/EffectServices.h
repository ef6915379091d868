#pragma once
// Services the effect runner and the effect routines share: the seed of a run, the
// worker limits, slider maps, the stage-timing log and the zip junk filter.
#include <atomic>
#include <cstdint>
#include <string>

// When FixedSeedActive, every run uses FixedSeed (setting "seed", script seed command).
extern std::atomic<bool> FixedSeedActive;
extern std::atomic<int32_t> FixedSeed;
// The seed of the last run resolved.
extern std::atomic<int32_t> LastEffectSeed;

// FixedSeed when FixedSeedActive, else def; remembered in LastEffectSeed.
int32_t ResolveEffectSeed(int32_t def);

// The user's "cores" limit; 0 means none.
extern std::atomic<int> EffectCoresLimit;
// EffectCoresLimit when above 0 and below the processor count, else the processor count.
int EffectWorkerLimit();

// Worker counts of the pools: the run time's default pool (applied to it when set), the
// gouache effect's own pool and the neural runtime (read by their owners).
extern std::atomic<int> RuntimePoolMaxWorkers;
extern std::atomic<int> GouachePoolMaxWorkers;
extern std::atomic<int> NetThreadCount;

// Stores the "cores" limit (negative counts as 0) for the effects and the worker team,
// then sizes the pools from the worker team's default count D: clamp(D, 1, 12) for the
// run time's pool, min(D, 8) for the gouache pool, and min(D, physical cores) for the
// neural runtime, which is the result.
int SetEffectWorkerLimit(int limit);

// At program start: the worker team resolves its seeds here, and the run time's pool
// gets clamp(DefaultWorkerCount, 1, 12) workers.
void StartEffectServices();

// Slider value 0..100 onto 0..255 through the knee (b, a), rounded to nearest.
int MapSliderKnee(int v, int a, int b);
// base + span * clamp(v, 0, 100) div 100; v itself when span is 0.
int SliderToRange(int base, int span, int v);

// One stage-timing log for the process, owned by the thread that started it; laps from
// other threads are ignored.
void StartTimingLog();
void LapTiming(const std::string& name);
// Laps "rest", releases the log and returns its text trimmed.
std::string EndTimingLog();
// The millisecond clock of the timing log; nullptr restores the monotonic clock.
using TTickSource = int64_t (*)();
void SetTimingTickSource(TTickSource source);

// Entries of zip archives that readers skip: "__MACOSX/..." (exact case) or a file
// part beginning "._".
bool IsJunkZipEntry(const std::string& name);
