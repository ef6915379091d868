/*
 * Finds the outline of a brush mask, the angle at which its bounding box is smallest, and the mask
 * resampled at an angle. OldBrushHull supplies the points, HullMinBoxAngle tries angles on them
 * through RotatedHullBounds, and RotateMaskToBrush uses the same bounds to size its output. The
 * hull passed along must come from the same mask, as both use its pixel coordinates.
 */
#include "engines/oldpaintings/OldPaintingsHull.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/Rounding.h"

std::vector<gfx::Point> OldBrushHull(const uint8_t* mask, int w, int h) {
  std::vector<gfx::Point> pts;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = mask + size_t(y) * w;
    // Only the first and last marked pixels of a row can touch the hull. Pixels 3 to 5 in row 2
    // give the corners x = 3 and 6 at y = 2 and 3.
    int l = -1, r = -1;
    for (int x = 0; x < w; ++x)
      if (row[x] > 7) {
        if (l < 0) l = x;
        r = x;
      }
    if (l < 0) continue;
    const float fy = float(y);
    pts.push_back({float(l), fy});
    pts.push_back({float(l), fy + 1});
    pts.push_back({float(r + 1), fy});
    pts.push_back({float(r + 1), fy + 1});
  }
  if (pts.empty()) return {};
  // The chains below need the points ordered by x, then y.
  std::sort(pts.begin(), pts.end(), [](const gfx::Point& a, const gfx::Point& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  const auto cross = [](const gfx::Point& a, const gfx::Point& b, const gfx::Point& c) {
    return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
  };
  const int n = int(pts.size());
  std::vector<gfx::Point> hull(2 * size_t(n));
  int k = 0;
  // Builds one side of the hull from left to right. Popping on zero as well removes collinear
  // points and the duplicates that neighbouring rows produce at their shared corners.
  for (int i = 0; i < n; ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  // Returns along the other side. The limit t keeps the finished first chain from being popped.
  for (int i = n - 2, t = k + 1; i >= 0; --i) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  // The second chain ends on the starting point again, so that last copy is dropped.
  hull.resize(std::max(1, k - 1));
  return hull;
}

// An empty hull leaves each minimum at DBL_MAX and each maximum at -DBL_MAX.
void RotatedHullBounds(const std::vector<gfx::Point>& hull, double angle, double& minX,
                       double& minY, double& maxX, double& maxY) {
  const double c = std::cos(angle), s = std::sin(angle);
  minX = minY = DBL_MAX;
  maxX = maxY = -DBL_MAX;
  for (const gfx::Point& p : hull) {
    const double x = p.x * c - p.y * s, y = p.x * s + p.y * c;
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
}

double HullMinBoxAngle(const std::vector<gfx::Point>& hull) {
  const int n = int(hull.size());
  double best = DBL_MAX, bestAngle = 0;
  double x0, y0, x1, y1;
  // A least-area box has a side along some hull edge, so trying each edge is enough. The pass with
  // i = -1 tests the unrotated box first.
  for (int i = -1; i < n; ++i) {
    double a = 0;
    if (i >= 0) {
      const gfx::Point& p = hull[i];
      const gfx::Point& q = hull[(i + 1) % n];
      // The negated edge direction turns the edge level: an edge from (0,0) to (1,1) gives minus a
      // quarter of pi.
      a = -std::atan2(double(q.y) - p.y, double(q.x) - p.x);
    }
    RotatedHullBounds(hull, a, x0, y0, x1, y1);
    const double area = (x1 - x0) * (y1 - y0);
    // The small margin keeps the earlier angle on near ties, so a mask that already fits well is
    // not turned by rounding noise.
    if (area < best - 1e-6) best = area, bestAngle = a;
  }
  RotatedHullBounds(hull, bestAngle, x0, y0, x1, y1);
  if (y1 - y0 > x1 - x0) bestAngle += 1.5707963267948966;
  return bestAngle;
}

TOPBrush RotateMaskToBrush(const uint8_t* mask, int w, int h, const std::vector<gfx::Point>& hull,
                           double angle) {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  if (!hull.empty()) RotatedHullBounds(hull, angle, minX, minY, maxX, maxY);
  TOPBrush b;
  b.W = std::max<int64_t>(1, plat::Round(maxX - minX));
  b.H = std::max<int64_t>(1, plat::Round(maxY - minY));
  b.Px.assign(size_t(b.W) * b.H * 4, 0);
  const double c = std::cos(angle), s = std::sin(angle);
  // Steps in 16.16 fixed point: one output column to the right moves the source position by (cos,
  // -sin).
  const int64_t du = plat::Round(c * 65536), dv = plat::Round(s * 65536);
  for (int m = 0; m < b.H; ++m) {
    // The centre of the row's first output pixel, rotated back into the mask. With angle 0 and
    // minX = 3, u is 3.5 * 65536 and selects mask column 3.
    int64_t u = plat::Round(((minX + 0.5) * c + (minY + m + 0.5) * s) * 65536);
    int64_t v = plat::Round((-(minX + 0.5) * s + (minY + m + 0.5) * c) * 65536);
    uint8_t* out = b.Px.data() + size_t(m) * b.W * 4;
    // The sign is tested before dividing, because division rounds towards zero and would place
    // slightly negative positions in column or row 0. Positions outside the mask keep alpha 0.
    for (int x = 0; x < b.W; ++x, u += du, v -= dv)
      if (u >= 0 && v >= 0 && u / 65536 < w && v / 65536 < h)
        out[x * 4 + 3] = mask[size_t(v / 65536) * w + size_t(u / 65536)];
  }
  return b;
}
