/*
 * Holds one replaceable smoothing function behind a mutex and forwards each call to it; with none
 * set, the surface stays untouched.
 */
#include "effects/stylize/CartoonSmoothing.h"

#include <mutex>

namespace {
std::mutex gLock;
TSimilaritySmooth gSmooth;
}  // namespace

void SetSimilaritySmoothHook(TSimilaritySmooth smooth) {
  std::lock_guard<std::mutex> g(gLock);
  gSmooth = std::move(smooth);
}

void SimilaritySmoothSurface_MT(gfx::Surface& surface, const gfx::Image* guide, int radius,
                                int threshold, int passes, bool useBilateral, float spatialSigma,
                                float rangeSigma, int threads,
                                const std::function<void(float)>& progress, int reduction) {
  TSimilaritySmooth smooth;
  {
    // Only the copy is made under the lock, so a long smoothing run does not block a setter.
    std::lock_guard<std::mutex> g(gLock);
    smooth = gSmooth;
  }
  if (smooth)
    smooth(surface, guide, radius, threshold, passes, useBilateral, spatialSigma, rangeSigma,
           threads, progress, reduction);
}
