#pragma once
// The principal angle of every impasto brush cell (radians), 0 for a missing cell.
#include <vector>

#include "platform/gfx/Image.h"

namespace painting {

std::vector<float> ImpastoBrushAngles(const std::vector<gfx::Image>& cells);

}  // namespace painting
