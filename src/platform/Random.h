#pragma once
// The process-wide pseudo-random generator: one 32-bit state advanced as
// state * 134775813 + 1 (mod 2^32) for every number drawn.
#include <atomic>
#include <cstdint>

namespace plat {

uint32_t RandSeed();
void SetRandSeed(uint32_t seed);
// Seeds the generator from a high-resolution clock.
void Randomize();
// An integer in [0, range): (state * range) >> 32 after the advance; 0 when range <= 0.
int32_t Random(int32_t range);
// A real in [0, 1): state / 2^32 after the advance.
double RandomReal();

}  // namespace plat
