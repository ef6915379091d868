#pragma once
// The effect routine of "Cartoon" (501): colours flattened by blur and similarity
// smoothing and strengthened, under dark ink lines along the picture's edges; with
// "color intensity" 0 a black line drawing on white.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void CartoonEffect(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                   bool preview);
