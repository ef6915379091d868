/*
 * Holds the one pending vector result and two hooks behind a single lock. An effect publishes
 * regions or a deferred source; RenderPendingVectorView turns the source into regions, then passes
 * them to the installed hook. Hooks and sources are copied or taken out under the lock and called
 * after it is released, so they may call back into these functions.
 */
#include "core/PendingVectorView.h"

#include <mutex>
#include <utility>

#include "platform/MainThread.h"

namespace {
std::mutex gLock;
TPendingVectorResult gPending;
TSetVectorResult gSetVectorResult;
std::function<bool()> gVectorLook;
}  // namespace

void SetPendingVectorResult(TPendingVectorResult pending) {
  // Ready regions win: a source given along with them is dropped and will not run.
  if (!pending.PendingVectorRegions.empty()) pending.PendingVectorSource = nullptr;
  std::lock_guard<std::mutex> g(gLock);
  gPending = std::move(pending);
}

TPendingVectorResult PendingVectorResult() {
  std::lock_guard<std::mutex> g(gLock);
  return gPending;
}

void ClearPendingVectorResult() {
  std::lock_guard<std::mutex> g(gLock);
  gPending = {};
}

void SetVectorResultHook(TSetVectorResult hook) {
  std::lock_guard<std::mutex> g(gLock);
  gSetVectorResult = std::move(hook);
}

gfx::Image RenderPendingVectorView(bool render) {
  TVectorRegionSource source;
  {
    std::lock_guard<std::mutex> g(gLock);
    // Taking the source out under the lock keeps a second caller from running it again.
    if (gPending.PendingVectorRegions.empty() && gPending.PendingVectorSource)
      source = std::exchange(gPending.PendingVectorSource, nullptr);
  }
  if (source) {
    // The source may be slow: it runs outside the lock.
    std::vector<TVectorizeRegion> regions = source();
    std::lock_guard<std::mutex> g(gLock);
    gPending.PendingVectorRegions = std::move(regions);
  }
  TPendingVectorResult pending;
  TSetVectorResult install;
  {
    std::lock_guard<std::mutex> g(gLock);
    pending = gPending;
    install = gSetVectorResult;
  }
  // The backdrop is required because its size becomes the size of the vector result.
  if (pending.PendingVectorBackdrop.isNull() || pending.PendingVectorRegions.empty() || !install)
    return {};
  TVectorizeDrawMode mode;
  mode.PathWidth = 1.0f;
  mode.OverlayWidth = 1.0f;
  mode.OverlayOpacity = 1.0f;
  mode.OverlayPasses = 1;
  gfx::Image image =
      install(pending.PendingVectorRegions, pending.PendingVectorBackdrop.width(),
              pending.PendingVectorBackdrop.height(), -1, pending.PendingVectorScale, mode, render);
  // Without render the result is still installed; just the returned picture is null.
  return render ? image : gfx::Image();
}

void SetVectorLookSource(std::function<bool()> source) {
  std::lock_guard<std::mutex> g(gLock);
  gVectorLook = std::move(source);
}

bool VectorLookOn() {
  std::function<bool()> source;
  {
    std::lock_guard<std::mutex> g(gLock);
    source = gVectorLook;
  }
  if (!source) return false;
  bool on = false;
  // The lock is already free here; holding it while waiting could deadlock with a main thread that
  // wants it.
  plat::Synchronize([&] { on = source(); });
  return on;
}
