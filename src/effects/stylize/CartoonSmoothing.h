#pragma once
// The photo lab's edge-preserving similarity smoothing that "Cartoon" flattens its
// colours with. The photo lab installs it; until then the colours stay as blurred.
#include <functional>

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

// Arguments in order: the surface smoothed in place, an optional guide (null: the
// surface guides itself), radius, colour threshold, passes, use of the bilateral
// weights, spatial sigma, range sigma, thread count (0: the run time's pool), a
// progress procedure receiving the fraction of passes begun, and a reduction factor.
using TSimilaritySmooth =
    std::function<void(gfx::Surface& surface, const gfx::Image* guide, int radius, int threshold,
                       int passes, bool useBilateral, float spatialSigma, float rangeSigma,
                       int threads, const std::function<void(float)>& progress, int reduction)>;

void SetSimilaritySmoothHook(TSimilaritySmooth smooth);
// Calls the installed smoothing; nothing without one.
void SimilaritySmoothSurface_MT(gfx::Surface& surface, const gfx::Image* guide, int radius,
                                int threshold, int passes, bool useBilateral, float spatialSigma,
                                float rangeSigma, int threads,
                                const std::function<void(float)>& progress, int reduction);
