#include "effects/painting/ImpastoBrushAngles.h"

namespace painting {

// Until the brush principal angle lands, every cell counts as unturned.
std::vector<float> ImpastoBrushAngles(const std::vector<gfx::Image>& cells) {
  return std::vector<float>(cells.size(), 0.0f);
}

}  // namespace painting
