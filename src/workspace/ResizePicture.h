#pragma once
// Resampling a picture to a new pixel size on the calling thread, in bands of rows,
// with progress and a stop query: the upscaler's smooth path. Smooth is
// Mitchell-Netravali cubic, Sharp the Keys cubic (a = -0.75); reductions start from
// the mip level just above the target.
#include <functional>

#include "core/TUpscaleMethod.h"
#include "platform/gfx/Image.h"

// Empty when stopped, when the size is not positive or on a failure. progress gets
// 0..100; stop is polled between bands.
gfx::Image ResizePicture(const gfx::Image& picture, int width, int height, TUpscaleMethod method,
                         const std::function<void(int)>& progress,
                         const std::function<bool()>& stop);
