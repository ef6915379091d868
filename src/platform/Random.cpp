/*
 * Draws numbers from one shared 32-bit state. Random and RandomReal both step it through Advance,
 * so a given seed repeats its sequence as long as no other thread draws in between.
 */
#include "platform/Random.h"

#include <chrono>

namespace plat {
namespace {
// Runs that overlap draw from the same state; the atomic keeps each draw whole.
std::atomic<uint32_t> gState{0};

uint32_t Advance() {
  uint32_t cur = gState.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    // A failed exchange reloads cur, so next is worked out afresh. From seed 0 the draws are 1,
    // then 134775814.
    next = cur * 134775813u + 1u;
  } while (!gState.compare_exchange_weak(cur, next, std::memory_order_relaxed));
  return next;
}
}  // namespace

uint32_t RandSeed() { return gState.load(std::memory_order_relaxed); }
void SetRandSeed(uint32_t seed) { gState.store(seed, std::memory_order_relaxed); }

void Randomize() {
  auto t = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  SetRandSeed(static_cast<uint32_t>(t) ^ static_cast<uint32_t>(t >> 32));
}

int32_t Random(int32_t range) {
  // Drawn before the range check: a call with range <= 0 also moves the sequence on.
  uint32_t s = Advance();
  if (range <= 0) return 0;
  return static_cast<int32_t>((static_cast<uint64_t>(s) * static_cast<uint32_t>(range)) >> 32);
}

double RandomReal() { return Advance() / 4294967296.0; }

}  // namespace plat
