#pragma once
// The dark outlines of "Comic print": the line detector with rules tied to the
// screen pitch, so that outlines grow with the dots.
#include <cstdint>
#include <vector>

namespace gfx {
class Image;
}

namespace sketch {

// The contour plane l (w x h, 0 none, up to 255 darkest) for pitch c and
// "contours" p5 (1..100). No cancellation test of its own.
void ComicContourPlane(const gfx::Image& src, int w, int h, int pitch, int p5,
                       std::vector<uint8_t>& l);

}  // namespace sketch
