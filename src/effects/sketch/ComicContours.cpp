/*
 * Runs the line detector with the rules derived from the pitch and p5.
 */
#include "effects/sketch/ComicContours.h"

#include "effects/sketch/LineMask.h"

namespace sketch {

void ComicContourPlane(const gfx::Image& src, int w, int h, int pitch, int p5,
                       std::vector<uint8_t>& l) {
  DetectLines(src, w, h, ComicContourRules(pitch, p5), l);
}

}  // namespace sketch
