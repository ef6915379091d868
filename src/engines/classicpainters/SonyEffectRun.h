#pragma once
// The driver of the camera-style watercolour (612) and illustration (613) effects.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void RunSonyEffect(const gfx::Image& src, gfx::Surface& dst, bool preview, bool illustration,
                   int p1, int p2, int p3, int p4, int p5);
void RegisterSonyEffects();
