#pragma once
// The palette knife's brush stamp: the brush stretched to a stroke's sides, made more
// transparent, turned by the stroke's angle and laid on the canvas in the stroke's
// colour (the brush's colour bytes darken that colour).
#include <array>
#include <cstdint>

#include "core/WorkerTeam.h"

struct TStampPoint {
  int x = 0, y = 0;
};

// Canvas columns x0..x1 and rows y0..y1.
struct TStampRect {
  int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool Meets(const TStampRect& o) const {
    return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1;
  }
};

// The box of a w x h picture turned by angle degrees (single precision) and where its
// upper-left, upper-right and lower-left corners land in it.
void RotatedBoxGeometry(int w, int h, float angle, int& rw, int& rh,
                        std::array<TStampPoint, 3>& corners);
// Fills dst (sized and zeroed) so that src's upper-left, upper-right and lower-left
// corners land on corners; nothing when they lie on one line.
void WarpBrushInverse(const TOPBrush& src, TOPBrush& dst,
                      const std::array<TStampPoint, 3>& corners);

// (x, y) the stroke centre, lSide and sSide its sides in canvas pixels, theta degrees,
// r, g, b the paint colour, transparency 0 (opaque) to 255.
void StampBrush(double x, double y, double lSide, double sSide, double theta, TOPImage& canvas,
                int r, int g, int b, const TOPBrush& brush, int transparency);
// A rectangle holding every canvas pixel StampBrush may write for these arguments.
TStampRect StampReach(double x, double y, double lSide, double sSide);
