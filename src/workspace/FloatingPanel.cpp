/*
 * Paints the rounded panel and moves it by the cursor's travel between a left press and the next
 * release.
 */
#include "workspace/FloatingPanel.h"

#include <QMouseEvent>
#include <QPainter>

TFloatingPanel::TFloatingPanel(QWidget* parent) : QWidget(parent) { setCursor(Qt::SizeAllCursor); }

void TFloatingPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(ThemeColor ? ThemeColor(0xFF314158) : 0xFF314158));
  p.drawRoundedRect(QRectF(rect()), 15, 15);
}

void TFloatingPanel::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  dragging_ = true;
  lastPos_ = e->globalPosition().toPoint();
}

void TFloatingPanel::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) return;
  const QPoint now = e->globalPosition().toPoint();
  // Global positions do not shift when the panel itself moves, so each step adds just the cursor's
  // own travel.
  move(pos() + now - lastPos_);
  lastPos_ = now;
}

void TFloatingPanel::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }
