/*
 * Gives the main window its own title bar behaviour and resize borders by filtering the events of
 * the bar, the window buttons and eight handle widgets. A press on the bar arms a timer, and the
 * move starts only if the button is still down when it fires; a press on a handle starts a resize
 * at once. Both first ask the window system and fall back to following the pointer from the
 * position and bounds saved at the press. Layout has to run after the window's size changes,
 * because the handles are placed by absolute coordinates.
 */
#include "app/WindowChrome.h"

#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "app/Artwork.h"
#include "app/Controls.h"
#include "app/MainWindow.h"
#include "app/MenuIcons.h"
#include "app/Theme.h"

namespace {

constexpr int kStrip = 5, kCorner = 14, kButton = 40;

const char* const kMinIcon =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 20' fill='none' "
    "stroke='currentColor' stroke-width='1.6' stroke-linecap='round'><path d='M4 10h12'/></svg>";
const char* const kMaxIcon =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16' fill='none' "
    "stroke='currentColor' stroke-width='1.4'><rect x='2' y='2' width='12' height='12' "
    "rx='1.5'/></svg>";

}  // namespace

// Moves only the sides that the tag names and leaves the opposite ones fixed. When the size would
// fall below the minimum, the dragged side is set back, so the window does not slide. For tag 3,
// left 100, width 800, minimum 600 and dx 300: left becomes 400, the remaining 500 is too narrow,
// and left is set to 900 - 600 = 300.
QRect ComputeResizeBounds(int tag, const QRect& start, QPoint d, int minWidth, int minHeight) {
  int left = start.left(), top = start.top();
  // Right and bottom are one past the last pixel, so differences are plain sizes. QRect::right()
  // would be one less.
  int right = start.left() + start.width(), bottom = start.top() + start.height();
  if (tag == 3 || tag == 5 || tag == 7) {
    left = start.left() + d.x();
    if (minWidth > right - left) left = right - minWidth;
  }
  if (tag == 4 || tag == 6 || tag == 8) {
    right = start.left() + start.width() + d.x();
    if (minWidth > right - left) right = left + minWidth;
  }
  if (tag == 1 || tag == 5 || tag == 6) {
    top = start.top() + d.y();
    if (minHeight > bottom - top) top = bottom - minHeight;
  }
  if (tag == 2 || tag == 7 || tag == 8) {
    bottom = start.top() + start.height() + d.y();
    if (minHeight > bottom - top) bottom = top + minHeight;
  }
  return QRect(left, top, right - left, bottom - top);
}

// Opposite corners share a cursor: 5 and 8 lie on one diagonal, 6 and 7 on the other through the
// default case.
Qt::CursorShape ResizeCursor(int tag) {
  switch (tag) {
    case 1:
    case 2:
      return Qt::SizeVerCursor;
    case 3:
    case 4:
      return Qt::SizeHorCursor;
    case 5:
    case 8:
      return Qt::SizeFDiagCursor;
    default:
      return Qt::SizeBDiagCursor;
  }
}

// The table is in tag order, so tag 1 reads entry 0. A tag outside 1 to 8 gives no edges instead
// of reading past the table.
Qt::Edges ResizeEdges(int tag) {
  static const Qt::Edges edges[8] = {Qt::TopEdge,
                                     Qt::BottomEdge,
                                     Qt::LeftEdge,
                                     Qt::RightEdge,
                                     Qt::TopEdge | Qt::LeftEdge,
                                     Qt::TopEdge | Qt::RightEdge,
                                     Qt::BottomEdge | Qt::LeftEdge,
                                     Qt::BottomEdge | Qt::RightEdge};
  return tag >= 1 && tag <= 8 ? edges[tag - 1] : Qt::Edges();
}

