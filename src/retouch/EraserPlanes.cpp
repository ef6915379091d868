/*
 * Reads image rectangles into pixel words and derives distances, stroke width and bounds from
 * row-by-row byte masks. ChamferDist and StrokeWidth both rest on the two-sweep
 * ChamferDistWeighted.
 */
#include "retouch/EraserPlanes.h"

#include <algorithm>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

TEraserPixels ReadPixelsRect(const gfx::Image& image, const gfx::IRect& rect, int width,
                             int height) {
  if (image.isNull() || width <= 0 || height <= 0) return {};
  TEraserPixels px(size_t(width) * size_t(height), 0);
  const gfx::ImageInfo info = gfx::ImageInfo::MakeBGRA(width, height);
  // A request of equal size is read directly, without resampling; other sizes are scaled through a
  // temporary surface.
  if (rect.width() == width && rect.height() == height) {
    if (!image.readPixels(info, px.data(), size_t(width) * 4, rect.left, rect.top)) return {};
    return px;
  }
  auto s = gfx::Surface::MakeRaster(width, height);
  if (!s) return {};
  s->canvas()->drawImageRect(image, gfx::Rect::Make(rect), gfx::Rect::MakeWH(width, height),
                             gfx::SamplingOptions(), nullptr);
  if (!s->readPixels(info, px.data(), size_t(width) * 4)) return {};
  return px;
}

std::vector<int> ChamferDist(const TEraserMask& mask, int width, int height, bool which) {
  return ChamferDistWeighted(mask, width, height, which, 3, 4);
}

std::vector<int> ChamferDistWeighted(const TEraserMask& mask, int width, int height, bool which,
                                     int straight, int diagonal) {
  std::vector<int> d(size_t(width) * size_t(height), 0);
  // Pixels of the other state are the zero seeds. If there are none, each value stays kChamferFar,
  // which is small enough that adding a step weight of 3 or 4 can't overflow an int.
  for (size_t i = 0; i < d.size(); ++i)
    if ((mask[i] != 0) == which) d[i] = kChamferFar;
  auto at = [&](int x, int y) -> int& { return d[size_t(y) * size_t(width) + size_t(x)]; };
  // This sweep brings distances from the left and the row above, the next from the right and the
  // row below; both are needed to cover all eight neighbours.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int v = at(x, y);
      if (v == 0) continue;
      if (x > 0) v = std::min(v, at(x - 1, y) + straight);
      if (y > 0) {
        v = std::min(v, at(x, y - 1) + straight);
        if (x > 0) v = std::min(v, at(x - 1, y - 1) + diagonal);
        if (x + 1 < width) v = std::min(v, at(x + 1, y - 1) + diagonal);
      }
      at(x, y) = v;
    }
  for (int y = height - 1; y >= 0; --y)
    for (int x = width - 1; x >= 0; --x) {
      int v = at(x, y);
      if (v == 0) continue;
      if (x + 1 < width) v = std::min(v, at(x + 1, y) + straight);
      if (y + 1 < height) {
        v = std::min(v, at(x, y + 1) + straight);
        if (x + 1 < width) v = std::min(v, at(x + 1, y + 1) + diagonal);
        if (x > 0) v = std::min(v, at(x - 1, y + 1) + diagonal);
      }
      at(x, y) = v;
    }
  return d;
}

int StrokeWidth(const TEraserMask& mask, int width, int height) {
  const std::vector<int> d = ChamferDist(mask, width, height, true);
  int best = 0;
  // A mask that is on everywhere has only far distances, which are ignored, so the width comes out
  // as 1.
  for (int v : d)
    if (v < 268435455) best = std::max(best, v);
  // A straight step costs 3, so a long bar five pixels across has 9 at its centre and yields 7.
  return (2 * best) / 3 + 1;
}

gfx::IRect MaskBounds(const TEraserMask& mask, int width, int height) {
  // Starts inverted so the first on-pixel sets all four sides. Right and bottom are exclusive: one
  // pixel at (4, 2) gives 4, 2, 5, 3.
  gfx::IRect r{width, height, 0, 0};
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = mask.data() + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x)
      if (row[x]) {
        r.left = std::min(r.left, x);
        r.right = std::max(r.right, x + 1);
        r.top = std::min(r.top, y);
        r.bottom = std::max(r.bottom, y + 1);
      }
  }
  return r.isEmpty() ? gfx::IRect{} : r;
}
