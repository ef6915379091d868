// The split view's divider on the canvas view.
#include <algorithm>

#include "workspace/CanvasView.h"

void TCanvasView::NotifyDivider() {
  if (env_.DividerChanged) env_.DividerChanged();
}

bool TCanvasView::ToggleSplitView() {
  if (!HasPicture()) return false;
  splitOn_ = !splitOn_;
  if (splitOn_) {
    // Notifies through UpdateDivider, so only the other branch has to call NotifyDivider itself.
    CenterDivider();
    Redraw();
  } else {
    dividerShown_ = false;
    NotifyDivider();
    Redraw();
  }
  return true;
}

void TCanvasView::SetSplitViewOff() {
  if (!splitOn_) return;
  splitOn_ = false;
  dividerShown_ = false;
  // Turning the split off in mid-drag must end the drag too, or later moves would still set
  // dividerX_.
  EndDividerDrag();
  NotifyDivider();
  Redraw();
}

// The part of the picture inside the viewport, empty when the picture is scrolled out of sight.
QRectF TCanvasView::DividerTrack() const {
  const QRectF r = ImageScreenRect();
  if (r.isEmpty()) return {};
  const QRectF t = r.intersected(QRectF(viewportPos_, viewportSize_));
  if (!(t.width() > 0) || !(t.height() > 0)) return {};
  return t;
}

void TCanvasView::UpdateDivider() {
  const QRectF t = DividerTrack();
  if (!HasPicture() || !splitOn_ || t.isEmpty()) {
    dividerShown_ = false;
  } else {
    // The track is not empty here, so the clamp's bounds are in order. While hidden, dividerX_
    // keeps its last value.
    dividerX_ = std::clamp(dividerX_, float(t.left()), float(t.right()));
    dividerShown_ = true;
  }
  NotifyDivider();
}

// Place of the divider across the picture, kept over a zoom: left 100, width 400 and divider 300
// give 0.5.
float TCanvasView::CaptureDividerFrac() const {
  const QRectF r = ImageScreenRect();
  if (!(r.width() > 0)) return 0.5f;
  return std::clamp(float((dividerX_ - r.left()) / r.width()), 0.0f, 1.0f);
}

void TCanvasView::RestoreDividerFrac(float fraction) {
  const QRectF r = ImageScreenRect();
  if (r.width() > 0) dividerX_ = float(r.left() + fraction * r.width());
  UpdateDivider();
}

void TCanvasView::CenterDivider() {
  const QRectF r = ImageScreenRect();
  if (!r.isEmpty()) dividerX_ = float(r.center().x());
  UpdateDivider();
}

void TCanvasView::SetDividerX(float x) {
  dividerX_ = x;
  UpdateDivider();
  Redraw();
}

void TCanvasView::StartDividerDrag() {
  if (splitOn_ && dividerShown_) dividerDragging_ = true;
}

void TCanvasView::DividerDragMove(float x, bool leftHeld) {
  if (!dividerDragging_) return;
  if (leftHeld)
    SetDividerX(x);
  else
    EndDividerDrag();
}

void TCanvasView::EndDividerDrag() { dividerDragging_ = false; }
