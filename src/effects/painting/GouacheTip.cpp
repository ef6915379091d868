#include "effects/painting/GouacheTip.h"

#include <algorithm>
#include <cmath>

#include "platform/Rounding.h"

namespace gouache {

void ConeTip(std::vector<uint8_t>& mask, int& width, int& height) {
  width = height = 32;
  mask.assign(32 * 32, 0);
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 32; ++j) {
      const double dx = j - 16, dy = i - 16;
      const double r = std::sqrt(dx * dx + dy * dy);
      if (r < 16)
        mask[size_t(i) * 32 + j] = uint8_t(std::clamp(plat::RoundI((1 - r / 16) * 255), 0, 255));
    }
}

void LoadGouacheTip(std::vector<uint8_t>& mask, int& width, int& height) {
  ConeTip(mask, width, height);
}

}  // namespace gouache
