#pragma once
// Colour filters map premultiplied colours in place, after the shader or paint
// colour and before blending.
#include "platform/gfx/Color.h"
#include "platform/gfx/EffectsFwd.h"

namespace gfx {

class ColorFilter {
 public:
  virtual ~ColorFilter() = default;
  // Large draws call it from several threads at once.
  virtual void filterSpan(PMColor* span, int count) const = 0;
  // True when transparent black stays transparent black (the canvas may then skip
  // pixels the draw does not cover).
  virtual bool preservesTransparent() const { return true; }
  PMColor filterColor(PMColor c) const {
    filterSpan(&c, 1);
    return c;
  }
};

}  // namespace gfx
