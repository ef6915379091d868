/*
 * Shows a square view of the picture that can be dragged and zoomed, with the effect's preview
 * drawn over it when ready. Zoom, start point and percentage live in the host; this widget keeps
 * only the bitmap on show and the state of the drag. A pan or zoom first redraws the plain source
 * crop through DrawZoomedPreview for instant feedback, then restarts the preview debounce. The
 * finished result arrives through ShowPreviewPicture and replaces the crop. The zoom bar's
 * children have no click handling of their own: eventFilter handles them all.
 */
#include "effectpanel/PreviewBox.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "effectpanel/IEffectPanelHost.h"
#include "effectpanel/PreviewControl.h"
#include "platform/Clock.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Sampling.h"
#include "platform/gfx/Surface.h"

namespace {

// Rounds halves to the even neighbour in the default rounding mode, so 2.5 gives 2 and 3.5 gives
// 4.
int Nearest(double v) { return int(std::nearbyint(v)); }

// A 16 x 16 magnifier with a minus or a plus.
class TZoomIcon : public QWidget {
 public:
  TZoomIcon(QWidget* parent, bool plus) : QWidget(parent), FPlus(plus) {
    resize(16, 16);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgba(0xFFD5D5D5), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawEllipse(QRectF(1.5, 1.5, 10, 10));
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    p.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
    if (FPlus) p.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
  }

 private:
  bool FPlus;
};

// The zoom bar: a dark rounded pill with two thin dividers.
class TZoomBar : public QWidget {
 public:
  explicit TZoomBar(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFF111827));
    p.drawRoundedRect(QRectF(rect()), 15, 15);
    p.setOpacity(0.3);
    p.setPen(QPen(QColor::fromRgba(0xFFD5D5D5), 1));
    p.drawLine(QPointF(31.5, 8), QPointF(31.5, 28));
    p.drawLine(QPointF(68.5, 8), QPointF(68.5, 28));
  }
};

QLabel* GreyLabel(QWidget* parent, const QString& text, int size) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setPixelSize(size);
  l->setFont(f);
  QPalette pal = l->palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
    pal.setColor(g, QPalette::WindowText, QColor::fromRgba(0xFFD5D5D5));
  l->setPalette(pal);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

}  // namespace

TPreviewBox::TPreviewBox(QWidget* parent, IEffectPanelHost& host, TPreviewControl& preview)
    : QWidget(parent), FHost(host), FPreview(preview) {
  setObjectName(QStringLiteral("PreviewBox"));
  resize(kSize, kSize);
  setCursor(Qt::SizeAllCursor);
  FHost.PanelSetPreviewBoxSize(kSize, kSize);

  FZoomBar = new TZoomBar(this);
  FZoomBar->setObjectName(QStringLiteral("PreviewZoomRect"));
  FZoomBar->setGeometry(65, 188, 100, 36);
  FZoomOut = new TZoomIcon(FZoomBar, false);
  FZoomOut->setObjectName(QStringLiteral("zoomoutskvg"));
  FZoomOut->move(10, 10);
  FZoomIn = new TZoomIcon(FZoomBar, true);
  FZoomIn->setObjectName(QStringLiteral("zoominskvg"));
  FZoomIn->move(74, 10);
  FZoomLabel = GreyLabel(FZoomBar, QStringLiteral("100%"), 12);
  FZoomLabel->setObjectName(QStringLiteral("Label22"));
  FZoomLabel->setGeometry(32, 9, 36, 17);
  FZoomLabel->setCursor(Qt::PointingHandCursor);
  // The bar, both icons and the label all report to this box, which tells them apart by the
  // watched pointer.
  for (QObject* o : {static_cast<QObject*>(FZoomBar), static_cast<QObject*>(FZoomOut),
                     static_cast<QObject*>(FZoomIn), static_cast<QObject*>(FZoomLabel)})
    o->installEventFilter(this);
  // The bar is faded and not hidden, because a hidden widget would get no Enter event to bring it
  // back. The effect must be installed before the first SetZoomBarOpacity call, or the opacity
  // would only be stored and not applied. The bar takes ownership of the effect.
  auto* fade = new QGraphicsOpacityEffect(FZoomBar);
  FZoomBar->setGraphicsEffect(fade);
  SetZoomBarOpacity(0);

  FPercent = GreyLabel(this, QStringLiteral("0%"), 14);
  FPercent->setObjectName(QStringLiteral("PreviewPC"));
  // Lets presses on the percentage reach the box beneath, so a drag can start there too.
  FPercent->setAttribute(Qt::WA_TransparentForMouseEvents);
  FPercent->setGeometry((kSize - 50) / 2, (kSize - 20) / 2, 50, 20);
  FPercent->hide();
}

uint64_t TPreviewBox::Now() const { return Ticks ? Ticks() : plat::TickCount64(); }

