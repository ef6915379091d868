#include "core/U_RunnerHandOver.h"

#include "platform/MainThread.h"

// One queue with the rest of the program's main-thread work, so that a run's
// progress reports and its result steps reach the main thread in the order sent.
bool RunnerOnMainThread() { return plat::IsMainThread(); }

void RunnerQueue(std::function<void()> fn) { plat::Queue(std::move(fn)); }

void RunnerSynchronize(const std::function<void()>& fn) { plat::Synchronize(fn); }
