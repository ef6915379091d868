/*
 * Shows one frame at a time above a window, over a blurred and darkened picture of what the window
 * held. Showing a frame clears the layer, paints the window's visible children into an image,
 * turns that into the backdrop, then places and reveals both. An event filter on the window keeps
 * the layer fitted and the frame centred through resizes. Closing hides the layer before clearing
 * it.
 */
#include "app/OverlayHost.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <cmath>

#include "core/DebugLog.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

QImage OverlayBackdrop(const QImage& window, double scale) {
  const gfx::Image image =
      gfx::Image::FromQImage(window.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  auto surface = image ? gfx::Surface::MakeRaster(image.info()) : nullptr;
  auto blur = gfx::MakeBlurImageFilter(10.0f, 10.0f, gfx::TileMode::Clamp);
  if (!surface || !blur) return window;
  gfx::Canvas* c = surface->canvas();
  c->clear(0);
  // The image is in device pixels, so the corner radius is scaled to match: 15 at scale 1.5 is
  // 22.5.
  const float r = float(15 * scale);
  c->clipRRect(gfx::RRect::MakeRectXY(gfx::Rect::MakeWH(image.width(), image.height()), r, r),
               true);
  gfx::Paint blurPaint;
  blurPaint.setImageFilter(blur);
  c->drawImage(image, 0, 0, gfx::SamplingOptions(), &blurPaint);
  gfx::Paint dark;
  dark.setColor(0x64000000);
  // Drawn after the blur and under the same clip, so the corners stay transparent.
  c->drawRect(gfx::Rect::MakeWH(image.width(), image.height()), dark);
  const gfx::Image snapshot = surface->makeImageSnapshot();
  if (!snapshot) return window;
  // The copy gives the result its own pixels, independent of the snapshot that ends with this
  // function.
  QImage out = snapshot.toQImage().copy();
  out.setDevicePixelRatio(scale);
  return out;
}

TOverlayHost::TOverlayHost(QWidget* window) : QObject(window), window_(window) {
  layer_ = new QWidget(window);
  layer_->setObjectName(QStringLiteral("layOverlayContainer"));
  layer_->hide();
  window->installEventFilter(this);
}

void TOverlayHost::Layout() {
  layer_->setGeometry(window_->rect());
  if (backdrop_) backdrop_->setGeometry(layer_->rect());
  if (frame_)
    frame_->move((layer_->width() - frame_->width()) / 2,
                 (layer_->height() - frame_->height()) / 2);
}

bool TOverlayHost::eventFilter(QObject* watched, QEvent* e) {
  if (watched == window_ && e->type() == QEvent::Resize) Layout();
  return QObject::eventFilter(watched, e);
}

// Later, so that a frame may close the overlay from its own handlers.
void TOverlayHost::ClearLayer() {
  // Called first, while the old frame is still in the layer.
  if (OnClearing) OnClearing();
  for (QObject* child : layer_->children()) {
    if (!child->isWidgetType()) continue;
    static_cast<QWidget*>(child)->hide();
    child->setParent(nullptr);
    child->deleteLater();
  }
}

void TOverlayHost::ShowOverlayFrame(QWidget* frame) {
  // Has to come before the new frame joins the layer, or that frame would be cleared too.
  ClearLayer();
  const double s = window_->devicePixelRatioF() > 0 ? window_->devicePixelRatioF() : 1.0;
  QImage shot(int(std::nearbyint(window_->width() * s)), int(std::nearbyint(window_->height() * s)),
              QImage::Format_ARGB32_Premultiplied);
  shot.setDevicePixelRatio(s);
  shot.fill(Qt::transparent);
  {
    QPainter p(&shot);
    for (QObject* child : window_->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      // The layer itself, hidden children and separate windows are left out of the picture.
      if (!w || w == layer_ || !w->isVisible() || w->isWindow()) continue;
      w->render(&p, w->pos(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
  }
  backdrop_ = new QLabel(layer_);
  backdrop_->setObjectName(QStringLiteral("OverlayBackdrop"));
  backdrop_->setPixmap(QPixmap::fromImage(OverlayBackdrop(shot, s)));
  // After a resize the same picture is stretched; it isn't painted again.
  backdrop_->setScaledContents(true);
  frame_ = frame;
  // The layer now owns the frame. Reparenting also hides a widget, hence the explicit show below.
  frame->setParent(layer_);
  Layout();
  backdrop_->show();
  frame->show();
  layer_->show();
  layer_->raise();
}

void TOverlayHost::CloseOverlay() {
  layer_->hide();
  ClearLayer();
  DebugLog("Overlay: closed");
}

void TOverlayHost::SetOverlaySharp(bool sharp) {
  if (!backdrop_) return;
  auto* effect = new QGraphicsOpacityEffect(backdrop_);
  // Sharp makes the backdrop fully transparent, so the real window shows through; the frame is
  // unaffected.
  effect->setOpacity(sharp ? 0.0 : 1.0);
  backdrop_->setGraphicsEffect(effect);
}

QWidget* TOverlayHost::ActiveOverlayFrame() const {
  // A remembered frame doesn't count while the layer is hidden.
  return layer_->isVisible() ? frame_.data() : nullptr;
}

bool TOverlayHost::Visible() const { return layer_->isVisible(); }
