#pragma once
// The palette knife: flat, turned knife strokes in colours picked from the picture,
// each laid where it lowers the colour error most, searched on a working copy whose
// scale grows from coarse to full size, and stamped at full size with a knife brush.
#include <array>
#include <functional>
#include <vector>

#include "core/WorkerTeam.h"
#include "engines/oldpaintings/OldPaintingsImage.h"
#include "engines/oldpaintings/OldPaintingsProgress.h"
#include "platform/gfx/Geometry.h"

// The four corners of an accepted stroke and its colour (blue + green * 256 +
// red * 65536).
using TKnifeStrokeCallback = std::function<void(const std::array<gfx::Point, 4>&, int)>;

// transparency 0 (opaque) to 255; an empty brush list uses the built-in brushes 1 to
// 4. Dst is written only when the painting completes.
void OldPainting4(const TOPImage& src, TOPImage& dst, int minSize, int maxSize, int iterations,
                  int transparency, int precision, const TOPProgress& progress,
                  const std::vector<TOPBrush>& brushes, const TKnifeStrokeCallback& strokeCallback);

// A stroke's integer corners and box (maxx, maxy inclusive).
struct TKnifeCorners {
  TQuad P;
  int minx = 0, miny = 0, maxx = 0, maxy = 0;
};
TKnifeCorners StrokeCorners(double x, double y, double l, double s, double angle);
std::array<gfx::Point, 4> StrokeQuadF(double x, double y, double l, double s, double angle);
