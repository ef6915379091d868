#pragma once
// The run time's parallel loop: body(i) for every i in [begin, end) on the shared
// pool, the caller taking part. The first exception is re-raised on the caller;
// plat::EAbort passes through unchanged.
#include <functional>

namespace plat {

void ParallelFor(int begin, int end, const std::function<void(int)>& body);

// Worker count of the shared pool (the caller included).
int ParallelWorkers();

}  // namespace plat
