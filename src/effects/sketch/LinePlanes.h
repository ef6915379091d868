#pragma once
// Row loops, the source and the hand-over of a finished plane, shared by the line
// and pen effects.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "effects/sketch/LineRun.h"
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

// The source as premultiplied BGRA, after the run's first cancellation check; null
// when there is nothing to draw (no source or pixels, narrower or lower than 2).
gfx::Image OpenSource(const gfx::Image& src, TLineRun& run);

// The end of a line or pen run: a full run reports 95, then a check, the pixels
// written to dst, and the preview's closing report or the full run's ending.
void DeliverResult(const uint32_t* pixels, int w, int h, gfx::Surface& dst, TLineRun& run);

}  // namespace sketch
