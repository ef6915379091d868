#pragma once
// Path operations: the outline of a stroke as a fill path, and the union of a path's
// contours with themselves (non-overlapping outlines under its fill rule). Curves come
// back flattened to polygons.
#include "platform/gfx/Paint.h"
#include "platform/gfx/Path.h"

namespace gfx {

// tolerance: the largest distance of the polygon from the curves, in the path's units.
// A path with a coordinate beyond 1e10 tolerances or not finite is not flattened: an
// empty result.
Path StrokeToFill(const Path& path, float width, StrokeCap cap, StrokeJoin join, float miter,
                  float tolerance = 0.1f);
// False (and out left empty) when the union holds no area.
bool UnionPath(const Path& path, Path* out, float tolerance = 0.1f);

}  // namespace gfx