// Size of the visible part in source pixels: a 200-pixel box at zoom 2 shows 100 of them. The
// host's zoom must not be zero.
double TPreviewBox::WindowWidth() const { return width() / FHost.PanelPreviewZoom(); }
double TPreviewBox::WindowHeight() const { return height() / FHost.PanelPreviewZoom(); }

void TPreviewBox::SetZoomBarOpacity(double o) {
  FZoomBarOpacity = o;
  if (auto* e = static_cast<QGraphicsOpacityEffect*>(FZoomBar->graphicsEffect())) e->setOpacity(o);
}

void TPreviewBox::DrawZoomedPreview() {
  const gfx::Image source = FHost.PanelSourceImage();
  if (!FHost.PanelHasPicture() || !source) return;
  const double w = WindowWidth(), h = WindowHeight();
  gfx::IPoint start = FHost.PanelPreviewStartPoint();
  // Keeps the window inside the picture: with 1000 source pixels and a window of 100, start.x ends
  // in 0..900. For a picture smaller than the window the inner max makes the upper bound 0, which
  // std::clamp needs so that its bounds do not cross.
  start.x = Nearest(std::clamp<double>(start.x, 0, std::max(0.0, source.width() - w)));
  start.y = Nearest(std::clamp<double>(start.y, 0, std::max(0.0, source.height() - h)));
  // The corrected start goes back to the host, so a start left out of range by a zoom change does
  // not persist.
  FHost.PanelSetPreviewStartPoint(start);
  const int bw = std::max(1, Nearest(width())), bh = std::max(1, Nearest(height()));
  std::shared_ptr<gfx::Surface> box = gfx::Surface::MakeRaster(bw, bh);
  if (!box) return;
  gfx::Canvas* canvas = box->canvas();
  canvas->clear(FHost.PanelThemeColor(0xFF111827));
  canvas->drawImageRect(source,
                        gfx::Rect::MakeXYWH(float(start.x), float(start.y), float(w), float(h)),
                        gfx::Rect::MakeWH(float(bw), float(bh)),
                        gfx::SamplingOptions(gfx::CubicResampler::Mitchell()), nullptr);
  FBitmap = box->makeImageSnapshot().toQImage();
  FZoomLabel->setText(ZoomText());
  update();
}

void TPreviewBox::ShowPreviewPicture(const gfx::Image& picture) {
  // A picture already taken over is not copied again. After a pan or zoom has put the source crop
  // into FBitmap, a repeated call with the old preview therefore leaves the crop standing until a
  // new picture comes.
  if (picture && !(picture == FLastPreview)) {
    FLastPreview = picture;
    FBitmap = picture.toQImage();
  }
  UpdatePercent();
  update();
}

void TPreviewBox::UpdatePercent() {
  FPercent->setText(QString::fromStdString(FHost.PanelPreviewPercentText()));
  FPercent->setVisible(FHost.PanelPreviewPercentVisible());
  update();
}

bool TPreviewBox::RingVisible() const {
  const int p = FHost.PanelPreviewPercent();
  // No ring at 0 or 100, so it shows only while a run is part way.
  return p > 0 && p < 100;
}

QString TPreviewBox::ZoomText() const {
  return QStringLiteral("%1%").arg(Nearest(FHost.PanelPreviewZoom() * 100.0));
}

void TPreviewBox::Zoomed(float zoom) {
  // The start point is left alone here, so zooming holds the top left corner fixed unless
  // DrawZoomedPreview has to clamp it.
  FHost.PanelSetPreviewZoom(std::clamp(zoom, kMinZoom, kMaxZoom));
  DrawZoomedPreview();
  FPreview.RestartPreviewDebounce();
  // Set again because DrawZoomedPreview returns before its own label update when there is no
  // picture.
  FZoomLabel->setText(ZoomText());
}

void TPreviewBox::WheelZoom(int delta) {
  if (!FHost.PanelHasPicture()) return;
  const float z = FHost.PanelPreviewZoom();
  Zoomed(delta > 0 ? z * 1.1f : z / 1.1f);
}

void TPreviewBox::ZoomIn() { Zoomed(std::min(FHost.PanelPreviewZoom() * 1.2f, kMaxZoom)); }
void TPreviewBox::ZoomOut() { Zoomed(std::max(FHost.PanelPreviewZoom() / 1.2f, kMinZoom)); }
void TPreviewBox::ZoomReset() { Zoomed(1.0f); }

void TPreviewBox::PanStart(QPointF at) {
  // Advances the generation and stops the timer, so no new preview is started by it while the drag
  // begins.
  FHost.PanelAdvancePreviewGeneration();
  FHost.PanelSetPreviewTimer(false);
  FLastPos = at;
  FPanning = true;
}

