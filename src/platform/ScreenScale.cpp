#include "platform/ScreenScale.h"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QWindow>
#include <atomic>
#include <cmath>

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

bool SetScreenZoom(QScreen* screen, double factor) {
  if (!screen || !gEnabled || factor <= 0) return false;
  const double native = NativeScreenScale(screen);
  const double target = native * factor;
  if (std::fabs(target - screen->devicePixelRatio()) <= 0.01) return false;
  QHighDpiScaling::setScreenFactor(screen, target / GlobalFactor());
  return true;
}

}  // namespace plat
