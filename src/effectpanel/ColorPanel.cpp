/*
 * Edits a colour as hue, saturation and brightness, with alpha on a slider, and paints the
 * gradients and markers from those values. A left press goes through PickAt to DragTo, which
 * decides the part it landed in; later moves stay with that part. User changes end in Notify,
 * while SetColor repaints without it.
 */
#include "effectpanel/ColorPanel.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <algorithm>
#include <cmath>

TColorPanel::TColorPanel(QWidget* parent) : QWidget(parent) {
  resize(kWidth, kHeight);
  setCursor(Qt::ArrowCursor);
  FAlpha = new QSlider(Qt::Horizontal, this);
  FAlpha->setObjectName(QStringLiteral("AlphaTrackBar"));
  FAlpha->setRange(0, kAlphaRange);
  FAlpha->setValue(kAlphaRange);
  FAlpha->setGeometry(0, kAreaHeight + 4, kWidth, kHeight - kAreaHeight - 4);
  connect(FAlpha, &QSlider::valueChanged, this, [this] {
    if (!FSetting) Notify();
  });
}

uint32_t TColorPanel::Color() const {
  const QColor c = QColor::fromHsvF(float(FHue), float(FSat), float(FVal));
  // The slider's 1000 steps are finer than a byte, so alpha survives a round trip: 128 is stored
  // as 502, and 0.502 * 255 = 128.01 gives 128 again.
  const uint32_t a = uint32_t(std::nearbyint(AlphaValue() * 255));
  return a << 24 | (c.rgb() & 0xFFFFFFu);
}

double TColorPanel::AlphaValue() const { return double(FAlpha->value()) / kAlphaRange; }

void TColorPanel::SetColor(uint32_t argb) {
  const QColor c = QColor::fromRgb(argb & 0xFFFFFFu);
  float h = 0, s = 0, v = 0;
  c.getHsvF(&h, &s, &v);
  if (h >= 0) FHue = h;  // grey keeps the hue
  FSat = s;
  FVal = v;
  // setValue emits valueChanged before it returns; the flag keeps that from reaching Changed.
  FSetting = true;
  FAlpha->setValue(int(std::nearbyint((argb >> 24) / 255.0 * kAlphaRange)));
  FSetting = false;
  update();
}

void TColorPanel::Notify() {
  update();
  if (Changed) Changed();
}

void TColorPanel::PickAt(QPoint p) {
  FDrag = TDrag::None;
  DragTo(p);
}

void TColorPanel::DragTo(QPoint p) {
  const int aw = AreaWidth();
  // Only a fresh press chooses a part: x 0 to 130 is the area and 137 to 152 the hue strip.
  // Elsewhere FDrag stays None, so the moves that follow are ignored.
  if (FDrag == TDrag::None) {
    if (p.y() < 0 || p.y() >= kAreaHeight) return;
    if (p.x() >= 0 && p.x() < aw)
      FDrag = TDrag::Area;
    else if (p.x() >= aw + kGap && p.x() < kWidth)
      FDrag = TDrag::Hue;
    else
      return;
  }
  // Clamping lets a drag run past the edges and hold the end value. With a height of 137, y = 68
  // gives 68 / 136 = 0.5.
  const double y = std::clamp(double(p.y()) / (kAreaHeight - 1), 0.0, 1.0);
  if (FDrag == TDrag::Area) {
    FSat = std::clamp(double(p.x()) / (aw - 1), 0.0, 1.0);
    FVal = 1.0 - y;
  } else {
    // Hue 1 is the same red as hue 0, so the strip's lower end stops just short of it.
    FHue = std::min(y, 0.999);
  }
  Notify();
}

void TColorPanel::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  PickAt(e->position().toPoint());
}

void TColorPanel::mouseMoveEvent(QMouseEvent* e) {
  if (FDrag == TDrag::None || !(e->buttons() & Qt::LeftButton)) return;
  DragTo(e->position().toPoint());
}

void TColorPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int aw = AreaWidth();
  const QRect area(0, 0, aw, kAreaHeight);
  // Two layers make the area: white to the pure hue across, then transparent to black downwards.
  QLinearGradient sat(area.topLeft(), area.topRight());
  sat.setColorAt(0, Qt::white);
  sat.setColorAt(1, QColor::fromHsvF(float(FHue), 1, 1));
  p.fillRect(area, sat);
  QLinearGradient val(area.topLeft(), area.bottomLeft());
  val.setColorAt(0, QColor(0, 0, 0, 0));
  val.setColorAt(1, Qt::black);
  p.fillRect(area, val);

  const QRect hue(aw + kGap, 0, kHueWidth, kAreaHeight);
  QLinearGradient hues(hue.topLeft(), hue.bottomLeft());
  for (int i = 0; i <= 6; ++i)
    hues.setColorAt(i / 6.0, QColor::fromHsvF(i == 6 ? 0 : i / 6.f, 1, 1));
  p.fillRect(hue, hues);

  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 1.5));
  p.setBrush(Qt::NoBrush);
  // The reverse of the mapping in DragTo: full saturation and brightness put the ring at (130, 0).
  p.drawEllipse(QPointF(FSat * (aw - 1), (1 - FVal) * (kAreaHeight - 1)), 4, 4);
  const double hy = FHue * (kAreaHeight - 1);
  p.drawRect(QRectF(hue.left() - 1, hy - 2, kHueWidth + 2, 4));
}
