#pragma once
// Progress, intermediate pictures, pause and cancellation: the contract every effect
// routine reaches the runner through. Callable from any thread; the reports are
// throttled and queued to the main thread. A run that is cancelled, or a preview
// that a newer one superseded, raises plat::EAbort, which the runner swallows.
#include <cstdint>

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

// Waits while paused; then: false without a main window; on a preview thread, true
// when its generation is stale; otherwise the cancel flag.
bool IsEffectCancelled();
// Raises the abort exception when the run is no longer wanted; a full run first
// queues the hiding of the progress bar (101).
void CheckCancellation();
// Progress bar; passes at most every 50 ms, always at <= 0 and >= 100.
void SafeUpdateProgress(int percent);
// Intermediate picture for the preview box (surface may be null); passes after
// 120 ms on preview threads, 50 ms otherwise, and always for <= 0 or > 100.
void SafeUpdatePreview(gfx::Surface* surface, int percent);
// Percentage label of a preview; passes only after 120 ms.
void PreviewProgressOnly(int percent);

// Main thread: shows a partial result of a full run on the canvas and moves the bar
// when percent >= 0.
void ShowIntermediateResult(const gfx::Image& image, int percent);
// Whether partial results are shown (the default); the headless render turns it off, so
// that no partial picture is kept (nor made, by effects that ask).
void SetIntermediateResultsShown(bool shown);
bool IntermediateResultsShown();
// Queues ShowIntermediateResult to the main thread.
void QueueIntermediateResult(const gfx::Image& image, int percent);

void SetEffectPause(bool paused);
bool EffectPaused();
// Off the main thread, blocks while paused, until resumed or the run is cancelled.
void WaitWhilePaused();
// Threads blocked in WaitWhilePaused right now.
int EffectPauseWaiters();

// The time stamp the three reports share.
uint32_t LastProgressTick();
void ResetProgressThrottle(uint32_t tick);
