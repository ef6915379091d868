#pragma once
// The palette knife's brush stamp: the brush stretched to a stroke's sides, made more
// transparent, turned by the stroke's angle and laid on the canvas in the stroke's
// colour (the brush's colour bytes darken that colour).
#include <array>
#include <functional>

#include "core/WorkerTeam.h"

struct TStampPoint {
  int x = 0, y = 0;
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
// StampBrush with these arguments as a job for the background worker; canvas and
// brush must outlive it.
std::function<void()> StampJob(double x, double y, double lSide, double sSide, double theta,
                               TOPImage& canvas, int r, int g, int b, const TOPBrush& brush,
                               int transparency);
