#pragma once
// "Watercolor 1" (effect 300): the picture painted as many soft, overlapping,
// star-shaped colour patches from coarse washes to fine touches, then smoothed, given
// a colour pop, overlaid with edge lines and sharpened.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

// p1 iterations, p2 brush complexity, p3 brush size, p4 opacity, p5 edge intensity.
void CentralSpokeEffect(const gfx::Image& src, gfx::Surface& dest, int p1, int p2, int p3, int p4,
                        int p5, bool preview);
