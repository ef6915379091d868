#pragma once
// The crop tool on the canvas: veil, selection with corner grips and edge handles, the
// toolbar with its cancel and confirm icons and the size pill; Enter confirms, Escape
// cancels. A child covering the canvas paint box, shown while the tool is active.
#include <QWidget>

#include "workspace/CropTool.h"

class TCanvasView;

class TCropOverlay : public QWidget {
 public:
  TCropOverlay(QWidget* canvas, TCropTool& tool, TCanvasView& view);

  // "Crop": starts the tool or cancels it.
  void Toggle();
  void Confirm();
  void Cancel();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  enum class TDrag { None, Move, TopLeft, TopRight, BottomLeft, BottomRight, Edge };
  QPointF ToPaintBox(QPointF p) const;
  QRectF ToolbarRect() const;
  void Sync();
  TCropTool& tool_;
  TCanvasView& view_;
  TDrag drag_ = TDrag::None;
  TCropEdge edge_ = TCropEdge::Top;
  QPointF dragStart_;
  QRectF startSel_;
};
