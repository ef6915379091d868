#pragma once
// Smooth painting (306): template strokes oriented to fit the local colours, stamped in
// their footprint's mean colour onto a white silhouette, worst fits first; gaps still
// much lighter than the picture are filled, bright specks cleaned.
#include <cstddef>
#include <cstdint>

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void TemplateMatching(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                      int p5, bool preview);

namespace painting {

// Template side P1 div 2 within 8..50; iterations P2 div 20 within 1..5.
int SmoothPaintingSize(int p1);
int SmoothPaintingIterations(int p2);

// Fills connected patches of the destination whose grey is more than 15 above the
// source's with the source's mean colour of the patch, regions within 25 pixels of
// their seed. src and dst are w x h premultiplied pixels with their row strides.
void FillWhitePixels(const uint32_t* src, size_t srcStride, uint32_t* dst, size_t dstStride, int w,
                     int h);
// Replaces inner pixels with at least six of their eight neighbours more than 30 grey
// levels darker by the neighbours' mean, in place in scan order.
void CleanIsolatedPixels(uint32_t* px, size_t stride, int w, int h);

}  // namespace painting
