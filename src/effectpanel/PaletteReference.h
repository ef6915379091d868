#pragma once
// The palette transfer's reference picture: loading it from a file or the built-in
// picture at the size the effect works with, and the preview box's drawing (the
// thumbnail and the palette of the last run).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

namespace gfx {
class Canvas;
}

// Longer side of a reference picture as kept.
constexpr int kPaletteRefMaxSide = 512;
// Pictures with more pixels are decoded at reduced size (longer side 1024) first.
constexpr int64_t kPaletteRefReducePixels = 50000000;

// The picture scaled by min(1, 512 / longer side) with cubic resampling into a cleared
// premultiplied surface; empty for an empty picture.
gfx::Image ScalePaletteReference(const gfx::Image& picture);
// Empty path: the built-in reference. Otherwise the file, when it exists and decodes;
// empty on any failure.
gfx::Image LoadPaletteReferenceImage(const std::string& path);

// The box: the reference's central square in a rounded square of the box's height at
// the left, and the swatches ($00RRGGBB, drawn opaque) in equal parts of a rounded
// strip 8 pixels to its right. Nothing without a reference.
void DrawPaletteRefBox(gfx::Canvas& canvas, const gfx::Rect& box, const gfx::Image& reference,
                       const std::vector<uint32_t>& swatches);
