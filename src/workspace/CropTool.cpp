/*
 * Holds the crop selection in paint-box coordinates and converts it to picture pixels through the
 * view's zoom and pan. Starting the tool brings the whole picture into view and selects nearly all
 * of it; the drags then replace the selection. Confirming cuts source and result with the same
 * rectangle, refreshes the view and saves one history step, while cancelling only switches the
 * tool off and redraws.
 */
#include "workspace/CropTool.h"

#include <cmath>

#include "workspace/CanvasView.h"
#include "workspace/ImageHistory.h"
#include "workspace/WorkspaceHost.h"

void TCropTool::Label5Click() {
  if (host_.IsEffectRunning() || !host_.ResultImage()) return;
  if (active_) {
    Cancel1Click();
    return;
  }
  TCanvasView* view = host_.View();
  if (!view) return;
  host_.SetSplitViewOff();
  // Set only after every refusal has been passed, so a failed start leaves the tool off.
  active_ = true;
  const gfx::Image result = host_.ResultImage();
  const double z = view->Zoom();
  const QPointF pan = view->Pan();
  const QSizeF box = view->PaintBoxSize();
  // A picture that sticks out of the box on any side is fitted again; one that is wholly visible
  // is only centred.
  if (pan.x() < 0 || pan.y() < 0 || pan.x() + result.width() * z > box.width() ||
      pan.y() + result.height() * z > box.height())
    view->CalculateBestFitAndCenter();
  else
    view->CenterImageInPaintBox();
  // Zoom and pan are read again because the calls above may have changed them.
  const double zz = view->Zoom();
  const QPointF p = view->Pan();
  const double w = result.width() * zz, h = result.height() * zz;
  // One pixel is left free on each side: a 400 x 300 picture at zoom 1 and pan (50, 30) gives (51,
  // 31) with size 398 x 298.
  selection_ = QRectF(std::nearbyint(p.x() + 1), std::nearbyint(p.y() + 1), std::nearbyint(w - 2),
                      std::nearbyint(h - 2));
}

// Tries the edge on a copy and keeps it only if the side is still at least kMinEdge long. With the
// bottom at 200, a top of 180 is taken and 181 is refused; an edge dragged past its opposite gives
// a negative length and is refused too.
void TCropTool::TrackEdge(TCropEdge edge, QPointF pointer) {
  QRectF r = selection_;
  switch (edge) {
    case TCropEdge::Top:
      r.setTop(pointer.y());
      break;
    case TCropEdge::Bottom:
      r.setBottom(pointer.y());
      break;
    case TCropEdge::Left:
      r.setLeft(pointer.x());
      break;
    case TCropEdge::Right:
      r.setRight(pointer.x());
      break;
  }
  const bool vertical = edge == TCropEdge::Top || edge == TCropEdge::Bottom;
  if ((vertical ? r.height() : r.width()) >= kMinEdge) selection_ = r;
}

// The results include an offset of 2 in both directions, which the overlay allows for when it
// draws and hit-tests the handles.
QPointF TCropTool::EdgeHandlePos(TCropEdge edge, double w, double h) const {
  const double W = selection_.width(), H = selection_.height();
  switch (edge) {
    case TCropEdge::Top:
      return {(W - w) / 2 + 2, 2 - h / 2};
    case TCropEdge::Bottom:
      return {(W - w) / 2 + 2, H - h / 2 + 2};
    case TCropEdge::Left:
      return {2 - w / 2, (H - h) / 2 + 2};
    case TCropEdge::Right:
      return {W - w / 2 + 2, (H - h) / 2 + 2};
  }
  return {};
}

QPointF TCropTool::ToolbarPos() const {
  const double x = selection_.x() + (selection_.width() - kToolbarW) / 2;
  double y = selection_.y() - kToolbarH - 6;
  // Too close to the top, the bar goes inside the selection: a selection at y = 50 would put it at
  // 8, so it moves to 56.
  if (y < 16) y = selection_.y() + 6;
  return {x, y};
}

