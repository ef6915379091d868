#pragma once
// Mask filters: the normal-style blur of a draw's coverage.
#include "platform/gfx/MaskFilter.h"

namespace gfx {

// Gaussian blur of the coverage (the blur rule of Blur.h, transparent outside).
// With respectCTM the sigma is in local units and scales with the canvas matrix
// (by its larger axis scale); otherwise it is in device pixels. nullptr for a
// negative or non-finite sigma.
MaskFilterPtr MakeBlurMaskFilter(float sigma, bool respectCTM = true);

}  // namespace gfx
