#pragma once
// The mouse gestures and arrow-key nudges of the text and watermark overlays on the
// canvas, and their drawing with the handle frames. Main thread.
#include <Qt>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Geometry.h"
#include "workspace/TextWatermark.h"

// Where the picture lies on the canvas (paint-box coordinates).
struct TOverlayView {
  float Zoom = 0;
  gfx::Point Origin;
  gfx::Rect Viewport;
  int ResultWidth = 0;
};

gfx::Rect TextScreenRect(const TTextOverlay& text, const TOverlayView& view);
gfx::Rect WatermarkScreenRect(const TWatermarkOverlay& wm, const TOverlayView& view);

enum class TOverlayAction { None, Taken, DeleteText, DeleteWatermark, Apply };

class TOverlayGestures {
 public:
  // A press (any button but the middle one): starts a gesture or asks for an action.
  TOverlayAction Press(TTextTool& tool, const TOverlayView& view, gfx::Point pointer);
  // A move: runs the gesture, else sets the hover cursor. True when the move was taken
  // (the caller redraws after a gesture).
  bool Move(TTextTool& tool, const TOverlayView& view, gfx::Point pointer, bool shift,
            Qt::CursorShape& cursor);
  void Release();
  // A double click on a rotation handle sets that overlay upright; true when it did.
  bool DoubleClick(TTextTool& tool, const TOverlayView& view, gfx::Point pointer);
  // Moves the overlay the arrow keys go to by one screen pixel (ten when fast).
  bool Nudge(TTextTool& tool, const TOverlayView& view, int key, bool fast);
  void Draw(gfx::Canvas& canvas, TTextTool& tool, const TOverlayView& view) const;

  bool Running() const;
  bool KeyMoveWm = false;  // the arrows move the watermark
  bool OverlayKeys = false;
  const void* OverlayKeysFocus = nullptr;  // the control focused when an overlay was picked
  const void* FocusNow = nullptr;          // set by the caller before Press

 private:
  void Picked(bool watermark);
  bool TextPress(TTextTool& tool, const TOverlayView& view, gfx::Point pointer,
                 TOverlayAction& action);
  bool WmPress(TTextTool& tool, const TOverlayView& view, gfx::Point pointer,
               TOverlayAction& action);

  bool FTextDragging = false;
  gfx::Point FTextDragOffset;
  bool FTextResizing = false;
  int FTextResizeHandle = 0;
  float FTextStartSize = 0;
  gfx::Point FTextStartMousePos, FTextResizeAnchor, FTextAnchorTurned;
  bool FTextRotating = false;
  float FTextRotStartAngle = 0, FTextRotStartPtr = 0;
  bool FTextAlphaDragging = false;
  bool FWmDragging = false;
  gfx::Point FWmDragOffset;
  bool FWmResizing = false;
  int FWmResizeHandle = 0;
  float FWmStartScale = 1;
  gfx::Point FWmStartMousePos, FWmResizeAnchor, FWmAnchorScreen;
  bool FWmRotating = false;
  float FWmRotStartAngle = 0, FWmRotStartPtr = 0;
  bool FWmAlphaDragging = false;
};
