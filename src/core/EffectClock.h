#pragma once
// The millisecond clock of the effect runner: the progress throttles and the wait
// for running previews read it. Tests install their own.
#include <cstdint>

using TTickFn = uint32_t (*)();
using TSleepFn = void (*)(uint32_t ms);

// 32-bit millisecond tick; differences are taken unsigned, so wrap-around is harmless.
uint32_t EffectTick();
void EffectSleep(uint32_t ms);

// nullptr restores the real clock or sleep.
void SetEffectClock(TTickFn tick, TSleepFn sleep);
