#pragma once
// "Black & White" (effect 200): black ink on white paper from an adaptive
// threshold against the local and global brightness, extra ink along edges and
// an optional simplification that removes specks and fills small holes.
#include "effects/sketch/SketchPixels.h"
#include "effects/sketch/SketchRun.h"

namespace sketch {

// src premultiplied; dst of the same size. P5 is not read.
void RenderBlackWhiteInk(const TPixels& src, const TPixels& dst, int p1, int p2, int p3, int p4,
                         TSketchRun& run);

}  // namespace sketch
