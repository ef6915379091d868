#pragma once
// The "PaintLike" effect routine (code 701): the picked paintings' texture over the photo.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void PaintLike(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
               bool preview);

// At start-up, after RegisterAllEffects.
void RegisterPaintLikeEffect();
