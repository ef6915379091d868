/*
 * Decides whether top-level windows may have see-through pixels and, where they may not, cuts a
 * window to the rounded bodies it shows. Show, resize, move and hide events reach eventFilter,
 * which runs Update at once, while screen changes go through QueueUpdate to a later pass of the
 * event loop. Update asks TranslucentWindowsAvailable, then either clears the mask or sets it from
 * Body and starts watching the window's screen. The override is shared state without a lock.
 */
#include "platform/WindowShape.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QEvent>
#include <QGraphicsEffect>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace plat {

namespace {

std::optional<bool>& Override() {
  static std::optional<bool> value;  // main thread
  return value;
}

// Each failure on the way, from no X11 connection to no reply, gives false, so the window is then
// masked. Both queries wait for the server's reply.
bool X11Composited() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return false;
  int screen = 0;
  // DISPLAY=:0.1 names screen 1, which makes the selection _NET_WM_CM_S1. A string that does not
  // parse falls back to screen 0.
  if (const char* display = std::getenv("DISPLAY")) {
    char* host = nullptr;
    int number = 0;
    if (xcb_parse_display(display, &host, &number, &screen) == 0) screen = 0;
    std::free(host);
  }
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  // The 1 asks only for an existing atom, so the query does not create one. Replies are allocated
  // with malloc, hence free as the deleter.
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.c_str()), nullptr),
      &std::free);
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;  // no client ever named it
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr),
      &std::free);
  return owner && owner->owner != XCB_NONE;
}

}  // namespace

bool TranslucentWindowsAvailable() {
  if (Override()) return *Override();
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("xcb")) return X11Composited();
  return platform.startsWith(QLatin1String("wayland")) || platform == QLatin1String("windows") ||
         platform == QLatin1String("cocoa");
}

void OverrideTranslucentWindows(std::optional<bool> available) { Override() = available; }

QRegion RoundedWindowRegion(QSize size, int radius) {
  const int w = size.width(), h = size.height();
  // The arcs may not overlap: a 10 by 6 window asked for radius 5 gets 3.
  const int r = std::min({radius, w / 2, h / 2});
  if (r <= 0) return QRegion(0, 0, std::max(0, w), std::max(0, h));
  // A pixel belongs to a corner when its centre lies inside the arc, the same on all four
  // sides, so that no edge keeps pixels the drawn panel barely covers.
  QRegion region(0, r, w, h - 2 * r);
  int y = 0;
  while (y < r) {
    // Finds the first column whose centre is inside the arc. For r = 4, row 0 has dy = 3.5 and 4 -
    // 1.94 - 0.5 = 1.56, so 2 pixels go; rows 1 to 3 lose 1, 0 and 0.
    const auto inset = [r](int row) {
      const double dy = r - (row + 0.5);
      return int(std::ceil(r - std::sqrt(double(r) * r - dy * dy) - 0.5));
    };
    const int left = inset(y);
    int rows = 1;
    while (y + rows < r && inset(y + rows) == left) ++rows;
    region += QRect(left, y, w - 2 * left, rows);
    region += QRect(left, h - y - rows, w - 2 * left, rows);
    y += rows;
  }
  return region;
}

// The window is the QObject parent and so deletes this object. Bodies are plain pointers and must
// outlive their use here; shadows may go earlier.
TWindowBodyMask::TWindowBodyMask(QWidget* window, std::vector<TMaskBody> bodies,
                                 std::vector<QWidget*> shadows)
    : QObject(window), window_(window), bodies_(std::move(bodies)) {
  for (QWidget* s : shadows) shadows_.emplace_back(s);
  window_->installEventFilter(this);
  for (const TMaskBody& b : bodies_)
    if (b.Widget != window_) b.Widget->installEventFilter(this);
}

QRegion TWindowBodyMask::Body() const {
  QRegion region;
  for (const TMaskBody& b : bodies_) {
    // isVisibleTo ignores whether the window itself is shown yet, so the region is right before
    // the first show.
    if (b.Widget != window_ && !b.Widget->isVisibleTo(window_)) continue;
    const QRect r = b.Widget->rect() - b.Inset;
    region +=
        RoundedWindowRegion(r.size(), b.Radius).translated(b.Widget->mapTo(window_, r.topLeft()));
  }
  return region;
}

void TWindowBodyMask::Update() {
  // A queued call still pending finds the flag down and does nothing.
  queued_ = false;
  const bool see = TranslucentWindowsAvailable();
  for (QWidget* s : shadows_)
    if (s && s->graphicsEffect()) s->graphicsEffect()->setEnabled(see);
  if (see) {
    window_->clearMask();
    return;
  }
  // The same region again after a ratio change must reach the window system anew.
  window_->clearMask();
  window_->setMask(Body());
  WatchScreen();
}

void TWindowBodyMask::WatchScreen() {
  QScreen* s = window_->screen();
  if (screen_ == s) return;
  if (screen_) disconnect(screen_, nullptr, this, nullptr);
  screen_ = s;
  // A zoom step changes the screen's ratio: the mask is set again at the new one.
  if (s) connect(s, &QScreen::geometryChanged, this, &TWindowBodyMask::QueueUpdate);
}

void TWindowBodyMask::QueueUpdate() {
  if (queued_) return;
  queued_ = true;
  QTimer::singleShot(0, this, [this] {
    if (queued_) Update();
  });
}

bool TWindowBodyMask::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::Show:
    case QEvent::Resize:
      // A body's events count only while the window is visible, because the window's own Show
      // recomputes everything.
      if (watched == window_ || window_->isVisible()) Update();
      break;
    case QEvent::Move:
    case QEvent::Hide:
      // The mask is in window coordinates, so moving the window itself does not change it.
      if (watched != window_ && window_->isVisible()) Update();
      break;
    case QEvent::ScreenChangeInternal:
      if (watched == window_) QueueUpdate();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace plat
