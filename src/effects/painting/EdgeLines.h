#pragma once
// Edge lines of a picture as short grey strokes along each edge, darker with the
// edge's strength, blended over a painted result. Runs on the calling thread and its
// row loop on the run time's pool; waits while the run is paused.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

// Replaces target's content with the edge lines of src: white (or, when src has any
// pixel not fully opaque, transparent) with the strokes darkened in. threshold below
// 1 counts as 24, lengthScale below 1 as 60; level is clamped to 0..255.
void DrawEdgeLines(const gfx::Image& src, gfx::Surface& target, int threshold, int level,
                   int lengthScale);

// Draws the edge lines of src and blends them over dest: mode 1 darken, 2 overlay,
// anything else multiply; amount is the opacity in percent (clamped to 0..100).
void EdgeLineOverlay(const gfx::Image& src, gfx::Surface& dest, int threshold, int level,
                     int lengthScale, int mode, int amount);
