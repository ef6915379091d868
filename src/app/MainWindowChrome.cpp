// The window buttons: minimise, the program's own maximised state and the hover colours.
#include <QScreen>
#include <QToolButton>

#include "app/Controls.h"
#include "app/MainWindow.h"
#include "app/Theme.h"
#include "app/WindowChrome.h"
#include "core/DebugLog.h"
#include "platform/WindowShape.h"

// Handles the window's minimise and maximise buttons, its outline and the hover look of its
// buttons. Maximising is the program's own: FIsCustomMaximized holds the state and FRestoreBounds
// the geometry to return to, while the framework's state stays normal. The flag must be set before
// UpdateWindowShape runs, because that method reads it to choose square or rounded corners.
void MainWindow::MinButtonClick() { setWindowState(windowState() | Qt::WindowMinimized); }

void MainWindow::MaxButtonClick() {
  QScreen* s = screen();
  const QRect work = s ? s->availableGeometry() : QRect();
  if (FIsCustomMaximized) {
    FIsCustomMaximized = false;
    // Stored bounds count only if both sides exceed 100. Otherwise the window takes the work area
    // less 50 on each side, so 1920 x 1040 gives 1820 x 940.
    if (FRestoreBounds.width() > 100 && FRestoreBounds.height() > 100)
      setGeometry(FRestoreBounds);
    else
      setGeometry(work.adjusted(50, 50, -50, -50));
    if (FChrome) FChrome->ShowEdgeStrips(true);
    HistoryRect->setGeometry(0, Layout2->height() - HistoryRect->height(), Layout2->width(),
                             HistoryRect->height());
  } else {
    // Must be read before the window is enlarged, or restoring would bring back the maximised
    // size.
    FRestoreBounds = geometry();
    FIsCustomMaximized = true;
    if (FChrome) FChrome->ShowEdgeStrips(false);
    MaximizeToPhysicalWorkArea();
  }
  MainFormRect->SetFill(ThemeSurfaceColor(0xF0314158));
  UpdateWindowShape();
}

void MainWindow::UpdateWindowShape() {
  const bool square =
      FIsCustomMaximized || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
  MainFormRect->SetRadius(square ? 0 : kWindowCornerRadius);
  if (square)
    clearMask();
  else
    setMask(plat::RoundedWindowRegion(size(), kWindowCornerRadius));
}

void MainWindow::MaximizeToPhysicalWorkArea() {
  QScreen* s = screen();
  if (!s) return;
  // Comes before setGeometry because Qt does not make a window smaller than its minimum size.
  UpdateMinConstraintsForWorkArea();
  // The framework's own state stays normal: the work area exactly, in logical units.
  setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
  const QRect work = s->availableGeometry();
  setGeometry(work);
  DebugLogFmt("Maximize: formScale=%.2f workPx=%dx%d@%d,%d -> wndRect set", devicePixelRatioF(),
              work.width(), work.height(), work.left(), work.top());
}

void MainWindow::SetWindowButtonHover(QToolButton* button, bool in, bool close) {
  auto* icon = button ? button->findChild<TSvgIcon*>() : nullptr;
  if (!icon) return;
  // The close button's colour takes precedence over the theme. The alpha byte plays no part, since
  // name() below yields only #rrggbb.
  const uint32_t fill = close ? 0xFFFF0303 : (ThemeMode == 1 ? 0xFF94A3B8 : 0xFF7E7D83);
  button->setStyleSheet(
      in ? QStringLiteral("QToolButton { background: %1; border: none; border-radius: 6px; }")
               .arg(ToQColor(fill).name())
         : QString());
  icon->SetOverrideColor(in ? 0xFFFFFFFF : ThemeGrey(0xFFD5D5D5));
}
