/*
 * Cuts an image and a destination into matching cells of a 3 x 3 grid and draws each one. Axis
 * works out the four source and four destination edges for one axis at a time, NinePatchCells
 * pairs them into rectangles, and DrawImageNine hands those to the canvas.
 */
#include "platform/gfx/NinePatch.h"

#include <algorithm>
#include <vector>

#include "platform/gfx/Canvas.h"

namespace gfx {

namespace {

// Source edges s0..s3 and destination edges d0..d3 along one axis.
void Axis(int size, int c0, int c1, float dst0, float dst1, float s[4], float d[4]) {
  // c1 is clamped against the already clamped c0, so the source edges never run backwards.
  c0 = std::clamp(c0, 0, size);
  c1 = std::clamp(c1, c0, size);
  s[0] = 0, s[1] = float(c0), s[2] = float(c1), s[3] = float(size);
  const float fixedA = float(c0), fixedB = float(size - c1);
  const float len = std::max(0.0f, dst1 - dst0);
  float a = fixedA, b = fixedB;
  // With fixed parts of 10 and 10 and a length of 10, k is 0.5: both shrink to 5 and the middle
  // has no width. The test for a positive sum keeps the division from being by zero.
  if (fixedA + fixedB > len && fixedA + fixedB > 0) {
    const float k = len / (fixedA + fixedB);
    a *= k;
    b *= k;
  }
  d[0] = dst0, d[1] = dst0 + a, d[2] = dst0 + len - b, d[3] = dst0 + len;
}

}  // namespace

std::vector<NinePatchCell> NinePatchCells(ISize image, const IRect& center, const Rect& dst) {
  std::vector<NinePatchCell> cells;
  if (image.width <= 0 || image.height <= 0) return cells;
  float sx[4], dx[4], sy[4], dy[4];
  Axis(image.width, center.left, center.right, dst.left, dst.right, sx, dx);
  Axis(image.height, center.top, center.bottom, dst.top, dst.bottom, sy, dy);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      // Skips cells with no area on either side, such as the left column when the centre starts at
      // 0.
      if (sx[i + 1] <= sx[i] || sy[j + 1] <= sy[j] || dx[i + 1] <= dx[i] || dy[j + 1] <= dy[j])
        continue;
      cells.push_back({Rect::MakeLTRB(sx[i], sy[j], sx[i + 1], sy[j + 1]),
                       Rect::MakeLTRB(dx[i], dy[j], dx[i + 1], dy[j + 1])});
    }
  return cells;
}

void DrawImageNine(Canvas& canvas, const Image& image, const IRect& center, const Rect& dst,
                   const Paint* paint) {
  if (!image) return;
  // Strict keeps linear filtering from blending in pixels of the neighbouring cell along the cuts.
  for (const NinePatchCell& c : NinePatchCells(image.dimensions(), center, dst))
    canvas.drawImageRect(image, c.src, c.dst, SamplingOptions::Linear(), paint,
                         SrcRectConstraint::Strict);
}

}  // namespace gfx
