#pragma once
// How a draw looks: colour and alpha, fill or stroke, stroke geometry, dash, blend
// mode and the effect objects.
#include <memory>
#include <vector>

#include "platform/gfx/BlendMode.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/EffectsFwd.h"

namespace gfx {

enum class PaintStyle { Fill, Stroke, StrokeAndFill };
enum class StrokeCap { Butt, Round, Square };
enum class StrokeJoin { Miter, Round, Bevel };

// On and off lengths (pairs; an odd count is repeated to make pairs) and a phase
// into the pattern. Empty intervals mean no dash.
struct DashEffect {
  std::vector<float> intervals;
  float phase = 0;
  bool isEmpty() const { return intervals.empty(); }
};

class Paint {
 public:
  Paint() = default;
  explicit Paint(Color c) { setColor(c); }

  // Colour with its alpha; setColor replaces the alpha too.
  void setColor(Color c) {
    rgb_ = c & 0x00FFFFFF;
    alpha_ = ColorGetA(c) / 255.f;
  }
  Color getColor() const { return rgb_ | (Color(unsigned(alpha_ * 255.f + 0.5f)) << 24); }
  void setARGB(unsigned a, unsigned r, unsigned g, unsigned b) {
    setColor(ColorSetARGB(a, r, g, b));
  }
  // Alpha as a float 0..1 (kept in float precision).
  void setAlphaf(float a) { alpha_ = a < 0 ? 0 : (a > 1 ? 1 : a); }
  float getAlphaf() const { return alpha_; }
  void setAlpha(unsigned a) { setAlphaf((a > 255 ? 255 : a) / 255.f); }
  unsigned getAlpha() const { return unsigned(alpha_ * 255.f + 0.5f); }
  // The colour with the float alpha, premultiplied.
  PMColor premulColor() const;

  void setAntiAlias(bool aa) { antiAlias_ = aa; }
  bool isAntiAlias() const { return antiAlias_; }

  void setStyle(PaintStyle s) { style_ = s; }
  PaintStyle getStyle() const { return style_; }
  void setStroke(bool stroke) { style_ = stroke ? PaintStyle::Stroke : PaintStyle::Fill; }
  // Width 0 is a hairline (one device pixel wide).
  void setStrokeWidth(float w) { strokeWidth_ = w < 0 ? 0 : w; }
  float getStrokeWidth() const { return strokeWidth_; }
  void setStrokeCap(StrokeCap c) { cap_ = c; }
  StrokeCap getStrokeCap() const { return cap_; }
  void setStrokeJoin(StrokeJoin j) { join_ = j; }
  StrokeJoin getStrokeJoin() const { return join_; }
  // Ratio of the miter length to the stroke width above which miters are bevelled.
  void setStrokeMiter(float m) { miter_ = m < 0 ? 0 : m; }
  float getStrokeMiter() const { return miter_; }

  void setDash(std::vector<float> intervals, float phase) {
    dash_.intervals = std::move(intervals);
    dash_.phase = phase;
  }
  void clearDash() { dash_ = {}; }
  const DashEffect& getDash() const { return dash_; }

  void setBlendMode(BlendMode m) { mode_ = m; }
  BlendMode getBlendMode() const { return mode_; }
  bool isSrcOver() const { return mode_ == BlendMode::SrcOver && !blender_; }

  void setShader(ShaderPtr s) { shader_ = std::move(s); }
  const ShaderPtr& getShader() const { return shader_; }
  void setColorFilter(ColorFilterPtr f) { colorFilter_ = std::move(f); }
  const ColorFilterPtr& getColorFilter() const { return colorFilter_; }
  void setImageFilter(ImageFilterPtr f) { imageFilter_ = std::move(f); }
  const ImageFilterPtr& getImageFilter() const { return imageFilter_; }
  void setMaskFilter(MaskFilterPtr f) { maskFilter_ = std::move(f); }
  const MaskFilterPtr& getMaskFilter() const { return maskFilter_; }
  // A blender replaces the blend mode when set.
  void setBlender(BlenderPtr b) { blender_ = std::move(b); }
  const BlenderPtr& getBlender() const { return blender_; }

 private:
  Color rgb_ = 0;  // black
  float alpha_ = 1;
  bool antiAlias_ = false;
  PaintStyle style_ = PaintStyle::Fill;
  float strokeWidth_ = 0;
  StrokeCap cap_ = StrokeCap::Butt;
  StrokeJoin join_ = StrokeJoin::Miter;
  float miter_ = 4;
  DashEffect dash_;
  BlendMode mode_ = BlendMode::SrcOver;
  ShaderPtr shader_;
  ColorFilterPtr colorFilter_;
  ImageFilterPtr imageFilter_;
  MaskFilterPtr maskFilter_;
  BlenderPtr blender_;
};

inline PMColor Paint::premulColor() const {
  unsigned a = unsigned(alpha_ * 255.f + 0.5f);
  return PremultiplyColor(ColorSetA(rgb_, a));
}

}  // namespace gfx
