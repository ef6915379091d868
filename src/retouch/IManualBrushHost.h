#pragma once
// What the mask brush frame needs of the main window. Rectangles and points are in
// the frame's coordinates (the frame covers the window). Main thread.
#include <QPointF>
#include <QRectF>
#include <Qt>

#include "platform/gfx/Image.h"

class TFrameManualBrush;

class IManualBrushHost {
 public:
  virtual ~IManualBrushHost() = default;
  // The picture shown (the mask has its size).
  virtual gfx::Image BrushPicture() const = 0;
  // The visible canvas and the picture's rectangle on it at the current zoom and pan.
  virtual QRectF BrushViewportRect() const = 0;
  virtual QRectF BrushImageRect() const = 0;
  // Ctrl-panning: moves the view by d and redraws the canvas.
  virtual void BrushPanBy(QPointF d) = 0;
  // Right and middle buttons and the wheel work on the canvas as without the frame.
  enum class TMouse { Down, Move, Up };
  virtual void BrushCanvasMouse(TMouse kind, Qt::MouseButton button, Qt::MouseButtons held,
                                QPointF pos) = 0;
  virtual void BrushCanvasWheel(int delta, QPointF pos) = 0;
  // A committed stroke is to be applied; the host resets the frame's mask afterwards.
  virtual void ApplyManualBrushEffect(TFrameManualBrush* frame) = 0;
  virtual void CloseManualBrushFrame() = 0;
  virtual bool BrushFrameShown(const TFrameManualBrush* frame) const = 0;
  // The user switched the smart eraser on.
  virtual void OfferEraserNetOnce() {}
};
