/*
 * Finds the long axis of a brush tip in two passes over its alpha: the first gives the centre of
 * mass, the second the spread about it.
 */
#include "effects/painting/U_BrushAngle.h"

#include <cmath>
#include <cstdint>

float BrushPrincipalAngle(const gfx::Image& brush) {
  if (!brush || brush.width() <= 0 || brush.height() <= 0 || !brush.pixels() ||
      brush.info().bytesPerPixel() != 4)
    return 0;
  const int w = brush.width(), h = brush.height();
  double s = 0, sx = 0, sy = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = brush.row(y);
    for (int x = 0; x < w; ++x) {
      const double a = row[4 * x + 3];
      if (a <= 0) continue;
      s += a;
      sx += a * x;
      sy += a * y;
    }
  }
  if (s < 1) return 0;
  const double cx = sx / s, cy = sy / s;
  double m20 = 0, m02 = 0, m11 = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = brush.row(y);
    for (int x = 0; x < w; ++x) {
      const double a = row[4 * x + 3];
      if (a <= 0) continue;
      const double dx = x - cx, dy = y - cy;
      m20 += a * dx * dx;
      m02 += a * dy * dy;
      m11 += a * dx * dy;
    }
  }
  // A flat bar has m20 above m02 and m11 = 0, giving 0; an upright one gives atan2(0, negative) /
  // 2 = pi/2.
  return float(0.5 * std::atan2(2 * m11, m20 - m02));
}
