#pragma once
// The private random stream of the old-painting engines: Seed := Seed * 134775813 + 1
// (32-bit), Random(n) := (Seed * n) shr 32. The order of draws is part of each result.
#include <cstdint>

struct TOPRandom {
  uint32_t Seed = 0;
  uint32_t operator()(uint32_t n) {
    Seed = Seed * 134775813u + 1u;
    return uint32_t((uint64_t(Seed) * n) >> 32);
  }
  // Random(n) for a count that may be 0 or negative (taken as unsigned, as the
  // stream does).
  int Next(int n) { return int((*this)(uint32_t(n))); }
};
