/*
 * Freezes a picture of the screen and lets the user pick a colour from it. StartPick takes the
 * capture and grabs mouse and keyboard; the timer and mouse moves feed PointerAt, and Take or
 * CancelPick end in StopPick, which undoes the grabs. gPicking names the one button that is
 * picking, and the steps check it before they act. Colours are read from the capture, so later
 * changes on the screen do not show in the pick.
 */
#include "workspace/ScreenPipette.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>

#include "core/Dictionary.h"

namespace {

QPointer<TPipetteButton> gPicking;  // main thread

const char* const kEyedropper =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='%1' "
    "stroke-width='2' stroke-linecap='round' stroke-linejoin='round'><path d='M14 4l6 6'/>"
    "<path d='M17 7L7 17l-4 1 1-4L14 4'/></svg>";

}  // namespace

bool ScreenPickSupported() {
  const QString p = QGuiApplication::platformName();
  return p == QLatin1String("xcb") || p == QLatin1String("windows") || p == QLatin1String("cocoa");
}

bool TScreenCapture::ColorAt(QPoint global, uint32_t& argb) const {
  if (Pixels.isNull() || !Rect.contains(global)) return false;
  // The capture starts at the top left of all it covers, which can be negative: with Rect at
  // (-1920, 0) the global point (-1900, 10) reads pixel (20, 10). The alpha byte is forced to 255,
  // so the colour is opaque.
  argb = Pixels.pixel(global - Rect.topLeft()) | 0xFF000000u;
  return true;
}

TScreenCapture CaptureScreenForPick() {
  TScreenCapture c;
  const bool screen = ScreenPickSupported();
  QRect all;
  for (QScreen* s : QGuiApplication::screens()) all |= s->geometry();
  // The program's own windows count wherever they stand.
  if (!screen)
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) all |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
  if (all.isEmpty()) return c;
  c.Rect = all;
  c.Pixels = QImage(all.size(), QImage::Format_RGB32);
  // Areas no screen or window covers, such as the corners beside monitors of unequal size, stay
  // black.
  c.Pixels.fill(Qt::black);
  QPainter p(&c.Pixels);
  if (screen) {
    for (QScreen* s : QGuiApplication::screens())
      p.drawPixmap(s->geometry().topLeft() - all.topLeft(), s->grabWindow(0));
  } else {
    // The screen cannot be read here: the program's own windows, where they stand.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !w->isMinimized())
        p.drawPixmap(w->mapToGlobal(QPoint(0, 0)) - all.topLeft(), w->grab());
  }
  return c;
}

TPipetteButton::TPipetteButton(QWidget* parent, int size, std::function<uint32_t()> get,
                               std::function<void(uint32_t)> set, bool live)
    : QWidget(parent), get_(std::move(get)), set_(std::move(set)), live_(live) {
  setObjectName(QStringLiteral("PipetteButton"));
  resize(size, size);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setToolTip(QString::fromStdString(TranslateText(
      ScreenPickSupported()
          ? "Pick a colour on the screen: click to take it, Esc to cancel"
          : "Pick a colour in this program's windows: click to take it, Esc to cancel")));
}

TPipetteButton::~TPipetteButton() {
  // Cleared first so that a pick cut off by destruction does not call back into an owner that may
  // itself be going away.
  OnPick = nullptr;
  if (Picking()) StopPick();
}

bool TPipetteButton::Picking() const { return gPicking == this; }

void TPipetteButton::SetColors(uint32_t icon, uint32_t outline) {
  iconColor_ = icon;
  outline_ = outline;
  update();
}

void TPipetteButton::StartPick() {
  if (gPicking) return;
  gPicking = this;
  old_ = get_ ? get_() : 0;
  // The owner is told before the capture, and pending events are run, so that changes it makes to
  // its windows can reach the screen first.
  if (OnPick) {
    OnPick(true);
    QApplication::processEvents();
  }
  capture_ = CaptureScreenForPick();
  grabMouse(Qt::CrossCursor);
  grabKeyboard();
  // Polling the cursor keeps the live colour current even when no move events arrive.
  if (!timer_) {
    timer_ = new QTimer(this);
    timer_->setInterval(30);
    connect(timer_, &QTimer::timeout, this, [this] {
      if (Picking()) PointerAt(QCursor::pos());
    });
  }
  timer_->start();
  update();
}

void TPipetteButton::PointerAt(QPoint global) {
  uint32_t c = 0;
  if (Picking() && live_ && set_ && capture_.ColorAt(global, c)) set_(c);
}

void TPipetteButton::Take(QPoint global) {
  if (!Picking()) return;
  uint32_t c = 0;
  // Outside the capture nothing is set, but the pick still ends.
  if (set_ && capture_.ColorAt(global, c)) set_(c);
  StopPick();
}

void TPipetteButton::CancelPick() {
  if (!Picking()) return;
  // Only live picking has changed the colour, so only then is there something to put back.
  if (live_ && set_) set_(old_);
  StopPick();
}

// gPicking is cleared before the callback, so OnPick(false) sees Picking() false and may start a
// new pick.
void TPipetteButton::StopPick() {
  if (timer_) timer_->stop();
  releaseMouse();
  releaseKeyboard();
  gPicking = nullptr;
  capture_ = {};
  update();
  if (OnPick) OnPick(false);
}

void TPipetteButton::mousePressEvent(QMouseEvent* e) {
  if (!Picking()) {
    if (e->button() == Qt::LeftButton) StartPick();
    return;
  }
  if (e->button() == Qt::LeftButton)
    Take(e->globalPosition().toPoint());
  else
    CancelPick();
}

void TPipetteButton::mouseMoveEvent(QMouseEvent* e) {
  if (Picking()) PointerAt(e->globalPosition().toPoint());
}

void TPipetteButton::keyPressEvent(QKeyEvent* e) {
  if (Picking() && e->key() == Qt::Key_Escape) {
    CancelPick();
    return;
  }
  if (!Picking() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Space)) {
    StartPick();
    return;
  }
  QWidget::keyPressEvent(e);
}

void TPipetteButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (Picking()) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFF61B9D2));
    p.drawRoundedRect(r, 4, 4);
  } else if (outline_ != 0) {
    p.setPen(QPen(QColor::fromRgba(outline_), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 3.5, 3.5);
  }
  // The margin scales from 5 pixels in a 28 pixel button: 20 pixels give 4, leaving a 12 pixel
  // icon.
  const int inset = int(std::lround(width() * 5.0 / 28.0));
  QSvgRenderer svg(QString::fromLatin1(kEyedropper)
                       .arg(QColor::fromRgba(Picking() ? 0xFFFFFFFF : iconColor_).name())
                       .toUtf8());
  svg.render(&p, QRectF(inset, inset, width() - 2 * inset, height() - 2 * inset));
}
