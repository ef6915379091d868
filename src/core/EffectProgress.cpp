/*
 * Lets an effect routine report its progress and learn that it should stop. A report raises EAbort
 * if the run is no longer wanted, then has to pass a throttle, and is then queued to the main
 * thread, where the host is looked up afresh. The throttle's stamp is shared by the reports of all
 * threads, so a bar update can also hold back a preview picture that follows it closely. The
 * runner must set the thread's preview state before the routine starts, because the checks depend
 * on it.
 */
#include "core/EffectProgress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/EffectClock.h"
#include "core/EffectThreadState.h"
#include "core/IEffectHost.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

std::atomic<uint32_t> gLastProgressTick{0};

// The pause event: manual reset, created signalled.
std::atomic<bool> gPaused{false};
// Guards gPauseSignalled. gPaused repeats the state for readers that do not take the lock.
std::mutex gPauseLock;
std::condition_variable gPauseWake;
bool gPauseSignalled = true;
std::atomic<int> gPauseWaiters{0};

// Gives the answer of IsEffectCancelled without its wait, so that WaitWhilePaused can ask from
// inside its loop.
bool RunStale(IEffectHost* host) {
  if (!host) return false;
  if (ThreadIsPreview) return ThreadPreviewGeneration != host->PreviewGeneration();
  return host->GetCancel();
}

void QueueProgressBar(int percent) {
  plat::Queue([percent] {
    if (IEffectHost* host = EffectHost()) host->UpdateProgressBar(percent);
  });
}

bool PreviewSuperseded() {
  IEffectHost* host = EffectHost();
  return ThreadIsPreview && host && ThreadPreviewGeneration != host->PreviewGeneration();
}

// Passes when more than limit ms have gone by since the last report that passed;
// the shared stamp then moves to now.
bool ThrottlePasses(uint32_t limit, bool always) {
  uint32_t now = EffectTick();
  // Unsigned subtraction stays right across the wrap: now 5 and a stamp of 0xFFFFFFFB give 10 ms.
  uint32_t elapsed = now - gLastProgressTick.load(std::memory_order_relaxed);
  // With a limit of 50, a gap of 50 ms is refused and 51 passes. A forced report moves the stamp
  // too, and so delays the next ordinary one.
  if (!always && elapsed <= limit) return false;
  gLastProgressTick.store(now, std::memory_order_relaxed);
  return true;
}

// The surface's picture, cut to the thread's result crop when it fits inside.
gfx::Image PreviewSnapshot(gfx::Surface& surface, const gfx::IRect& crop) {
  gfx::Image image = surface.makeImageSnapshot();
  if (image.isNull() || crop.isEmpty()) return image;
  // A picture too small for the crop, or a cut that fails, is shown whole.
  if (image.width() >= crop.right && image.height() >= crop.bottom) {
    gfx::Image cut = image.makeSubset(crop);
    if (!cut.isNull()) return cut;
  }
  return image;
}

}  // namespace

uint32_t LastProgressTick() { return gLastProgressTick.load(); }
void ResetProgressThrottle(uint32_t tick) { gLastProgressTick.store(tick); }

bool EffectPaused() { return gPaused.load(); }
int EffectPauseWaiters() { return gPauseWaiters.load(); }

void SetEffectPause(bool paused) {
  // Waiters test the signal under this lock, so a resume cannot slip in between a waiter's test
  // and its sleep.
  std::lock_guard<std::mutex> g(gPauseLock);
  if (paused) {
    gPauseSignalled = false;
    gPaused.store(true);
  } else {
    gPaused.store(false);
    gPauseSignalled = true;
    gPauseWake.notify_all();
  }
}

void WaitWhilePaused() {
  // The unlocked test keeps the unpaused case cheap. The main thread must not block here, since
  // the workers' queued and synchronised steps run on it.
  if (!gPaused.load() || plat::IsMainThread()) return;
  std::unique_lock<std::mutex> g(gPauseLock);
  gPauseWaiters.fetch_add(1);
  // A cancel or a newer preview also releases the worker, so that closing the
  // window never waits on a pause nobody ends.
  while (!gPauseSignalled && !RunStale(EffectHost()))
    gPauseWake.wait_for(g, std::chrono::milliseconds(10));
  gPauseWaiters.fetch_sub(1);
}

bool IsEffectCancelled() {
  WaitWhilePaused();
  IEffectHost* host = EffectHost();
  if (!host) return false;
  if (ThreadIsPreview) return ThreadPreviewGeneration != host->PreviewGeneration();
  return host->GetCancel();
}

void CheckCancellation() {
  if (!IsEffectCancelled()) return;
  if (!ThreadIsPreview) QueueProgressBar(101);
  throw plat::EAbort();
}

void SafeUpdateProgress(int percent) {
  if (IsEffectCancelled()) {
    QueueProgressBar(101);
    throw plat::EAbort();
  }
  if (ThrottlePasses(50, percent >= 100 || percent <= 0)) QueueProgressBar(percent);
}

void SafeUpdatePreview(gfx::Surface* surface, int percent) {
  if (PreviewSuperseded()) throw plat::EAbort();
  if (IsEffectCancelled()) throw plat::EAbort();
  IEffectHost* host = EffectHost();
  // The host gets the percentage on each call, even when the throttle then drops the picture;
  // PreviewProgressOnly sets it after the throttle.
  if (host) host->SetProgressPercent(percent);
  if (!ThrottlePasses(ThreadIsPreview ? 120 : 50, percent > 100 || percent <= 0)) return;
  if (!surface) return;
  gfx::Image snapshot = PreviewSnapshot(*surface, ThreadResultCrop);
  // Taken now because these belong to the worker thread; the queued step runs on the main thread
  // and would read that thread's values.
  const bool preview = ThreadIsPreview;
  const int generation = ThreadPreviewGeneration;
  plat::Queue([snapshot, percent, preview, generation] {
    IEffectHost* h = EffectHost();
    if (!h) return;
    // A newer preview may have started while this step sat in the queue.
    if (preview && generation != h->PreviewGeneration()) return;
    h->ShowPreviewBox(snapshot, percent);
  });
}

void PreviewProgressOnly(int percent) {
  if (PreviewSuperseded()) throw plat::EAbort();
  if (IsEffectCancelled()) throw plat::EAbort();
  if (!ThrottlePasses(120, false)) return;
  IEffectHost* host = EffectHost();
  if (host) host->SetProgressPercent(percent);
  const int generation = ThreadPreviewGeneration;
  plat::Queue([percent, generation] {
    IEffectHost* h = EffectHost();
    // A full run's generation is 0 and never matches.
    if (h && generation == h->PreviewGeneration()) h->ShowPreviewPercent(percent);
  });
}

namespace {
std::atomic<bool> gIntermediateResultsShown{true};
}  // namespace

void SetIntermediateResultsShown(bool shown) { gIntermediateResultsShown.store(shown); }
bool IntermediateResultsShown() { return gIntermediateResultsShown.load(); }

void ShowIntermediateResult(const gfx::Image& image, int percent) {
  IEffectHost* host = EffectHost();
  if (!host || host->IsBeingDestroyed()) return;
  // With the mask brush frame open or partial results turned off, the picture stays and only the
  // bar moves.
  if (!host->IsMaskBrushFrameOpen() && IntermediateResultsShown()) {
    host->SetDisplayedImage(image);
    host->RedrawCanvas();
  }
  if (percent >= 0) host->UpdateProgressBar(percent);
}

void QueueIntermediateResult(const gfx::Image& image, int percent) {
  gfx::Image copy = image;
  plat::Queue([copy, percent] { ShowIntermediateResult(copy, percent); });
}
