#pragma once
// "Orton filter" (400): a blurred, brightened copy screened over the sharp picture,
// mixed back, then saturated; optionally darkened or lightened first.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void OrtonFilter(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                 bool preview);
