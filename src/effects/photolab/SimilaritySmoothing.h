#pragma once
// Edge-keeping smoothing: each pixel becomes the weighted mean of the neighbours in a
// square window whose colour is close to its own, over several passes. Used by the
// cartoon, vectorize and watercolour looks.
#include <functional>

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

namespace photolab {

// Smooths `surface` in place. `guide` (optional, of the working size) judges the
// colour similarity; `threads` > 0 runs the rows on a private pool of that size,
// otherwise on the run time's pool. `progress` gets pass / passes before each pass
// and may raise, leaving the surface unchanged. `downsample` > 1 works on a copy
// reduced by that factor.
void SimilaritySmoothSurface_MT(gfx::Surface& surface, const gfx::Image* guide, int radius,
                                int threshold, int iterations, bool useBilateral,
                                float spatialSigma, float rangeSigma, int threads,
                                const std::function<void(float)>& progress, int downsample);

// Installs the routine behind the cartoon look's smoothing hook.
void InstallSimilaritySmoothing();

}  // namespace photolab
