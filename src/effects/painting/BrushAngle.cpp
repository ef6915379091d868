/*
 * Finds the long axis of a brush in two passes over its alpha: the first gives the centroid, the
 * second the second moments about it, so colour plays no part.
 */
#include "effects/painting/BrushAngle.h"

#include <cmath>
#include <cstdint>

#include "platform/gfx/Image.h"

float BrushPrincipalAngle(const gfx::Image& brush) {
  if (brush.isNull()) return 0;
  const gfx::Image px = brush.asPremulBGRA();
  if (px.isNull() || px.pixels() == nullptr) return 0;
  const int w = px.width(), h = px.height();
  double S = 0, sx = 0, sy = 0;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = px.row32(y);
    double rowSum = 0, rowX = 0;
    for (int x = 0; x < w; ++x) {
      const double a = double(row[x] >> 24);
      rowSum += a;
      rowX += a * x;
    }
    S += rowSum;
    sx += rowX;
    sy += rowSum * y;
  }
  // Alpha sums are whole numbers, so below 1 means 0, which cannot be divided by.
  if (S < 1) return 0;
  const double cx = sx / S, cy = sy / S;
  double m20 = 0, m02 = 0, m11 = 0;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = px.row32(y);
    const double dy = y - cy;
    for (int x = 0; x < w; ++x) {
      const uint32_t a = row[x] >> 24;
      if (a == 0) continue;
      const double dx = x - cx;
      m20 += a * dx * dx;
      m02 += a * dy * dy;
      m11 += a * dx * dy;
    }
  }
  // Only the ratio matters, so the moments stay undivided by S. A horizontal bar gives 0; a
  // vertical one has m20 < m02 and gives pi/2.
  return float(0.5 * std::atan2(2 * m11, m20 - m02));
}
