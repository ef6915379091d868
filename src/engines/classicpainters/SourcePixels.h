#pragma once
// The source picture of an engine driver as three bytes a pixel and an alpha plane.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/WorkerTeam.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

// Reads src's unpremultiplied BGRA pixels: bytes 0..2 into img, alpha into alpha,
// which is emptied when every pixel is opaque. False when src cannot be read.
bool ReadSourceRgb(const gfx::Image& src, TOPImage& img, std::vector<uint8_t>& alpha);

// The end of an engine run: a last cancel check, w x h of out into dst with alpha (or
// draw, when given, puts the result there itself), then the closing preview or progress.
void FinishEngineRun(const TOPImage& out, const uint8_t* alpha, int w, int h, gfx::Surface& dst,
                     bool preview, const std::function<void()>& draw = nullptr);
