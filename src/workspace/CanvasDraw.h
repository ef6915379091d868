#pragma once
// One frame of the canvas: the rounded workspace background, the result picture at the
// current zoom and pan, and the source while the right button is held or left of
// the split-view divider. Drawn with
// the drawing layer into the canvas's back buffer (paint-box coordinates).
#include <functional>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"

class TCanvasCache;

struct TCanvasFrame {
  gfx::Image Result, Source;
  gfx::Rect Dest;       // the paint box's visible rectangle
  gfx::Rect ImageRect;  // ImageScreenRect
  float Zoom = 1.0f;
  bool Zooming = false;
  bool RightPreview = false;
  // Split view: the source left of DividerX (paint-box x), the result right of it.
  bool Split = false;
  float DividerX = 0;
  bool EffectRunning = false;
  float DeviceScale = 1.0f;
  gfx::Color Background = 0xFF111827;
  int BackgroundWorkers = 0;  // for the frame log
  // The fine rotation's live view: the reduced copy of the rotation base, stretched to
  // the base's size at the zoom and turned by LiveAngle about the picture's centre.
  gfx::Image LiveProxy;
  gfx::ISize LiveBaseSize;
  float LiveAngle = 0;
  // The rotation window shows: the alignment grid over the paint box.
  bool FineRotateGrid = false;
  // Its dial (radius 0: none) with the handle at DialAngle degrees.
  gfx::Point DialCentre;
  float DialRadius = 0;
  float DialAngle = 0;
  // The result is the vector output shown above 1:1: drawn from the vector view; the
  // request of a view that does not cover yet goes to RequestVectorView.
  bool Vector = false;
  std::function<void()> RequestVectorView;
  // Tool overlays drawn over the pictures (the text tool's frames), given Dest.
  std::function<void(gfx::Canvas&, const gfx::Rect&)> Overlays;
};

// The rotation window's alignment grid over dest: lines every 44 device pixels from the
// centre, each a dark and a light 1-pixel line, stronger through the centre.
void DrawFineRotateGrid(gfx::Canvas& canvas, const gfx::Rect& dest, float deviceScale);

// Above this many pixels a picture counts as huge.
constexpr int64_t kHugeImagePixels = 30000000;
bool IsHugeImage(const gfx::Image& picture);

// The sampling of the result for a frame: during a zoom gesture Linear at zoom 1 and
// above, else Low; idle High; Low for pictures of more than 30,000,000 pixels below
// half size.
gfx::SamplingOptions CanvasSampling(bool zooming, float zoom, int64_t drawnPixels);

// Draws the frame; cache may be null (the pictures are drawn as they are).
void DrawCanvasFrame(gfx::Canvas& canvas, const TCanvasFrame& frame, TCanvasCache* cache);
