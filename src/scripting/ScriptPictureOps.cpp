/*
 * Makes pictures for the script commands by drawing a copy of the input on a new raster surface
 * and returning a snapshot. Blend, text and watermark share that path through CopyToSurface, while
 * framing is left to RenderFramedImage and resizing starts from a blank surface. PlaceScriptItem
 * turns script positions into edges for both texts and watermarks. When no surface can be had, the
 * first three return their input, but ResizeImageCubic returns an empty picture.
 */
#include "scripting/ScriptPictureOps.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "core/SharedRaster.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/NinePatch.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"
#include "workspace/FramePicture.h"
#include "workspace/TextWatermark.h"

namespace {

const gfx::SamplingOptions kMitchell{gfx::CubicResampler::Mitchell()};

std::shared_ptr<gfx::Surface> NewSurface(int w, int h) {
  if (w <= 0 || h <= 0) return nullptr;
  return gfx::Surface::MakeRaster(w, h);
}

std::shared_ptr<gfx::Surface> CopyToSurface(const gfx::Image& image) {
  auto s = NewSurface(image.width(), image.height());
  if (s) s->canvas()->drawImage(image, 0, 0);
  return s;
}

}  // namespace

TScriptFontStyle ParseFontStyle(const std::string& word) {
  std::string u;
  // Case and white space do not count, so "Bold Italic" becomes BOLDITALIC. The casts keep bytes
  // above 127 from reaching toupper as negative values, which it does not allow.
  for (char c : word)
    if (static_cast<unsigned char>(c) > ' ') u += char(std::toupper(static_cast<unsigned char>(c)));
  if (u == "BOLD") return {700, gfx::FontSlant::Upright};
  if (u == "ITALIC") return {400, gfx::FontSlant::Italic};
  if (u == "BOLDITALIC") return {700, gfx::FontSlant::Italic};
  return {};
}

// A percentage below 50 sets the left edge, above 50 the right edge, and exactly 50 the centre.
// With a picture of 1000 and an item of 200, 25 gives 250, 50 gives 400 and 99 gives 790. Nothing
// is clamped: at 100 an item larger than the picture starts at a negative edge.
float PlaceScriptItem(float v, bool isPercent, float pictureExtent, float itemExtent) {
  if (!isPercent) return v;
  const float h = itemExtent / 2;
  float c = pictureExtent * v / 100;
  if (v < 50)
    c += h;
  else if (v > 50)
    c -= h;
  return c - h;
}

gfx::Image BlendImages(const gfx::Image& base, const gfx::Image& top, float opacity,
                       gfx::BlendMode mode) {
  if (!base || !top) return base;
  auto s = CopyToSurface(base);
  if (!s) return base;
  gfx::Image over = top;
  // Top is stretched on a surface of its own first, so the blend below runs pixel on pixel and
  // needs no resampling.
  if (top.dimensions() != base.dimensions()) {
    auto t = NewSurface(base.width(), base.height());
    if (!t) return base;
    t->canvas()->drawImageRect(top, gfx::Rect::MakeWH(float(base.width()), float(base.height())),
                               kMitchell);
    over = t->makeImageSnapshot();
  }
  gfx::Paint p;
  p.setAlphaf(opacity);
  p.setBlendMode(mode);
  s->canvas()->drawImage(over, 0, 0, gfx::SamplingOptions(), &p);
  return s->makeImageSnapshot();
}

