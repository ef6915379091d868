#pragma once
// Hand-over of runner steps to the main thread.
#include <functional>

bool RunnerOnMainThread();
// Runs fn on the main thread later, or at once when called there.
void RunnerQueue(std::function<void()> fn);
// Runs fn on the main thread and waits; inline on the main thread. An exception of
// fn reaches the caller.
void RunnerSynchronize(const std::function<void()>& fn);
