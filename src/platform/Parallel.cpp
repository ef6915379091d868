/*
 * Forwards loops and the worker count to the calling thread's pool; SetParallelWorkers changes the
 * default pool.
 */
#include "platform/Parallel.h"

#include "platform/ThreadPool.h"

namespace plat {

void ParallelFor(int begin, int end, IndexFn body) { CurrentPool().ParallelFor(begin, end, body); }

int ParallelWorkers() { return CurrentPool().MaxWorkers(); }

void SetParallelWorkers(int n) { DefaultPool().SetMaxWorkers(n); }

}  // namespace plat
