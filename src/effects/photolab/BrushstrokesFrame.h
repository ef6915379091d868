#pragma once
// A border painted with brush strokes: the picture enlarged by a margin of a colour on
// every side, with strokes in the colours of the picture's edges laid over the seam and
// fading toward the picture. Draws from the process-wide random generator; any thread.
#include <functional>

#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"

struct TBrushstrokesFrame {
  gfx::Image Framed;    // the picture under the painted frame
  gfx::Image PlainMat;  // the frame layer before the strokes: the margin only
  bool Translucent = false;
  int Margin = 0;
};

// progress: 0 to 95 while painting; may be empty. Throws std::runtime_error when the
// framed picture would exceed the pixel limit.
TBrushstrokesFrame PaintBrushstrokesFrame(const gfx::Image& picture, const gfx::Image& atlas,
                                          gfx::Color marginColor, int marginWidth, int brushSize,
                                          const std::function<void(int)>& progress = {});

// The framed picture, or the picture itself when the picture or the atlas is missing or
// the picture's pixels cannot be read; throws as PaintBrushstrokesFrame does.
gfx::Image RenderBrushstrokesFrame(const gfx::Image& picture, const gfx::Image& atlas,
                                   gfx::Color marginColor, int marginWidth, int brushSize);

// Another picture (the source) under a plain mat of the same layout.
gfx::Image ComposeOverMat(const gfx::Image& picture, const TBrushstrokesFrame& frame);
