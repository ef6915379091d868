#pragma once
// Image shader and shader composition.
#include "platform/gfx/BlendMode.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Sampling.h"
#include "platform/gfx/Shader.h"

namespace gfx {

// The image tiled by tileX / tileY, placed by its own local matrix (image pixels
// to shader space), sampled with `sampling`. nullptr for an empty image or a
// colour type that cannot be sampled.
ShaderPtr MakeImageShader(const Image& image, TileMode tileX, TileMode tileY,
                          const SamplingOptions& sampling, const Matrix& local = Matrix());

// blend(src's colour, dst's colour) per pixel (for example DstIn of two
// gradients). Modes: those of BlendSeparable in ColorFilters.h; nullptr for the
// others or a null shader.
ShaderPtr MakeBlendShader(BlendMode mode, ShaderPtr dst, ShaderPtr src);

}  // namespace gfx
