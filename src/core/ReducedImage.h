#pragma once
// Decoding of an image file at a reduced size: the full-size pixels need never
// exist in memory (JPEG decoders scale while decoding).
#include <string>

#include "platform/gfx/Image.h"

// Premultiplied BGRA, no colour space, the longer side at most limit (never enlarged);
// the empty image on any failure.
gfx::Image ReducedImageDecode(const std::string& path, int limit);