gfx::Image DrawTextOnImage(const gfx::Image& image, float x, float y, bool xIsPercent,
                           bool yIsPercent, const std::string& text, const std::string& family,
                           float size, TScriptFontStyle style, gfx::Color color, bool shadow) {
  if (!image || text.empty()) return image;
  auto s = CopyToSurface(image);
  if (!s) return image;
  gfx::Font font(ResolveTextFamily(family), size, style.Weight, style.Slant);
  font.setAntiAlias(true);
  gfx::Paint paint(color);
  paint.setAntiAlias(true);
  if (shadow) {
    // Offset and blur grow with the font size but never fall below 2: size 24 gives 2 and 2, size
    // 100 gives 5 and 4.
    const float off = std::max(2.0f, size * 0.05f);
    const float sigma = std::max(2.0f, size * 0.04f);
    paint.setImageFilter(
        gfx::MakeDropShadowImageFilter(off, off, sigma, sigma, 0xDD000000u, false));
  }
  const QString qtext = QString::fromStdString(text);
  gfx::Rect box;
  font.measureText(qtext, &box);
  const float left = PlaceScriptItem(x, xIsPercent, float(image.width()), box.width());
  const float topEdge = PlaceScriptItem(y, yIsPercent, float(image.height()), box.height());
  // The box is measured from the text's origin on the baseline, so its own left and top are taken
  // off: with topEdge 100 and box.top -18 the baseline lies at 118. The shadow is not part of the
  // box.
  s->canvas()->drawString(qtext, left - box.left, topEdge - box.top, font, paint);
  return s->makeImageSnapshot();
}

gfx::Image PlaceWatermark(const gfx::Image& image, float x, float y, bool xIsPercent,
                          bool yIsPercent, const std::string& fileName, float width,
                          bool widthIsPercent, float alpha) {
  if (!image || fileName.empty()) return image;
  gfx::Image decoded;
  try {
    decoded = gfx::DecodeImageFile(QString::fromStdString(fileName));
  } catch (const std::exception&) {
    return image;
  }
  return PlaceWatermark(image, x, y, xIsPercent, yIsPercent, decoded, width, widthIsPercent, alpha);
}

gfx::Image PlaceWatermark(const gfx::Image& image, float x, float y, bool xIsPercent,
                          bool yIsPercent, const gfx::Image& decoded, float width,
                          bool widthIsPercent, float alpha) {
  if (!image || !decoded) return image;
  gfx::Image mark = TrimTransparentBorder(decoded);
  // Without a width the trimmed mark keeps its own, up to a quarter of the picture's: on a picture
  // 1000 wide, a 400 x 100 mark becomes 250 x 62.5; with 20 % it becomes 200 x 50.
  float w = width > 0 ? (widthIsPercent ? image.width() * width / 100 : width)
                      : std::min(float(mark.width()), image.width() * 0.25f);
  const float h = w * mark.height() / mark.width();
  // Replaces the mark only after h was taken from its proportions; the cubic draw below then fits
  // it to exactly w by h.
  mark = HalveImageTo(mark, int(std::nearbyint(w)));
  const float left = PlaceScriptItem(x, xIsPercent, float(image.width()), w);
  const float top = PlaceScriptItem(y, yIsPercent, float(image.height()), h);
  auto s = CopyToSurface(image);
  if (!s) return image;
  gfx::Paint p;
  p.setAlphaf(std::min(1.0f, std::max(0.0f, alpha / 100)));
  s->canvas()->drawImageRect(mark, gfx::Rect::MakeXYWH(left, top, w, h), kMitchell, &p);
  return s->makeImageSnapshot();
}

gfx::Image ApplyPictureFrame(const gfx::Image& image, const gfx::Image& frame, int margin,
                             gfx::Color marginColor, int shadow) {
  if (!image || !frame || frame.width() <= 0 || frame.height() <= 0) return image;
  const std::vector<uint32_t> px = ReadFramePixels(frame);
  if (px.empty()) return image;
  const TFrameOpening opening = FindFrameOpening(px.data(), frame.width(), frame.height());
  return RenderFramedImage(image, frame, opening, margin, marginColor, shadow);
}

// Width and height are stretched independently, so the proportions hold only if the caller keeps
// them. A missing picture also gives an empty one.
gfx::Image ResizeImageCubic(const gfx::Image& image, int w, int h) {
  auto s = NewSurface(w, h);
  if (!s || !image) return {};
  s->canvas()->drawImageRect(image, gfx::Rect::MakeWH(float(w), float(h)), kMitchell);
  return s->makeImageSnapshot();
}
