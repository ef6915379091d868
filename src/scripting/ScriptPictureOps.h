#pragma once
// Pictures made from pictures for the script engine's BLEND, TEXT, WATERMARK, FRAME
// and RESIZE commands. None changes its input; each returns a new picture, or its
// input when an input is missing or a file cannot be decoded. Any thread.
#include <string>

#include "platform/gfx/BlendMode.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "workspace/TextWatermark.h"

struct TScriptFontStyle {
  int Weight = 400;
  gfx::FontSlant Slant = gfx::FontSlant::Upright;
  friend bool operator==(const TScriptFontStyle&, const TScriptFontStyle&) = default;
};

// "bold", "italic", "bolditalic"; any other word is regular.
TScriptFontStyle ParseFontStyle(const std::string& word);

// The left (or top) edge of an item of the given extent: pixels as they stand, a
// percentage placed inward so that 0 % and 100 % touch the picture's edges.
float PlaceScriptItem(float v, bool isPercent, float pictureExtent, float itemExtent);

// Top over Base (stretched to Base's size) with Opacity as its alpha and Mode.
gfx::Image BlendImages(const gfx::Image& base, const gfx::Image& top, float opacity,
                       gfx::BlendMode mode);

gfx::Image DrawTextOnImage(const gfx::Image& image, float x, float y, bool xIsPercent,
                           bool yIsPercent, const std::string& text, const std::string& family,
                           float size, TScriptFontStyle style, gfx::Color color, bool shadow);

gfx::Image PlaceWatermark(const gfx::Image& image, float x, float y, bool xIsPercent,
                          bool yIsPercent, const std::string& fileName, float width,
                          bool widthIsPercent, float alpha);
// The same with the watermark picture already decoded.
gfx::Image PlaceWatermark(const gfx::Image& image, float x, float y, bool xIsPercent,
                          bool yIsPercent, const gfx::Image& mark, float width, bool widthIsPercent,
                          float alpha);

// The picture inside the frame's transparent opening with a margin; the frame's borders
// keep their thickness. Throws std::runtime_error when the framed picture cannot be
// made (a negative margin, more than the pixel limit, no memory).
gfx::Image ApplyPictureFrame(const gfx::Image& image, const gfx::Image& frame, int margin,
                             gfx::Color marginColor, int shadow);

// Stretched to w x h with cubic (Mitchell) resampling; empty when no surface can be made.
gfx::Image ResizeImageCubic(const gfx::Image& image, int w, int h);
