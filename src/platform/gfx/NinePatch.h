#pragma once
// Nine-patch (lattice) drawing: the image is cut by the centre rectangle into
// three columns and three rows; corners keep their size, edges stretch along
// one axis and the centre along both. When the destination is smaller than the
// fixed parts, those shrink in proportion and the centre vanishes.
#include <array>

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

namespace gfx {

class Canvas;
class Paint;

struct NinePatchCell {
  Rect src;  // image coordinates
  Rect dst;  // local coordinates
};

// The non-empty cells; `center` is clamped into the image.
std::vector<NinePatchCell> NinePatchCells(ISize image, const IRect& center, const Rect& dst);

// Each cell drawn with linear filtering, sampled only inside its own source
// rectangle.
void DrawImageNine(Canvas& canvas, const Image& image, const IRect& center, const Rect& dst,
                   const Paint* paint = nullptr);

}  // namespace gfx
