#pragma once
// Element-wise loops of the watercolour over the calling thread's worker team.
#include <algorithm>
#include <cstddef>

#include "core/toolkit/Parallel.h"

namespace U_WC4Base {

// f(i) for every i in 0..n-1, in chunks of 4096 elements.
template <class F>
void Each(size_t n, F f) {
  ParChunks(static_cast<int>((n + 4095) / 4096), [&](int c0, int c1) {
    const size_t hi = std::min(n, static_cast<size_t>(c1 + 1) * 4096);
    for (size_t i = static_cast<size_t>(c0) * 4096; i < hi; ++i) f(i);
  });
}

}  // namespace U_WC4Base
