#pragma once
// The "Illustration" effect routine (code 509).
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void Illustration(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                  bool preview);
