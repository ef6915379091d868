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

// After a ratio change a window's logical geometry is its old device rectangle at the
// new ratio, which no longer matches its widgets' sizes, and its backing store keeps
// the old ratio: both leave the window drawn in part. The window takes its widget's
// logical rectangle again and a buffer at the new ratio.
void Refit(QWidget* w, const QRect& logical) {
  w->windowHandle()->setGeometry(logical);
  if (QBackingStore* store = w->backingStore()) store->resize(logical.size());
  w->update();
}

// Windows that were hidden at a ratio change are refitted when they show again.
class ShowRefit : public QObject {
 public:
  std::vector<QPointer<QWidget>> stale;

  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Show || stale.empty() || !o->isWidgetType()) return false;
    auto it = std::find(stale.begin(), stale.end(), static_cast<QWidget*>(o));
    if (it == stale.end()) return false;
    QWidget* w = *it;
    stale.erase(it);
    if (w->windowHandle() && w->windowHandle()->handle()) Refit(w, w->geometry());
    return false;
  }
};

ShowRefit& Stale() {
  static ShowRefit* filter = [] {
    auto* f = new ShowRefit;  // lives as long as the application
    qApp->installEventFilter(f);
    return f;
  }();
  return *filter;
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
  // Other shown windows keep their logical size and their top-left on the monitor.
  struct Shown {
    QPointer<QWidget> widget;
    QSize size;
  };
  std::vector<Shown> shown;
  ShowRefit& stale = Stale();
  std::erase_if(stale.stale, [](const QPointer<QWidget>& w) { return w.isNull(); });
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->windowHandle() || w->windowHandle() == keep || !w->windowHandle()->handle() ||
        w->screen() != screen)
      continue;
    if (w->isVisible())
      shown.push_back({w, w->size()});
    else if (std::find(stale.stale.begin(), stale.stale.end(), w) == stale.stale.end())
      stale.stale.push_back(w);
  }
  QHighDpiScaling::setScreenFactor(screen, target / GlobalFactor());
  for (const Shown& s : shown)
    if (s.widget) Refit(s.widget, QRect(s.widget->windowHandle()->position(), s.size));
  return true;
}

}  // namespace plat
