/*
 * Shows a floating window that can be dragged and whose colour panel edits the contour colour held
 * by the parameter panel. ShowContourColorWindow loads that colour, places the window and starts a
 * timer; HideContourColorWindow stops the timer and hides the window. A change in the colour panel
 * goes through ContourColorPanelChange into FPanel.FContourColor and then asks for a preview.
 * SetLook switches between the shadow used at rest and the transparency used during a drag.
 */
#include "effectpanel/ContourColorWindow.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "effectpanel/ColorPanel.h"
#include "effectpanel/IEffectPanelHost.h"
#include "effectpanel/ParamPanel.h"

namespace {

// The close button: a red square with a white cross under the pointer, else only the
// cross in the theme's colour.
class TCloseButton : public QWidget {
 public:
  // The theme is asked for through a callback at each paint, so after a theme change a repaint is
  // enough.
  TCloseButton(QWidget* parent, std::function<bool()> light, std::function<void()> click)
      : QWidget(parent), FLight(std::move(light)), FClick(std::move(click)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void enterEvent(QEnterEvent*) override {
    FHot = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    FHot = false;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && FClick)
      FClick();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (FHot) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(0xFFFF0000));
      p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const uint32_t cross = FHot || !FLight() ? 0xFFFFFFFF : 0xFF2A3744;
    // An 18 x 18 cross on a 24 x 24 view box, centred.
    const double s = 18.0 / 24, ox = (width() - 18) / 2.0, oy = (height() - 18) / 2.0;
    p.setPen(QPen(QColor::fromRgba(cross), 2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(ox + 6 * s, oy + 6 * s), QPointF(ox + 18 * s, oy + 18 * s));
    p.drawLine(QPointF(ox + 18 * s, oy + 6 * s), QPointF(ox + 6 * s, oy + 18 * s));
  }

 private:
  std::function<bool()> FLight;
  std::function<void()> FClick;
  bool FHot = false;
};

}  // namespace

// Places the window 12 left of the right column and 20 above the switch, with a margin of 8. For a
// 180 x 210 window, a column at 1000, a switch at 700 and a height of 800, x is 808; y starts at
// 680, but 890 is past 792, so it becomes 582.
QPoint ContourWindowPosition(int rightColumnLeft, int switchTop, int clientHeight, QSize size) {
  const int x = std::max(8, rightColumnLeft - 12 - size.width());
  int y = std::max(8, switchTop - 20);
  if (y + size.height() > clientHeight - 8) y = clientHeight - size.height() - 8;
  return {x, y};
}

TContourColorWindow::TContourColorWindow(QWidget* parent, IEffectPanelHost& host,
                                         TParamPanel& panel)
    : QWidget(parent), FHost(host), FPanel(panel) {
  setObjectName(QStringLiteral("ContourColorWindow"));
  resize(kWidth, kHeight);
  setCursor(Qt::SizeAllCursor);
  ContourColorPanel = new TColorPanel(this);
  ContourColorPanel->setObjectName(QStringLiteral("ContourColorPanel"));
  ContourColorPanel->move(12, 40);
  ContourColorPanel->SetColor(0xFF000000);
  ContourColorPanel->Changed = [this] { ContourColorPanelChange(); };
  hide();
}

void TContourColorWindow::BuildContourWindowChrome() {
  // The close button is made on the first show and kept, so later calls return here.
  if (FContourChromeBuilt) return;
  CloseButton = new TCloseButton(
      this, [this] { return FHost.PanelLightTheme(); }, [this] { HideContourColorWindow(); });
  CloseButton->setObjectName(QStringLiteral("ContourCloseButton"));
  CloseButton->setGeometry(kWidth - 26 - 8, 8, 26, 26);
  CloseButton->show();
  FContourChromeBuilt = true;
}

// The cast gives null when there is no effect or when the opacity effect of a drag is installed;
// both count as no shadow.
bool TContourColorWindow::ShadowEnabled() const {
  const auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
  return shadow && shadow->isEnabled();
}

// A widget holds one graphics effect, and setting a new one deletes the old, so shadow and
// transparency exclude each other. Below full opacity the shadow argument has no effect; at full
// opacity a shadow effect is installed even when it is switched off.
void TContourColorWindow::SetLook(bool shadow, double opacity) {
  FOpacity = opacity;
  if (opacity < 1.0) {
    auto* o = new QGraphicsOpacityEffect(this);
    o->setOpacity(opacity);
    setGraphicsEffect(o);
    return;
  }
  auto* s = new QGraphicsDropShadowEffect(this);
  s->setOffset(0, 4);
  s->setBlurRadius(12);
  s->setColor(QColor(0, 0, 0, 128));
  s->setEnabled(shadow);
  setGraphicsEffect(s);
}

void TContourColorWindow::ShowContourColorWindow(int rightColumnLeft, int switchTop) {
  BuildContourWindowChrome();
  // The button may have last been painted under another theme.
  CloseButton->update();
  // SetColor doesn't call Changed, so loading the colour requests no preview.
  ContourColorPanel->SetColor(FPanel.FContourColor);
  // Without a parent the assumed height leaves exactly the two margins of 8, which puts the window
  // at y = 8.
  const int clientHeight = parentWidget() ? parentWidget()->height() : kHeight + 16;
  move(ContourWindowPosition(rightColumnLeft, switchTop, clientHeight, size()));
  show();
  raise();
  SetLook(true, 1.0);
  // One timer serves every show; hiding only stops it.
  if (!ColorTimer) {
    ColorTimer = new QTimer(this);
    ColorTimer->setInterval(kPollMs);
    connect(ColorTimer, &QTimer::timeout, this, [this] { ContourColorTimerTick(); });
  }
  ColorTimer->start();
  // The picture itself is dropped, so an exception here must not keep the window from opening.
  try {
    (void)grab();  // builds the window's caches before its first frame
  } catch (const std::exception&) {
  }
}

void TContourColorWindow::HideContourColorWindow() {
  SetLook(false, 1.0);
  if (ColorTimer) ColorTimer->stop();
  hide();
}

uint32_t TContourColorWindow::ReadContourPanelColor() const { return ContourColorPanel->Color(); }

void TContourColorWindow::ContourColorPanelChange() {
  // Panel changes are ignored while the callback reports a pick in progress; an empty callback
  // counts as no pick.
  if (PipettePicking && PipettePicking()) return;
  const uint32_t c = ReadContourPanelColor();
  // Slider steps can round to the same colour, such as alpha steps 0 and 1, which both give byte
  // 0. Such a change asks for no preview.
  if (c == FPanel.FContourColor) return;
  FPanel.FContourColor = c;
  if (FPanel.RequestPreview) FPanel.RequestPreview();
}

void TContourColorWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0xFF2D3B51));
  p.drawRoundedRect(QRectF(rect()), 15, 15);
}

void TContourColorWindow::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  FDragging = true;
  // Global coordinates are needed because the window moves under the pointer, which would shift
  // local ones.
  FDragFrom = e->globalPosition();
  SetLook(false, 0.75);
}

void TContourColorWindow::mouseMoveEvent(QMouseEvent* e) {
  if (!FDragging) return;
  const QPointF now = e->globalPosition();
  move(pos() + (now - FDragFrom).toPoint());
  // Each move adds only the step since the last event, so the start point has to advance with it.
  FDragFrom = now;
}

void TContourColorWindow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  FDragging = false;
  // If the window was hidden before the release, the shadow stays off, as HideContourColorWindow
  // left it.
  SetLook(!isHidden(), 1.0);
}
