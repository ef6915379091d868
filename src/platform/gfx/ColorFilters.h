#pragma once
// Colour filters: the 4 x 5 colour matrix, the blend-mode filter and composition.
//
// Premultiplication rule (one place for the layer): colour matrices act on
// unpremultiplied colour. Each pixel is unpremultiplied (c * 255 / a), the
// matrix applied with the offsets in units of full scale (1.0 = 255), every
// channel clamped to 0..1, and the result premultiplied again, so colour <=
// alpha always holds. Matrix convolutions follow the rule in ImageFilters.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gfx/BlendMode.h"
#include "platform/gfx/ColorFilter.h"

namespace gfx {

// Rows R, G, B, A; columns R, G, B, A, offset.
using ColorMatrix = std::array<float, 20>;

ColorMatrix IdentityColorMatrix();

ColorFilterPtr MakeMatrixColorFilter(const ColorMatrix& m);
// The filter colour (unpremultiplied ARGB) as the source, each pixel as the
// destination of the blend. Supported modes: the Porter-Duff modes (Clear to
// Xor), Plus, Modulate, Multiply and Screen; nullptr for the others.
ColorFilterPtr MakeModeColorFilter(Color color, BlendMode mode);
// inner first, then outer; either may be null (then the other is returned).
ColorFilterPtr MakeComposeColorFilter(ColorFilterPtr outer, ColorFilterPtr inner);

// The matrix on one plane of premultiplied BGRA rows, in place (rows across the
// worker pool).
void ApplyColorMatrix(const ColorMatrix& m, uint8_t* pixels, int width, int height,
                      ptrdiff_t stride);

// One pixel of the blend-mode filter (also used by blenders of the same modes);
// false for modes outside the supported set.
bool BlendSeparable(BlendMode mode, PMColor src, PMColor dst, PMColor* out);

}  // namespace gfx
