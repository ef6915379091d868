/*
 * Keeps a colour as hue, saturation and brightness, each from 0 to 1, and paints a square and a
 * strip to choose them from. Mouse presses, drags and PickAt all go through DragTo, which writes
 * the fields, repaints and calls Changed; SetColor does the same for a colour set in code.
 */
#include "effectpanel/SVColorPanel.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

TSVColorPanel::TSVColorPanel(QWidget* parent) : QWidget(parent) { setCursor(Qt::CrossCursor); }

uint32_t TSVColorPanel::Color() const {
  return QColor::fromHsvF(static_cast<float>(FHue), static_cast<float>(FSat),
                          static_cast<float>(FVal))
             .rgba() |
         0xFF000000u;
}

void TSVColorPanel::SetColor(uint32_t argb) {
  const QColor c = QColor::fromRgba(argb | 0xFF000000u);
  float h = 0, s = 0, v = 0;
  c.getHsvF(&h, &s, &v);
  // Qt reports hue -1 for colours without saturation.
  if (h >= 0) FHue = h;  // greys keep the hue they had
  FSat = s;
  FVal = v;
  update();
  if (Changed) Changed();
}

void TSVColorPanel::PickAt(QPoint p) {
  // The gap belongs to the square: at a width of 222 the square is 200 wide and the strip begins
  // at 206.
  FDrag = p.x() >= AreaWidth() + kGap ? TDrag::Hue : TDrag::Area;
  DragTo(p);
  FDrag = TDrag::None;
}

void TSVColorPanel::DragTo(QPoint p) {
  // Dividing by height - 1 lets the last pixel row reach exactly 1; max avoids a division by zero
  // at height 1.
  const double y = std::clamp(p.y() / std::max(1.0, height() - 1.0), 0.0, 1.0);
  if (FDrag == TDrag::Hue) {
    // Hue 1 is the same red as hue 0, so the strip stops just short of it.
    FHue = std::min(y, 0.9999);
  } else if (FDrag == TDrag::Area) {
    FSat = std::clamp(p.x() / std::max(1.0, AreaWidth() - 1.0), 0.0, 1.0);
    FVal = 1.0 - y;
  } else {
    return;
  }
  update();
  if (Changed) Changed();
}

void TSVColorPanel::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint p = e->position().toPoint();
  FDrag = p.x() >= AreaWidth() + kGap ? TDrag::Hue : TDrag::Area;
  DragTo(p);
}

void TSVColorPanel::mouseMoveEvent(QMouseEvent* e) {
  // FDrag stays as the press set it, so a drag begun in the square keeps changing the square even
  // over the strip.
  if (e->buttons() & Qt::LeftButton) DragTo(e->position().toPoint());
}

void TSVColorPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF area(0, 0, AreaWidth(), height());
  QLinearGradient sat(area.topLeft(), area.topRight());
  sat.setColorAt(0, Qt::white);
  sat.setColorAt(1, QColor::fromHsvF(static_cast<float>(FHue), 1, 1));
  p.fillRect(area, sat);
  // Black fading in downwards over the white-to-hue gradient gives each point the colour DragTo
  // would pick there.
  QLinearGradient val(area.topLeft(), area.bottomLeft());
  val.setColorAt(0, QColor(0, 0, 0, 0));
  val.setColorAt(1, Qt::black);
  p.fillRect(area, val);
  const QRectF hue(AreaWidth() + kGap, 0, kHueWidth, height());
  QLinearGradient strip(hue.topLeft(), hue.bottomLeft());
  for (int i = 0; i <= 6; ++i)
    strip.setColorAt(i / 6.0, QColor::fromHsvF(i / 6.0f * 0.9999f, 1, 1));
  p.fillRect(hue, strip);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(FSat * (AreaWidth() - 1), (1 - FVal) * (height() - 1)), 4, 4);
  const double hy = FHue * (height() - 1);
  p.drawRect(QRectF(hue.left() - 1, hy - 2, kHueWidth + 2, 4));
}
