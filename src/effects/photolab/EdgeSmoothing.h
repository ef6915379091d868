#pragma once
// "Smooth edges": replaces pixels on clear, straight-ish edges by an average of the
// picture sampled along the edge through them; flat areas and corners stay.
#include <cstdint>
#include <vector>

namespace gfx {
class Surface;
}

// Two passes over the surface's picture; surfaces under 3 x 3 pixels stay untouched.
void SmoothEdgesOnSurface(gfx::Surface& surface);

// One structure-tensor pass over w x h premultiplied BGRA words (all four bytes alike).
void SmoothEdgesPass(std::vector<uint32_t>& pixels, int w, int h, float tensorSigma,
                     float stepSigma, bool follow);

// Separable Gaussian of sigma (> 0) over a w x h plane, in place; edges repeat.
void GaussPlane(std::vector<float>& plane, int w, int h, float sigma);
