#pragma once
// "Black & White" (effect 200): black ink on white paper from an adaptive
// threshold against the local and global brightness, extra ink along edges and
// an optional simplification that removes specks and fills small holes.
#include "effects/sketch/SketchPixels.h"
#include "effects/sketch/SketchRun.h"

namespace sketch {

// The ink picture of a premultiplied source into the run's destination. P5 is not read.
void RenderBlackWhiteInk(const TPixels& src, int p1, int p2, int p3, int p4, TSketchRun& run);

}  // namespace sketch
