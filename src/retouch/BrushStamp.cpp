/*
 * Draws a white disc and repeats it along a pointer path to form a stroke mask. The stamp is built
 * once per stroke and drawn centred on each interpolated point.
 */
#include "retouch/BrushStamp.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Gradients.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

gfx::Image BuildBrushStamp(float size, float softness, bool hard) {
  // The 2 extra pixels leave room for the antialiased rim: size 10 gives a 12-pixel square with
  // its centre at 6 and radius 5.
  const int a = std::max(int(std::lround(size)) + 2, 2);
  auto s = gfx::Surface::MakeRaster(a, a);
  if (!s) return {};
  gfx::Paint paint;
  paint.setAntiAlias(true);
  paint.setColor(0xFFFFFFFF);
  const gfx::Point c{a / 2.0f, a / 2.0f};
  const float r = size / 2;
  if (softness > 0.01f && !hard && r > 0) {
    gfx::GradientStops stops;
    stops.colors = {0xFFFFFFFF, 0xFFFFFFFF, 0x00FFFFFF};
    // Softness 0.25 stays opaque to 0.75 of the radius; a softness above 1 is held at 0.
    stops.positions = {0, std::max(0.0f, 1 - softness), 1};
    paint.setShader(gfx::MakeRadialGradient(c, r, stops));
  }
  s->canvas()->drawCircle(c, r, paint);
  return s->makeImageSnapshot();
}

gfx::Image MakeBenchStrokeMask(int width, int height, float size, float softness,
                               const std::vector<gfx::Point>& points) {
  auto s = gfx::Surface::MakeRaster(width, height);
  if (!s || points.empty()) return s ? s->makeImageSnapshot() : gfx::Image();
  const gfx::Image stamp = BuildBrushStamp(size, softness, false);
  gfx::Canvas* canvas = s->canvas();
  auto put = [&](gfx::Point p) {
    canvas->drawImage(stamp, p.x - stamp.width() / 2.0f, p.y - stamp.height() / 2.0f);
  };
  put(points[0]);
  const float spacing = StampSpacing(size);
  for (size_t i = 1; i < points.size(); ++i) {
    const gfx::Point a = points[i - 1], b = points[i];
    const float d = std::hypot(b.x - a.x, b.y - a.y);
    const int n = std::max(1, int(d / spacing));
    // Starts at 1 because the segment's first point is already stamped. With size 20 the spacing
    // is 4, so a 10-pixel segment gets stamps at 5 and 10.
    for (int k = 1; k <= n; ++k) put({a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n});
  }
  return s->makeImageSnapshot();
}
