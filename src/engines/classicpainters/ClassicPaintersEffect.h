#pragma once
// The effect routines of the classic painters.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

// Paints src into dst in the painter style of the effect code.
void RunClassicPainter(const gfx::Image& src, gfx::Surface& dst, bool preview, int effect, int p1,
                       int p2, int p3, int p4, int p5);
// Registers the classic painter effects with the runner.
void RegisterClassicPainterEffects();
