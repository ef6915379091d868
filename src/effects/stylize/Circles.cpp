/*
 * Forwards its arguments unchanged to the shared space-filling run, with discs as the shape.
 */
#include "effects/stylize/Circles.h"

#include "effects/stylize/SpaceFillingRun.h"

void SpaceFillingCircles(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                         int p5, bool preview) {
  RunSpaceFilling(TSFDShape::Circle, src, dst, p1, p2, p3, p4, p5, preview);
}
