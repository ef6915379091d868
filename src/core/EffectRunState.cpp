/*
 * Keeps the run state shared by the whole process behind two separate locks. The pending cancel is
 * reached under EffectLock, which the calling thread may already hold. The displayed effect has
 * its own mutex and is copied whole, so a reader never gets one run's code with another's values.
 */
#include "core/EffectRunState.h"

std::recursive_mutex EffectLock;
std::atomic<bool> EffectRunning{false};
std::atomic<bool> FirstFeedbackShown{false};

namespace {
bool gCancelPending = false;  // under EffectLock
std::mutex gDisplayedLock;
TDisplayedEffect gDisplayed;
}  // namespace

void CancelPendingEffect() {
  std::lock_guard<std::recursive_mutex> g(EffectLock);
  gCancelPending = true;
}

bool EffectCancelPending() {
  std::lock_guard<std::recursive_mutex> g(EffectLock);
  return gCancelPending;
}

void ClearEffectCancelPending() {
  std::lock_guard<std::recursive_mutex> g(EffectLock);
  gCancelPending = false;
}

void SetDisplayedEffect(int code, int p1, int p2, int p3, int p4, int p5) {
  SetDisplayedEffect(TDisplayedEffect{code, {p1, p2, p3, p4, p5}});
}

void SetDisplayedEffect(const TDisplayedEffect& effect) {
  std::lock_guard<std::mutex> g(gDisplayedLock);
  gDisplayed = effect;
}

TDisplayedEffect DisplayedEffect() {
  std::lock_guard<std::mutex> g(gDisplayedLock);
  return gDisplayed;
}
