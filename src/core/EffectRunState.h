#pragma once
// The runner's state around interactive runs: the admission of a full run, the
// pending cancel of a run that has not reached its routine, and which effect and
// values made the displayed picture.
#include <array>
#include <atomic>
#include <mutex>

// Guards the start of a full run and the pending cancel. Re-entrant for its owner.
extern std::recursive_mutex EffectLock;
// From the admission of a full run until its end step.
extern std::atomic<bool> EffectRunning;
// Set by the smooth-painting and vectorize effects when they first show a picture of
// a full run; cleared when a full run is admitted.
extern std::atomic<bool> FirstFeedbackShown;

// Sets the pending cancel (under EffectLock): a worker that has not yet called its
// routine ends without calling it.
void CancelPendingEffect();
// Read and cleared under EffectLock.
bool EffectCancelPending();
void ClearEffectCancelPending();

struct TDisplayedEffect {
  int Code = -1;
  std::array<int, 5> Values{};
};
void SetDisplayedEffect(int code, int p1, int p2, int p3, int p4, int p5);
void SetDisplayedEffect(const TDisplayedEffect& effect);
TDisplayedEffect DisplayedEffect();
