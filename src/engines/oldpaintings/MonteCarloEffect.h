#pragma once
// The "Haverlund 2" effect routine (code 615): the Monte Carlo painter on the chosen
// object pack, over white or over the displayed picture.
struct TMCSettings;

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void MonteCarlo(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                bool preview);

// The painter's settings from the five sliders (a value outside 0..100 taken as 0 for
// the first, 50 for the others); the seed is left to the caller.
TMCSettings MonteCarloSettings(int p1, int p2, int p3, int p4, int p5);
// A part (w x h) of a larger picture (refW x refH): objects scaled as for the whole
// picture and a share of them proportional to the part's area.
void ScaleToPart(TMCSettings& s, int w, int h, int refW, int refH);

// At start-up, after RegisterAllEffects.
void RegisterMonteCarloEffects();
