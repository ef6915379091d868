/*
 * Shows a small pop-up for an effect that was right-clicked in one of the watched lists and
 * reports the click on it through Toggle. WatchList puts an event filter on a list's viewport, the
 * filter turns the press into an effect code, and ShowFavouritesMenu places the pop-up and starts
 * the timer. From then on either a left click or a timer tick with the pointer too far away hides
 * it and stops the timer. Positions are in the parent's coordinates throughout.
 */
#include "effectpanel/FavouritesMenu.h"

#include <QCursor>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "core/Dictionary.h"

TFavouritesMenu::TFavouritesMenu(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FavMenu"));
  resize(200, kHeight);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setOffset(3, -3);
  shadow->setBlurRadius(10);
  shadow->setColor(QColor(0, 0, 0, 153));
  setGraphicsEffect(shadow);
  FFavMenuLabel = new QLabel(this);
  FFavMenuLabel->setObjectName(QStringLiteral("FavMenuLabel"));
  // Without this the label would take the mouse events and clicks on the text would not reach
  // mouseReleaseEvent.
  FFavMenuLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont f(QStringLiteral("Inter"));
  f.setPixelSize(14);
  FFavMenuLabel->setFont(f);
  FFavMenuLabel->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));
  FFavMenuTimer = new QTimer(this);
  FFavMenuTimer->setInterval(kTimerMs);
  // The pointer is polled rather than tracked by leave events, because the pop-up stays open for
  // kReach pixels beyond its own edge.
  connect(FFavMenuTimer, &QTimer::timeout, this, [this] {
    FavouritesMenuTimerTick(parentWidget() ? parentWidget()->mapFromGlobal(QCursor::pos())
                                           : QCursor::pos());
  });
  hide();
}

void TFavouritesMenu::WatchList(QListWidget* list, TCodeOf codeOf) {
  FWatched.push_back({list, std::move(codeOf)});
  list->viewport()->installEventFilter(this);
}

bool TFavouritesMenu::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(e);
    if (me->button() == Qt::RightButton)
      for (const TWatched& w : FWatched)
        if (w.List->viewport() == watched) {
          // The position is relative to the viewport, which is what itemAt expects; mapTo then
          // converts it for the pop-up.
          const QPoint at = me->position().toPoint();
          const int code = w.CodeOf(w.List, w.List->itemAt(at));
          if (code >= 1 && parentWidget())
            ShowFavouritesMenu(code, IsPinned && IsPinned(code),
                               w.List->viewport()->mapTo(parentWidget(), at));
          // A press that gave a valid code is swallowed, so the list does not react to it. Other
          // right clicks go on to the list.
          return code >= 1;
        }
  }
  return QWidget::eventFilter(watched, e);
}

void TFavouritesMenu::ShowFavouritesMenu(int code, bool pinned, QPoint p) {
  FFavMenuEffect = code;
  FFavMenuLabel->setText(QString::fromStdString(
      TranslateText(pinned ? "Remove from favourites" : "Add to favourites")));
  const int textWidth = FFavMenuLabel->fontMetrics().horizontalAdvance(FFavMenuLabel->text());
  // A text 100 pixels wide would need 140 and gets the minimum of 160; one of 150 gets 190.
  resize(std::max(kMinWidth, textWidth + 40), kHeight);
  FFavMenuLabel->setGeometry(16, 2, width() - 16, kHeight - 4);
  FHot = false;
  const QWidget* host = parentWidget();
  const int cw = host ? host->width() : width(), ch = host ? host->height() : height();
  // Opens with the pointer 10 pixels inside the left edge and halfway down, so the first tick
  // finds it in reach. Near a border the pop-up is pushed back: at x 350 in a parent 400 wide, a
  // width of 160 moves it to 240. The inner max keeps the upper bound from going below 0, which
  // clamp does not allow.
  move(std::clamp(p.x() - 10, 0, std::max(0, cw - width())),
       std::clamp(p.y() - kHeight / 2, 0, std::max(0, ch - height())));
  show();
  raise();
  FFavMenuTimer->start();
}

void TFavouritesMenu::FavouritesMenuItemClick() {
  FFavMenuTimer->stop();
  // Hidden before Toggle runs, so the callback finds the pop-up already closed.
  hide();
  if (Toggle) Toggle(FFavMenuEffect);
}

void TFavouritesMenu::FavouritesMenuTimerTick(QPoint pointer) {
  // geometry() and the pointer share the parent's coordinates. A pop-up at x 100 with a width of
  // 160 stays open for x from 94 to 265.
  if (!isHidden() && geometry().adjusted(-kReach, -kReach, kReach, kReach).contains(pointer))
    return;
  FFavMenuTimer->stop();
  hide();
}

void TFavouritesMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor::fromRgba(ThemeColor(0xFF374151)), 1));
  p.setBrush(QColor::fromRgba(ThemeColor(0xFF1F2937)));
  // The half-pixel inset keeps the 1-pixel border wholly inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
  if (FHot) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(ThemeColor(0xFF374151)));
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, -2), 15, 15);
  }
}

void TFavouritesMenu::mouseReleaseEvent(QMouseEvent* e) {
  // Acts on the left button's release only, so releasing the right button that opened the pop-up
  // chooses nothing. The area is the one the highlight fills, without the top and bottom 2 pixels.
  if (e->button() == Qt::LeftButton &&
      rect().adjusted(0, 2, 0, -2).contains(e->position().toPoint()))
    FavouritesMenuItemClick();
}

void TFavouritesMenu::enterEvent(QEnterEvent*) {
  FHot = true;
  update();
}

void TFavouritesMenu::leaveEvent(QEvent*) {
  FHot = false;
  update();
}
