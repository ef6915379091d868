#pragma once
// The "Haverlund 2" effect routine (code 615): the Monte Carlo painter on the chosen
// object pack, over white or over the displayed picture.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void MonteCarlo(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                bool preview);

// At start-up, after RegisterAllEffects.
void RegisterMonteCarloEffects();
