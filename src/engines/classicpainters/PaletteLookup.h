#pragma once
// The palette look-up of a painter style: tubes, their two-tube mixtures and a
// 21 x 21 x 21 table of the best mixture for any colour at its own lightness.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engines/classicpainters/PainterStyle.h"

namespace cpaint {

struct TMix {
  float R, G, B;  // linear light
  float Y;
  int32_t I, J;  // tubes mixed, I <= J
  float W;       // share of tube I
};

// Copies share the arrays.
struct TPaletteLUT {
  std::shared_ptr<const std::vector<float>> Colors;  // 21^3 x 3, sRGB-encoded
  std::shared_ptr<const std::vector<int32_t>> BestMix;
  std::shared_ptr<const std::vector<TMix>> Mixes;
  std::shared_ptr<const std::vector<std::vector<float>>> Tubes;
};

std::string PaletteKey(const TCPStyle& s);
TPaletteLUT BuildPaletteLUT(const TCPStyle& s);
void PaletteLUTLookup(const float* colors, float r, float g, float b, float& orr, float& og,
                      float& ob);
// c in linear light brought to luminance l, returned sRGB-encoded.
void ColorAtLightness(const float* c, float l, float& r, float& g, float& b);

// The process-wide cache: the look-up of the last key built.
TPaletteLUT CachedPaletteLUT(const TCPStyle& s);
// Number of look-ups the cache has built (for tests).
int PaletteLUTBuilds();

}  // namespace cpaint
