#pragma once
// The "Watercolor 4" effect routine (code 313) and its registration.
#include <cstdint>

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void Watercolor4(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                 bool preview);
// True when the image is one opaque colour at 32 x 32; aColour is then its BGRA
// value (blue in the low byte).
bool UniformImageColor(const gfx::Image& image, uint32_t& aColour);
// Forgets the remembered tint (tests; main thread).
void ForgetWatercolor4Tint();

// At start-up, after RegisterAllEffects.
void RegisterWatercolour4Effects();