// Builds the two buttons and the eight handles as children of the form's widgets, so Qt deletes
// them with their parents. The handles get no geometry here; Layout gives it.
TWindowChrome::TWindowChrome(MainWindow& form) : QObject(&form), form_(form) {
  // The window handle is null until the native window exists. The result is then false, which
  // sends the caller to the pointer-driven way.
  SystemMove = [this] { return form_.windowHandle() && form_.windowHandle()->startSystemMove(); };
  SystemResize = [this](Qt::Edges edges) {
    return form_.windowHandle() && form_.windowHandle()->startSystemResize(edges);
  };
  const auto button = [&](const char* name, const char* svg, int icon, const char* hint) {
    auto* b = new QToolButton(form_.ProgramBar);
    b->setObjectName(QLatin1String(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(QLatin1String(hint));
    b->setProperty("mqHint", QLatin1String(hint));
    b->resize(kButton, kButton);
    auto* i = new TSvgIcon(QByteArray(svg), b);
    // Lets clicks pass through the icon to the button beneath it.
    i->setAttribute(Qt::WA_TransparentForMouseEvents);
    i->SetOverrideColor(ThemeGrey(0xFFD5D5D5));
    i->setGeometry((kButton - icon) / 2, (kButton - icon) / 2, icon, icon);
    b->installEventFilter(this);
    return b;
  };
  FMin = button("MinSpeedButton", kMinIcon, 20, "Minimise");
  FMax = button("MaxSpeedButton", kMaxIcon, 16, "Maximise");
  connect(FMin, &QToolButton::clicked, &form_, [this] { form_.MinButtonClick(); });
  connect(FMax, &QToolButton::clicked, &form_, [this] { form_.MaxButtonClick(); });
  form_.SpeedButton23->installEventFilter(this);
  for (int tag = 1; tag <= 8; ++tag) {
    auto* h = new QWidget(&form_);
    h->setObjectName(tag <= 4 ? QStringLiteral("EdgeStrip%1").arg(tag)
                              : QStringLiteral("ResizeCorner%1").arg(tag));
    // eventFilter recognises a handle by this property and takes its tag from it.
    h->setProperty("mqResizeTag", tag);
    h->setCursor(ResizeCursor(tag));
    h->setMouseTracking(true);
    h->installEventFilter(this);
    FHandles[size_t(tag - 1)] = h;
  }
  form_.ProgramBar->installEventFilter(this);
  FMoveTimer = new QTimer(this);
  FMoveTimer->setObjectName(QStringLiteral("MoveWinTimer"));
  FMoveTimer->setInterval(200);
  // Fires once, 200 ms after the press, unless BarRelease stops it. A short click therefore moves
  // nothing.
  FMoveTimer->setSingleShot(true);
  connect(FMoveTimer, &QTimer::timeout, this, [this] { StartMove(); });
}

bool TWindowChrome::MoveArmed() const { return FMoveTimer->isActive(); }

// Maximise goes one button width left of close, and minimise one further: with close at x 960 they
// land at 920 and 880.
void TWindowChrome::Layout() {
  const int W = form_.width(), H = form_.height();
  QToolButton* close = form_.SpeedButton23;
  FMax->move(close->x() - kButton, close->y());
  FMin->move(FMax->x() - kButton, close->y());
  const QRect rects[8] = {{0, 0, W, kStrip},
                          {0, H - kStrip, W, kStrip},
                          {0, 0, kStrip, H},
                          {W - kStrip, 0, kStrip, H},
                          {0, 0, kCorner, kCorner},
                          {W - kCorner, 0, kCorner, kCorner},
                          {0, H - kCorner, kCorner, kCorner},
                          {W - kCorner, H - kCorner, kCorner, kCorner}};
  // Raised in tag order, so the corners end up above the strips they overlap. At width 1000 the
  // right strip starts at 995 and the top-right corner at 986, and the shared pixels go to the
  // corner.
  for (int i = 0; i < 8; ++i) {
    FHandles[size_t(i)]->setGeometry(rects[i]);
    FHandles[size_t(i)]->raise();
  }
  // The buttons stay above the top-right corner.
  FMin->raise();
  FMax->raise();
  close->raise();
}

void TWindowChrome::ShowEdgeStrips(bool on) {
  for (QWidget* h : FHandles) h->setVisible(on);
}

void TWindowChrome::PressedTint(bool on) {
  form_.MainFormRect->SetFill(ThemeSurfaceColor(on ? 0x80B0C0D6 : 0xF0314158));
}

// Saves the pointer and the window bounds as the fixed origin of a possible move, before the timer
// can fire and use them.
void TWindowChrome::BarPress(QPoint global) {
  FStartPoint = global;
  FStartBounds = form_.geometry();
  FMoveTimer->start();
  PressedTint(true);
}

// Ends each way a press can go on: it stops a timer that has not fired, leaves the manual move and
// restores cursor and tint.
void TWindowChrome::BarRelease() {
  FMoveTimer->stop();
  FManualMove = false;
  form_.ProgramBar->unsetCursor();
  PressedTint(false);
}

// Runs when the hold timer fires. FManualMove is set only if the system refuses the move, so the
// two never drive the window together.
void TWindowChrome::StartMove() {
  // A move un-maximises; the window keeps its restore size under the pointer.
  if (form_.FIsCustomMaximized) return;
  PressedTint(false);
  form_.ProgramBar->setCursor(Qt::SizeAllCursor);
  ShowEdgeStrips(true);
  if (SystemMove && SystemMove()) return;
  FManualMove = true;
}

bool TWindowChrome::eventFilter(QObject* watched, QEvent* e) {
  const QEvent::Type t = e->type();
  // Cast only when it is one; every use below checks the type first.
  const bool mouse = t == QEvent::MouseButtonPress || t == QEvent::MouseMove ||
                     t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick;
  // Null for other events. The conditions below test the event type before they use it, and that
  // order must stay.
  auto* me = mouse ? static_cast<QMouseEvent*>(e) : nullptr;
  // The hover branches only change the look and do not return, so the button still gets the event.
  if (watched == form_.SpeedButton23 && t == QEvent::Enter)
    form_.SetWindowButtonHover(form_.SpeedButton23, true, true);
  if (watched == form_.SpeedButton23 && t == QEvent::Leave)
    form_.SetWindowButtonHover(form_.SpeedButton23, false, true);
  if ((watched == FMin || watched == FMax) && (t == QEvent::Enter || t == QEvent::Leave))
    form_.SetWindowButtonHover(static_cast<QToolButton*>(watched), t == QEvent::Enter, false);
  if (watched == form_.ProgramBar) {
    if (t == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
      BarPress(me->globalPosition().toPoint());
      return true;
    }
    if (t == QEvent::MouseMove && FManualMove) {
      // Computed from the press, not from the previous event, so rounding and skipped moves do not
      // add up. A press at (500, 10) and a pointer at (530, 25) put the window 30 right and 15
      // down from its start.
      form_.move(FStartBounds.topLeft() + me->globalPosition().toPoint() - FStartPoint);
      return true;
    }
    if (t == QEvent::MouseButtonRelease) {
      BarRelease();
      return true;
    }
    // Qt sends this in place of the second press, so BarPress does not run for it and no move is
    // armed.
    if (t == QEvent::MouseButtonDblClick && me->button() == Qt::LeftButton) {
      FMoveTimer->stop();
      form_.MaxButtonClick();
      return true;
    }
    return false;
  }
  // A widget without the property gives 0, which is why tags start at 1.
  const int tag = watched->property("mqResizeTag").toInt();
  if (tag == 0) return false;
  if (t == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
    // When the system takes the resize, FResizeTag stays 0 and the move and release branches below
    // remain idle.
    if (SystemResize && SystemResize(ResizeEdges(tag))) return true;
    FResizeTag = tag;
    FStartPoint = me->globalPosition().toPoint();
    FStartBounds = form_.geometry();
    PressedTint(true);
    return true;
  }
  if (t == QEvent::MouseMove && FResizeTag != 0) {
    form_.setGeometry(ComputeResizeBounds(FResizeTag, FStartBounds,
                                          me->globalPosition().toPoint() - FStartPoint,
                                          form_.minimumWidth(), form_.minimumHeight()));
    return true;
  }
  if (t == QEvent::MouseButtonRelease && FResizeTag != 0) {
    // Applies the release position too, as the pointer may have moved since the last move event.
    form_.setGeometry(ComputeResizeBounds(FResizeTag, FStartBounds,
                                          me->globalPosition().toPoint() - FStartPoint,
                                          form_.minimumWidth(), form_.minimumHeight()));
    FResizeTag = 0;
    PressedTint(false);
    // Puts handles and buttons at the edges of the final size.
    Layout();
    return true;
  }
  return false;
}
