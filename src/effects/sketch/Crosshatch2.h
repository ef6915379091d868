#pragma once
// "Crosshatch 2" (104): up to four levels of long, gently waving hatch lines at
// 45, -45, 0 and 90 degrees in an ink taken from the picture's colours, multiplied
// over a soft difference-of-Gaussians line tone and the contour mask, on warm
// paper or over the base picture.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

namespace sketch {

class TPenRun;

// Draws into dst (the size of src, transparent); P1 colour intensity, P2 line
// strength, P3 shading, P4 hatch spacing, P5 roughness.
void RenderCrosshatch2(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                       int p5, TPenRun& run);

}  // namespace sketch
