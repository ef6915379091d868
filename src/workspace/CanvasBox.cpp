/*
 * Shows a canvas view in a Qt widget and passes mouse and wheel events on to that view. Painting
 * asks FillFrame for the picture, adds the view's geometry, draws into a raster buffer of device
 * pixels and copies that to the widget. Press, move and release are offered to ToolMouse first and
 * reach the view only when it does not take them. Widget positions become paint box positions by
 * adding the view's ViewportPos. The divider bar is a child widget that drives the same view.
 */
#include "workspace/CanvasBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

#include "core/DebugLog.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "workspace/CanvasView.h"

namespace {
// The divider: a white bar 3 px wide that takes the mouse on press.
class TSplitterBar : public QWidget {
 public:
  TSplitterBar(QWidget* parent, TCanvasView* view) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("Splitter"));
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) view_->StartDividerDrag();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // The position is relative to the bar, which itself moves during the drag, so it is mapped to
    // the box first: 2 in a bar at 300, with the viewport at 100, gives 402.
    view_->DividerDragMove(float(mapToParent(e->position()).x() + view_->ViewportPos().x()),
                           e->buttons().testFlag(Qt::LeftButton));
  }
  void mouseReleaseEvent(QMouseEvent*) override { view_->EndDividerDrag(); }

 private:
  TCanvasView* view_;
};
constexpr int kSplitterWidth = 3;
}  // namespace

TCanvasBox::TCanvasBox(QWidget* parent, TCanvasView* view, TCanvasCache* cache)
    : QWidget(parent), view_(view), cache_(cache) {
  setObjectName(QStringLiteral("SkPaintBox1"));
  setMouseTracking(true);
  // Leaves the background to Qt, because the buffer starts out transparent and a paint without a
  // result draws nothing.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  splitter_ = new TSplitterBar(this, view_);
}

void TCanvasBox::SyncSplitter() {
  if (!view_->DividerShown()) {
    splitter_->hide();
    return;
  }
  const QRectF t = view_->DividerTrack();
  const QPointF v = view_->ViewportPos();
  const int x = int(std::lrint(view_->DividerX() - v.x() - kSplitterWidth / 2.0));
  const int y = int(std::lrint(t.top() - v.y()));
  splitter_->setGeometry(x, y, kSplitterWidth, int(std::lrint(t.height())));
  splitter_->show();
  splitter_->raise();
}

void TCanvasBox::mouseDoubleClickEvent(QMouseEvent* e) {
  if (DoubleClick) DoubleClick(ToPaintBox(e->position()));
}

QPointF TCanvasBox::ToPaintBox(QPointF p) const { return p + view_->ViewportPos(); }

void TCanvasBox::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The view gets the new size before Resized runs, so a handler that asks the view finds it up to
  // date.
  view_->SetViewport(view_->ViewportPos(), QSizeF(width(), height()));
  if (Resized) Resized(size());
}

void TCanvasBox::paintEvent(QPaintEvent*) {
  TCanvasFrame f;
  if (FillFrame) FillFrame(f);
  ++paintCount_;
  const uint64_t now = plat::TickCount64();
  if (now - paintLogTick_ >= 1000) {
    paintLogTick_ = now;
    DebugLogFmt("Paint: frame %d zoom %.2f bg=%d", paintCount_, double(view_->Zoom()),
                f.BackgroundWorkers);
  }
  if (!f.Result || width() <= 0 || height() <= 0) return;
  const qreal dpr = devicePixelRatioF();
  // A width of 400 at a ratio of 1.25 needs 500 buffer pixels; the ratio set on the image below
  // brings it back to 400.
  const int bw = std::max(1, int(std::lrint(width() * dpr)));
  const int bh = std::max(1, int(std::lrint(height() * dpr)));
  if (!buffer_ || buffer_->width() != bw || buffer_->height() != bh)
    buffer_ = gfx::Surface::MakeRaster(bw, bh);
  if (!buffer_) return;
  buffer_->clear(0);
  gfx::Canvas* c = buffer_->canvas();
  const int count = c->save();
  try {
    c->scale(float(dpr), float(dpr));
    const QPointF v = view_->ViewportPos();
    c->translate(float(-v.x()), float(-v.y()));
    f.Dest = gfx::Rect::MakeXYWH(float(v.x()), float(v.y()), float(width()), float(height()));
    const QRectF r = view_->ImageScreenRect();
    f.ImageRect =
        gfx::Rect::MakeXYWH(float(r.x()), float(r.y()), float(r.width()), float(r.height()));
    f.Zoom = view_->Zoom();
    f.Zooming = view_->Zooming();
    f.RightPreview = view_->RightPreview();
    f.Split = view_->SplitOn();
    f.DividerX = view_->DividerX();
    f.DeviceScale = float(dpr);
    DrawCanvasFrame(*c, f, cache_);
    // The buffer is kept between paints, so scale and shift must come off here and after an
    // exception, or they would add up.
    c->restoreToCount(count);
  } catch (const std::exception& ex) {
    c->restoreToCount(count);
    DebugLogException("Paint", ex);
    if (!errorShown_) {
      errorShown_ = true;
      const std::string text =
          std::string("Paint error: ") + plat::ExceptionClassName(ex) + ": " + ex.what();
      // Queued so that the message does not open inside the paint event. The lambda holds copies
      // of the handler and text and does not use the box.
      auto show = ShowError;
      plat::ForceQueue([show, text] {
        if (show) show(text);
      });
    }
  }
  QImage img = buffer_->qimageView();
  img.setDevicePixelRatio(dpr);
  QPainter p(this);
  p.drawImage(QPointF(0, 0), img);
}

void TCanvasBox::mousePressEvent(QMouseEvent* e) {
  if (ToolMouse && ToolMouse(TMouse::Down, ToPaintBox(e->position()), e->button(), e->buttons()))
    return;
  view_->MouseDown(e->button(), ToPaintBox(e->position()));
  if (view_->Panning()) setCursor(Qt::SizeAllCursor);
}

void TCanvasBox::mouseMoveEvent(QMouseEvent* e) {
  if (ToolMouse && ToolMouse(TMouse::Move, ToPaintBox(e->position()), e->button(), e->buttons()))
    return;
  if (view_->DividerDragging()) {
    const bool held = e->buttons().testFlag(Qt::LeftButton);
    view_->DividerDragMove(float(ToPaintBox(e->position()).x()), held);
    if (held)
      setCursor(Qt::SplitHCursor);
    else
      unsetCursor();
    return;
  }
  const bool was = view_->Panning();
  view_->MouseMove(ToPaintBox(e->position()), e->buttons());
  // Resets the cursor when a pan ends, not on every move.
  if (was && !view_->Panning()) unsetCursor();
}

void TCanvasBox::mouseReleaseEvent(QMouseEvent* e) {
  if (ToolMouse && ToolMouse(TMouse::Up, ToPaintBox(e->position()), e->button(), e->buttons()))
    return;
  if (view_->DividerDragging()) {
    // No return follows: the view also gets the release that ends a divider drag.
    view_->EndDividerDrag();
    unsetCursor();
  }
  view_->MouseUp(e->button(), ToPaintBox(e->position()));
  if (!view_->Panning()) unsetCursor();
}

void TCanvasBox::wheelEvent(QWheelEvent* e) {
  e->accept();
  // The vertical turn goes first; a purely horizontal one zooms or scrolls through the same call.
  const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
  if (delta == 0) return;
  unsetCursor();
  view_->MouseWheel(delta, ToPaintBox(e->position()));
}
