#pragma once
// The run time's parallel loop: body(i) for every i in [begin, end) on the
// calling thread's pool (ThreadPool.h), the caller taking part. The first
// exception is re-raised on the caller; plat::EAbort passes through unchanged.
// A loop started inside a loop body runs inline.
#include <functional>

namespace plat {

void ParallelFor(int begin, int end, const std::function<void(int)>& body);

// Worker count of the calling thread's pool (the caller included).
int ParallelWorkers();

// Worker count of the default pool (at least 1).
void SetParallelWorkers(int n);

}  // namespace plat
