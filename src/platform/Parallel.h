#pragma once
// The run time's parallel loop: body(i) for every i in [begin, end) on the
// calling thread's pool (ThreadPool.h), the caller taking part. The first
// exception is re-raised on the caller; plat::EAbort passes through unchanged.
// A loop started inside a loop body runs inline.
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

// Worker count of the default pool (at least 1).
void SetParallelWorkers(int n);

}  // namespace plat