QString TCropTool::SizePillText() const {
  TCanvasView* view = host_.View();
  const double z = view ? view->Zoom() : 0;
  // Truncates like PictureRect, so the text gives the size in picture pixels before clipping: 301
  // wide at zoom 2 reads 150. Without a usable zoom it falls back to paint-box pixels.
  if (z > 0)
    return QStringLiteral("%1 x %2")
        .arg(int(std::trunc(selection_.width() / z)))
        .arg(int(std::trunc(selection_.height() / z)));
  return QStringLiteral("%1 x %2")
      .arg(int(std::nearbyint(selection_.width())))
      .arg(int(std::nearbyint(selection_.height())));
}

QRectF TCropTool::SizePillRect(double textWidth) const {
  const double w = textWidth + 28;
  const double x = selection_.x() + (selection_.width() - w) / 2;
  double y = selection_.y() + selection_.height() + 6;
  TCanvasView* view = host_.View();
  // A pill that would run off the bottom moves inside: with a box height of 600 and a selection
  // ending at 570, 576 + 36 is too far, so y becomes 528.
  if (view && y + kPillH > view->PaintBoxSize().height())
    y = selection_.y() + selection_.height() - kPillH - 6;
  return {x, y, w, kPillH};
}

TCropCursor TCropTool::SelectionCursor(double x, double y) const {
  const double W = selection_.width(), H = selection_.height();
  // 100 is the square of the overlay's corner grab radius of 10; keep the two in step.
  auto near = [](double dx, double dy) { return dx * dx + dy * dy <= 100; };
  if (near(x, y)) return TCropCursor::SizeNWSE;
  if (near(W - x, y) || near(x, H - y)) return TCropCursor::SizeNESW;
  if (near(W - x, H - y)) return TCropCursor::SizeNWSE;
  if (x >= 0 && x <= W && y >= 0 && y <= H) return TCropCursor::SizeAll;
  return TCropCursor::Default;
}

QRect TCropTool::PictureRect() const {
  TCanvasView* view = host_.View();
  const gfx::Image source = host_.SourcePicture();
  if (!view || !source || view->Zoom() <= 0) return {};
  const double z = view->Zoom();
  const QPointF pan = view->Pan();
  const int left = int(std::trunc((selection_.x() - pan.x()) / z));
  const int top = int(std::trunc((selection_.y() - pan.y()) / z));
  const int right = left + int(std::trunc(selection_.width() / z));
  const int bottom = top + int(std::trunc(selection_.height() / z));
  // This QRect constructor includes its last corner, hence the - 1. With pan 50, zoom 2, x 60 and
  // width 101, left is 5 and right 55, giving columns 5 to 54.
  const QRect r = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
  return r.intersected(QRect(0, 0, source.width(), source.height()));
}

void TCropTool::Leave() {
  // Cleared before the refresh, so code that runs during it already sees the tool as off.
  active_ = false;
  if (TCanvasView* view = host_.View()) {
    view->UpdatePaintBoxSize();
    view->RedrawAndSyncBrushFrame();
  }
}

void TCropTool::Check1Click() {
  if (!active_ || !host_.ResultImage()) return;
  const QRect r = PictureRect();
  const gfx::Image source = host_.SourcePicture();
  const gfx::Image result = host_.ResultImage();
  // A selection moved wholly off the picture cuts nothing: the pictures stay.
  const gfx::IRect cut = gfx::IRect::MakeXYWH(r.x(), r.y(), r.width(), r.height());
  gfx::Image newSource, newResult;
  if (!r.isEmpty()) {
    // Compact copies: a small cut must not keep the whole picture's pixels alive.
    newSource = source.makeSubset(cut).makeCopy();
    // When both handles are the same picture the cut is made once and shared, so they stay equal
    // afterwards.
    newResult = result == source ? newSource : result.makeSubset(cut).makeCopy();
  }
  // An empty or failed cut ends the tool before either picture is replaced, without a history
  // step.
  if (!newSource || !newResult) {
    Leave();
    return;
  }
  // Both pictures are in place before the view is recentred, and the history gets the same pair.
  host_.SetSourcePicture(newSource);
  host_.SetResultImage(newResult);
  active_ = false;
  if (TCanvasView* view = host_.View()) {
    view->CenterImageInPaintBox();
    view->UpdatePaintBoxSize();
    view->RedrawAndSyncBrushFrame();
  }
  if (TImageHistory* history = host_.History()) history->Save(newResult, newSource);
  host_.SourceImageChanged();
}

void TCropTool::Cancel1Click() {
  if (!active_ || !host_.ResultImage()) return;
  Leave();
}
