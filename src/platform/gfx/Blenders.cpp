/*
 * Picks the lighter or darker of two premultiplied pixels and moves the destination towards it;
 * MakeLumBlender fixes the settings, and blendSpan runs LumBlend per pixel.
 */
#include "platform/gfx/Blenders.h"

#include <algorithm>
#include <cmath>

namespace gfx {

namespace {

struct LumBlender final : Blender {
  float mix;
  bool lighten;
  void blendSpan(const PMColor* src, const PMColor* dst, PMColor* out, int count) const override {
    for (int i = 0; i < count; ++i) out[i] = LumBlend(src[i], dst[i], mix, lighten);
  }
};

// Premultiplied input makes translucent pixels count as darker: white at alpha 128 gives about
// 128.
inline float Lum(PMColor c) {
  return 0.2126f * float(PMGetR(c)) + 0.7152f * float(PMGetG(c)) + 0.0722f * float(PMGetB(c));
}

}  // namespace

// Expects mix within 0..1; beyond that, the per-channel clamp alone could leave colour above
// alpha.
PMColor LumBlend(PMColor s, PMColor d, float mix, bool lighten) {
  const float ls = Lum(s), ld = Lum(d);
  const bool takeSrc = lighten ? ls >= ld : ls <= ld;
  const PMColor pick = takeSrc ? s : d;
  if (pick == d) return d;
  unsigned o[4];
  for (int k = 0; k < 4; ++k) {
    const float dv = float((d >> (8 * k)) & 255), pv = float((pick >> (8 * k)) & 255);
    // Adding 0.5 turns truncation into rounding: 100 towards 201 at mix 0.5 gives 151.
    o[k] = unsigned(std::clamp(dv + (pv - dv) * mix + 0.5f, 0.0f, 255.0f));
  }
  // a mix of two valid premultiplied colours keeps colour <= alpha
  return PMColor(o[0]) | PMColor(o[1]) << 8 | PMColor(o[2]) << 16 | PMColor(o[3]) << 24;
}

BlenderPtr MakeLumBlender(float mix, bool lighten) {
  auto b = std::make_shared<LumBlender>();
  // std::clamp would let NaN through; any non-finite mix becomes 0, which keeps the destination.
  b->mix = std::isfinite(mix) ? std::clamp(mix, 0.0f, 1.0f) : 0.0f;
  b->lighten = lighten;
  return b;
}

}  // namespace gfx
