#pragma once
// "Denoise" (405): luma and chroma planes cleaned by the plane filters, luma along
// edges and strongly only in flat areas that are not green, chroma guided by luma.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void Denoise(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
             bool preview);
