#pragma once
// Starting an interactive effect run on the main window's picture: admission, the
// invalidation of running previews and the worker that runs the effect and hands its
// result back to the main window. The main window is reached through IEffectHost and
// IEffectRunHost.
#include <array>
#include <atomic>

// Main thread only. Refuses with a message when no picture is loaded, or when a full
// run is asked for while one is admitted; a preview asked for during a full run
// re-arms the preview timer instead.
void ProcessEffect(int code, int p1, int p2, int p3, int p4, int p5, bool preview);

// A run started but not yet at its effect routine does nothing.
void CancelPendingEffect();
bool EffectCancelPendingSet();

// Which effect and values produced the displayed picture (-1: none).
void SetDisplayedEffect(int code, int p1, int p2, int p3, int p4, int p5);
int DisplayedEffectCode();
std::array<int, 5> DisplayedEffectValues();

// True from a full run's admission until its end step.
bool EffectRunningSet();
// Set once per full run by effects that show their first picture themselves.
extern std::atomic<bool> FirstFeedbackShown;

// Effect run workers whose closure has not ended yet.
int RunningEffectWorkers();
