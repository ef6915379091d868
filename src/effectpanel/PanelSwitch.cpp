/*
 * Paints the switch and slides its thumb, but a left click released inside only emits Clicked; the
 * state changes when the owner answers with SetOn.
 */
#include "effectpanel/PanelSwitch.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {
QColor Argb(uint32_t c) { return QColor::fromRgba(c); }
}  // namespace

TPanelSwitch::TPanelSwitch(QWidget* parent) : QWidget(parent), FSlide(new QVariantAnimation(this)) {
  setFixedSize(kTrackWidth, kTrackHeight);
  setCursor(Qt::PointingHandCursor);
  FSlide->setDuration(50);
  FSlide->setEasingCurve(QEasingCurve::Linear);
  connect(FSlide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    FThumbX = v.toDouble();
    update();
  });
}

// On gives 38 - 18 - 1 = 19, the same 1 px margin at the right that x 1 leaves at the left.
double TPanelSwitch::ThumbTargetX() const { return FOn ? kTrackWidth - kThumbWidth - 1 : 1; }

void TPanelSwitch::SetOn(bool on) {
  FOn = on;
  FSlide->stop();
  // Unseen, the thumb jumps to its place; on screen it starts from where it is now, so a change in
  // mid-slide does not jump.
  if (!isVisible()) {
    FThumbX = ThumbTargetX();
  } else {
    FSlide->setStartValue(FThumbX);
    FSlide->setEndValue(ThumbTargetX());
    FSlide->start();
  }
  update();
}

void TPanelSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  if (!isEnabled()) p.setOpacity(0.4);
  p.setBrush(Argb(TrackColor()));
  p.drawRoundedRect(QRectF(0, 0, kTrackWidth, kTrackHeight), 8, 8);
  p.setBrush(Argb(ThumbColor()));
  p.drawEllipse(QRectF(FThumbX, 1, kThumbWidth, kThumbHeight));
}

void TPanelSwitch::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit Clicked();
}
