#pragma once
// Windows with a see-through margin (rounded panels with a drop shadow). Where the
// desktop does not composite, see-through pixels show black: such a window is cut to
// its visible body instead, and its shadow is not drawn.
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QSize>
#include <optional>
#include <vector>

class QWidget;

namespace plat {

// True where top-level windows can be see-through: Wayland, and X11 while a compositing
// manager owns the screen's _NET_WM_CM_S<n> selection. False offscreen.
bool TranslucentWindowsAvailable();
// Tests decide the answer; nullopt asks the desktop again.
void OverrideTranslucentWindows(std::optional<bool> available);

// A window of this size with its four corners rounded by radius.
QRegion RoundedWindowRegion(QSize size, int radius);

// A rounded rectangle: the widget's rectangle less inset (the window itself may be
// the widget, its body then being a drawn panel inside its margin).
struct TMaskBody {
  QWidget* Widget;
  int Radius;
  QMargins Inset{};
};

// Keeps a top-level's mask to the union of its shown bodies (rounded rectangles of
// descendants) while translucency is unavailable, and turns the shadows' graphics
// effects off then. Follows show, resize, moving or showing a body and screen changes.
// With translucency available the window has no mask and the shadows draw.
class TWindowBodyMask : public QObject {
 public:
  TWindowBodyMask(QWidget* window, std::vector<TMaskBody> bodies,
                  std::vector<QWidget*> shadows = {});
  // The region the mask takes without translucency, in window coordinates.
  QRegion Body() const;
  void Update();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void WatchScreen();
  void QueueUpdate();
  QWidget* window_;
  std::vector<TMaskBody> bodies_;
  std::vector<QPointer<QWidget>> shadows_;
  QPointer<QObject> screen_;
  bool queued_ = false;
};

}  // namespace plat
