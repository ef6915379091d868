/*
 * Routes the effect runner's tick and sleep through two function pointers, atomic so that they can
 * be swapped while other threads read them.
 */
#include "core/EffectClock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Clock.h"

namespace {
uint32_t RealTick() { return plat::TickCount32(); }
void RealSleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Never null: SetEffectClock puts the real function in place of a null argument.
std::atomic<TTickFn> gTick{&RealTick};
std::atomic<TSleepFn> gSleep{&RealSleep};
}  // namespace

uint32_t EffectTick() { return gTick.load(std::memory_order_relaxed)(); }
void EffectSleep(uint32_t ms) { gSleep.load(std::memory_order_relaxed)(ms); }

void SetEffectClock(TTickFn tick, TSleepFn sleep) {
  gTick.store(tick ? tick : &RealTick);
  gSleep.store(sleep ? sleep : &RealSleep);
}
