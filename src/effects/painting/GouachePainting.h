#pragma once
// The effect routine of "Gouache Painting" (308): flat, opaque star-shaped patches
// laid in passes from large to small, with brush-stroke texture and relief, gap
// filling, optional dark contours and a mild vibrance boost.
namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void GouachePainting(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                     int p5, bool preview);
