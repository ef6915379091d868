#pragma once
// The routines of "Crosshatch 2" (104) and "Ballpoint pen" (204) in the effect
// routine form, and their registration with the runner's dispatch table.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void PenHatch(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
              bool preview);
void PenSketch(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
               bool preview);

// Enters 104 and 204 into the dispatch table; called once at start-up.
void RegisterPenEffects();
