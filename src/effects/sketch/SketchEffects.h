#pragma once
// The routines of "Pencil Sketch 1" (100), "Black & White" (200) and
// "Stippling" (201) in the effect routine form, and their registration with the
// runner's dispatch table.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void PencilSketch(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                  bool preview);
void blackandwhiteInk(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                      int p5, bool preview);
void Stippling(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
               bool preview);

// Enters 100, 101, 102, 200, 201 and 202 into the dispatch table; called once at
// start-up.
void RegisterSketchEffects();
