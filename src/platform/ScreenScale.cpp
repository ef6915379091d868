#include "platform/ScreenScale.h"

#include <QApplication>
#include <QBackingStore>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

// Qt's own per-screen factor (exported by QtGui; the same factor QT_SCREEN_SCALE_FACTORS
// sets at start-up).
class QHighDpiScaling {
 public:
  static void setScreenFactor(QScreen* screen, double factor);
};

namespace plat {

namespace {

std::atomic<bool> gEnabled{false};
QHash<QScreen*, double>& Natives() {
  static QHash<QScreen*, double> h;  // main thread
  return h;
}

double GlobalFactor() {
  bool ok = false;
  const double f = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
  return ok && f > 0 ? f : 1.0;
}

}  // namespace

void EnableScreenZoom(bool on) { gEnabled = on; }
bool ScreenZoomEnabled() { return gEnabled; }

double NativeScreenScale(QScreen* screen) {
  if (!screen) return 1.0;
  auto it = Natives().find(screen);
  if (it == Natives().end()) {
    it = Natives().insert(screen, screen->devicePixelRatio());
    QObject::connect(screen, &QObject::destroyed, [screen] { Natives().remove(screen); });
  }
  return *it;
}

void SetNativeScreenScale(QScreen* screen, double scale) {
  if (!screen || scale <= 0) return;
  NativeScreenScale(screen);
  Natives()[screen] = scale;
}

double LowestScreenZoom(QScreen* screen) {
  const double native = NativeScreenScale(screen);
  return native > 1.0 ? 1.0 / native : 1.0;
}

bool SetScreenZoom(QScreen* screen, double factor, QWindow* keep) {
  if (!screen || !gEnabled || factor <= 0) return false;
  const double native = NativeScreenScale(screen);
  const double target = native * std::max(factor, LowestScreenZoom(screen));
  if (std::fabs(target - screen->devicePixelRatio()) <= 0.01) return false;
  // A window's logical geometry becomes its device rectangle at the new ratio, which no
  // longer matches its widgets' sizes; its backing store stays at the old ratio. Both
  // would leave the window drawn in part.
  struct Shown {
    QPointer<QWidget> widget;
    QSize size;
  };
  std::vector<Shown> shown;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowHandle() && w->windowHandle() != keep &&
        w->windowHandle()->handle() && w->screen() == screen)
      shown.push_back({w, w->size()});
  QHighDpiScaling::setScreenFactor(screen, target / GlobalFactor());
  for (const Shown& s : shown) {
    if (!s.widget) continue;
    QWindow* window = s.widget->windowHandle();
    window->setGeometry(QRect(window->position(), s.size));
    if (QBackingStore* store = s.widget->backingStore()) store->resize(s.size);
    s.widget->update();
  }
  return true;
}

}  // namespace plat
