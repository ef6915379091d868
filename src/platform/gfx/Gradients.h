#pragma once
// Linear and radial gradients.
//
// Colour rule (one place): the stops' colours are interpolated unpremultiplied
// and the result premultiplied per pixel (a stop of transparent K next to K
// keeps K's hue). Positions must rise (each is clamped to at least the one
// before, all to 0..1); empty positions space the stops evenly. Beyond the
// first and last position the end colours continue, then the tile mode maps t:
// clamp, repeat, mirror, or decal (transparent outside 0..1).
#include <vector>

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Sampling.h"
#include "platform/gfx/Shader.h"

namespace gfx {

struct GradientStops {
  std::vector<Color> colors;     // unpremultiplied ARGB, at least one
  std::vector<float> positions;  // empty or one per colour
};

// t = projection of the point on p0 -> p1.
ShaderPtr MakeLinearGradient(Point p0, Point p1, const GradientStops& stops,
                             TileMode tile = TileMode::Clamp, const Matrix& local = Matrix());
// t = distance to the centre / radius.
ShaderPtr MakeRadialGradient(Point center, float radius, const GradientStops& stops,
                             TileMode tile = TileMode::Clamp, const Matrix& local = Matrix());
// Two-point conical: circles interpolated from (c0, r0) at t = 0 to (c1, r1) at
// t = 1; a pixel takes the largest t whose circle passes through it with a
// non-negative radius, and is transparent where none does.
ShaderPtr MakeTwoPointConicalGradient(Point c0, float r0, Point c1, float r1,
                                      const GradientStops& stops, TileMode tile = TileMode::Clamp,
                                      const Matrix& local = Matrix());

// The colour at t (already tiled into 0..1) of the stops, premultiplied.
PMColor GradientColorAt(const GradientStops& stops, float t);

}  // namespace gfx
