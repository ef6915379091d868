#include "engines/labstyle/ComicNet.h"

const float* ComicNetWeights() { return nullptr; }

std::vector<float> ComicNetForward(const float*, const std::vector<float>&, int, int,
                                   const ComicParFor&, const std::function<bool()>&) {
  return {};
}
