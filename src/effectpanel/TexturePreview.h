#pragma once
// The texture selector's preview: pan and zoom of the picture in the box, and the
// texture's relief laid over the visible part at picture resolution, the pattern
// starting at that part's top-left corner.
#include <cstdint>

#include "core/EffectOptions.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

// Box pixels per picture pixel and where the picture's top-left lies in the box.
struct TTexturePreviewView {
  static constexpr float kMinZoom = 0.1f, kMaxZoom = 5.0f;
  float Zoom = 1.0f;
  float PanX = 0.0f, PanY = 0.0f;
};

// One wheel notch: zoom by 1.1 (positive delta) or 1 / 1.1 around the box centre.
// Returns the factor used.
float ZoomTexturePreview(TTexturePreviewView& view, int wheelDelta, float boxW, float boxH);

// The picture part seen in the box (Source, picture pixels) and where it lands (Dest,
// box coordinates relative to the box's top-left). Empty when out of sight.
struct TTexturePreviewPart {
  gfx::Rect Source, Dest;
  int Width = 0, Height = 0;  // Source's size rounded
  bool Empty() const { return Width < 1 || Height < 1; }
};
TTexturePreviewPart TexturePreviewPart(const TTexturePreviewView& view, float boxW, float boxH,
                                       int pictureW, int pictureH);

// Shifts every colour byte of a premultiplied BGRA block by strength / 100 x (mean -
// texture height), the texture repeated every width x scale by height x scale pixels;
// transparent pixels stay untouched, colours stay within their alpha.
void LayPreviewRelief(uint8_t* pixels, size_t rowBytes, int w, int h, const THeightTable& table,
                      int mean, int strength, float scale);

// The part of picture drawn at its own resolution (Mitchell) with the relief laid over
// it; empty for an empty part or table.
gfx::Image RenderTexturePreviewPart(const gfx::Image& picture, const TTexturePreviewPart& part,
                                    const THeightTable& table, int mean, int strength, float scale);
