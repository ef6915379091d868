#pragma once
// The drawing steps of the sketch effects on pixel planes: turned and scaled
// draws with the Mitchell cubic (B = C = 1/3), alpha conversions, source-over
// copies and the coverage of one anti-aliased dot.
#include <cstdint>
#include <vector>

#include "effects/sketch/SketchPixels.h"

namespace sketch {

// The affine placement of a turned draw: the canvas is translated by
// (OriginX, OriginY), turned by the angle whose cosine and sine are given
// (x' = x cos - y sin, y' = x sin + y cos), and the image drawn at
// (ImageX, ImageY). Pixels whose centre maps inside the image are written with
// the cubic sample (clamped edges), others left as they are; dst is expected
// transparent, so the sample replaces it.
struct TTurn {
  double Cos = 1, Sin = 0;
  double OriginX = 0, OriginY = 0;
  double ImageX = 0, ImageY = 0;
};
void DrawTurnedCubic(const TPixels& src, const TPixels& dst, const TTurn& turn);

void Unpremultiply(const TPixels& px);
void Premultiply(const TPixels& px);

// Premultiplied src drawn source-over at (0, 0); colour bytes above their alpha
// are first lowered to it.
void DrawSourceOver(const TPixels& src, const TPixels& dst);

// Coverage (0..255) of a filled disc of diameter c centred on a c x c cell, row by row.
std::vector<uint8_t> DiscCoverage(int c);

}  // namespace sketch
