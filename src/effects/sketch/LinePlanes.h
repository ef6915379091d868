#pragma once
// Row loops and the hand-over of a finished plane, shared by Crosshatch and Comic print.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "effects/sketch/SketchParallel.h"
#include "platform/Parallel.h"

namespace gfx {
class Surface;
}

namespace sketch {

// body(y) for every row, in bands of rows on the worker pool.
template <typename F>
void ForRows(int h, const F& body) {
  ForEachRow(0, h, 32, body);
}

// dst cleared to transparent, then the w x h premultiplied pixels drawn at (0, 0).
void WriteResult(const uint32_t* pixels, int w, int h, gfx::Surface& dst);

}  // namespace sketch
