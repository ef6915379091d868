#pragma once
// Reading an effect's source pixels. A missing picture or a failed read raises, so
// that the run fails and no untouched result is taken for the effect's work.
#include <cstdint>
#include <vector>

#include "platform/gfx/ImageInfo.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

// Raises plat::EInOutError when the picture is missing or empty.
void RequireEffectSource(const gfx::Image& image);
// The picture's w * h BGRA 8888 words, rows top to bottom; raises plat::EInOutError
// when the picture is missing or empty, or its pixels cannot be read.
std::vector<uint32_t> ReadEffectPixels(const gfx::Image& image, gfx::AlphaType alpha);
// Raises plat::EInOutError when the destination has no canvas.
void RequireEffectTarget(gfx::Surface& dst);
