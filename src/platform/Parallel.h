#pragma once
// The run time's parallel loop: body(i) for every i in [begin, end) on the
// calling thread's pool (ThreadPool.h), the caller taking part. The first
// exception is re-raised on the caller; plat::EAbort passes through unchanged.
// A loop started inside a loop body runs inline.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <type_traits>

#include "platform/ThreadPool.h"

namespace plat {

void ParallelFor(int begin, int end, IndexFn body);
inline void ParallelFor(int begin, int end, const std::function<void(int)>& body) {
  ParallelFor(begin, end, IndexFn(body));
}
// Lambdas are referenced, not copied into a std::function.
template <typename F, typename = std::enable_if_t<std::is_invocable_v<F&, int> &&
                                                  !std::is_same_v<std::decay_t<F>, IndexFn>>>
void ParallelFor(int begin, int end, F&& body) {
  ParallelFor(begin, end, IndexFn(body));
}

// Worker count of the calling thread's pool (the caller included).
int ParallelWorkers();

// band(b0, b1), or band(i, b0, b1) with the piece's number i, for `bands` near-equal,
// ordered, disjoint pieces of [begin, end) on the pool (fewer when the range is shorter).
template <typename F>
void ParallelBands(int begin, int end, int bands, F&& band) {
  const int64_t n = int64_t(end) - begin;
  if (n <= 0) return;
  const int k = int(std::min<int64_t>(std::max(bands, 1), n));
  ParallelFor(0, k, [&](int i) {
    const int b0 = begin + int(n * i / k), b1 = begin + int(n * (i + 1) / k);
    if constexpr (std::is_invocable_v<F&, int, int, int>)
      band(i, b0, b1);
    else
      band(b0, b1);
  });
}

// Row bands of [begin, end), four per worker of the calling thread's pool.
template <typename F>
void ParallelRowBands(int begin, int end, F&& band) {
  ParallelBands(begin, end, ParallelWorkers() * 4, band);
}

// Worker count of the default pool (at least 1).
void SetParallelWorkers(int n);

}  // namespace plat
