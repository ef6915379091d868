#pragma once
// The tone of "Ballpoint pen": the luminance adjusted for local detail, dark-tone
// equalisation and large-scale contrast, six tone levels of its blur and the map of
// large dark areas, the levels spread by the dilation radius.
#include <cstdint>

namespace sketch {

// lumGrey: the luminance as grey bytes; lum: the luminance, replaced by the adjusted
// tone. levelMap receives 0 ... 6 (thresholds thr passed), haloMap 1 in large dark
// areas. Raises "PenSketch: blur read-back failed" when a blur has no memory.
void BuildPenToneMaps(const uint8_t* lumGrey, float* lum, int w, int h, float S, float t1,
                      const float (&thr)[6], float haloThr, int dil, uint8_t* levelMap,
                      uint8_t* haloMap);

}  // namespace sketch
