#pragma once
// A picture put into a picture frame: the frame's transparent opening, found from the
// centre outwards, takes the picture plus a coloured margin; the frame's borders keep
// their own pixel widths (the frame is drawn as a nine-patch). Any thread.
#include <cstdint>
#include <vector>

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

// The opening in frame pixels (right and bottom exclusive) and the borders around it.
struct TFrameOpening {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int FrameWidth = 0, FrameHeight = 0;
  bool Empty() const { return Left >= Right || Top >= Bottom; }
  int BorderLeft() const { return Left; }
  int BorderTop() const { return Top; }
  int BorderRight() const { return FrameWidth - Right; }
  int BorderBottom() const { return FrameHeight - Bottom; }
  gfx::IRect Rect() const { return gfx::IRect::MakeLTRB(Left, Top, Right, Bottom); }
};

// The frame's premultiplied BGRA words, row after row; empty when they cannot be read.
std::vector<uint32_t> ReadFramePixels(const gfx::Image& frame);

// The middle row (y = h div 2) and middle column (x = w div 2) of a frame, as words.
struct TFrameMiddle {
  std::vector<uint32_t> Row, Column;
};
// False when the frame is empty or its pixels cannot be read.
bool ReadFrameMiddle(const gfx::Image& frame, TFrameMiddle& middle);

// From the centre along the middle row and column: a pixel of alpha 251 or more is
// frame; the opening begins one pixel after the nearest frame pixel left of and above
// the centre (at 0 when there is none) and ends at the nearest one right of and below
// it (at the far edge when there is none).
TFrameOpening FindFrameOpening(const uint32_t* pixels, int fw, int fh);
TFrameOpening FindFrameOpening(const gfx::Image& frame);

// (W + 2m + L + R) x (H + 2m + T + B): the margin colour over the opening grown by one
// pixel, the picture at (L + m, T + m), the inner shadow along it, the frame over all.
// Empty for an empty picture; throws std::runtime_error on a negative margin, a size
// that does not fit, or no memory.
gfx::Image RenderFramedImage(const gfx::Image& image, const gfx::Image& frame,
                             const TFrameOpening& opening, int margin, gfx::Color marginColor,
                             int shadow);

// Where RenderFramedImage puts a picture of w x h.
gfx::IRect FramedContentRect(const TFrameOpening& opening, int margin, int w, int h);
