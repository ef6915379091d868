#pragma once
// The source picture of an engine driver as three bytes a pixel and an alpha plane.
#include <cstdint>
#include <vector>

#include "core/WorkerTeam.h"

namespace gfx {
class Image;
}

// Reads src's unpremultiplied BGRA pixels: bytes 0..2 into img, alpha into alpha,
// which is emptied when every pixel is opaque. False when src cannot be read.
bool ReadSourceRgb(const gfx::Image& src, TOPImage& img, std::vector<uint8_t>& alpha);
