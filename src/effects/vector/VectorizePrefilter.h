#pragma once
// The vectorizer's prefilter (impulse filter, blur, similarity smoothing, steepening),
// its palette index map and the hysteresis that settles flickering border pixels.
#include <functional>

namespace gfx {
class Surface;
}

#include "effects/vector/VectorizeState.h"

// smoothProgress gets the similarity smoothing's pass fraction and the surface.
void VectorizePrefilter(TVectorizeWork& v, int p2,
                        const std::function<void(float, gfx::Surface&)>& smoothProgress);
// One separate stage each, rows in parallel.
void VectImpulseFilter(const std::vector<uint32_t>& src, std::vector<uint32_t>& dst, int w, int h);
void VectSteepen(std::vector<uint32_t>& buf, int w, int h, float k);
void BuildIndexMap(TVectorizeWork& v);
void Hysteresis(TVectorizeWork& v);
