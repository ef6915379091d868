#include "effects/painting/GouachePool.h"

#include <algorithm>

#include "core/EffectServices.h"
#include "platform/ThreadPool.h"

namespace gouache {

plat::ThreadPool& GouachePool() {
  // Never destroyed: the process may end while a run is still inside it.
  static plat::ThreadPool* pool = new plat::ThreadPool(std::max(1, GouachePoolMaxWorkers.load()));
  const int want = std::max(1, GouachePoolMaxWorkers.load());
  if (pool->MaxWorkers() != want) pool->SetMaxWorkers(want);
  return *pool;
}

}  // namespace gouache
