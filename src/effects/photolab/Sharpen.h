#pragma once
// Small image operations that painting effects and tools share: a last sharpening of a
// finished surface, a coarse difference score of two pictures and a test for visible
// paint in a cell. Stateless; any thread.
#include "platform/gfx/Image.h"

namespace gfx {
class Surface;
struct PixelMap;
}  // namespace gfx

// Redraws surface sharpened by amount (0..100, clamped) with the 3 x 3 kernel
// (0, -a, 0 / -a, 1 + 4a, -a / 0, -a, 0), a = amount / 100; colour only, alpha kept.
// The picture is source when given, else a snapshot of the surface. The last four
// integers are not used.
void SharpenSurface(const gfx::Image& source, gfx::Surface* surface, int amount, int unused2 = 0,
                    int unused3 = 0, int unused4 = 0, int unused5 = 0);

// Sum of squared colour-byte differences over every tenth pixel of every tenth row;
// 0 when either image is missing, the sizes differ or the pixels are not directly
// readable 32-bit words.
double ImageDifference(const gfx::Image& a, const gfx::Image& b);

// True at the first pixel whose alpha is above 10; false for nil or no such pixel.
bool PixmapHasAlpha(const gfx::PixelMap* pixmap);
