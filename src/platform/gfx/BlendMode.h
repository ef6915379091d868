#pragma once
// Blend modes on premultiplied colour, numbered as the drawing layer the system's
// scripts refer to.
#include "platform/gfx/Color.h"

namespace gfx {

enum class BlendMode : int {
  Clear,
  Src,
  Dst,
  SrcOver,
  DstOver,
  SrcIn,
  DstIn,
  SrcOut,
  DstOut,
  SrcATop,
  DstATop,
  Xor,
  Plus,
  Modulate,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  HardLight,
  SoftLight,
  Difference,
  Exclusion,
  Multiply,
  Hue,
  Saturation,
  Color,
  Luminosity,
};
constexpr int kBlendModeCount = int(BlendMode::Luminosity) + 1;

const char* BlendModeName(BlendMode m);

// One pixel: blend(src, dst) exactly as the span code does it.
PMColor BlendPixel(BlendMode m, PMColor src, PMColor dst);

// dst[i] = lerp(dst[i], blend(src[i], dst[i]), cov[i] / 255); cov may be null (full).
void BlendSpan(BlendMode m, const PMColor* src, PMColor* dst, const uint8_t* cov, int count);
// The same with one source colour for the whole span.
void BlendSpanColor(BlendMode m, PMColor src, PMColor* dst, const uint8_t* cov, int count);

}  // namespace gfx
