#pragma once
// "Stippling" (effect 201): the picture shrunk to a grid of cells, each cell
// quantised to paper or to a fully inked version of its colour with Atkinson
// error diffusion, every inked cell drawn as a round dot of the cell's size.
#include "effects/sketch/SketchPixels.h"
#include "effects/sketch/SketchRun.h"

namespace sketch {

// The dots of a premultiplied source into the run's destination. P4 and P5 are not read.
void RenderStippling(const TPixels& src, int p1, int p2, int p3, TSketchRun& run);

}  // namespace sketch