void TPreviewBox::PanMove(QPointF at) {
  const gfx::Image source = FHost.PanelSourceImage();
  if (!FPanning || !FHost.PanelHasPicture() || !source) return;
  const float zoom = FHost.PanelPreviewZoom();
  // Screen distance becomes source distance, and subtracting it makes the picture follow the
  // pointer: at zoom 2 a drag of 10 pixels to the right moves start.x from 100 to 95.
  const double dx = (at.x() - FLastPos.x()) / zoom, dy = (at.y() - FLastPos.y()) / zoom;
  gfx::IPoint start = FHost.PanelPreviewStartPoint();
  start.x = Nearest(std::clamp(start.x - dx, 0.0, std::max(0.0, source.width() - WindowWidth())));
  start.y = Nearest(std::clamp(start.y - dy, 0.0, std::max(0.0, source.height() - WindowHeight())));
  FHost.PanelSetPreviewStartPoint(start);
  FLastPos = at;
  DrawZoomedPreview();
  const uint64_t now = Now();
  // The crop is redrawn on every move, but the preview is restarted only when more than 200 ticks
  // have passed since the last restart.
  if (now - FLastPanTime > 200) {
    FLastPanTime = now;
    FHost.PanelAdvancePreviewGeneration();
    FPreview.RestartPreviewDebounce();
  }
}

void TPreviewBox::PanEnd() {
  FPanning = false;
  // PanStart switched the timer off, so it is armed again here unless a pending debounce is
  // already going to follow up.
  if (!FPreview.PreviewDebounceEnabled()) FHost.PanelSetPreviewTimer(true);
}

void TPreviewBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  if (!FBitmap.isNull()) p.drawImage(box, FBitmap);
  QPainterPath rr;
  rr.addRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 16, 16);
  // Inner shadow along the top and left edges.
  {
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    // Under the odd-even rule this is a large rectangle with a rounded hole, shifted 6 pixels
    // right and down. Clipped to the box's outline, only a strip along the top and left is left to
    // fill.
    ring.addRect(box.adjusted(-80, -80, 80, 80));
    ring.addPath(rr.translated(6, 6));
    p.save();
    p.setClipPath(rr);
    const QColor shadow = QColor::fromRgba(FHost.PanelLightTheme() ? 0xB0000000 : 0xF2000000);
    // Six faint layers with the hole offset shrinking from 6 to 1 overlap most at the edge, which
    // gives a soft falloff without a blur.
    for (int i = 0; i < 6; ++i) {
      QColor c = shadow;
      c.setAlphaF(shadow.alphaF() * 0.12);
      p.fillPath(ring.translated(-i, -i), c);
    }
    p.restore();
  }
  // Rounded corners in the panel's colour.
  QPainterPath corners;
  // Fills only what lies outside the rounded outline. It must follow the bitmap, whose square
  // corners it covers.
  corners.setFillRule(Qt::OddEvenFill);
  corners.addRect(box.adjusted(-4, -4, 4, 4));
  corners.addPath(rr);
  p.fillPath(corners, QColor::fromRgba(FHost.PanelThemeColor(0xFF111827)));
  if (RingVisible()) {
    const QRectF pc = FPercent->geometry();
    const double r = pc.height() / 2 + 10;
    QPen pen(QColor::fromRgba(0xFF3B82F6), 3);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QPointF c = pc.center();
    // Qt counts arcs in sixteenths of a degree, with negative spans running clockwise. The ring
    // starts at the top; 25 percent gives a span of -1440, a quarter turn.
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 90 * 16,
              -int(std::lround(FHost.PanelPreviewPercent() / 100.0 * 360 * 16)));
  }
}

void TPreviewBox::wheelEvent(QWheelEvent* e) {
  e->accept();  // the panel does not scroll
  WheelZoom(e->angleDelta().y());
}

void TPreviewBox::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) PanStart(e->position());
}

void TPreviewBox::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) PanMove(e->position());
}

void TPreviewBox::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) PanEnd();
}

bool TPreviewBox::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::Enter:
      SetZoomBarOpacity(0.8);
      if (watched == FZoomBar || watched == FZoomLabel) FZoomLabel->setText(ZoomText());
      break;
    case QEvent::Leave:
      // The label lies inside the bar, so leaving it may just mean moving onto the bar; leaving
      // the bar itself sends its own event.
      if (watched != FZoomLabel) SetZoomBarOpacity(0);
      break;
    case QEvent::MouseButtonPress:
      // Consumed so that a press on the bar does not travel up to the box and start a pan.
      return true;
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) return true;
      // A left release on the bar's background or on the label resets the zoom to 100%.
      if (watched == FZoomIn)
        ZoomIn();
      else if (watched == FZoomOut)
        ZoomOut();
      else
        ZoomReset();
      return true;
    default:
      break;
  }
  return QWidget::eventFilter(watched, e);
}
