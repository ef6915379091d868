#pragma once
// The drawing steps of the sketch effects, on pixel planes, through the drawing
// layer: turned draws with the cubic sampler (row strips on the worker pool),
// alpha conversions by the layer's rules, and the coverage of one dot.
#include <cstdint>
#include <vector>

#include "effects/sketch/SketchPixels.h"

namespace sketch {

// The placement of a turned draw: the canvas translated by (OriginX, OriginY),
// turned by the angle whose cosine and sine are given (x' = x cos - y sin,
// y' = x sin + y cos), the image drawn at (ImageX, ImageY) with the Mitchell cubic.
struct TTurn {
  float Cos = 1, Sin = 0;
  float OriginX = 0, OriginY = 0;
  float ImageX = 0, ImageY = 0;
};
// src and dst premultiplied.
void DrawTurnedCubic(const TPixels& src, const TPixels& dst, const TTurn& turn);

// In place, by the layer's rules, on the worker pool.
void Unpremultiply(const TPixels& px);
void Premultiply(const TPixels& px);

// Lowers colour bytes above their alpha to it (a valid premultiplied plane).
void KeepColourUnderAlpha(const TPixels& px);

// src (premultiplied) drawn at (0, 0) onto dst with nearest sampling.
void DrawImageAt00(const TPixels& src, const TPixels& dst);

// Coverage of the layer's anti-aliased disc of diameter c centred on a c x c cell,
// over the cell grown by one pixel on every side: (c + 2) rows of c + 2 bytes.
std::vector<uint8_t> DiscCoverage(int c);

}  // namespace sketch
