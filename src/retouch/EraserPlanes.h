#pragma once
// The smart eraser's planes of its work rectangle: pixels (premultiplied BGRA words,
// rows top down), masks (a byte per pixel, non-zero = on) and the routines every stage
// shares.
#include <cstdint>
#include <vector>

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

using TEraserPixels = std::vector<uint32_t>;
using TEraserMask = std::vector<uint8_t>;

constexpr int kChamferFar = 536870911;

// Blue + 2 x green + red of a premultiplied word (0 to 1020).
inline int EraserLuma(uint32_t c) {
  return int(c & 0xFF) + 2 * int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF);
}
// A stroke pixel is painted from alpha 32 on; an earlier-erased pixel from alpha 1.
inline bool StrokePainted(uint32_t c) { return (c >> 24) >= 32; }
inline bool ErasedBefore(uint32_t c) { return (c >> 24) > 0; }

// The rectangle of the image as width x height pixels (scaled when the sizes differ);
// empty when the read fails.
TEraserPixels ReadPixelsRect(const gfx::Image& image, const gfx::IRect& rect, int width,
                             int height);

// Chamfer distances (3 along a row or column, 4 diagonally): for pixels whose on-state is
// which, the distance to the nearest pixel of the other state; 0 elsewhere.
std::vector<int> ChamferDist(const TEraserMask& mask, int width, int height, bool which);
// The same with other weights for a straight and a diagonal step.
std::vector<int> ChamferDistWeighted(const TEraserMask& mask, int width, int height, bool which,
                                     int straight, int diagonal);

// The smallest rectangle holding every on-pixel; empty when there is none.
gfx::IRect MaskBounds(const TEraserMask& mask, int width, int height);

// (2 x D) div 3 + 1 with D the largest inside distance of the mask below 268435455.
int StrokeWidth(const TEraserMask& mask, int width, int height);
