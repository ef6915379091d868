#pragma once
// Blenders as C++ functions on premultiplied colour.
#include <memory>

#include "platform/gfx/Blender.h"

namespace gfx {

// The luminance-pick blender of the combine tool: with W = (0.2126, 0.7152,
// 0.0722), ls = W . s.rgb and ld = W . d.rgb on premultiplied colour; the pick is
// s when (lighten and ls >= ld) or (!lighten and ls <= ld), else d (ties take
// the source); out = d + (pick - d) * mix on all four channels. mix is clamped
// to 0..1. Never fails (the "no blender" result of the original cannot occur).
BlenderPtr MakeLumBlender(float mix, bool lighten);

// One pixel of the luminance blender.
PMColor LumBlend(PMColor s, PMColor d, float mix, bool lighten);

// A blend mode as a blender (the canvas takes its own path through asBlendMode).
class ModeBlender final : public Blender {
 public:
  explicit ModeBlender(BlendMode m) : mode_(m) {}
  void blendSpan(const PMColor* src, const PMColor* dst, PMColor* out, int count) const override {
    for (int i = 0; i < count; ++i) out[i] = BlendPixel(mode_, src[i], dst[i]);
  }
  std::optional<BlendMode> asBlendMode() const override { return mode_; }

 private:
  BlendMode mode_;
};
inline BlenderPtr MakeModeBlender(BlendMode mode) { return std::make_shared<ModeBlender>(mode); }

}  // namespace gfx
