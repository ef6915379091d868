/*
 * Combines a processor check, made once and kept, with a switch that can change at any time; both
 * must allow a loop.
 */
#include "platform/CpuFeatures.h"

#include <atomic>

namespace plat {
namespace {

bool HasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

bool HasAvx512() {
#if defined(__x86_64__) && defined(__GNUC__)
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl");
#else
  return false;
#endif
}

// Relaxed order is enough, since the flags publish no other data.
std::atomic<bool> gOn{true}, gOn512{true};

}  // namespace

bool Avx2Enabled() {
  static const bool has = HasAvx2();
  return has && gOn.load(std::memory_order_relaxed);
}

void EnableAvx2(bool on) { gOn.store(on, std::memory_order_relaxed); }

bool Avx512Enabled() {
  static const bool has = HasAvx512();
  // Ending with Avx2Enabled means that turning AVX2 off turns AVX-512 off too.
  return has && gOn512.load(std::memory_order_relaxed) && Avx2Enabled();
}

void EnableAvx512(bool on) { gOn512.store(on, std::memory_order_relaxed); }

}  // namespace plat
