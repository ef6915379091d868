#pragma once
// Brushstrokes 2 (305): curved strokes of three small bristle tips along the picture's
// edges, after a coarse underpainting on a fresh canvas; strokes go mostly where the
// canvas still differs most from the photograph and, from a point on, each is taken
// back when it does not bring the canvas closer.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void Ollivander(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                bool preview);

namespace painting {

struct TBrushstrokes2Settings {
  int D = 1;    // length divisor
  int I = 1;    // strokes-per-pass factor
  float F = 1;  // acceptance factor
  int A = 0;    // final saturation
};
TBrushstrokes2Settings Brushstrokes2Settings(int p1, int p2, int p3, int p4);

}  // namespace painting
