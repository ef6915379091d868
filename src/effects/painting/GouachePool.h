#pragma once
// The gouache effect's own worker pool, made on first use and kept for the process;
// its size follows GouachePoolMaxWorkers (at least 1) at every call.
namespace plat {
class ThreadPool;
}

namespace gouache {
plat::ThreadPool& GouachePool();
}
