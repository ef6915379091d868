#pragma once
// The canvas paint box: draws each frame with the drawing layer into a back buffer
// and blits it; hands the mouse to the view.
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/gfx/Surface.h"
#include "workspace/CanvasDraw.h"

class TCanvasView;
class TCanvasCache;

class TCanvasBox : public QWidget {
 public:
  TCanvasBox(QWidget* parent, TCanvasView* view, TCanvasCache* cache);

  // Fills the frame's pictures and states (the geometry comes from the view).
  std::function<void(TCanvasFrame&)> FillFrame;
  // The paint error message (shown once per run).
  std::function<void(const std::string&)> ShowError;
  std::function<void(QSize)> Resized;
  // A tool on the canvas sees the mouse first (paint-box coordinates); true consumes it.
  enum class TMouse { Down, Move, Up };
  std::function<bool(TMouse, QPointF, Qt::MouseButton, Qt::MouseButtons)> ToolMouse;
  // A double click on the canvas (paint-box coordinates).
  std::function<void(QPointF)> DoubleClick;
  int PaintCount() const { return paintCount_; }
  // The split-view divider bar, placed and shown after the view's divider.
  QWidget* Splitter() const { return splitter_; }
  void SyncSplitter();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  QPointF ToPaintBox(QPointF p) const;
  TCanvasView* view_;
  TCanvasCache* cache_;
  QWidget* splitter_ = nullptr;
  std::shared_ptr<gfx::Surface> buffer_;
  int paintCount_ = 0;
  uint64_t paintLogTick_ = 0;
  bool errorShown_ = false;
};
