#pragma once
// Self-freeing anonymous threads: started at once, detached, gone when the
// closure returns. An exception that leaves the closure ends the thread quietly.
#include <functional>

namespace plat {

void StartAnonymousThread(std::function<void()> fn);

// Anonymous threads whose closure has not yet finished (its captures released).
int RunningAnonymousThreads();

}  // namespace plat
