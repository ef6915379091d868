#pragma once
// "Ballpoint pen" (204): the picture's lines as curved contour strokes whose width
// follows the lines, its tones as up to eight layers of short hatch strokes, in
// blue ink on four white layers multiplied over warm paper or the base picture.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

namespace sketch {

class TPenRun;

// Draws into dst (the size of src, transparent); P1 line thickness, P2 edge
// intensity, P3 darkening, P4 density, P5 precision.
void RenderBallpoint(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                     int p5, TPenRun& run);

}  // namespace sketch
