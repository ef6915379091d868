#pragma once
// The effect routine of "Circles" (502): discs laid over the picture, largest first.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void SpaceFillingCircles(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                         int p5, bool preview);
