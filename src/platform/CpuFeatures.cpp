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

std::atomic<bool> gOn{true};

}  // namespace

bool Avx2Enabled() {
  static const bool has = HasAvx2();
  return has && gOn.load(std::memory_order_relaxed);
}

void EnableAvx2(bool on) { gOn.store(on, std::memory_order_relaxed); }

}  // namespace plat
