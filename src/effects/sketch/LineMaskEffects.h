#pragma once
// The routines of "Crosshatch" (103) and "Comic print" (203) in the effect routine
// form, and their registration with the runner's dispatch table.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void Crosshatch(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                bool preview);
void ComicPrintHalftone(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                        int p5, bool preview);

// Enters 103 and 203 into the dispatch table; called once at start-up.
void RegisterLineMaskEffects();
