#pragma once
// A blender combines source and destination pixels: either one of the blend modes
// or a per-pixel function.
#include <optional>

#include "platform/gfx/BlendMode.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/EffectsFwd.h"

namespace gfx {

class Blender {
 public:
  virtual ~Blender() = default;
  // out[i] = blend(src[i], dst[i]) on premultiplied colours; out may alias dst. The
  // canvas applies coverage afterwards (lerp between dst and out). Large draws call it
  // from several threads at once.
  virtual void blendSpan(const PMColor* src, const PMColor* dst, PMColor* out, int count) const = 0;
  // A blender that is just a mode lets the canvas use its own fast path.
  virtual std::optional<BlendMode> asBlendMode() const { return std::nullopt; }
};

}  // namespace gfx
