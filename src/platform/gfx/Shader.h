#pragma once
// Shaders colour the pixels a draw covers. The canvas asks a shader for a context
// per draw and then for spans of premultiplied colours at device pixel centres
// (x + 0.5, y + 0.5). The canvas scales the result by the paint's alpha.
#include <memory>

#include "platform/gfx/Color.h"
#include "platform/gfx/EffectsFwd.h"
#include "platform/gfx/Geometry.h"

namespace gfx {

class ShaderContext {
 public:
  virtual ~ShaderContext() = default;
  // Colours of the count pixels (x .. x + count - 1, y), premultiplied.
  virtual void shadeSpan(int x, int y, int count, PMColor* out) = 0;
};

struct ShaderContextRec {
  // The canvas matrix at draw time: shader (local) coordinates to device pixels.
  // The shader applies its own local matrix before this one.
  Matrix ctm;
};

class Shader {
 public:
  virtual ~Shader() = default;
  // nullptr when nothing can be drawn (for example a singular matrix).
  virtual std::unique_ptr<ShaderContext> makeContext(const ShaderContextRec& rec) const = 0;
  // True when every colour the shader produces is opaque.
  virtual bool isOpaque() const { return false; }
};

}  // namespace gfx
