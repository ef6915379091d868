#pragma once
// The mask brush's stamp and the stroke of stamps a pointer path leaves.
#include <vector>

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

// A white disc of diameter size on a square of max(round(size) + 2, 2) pixels: opaque out
// to radius x (1 - softness), fading to transparent at the rim; hard-edged when softness
// is at most 0.01 or hard is set.
gfx::Image BuildBrushStamp(float size, float softness, bool hard);

// Stamp spacing along a stroke: max(1, size x 0.2).
inline float StampSpacing(float size) { return size * 0.2f > 1.0f ? size * 0.2f : 1.0f; }

// A width x height mask with the stamp at the first point and along every segment
// (n = max(1, trunc(d / spacing)) stamps at the fractions 1/n .. n/n), unscaled.
gfx::Image MakeBenchStrokeMask(int width, int height, float size, float softness,
                               const std::vector<gfx::Point>& points);
