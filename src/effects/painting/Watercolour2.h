#pragma once
// "Watercolor 2" (effect 301): flat washes of grown regions of similar colour on
// watercolour paper, then the unpainted rest filled from the source, a brightness
// shift, darkened edges and a saturation change.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

// p1 density, p2 region threshold, p3 brightness, p4 edge intensity, p5 saturation.
void RegionGrowing(const gfx::Image& src, gfx::Surface& dest, int p1, int p2, int p3, int p4,
                   int p5, bool preview);
