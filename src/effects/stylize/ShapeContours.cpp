/*
 * Keeps one replaceable source under a mutex and fetches its answer through Synchronize.
 */
#include "effects/stylize/ShapeContours.h"

#include <mutex>

#include "platform/MainThread.h"

namespace {
std::mutex gLock;
std::function<TShapeContours()> gSource;
}  // namespace

void SetShapeContourSource(std::function<TShapeContours()> source) {
  std::lock_guard<std::mutex> g(gLock);
  gSource = std::move(source);
}

TShapeContours CurrentShapeContours() {
  std::function<TShapeContours()> source;
  {
    std::lock_guard<std::mutex> g(gLock);
    // Calling a copy after the lock is released lets the source itself call SetShapeContourSource
    // without deadlock.
    source = gSource;
  }
  if (!source) return {};
  TShapeContours result;
  plat::Synchronize([&] { result = source(); });
  return result;
}
