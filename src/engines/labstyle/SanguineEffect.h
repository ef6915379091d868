#pragma once
// The "Sanguine" effect routine (code 105) and the registration of the lab
// stylisation routines.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void Sanguine(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
              bool preview);

// At start-up, after RegisterAllEffects.
void RegisterLabStyleEffects();
