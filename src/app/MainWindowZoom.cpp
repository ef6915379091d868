// Monitor scaling and the interface zoom: the screen's pixel ratio is the monitor's
// own times the zoom, so every laid-out size (fonts, icons, panels, tool frames)
// scales and stays scaled through later resizes; the "Interface size" window.
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "app/Controls.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/TabNav.h"
#include "app/Theme.h"
#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "core/Settings.h"
#include "platform/ScreenScale.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Finds the zoom at which a window of 1419 by 1150, plus a margin of 16, fits the work area. The
// tighter direction decides and large screens don't enlarge: a 1920 by 1040 area gives 1904 / 1419
// = 1.34 and 1024 / 1150 = 0.89, so 0.89. Without a usable screen the answer is 1.
float MainWindow::ComputeAutoUIZoom() const {
  QScreen* s = screen();
  if (!s) return 1.0f;
  // The work area as the monitor's own scale lays it out.
  const double k = s->devicePixelRatio() / plat::NativeScreenScale(s);
  const QRect work = s->availableGeometry();
  const double w = work.width() * k, h = work.height() * k;
  if (w <= 0 || h <= 0) return 1.0f;
  const double z = std::min((w - 16) / 1419.0, (h - 16) / 1150.0);
  return ClampUIZoom(static_cast<float>(std::min(z, 1.0)));
}

// The setting holds whole percents: "85" gives 0.85 and text that isn't an integer gives 1. An
// empty setting means automatic, computed afresh from the screen. The clamp also catches
// out-of-range numbers, so "300" ends at 1.5.
float MainWindow::ZoomFromSettings() const {
  const std::string zoom = GetSetting("uizoom", "");
  float z = 1.0f;
  if (!zoom.empty()) {
    bool ok = false;
    const int v = QString::fromStdString(zoom).trimmed().toInt(&ok);
    z = (ok ? v : 100) / 100.0f;
  } else {
    z = ComputeAutoUIZoom();
  }
  return ClampUIZoom(z);
}

float MainWindow::ClampUIZoom(float zoom) const {
  const float lowest = static_cast<float>(plat::LowestScreenZoom(screen()));
  // std::clamp requires the lower bound not to exceed the upper, so the screen's lowest zoom has
  // to stay at or below 1.5.
  return std::clamp(zoom, std::max(0.5f, lowest), 1.5f);
}

// True tells the callers that the sizes must be laid out again; false covers no screen, a zoom not
// yet set, and SetScreenZoom returning false.
bool MainWindow::UpdateScaleForCurrentMonitor() {
  QScreen* s = screen();
  if (!s || FUIZoom <= 0) return false;
  if (!plat::SetScreenZoom(s, FUIZoom, windowHandle())) return false;
  DebugLogFmt("UIZoom: screen scale %.3f (zoom %.2f)", s->devicePixelRatio(),
              static_cast<double>(FUIZoom));
  return true;
}

void MainWindow::ApplyUIZoom(float zoom, bool save) {
  FUIZoom = ClampUIZoom(zoom);
  // Saving and the menu label come before the window handle test, so they take effect even when
  // there is no native window to rescale yet.
  if (save) SetSetting("uizoom", std::to_string(std::lround(FUIZoom * 100)));
  UpdateUIZoomMenuLabel();
  if (!windowHandle()) return;
  // Taken before the scale changes, since size and ratio both belong to the old scale. A width of
  // 1500 at ratio 1.5 is 2250 device pixels; at a new ratio of 1.2 the resize below asks for 1875.
  const QSize device = size() * devicePixelRatioF();
  if (!UpdateScaleForCurrentMonitor()) return;
  // The minimum has to follow the new scale first, because resize is held to whatever minimum is
  // set at that moment.
  UpdateMinConstraintsForWorkArea();
  if (FIsCustomMaximized || isMaximized()) {
    Maximize();
  } else {
    // The window keeps its size on the screen; its logical size follows the new scale.
    const double r = devicePixelRatioF();
    resize(static_cast<int>(device.width() / r), static_cast<int>(device.height() / r));
  }
  LayoutControls();
}

void MainWindow::UpdateMinConstraintsForWorkArea() {
  QScreen* s = screen();
  if (!s) return;
  const QRect work = s->availableGeometry();
  if (work.width() <= 0 || work.height() <= 0) return;
  // On a small work area the minimum drops below the usual constants, so that the window can still
  // fit with 16 to spare. The max below keeps a tiny area from giving a negative minimum.
  const int mw = std::min(work.width() - 16, kMinimumWindowWidth);
  const int mh = std::min(work.height() - 16, kMinimumWindowHeight);
  setMinimumSize(std::max(0, mw), std::max(0, mh));
  DebugLogFmt("MinConstraints: workAreaDp=%.0fx%.0f -> minW=%.0f minH=%.0f",
              static_cast<double>(work.width()), static_cast<double>(work.height()),
              static_cast<double>(mw), static_cast<double>(mh));
}

// Puts the zoom on whichever screen the window is on now, and lays out again only if that changed
// something.
void MainWindow::MonitorCheckTimerTimer() {
  if (IsBeingDestroyed() || isMinimized()) return;
  if (UpdateScaleForCurrentMonitor()) {
    UpdateMinConstraintsForWorkArea();
    if (FIsCustomMaximized) Maximize();
    LayoutControls();
  }
}

// --- the interface size window ---

void MainWindow::UIZoomMIClick() {
  CloseMainMenu();
  ShowUIZoomWindow();
}

void MainWindow::BuildUIZoomWindow() {
  UIZoomWindow = MakeCardPanel(this, "UIZoomWindow", 15, 320, 132);
  UIZoomWindow->SetStrokeThickness(2);
  UIZoomValueLabel = new QLabel(UIZoomWindow);
  UIZoomValueLabel->setObjectName(QStringLiteral("UIZoomValueLabel"));
  UIZoomValueLabel->setGeometry(24, 16, 272, 22);
  UIZoomTrackBar = new QSlider(Qt::Horizontal, UIZoomWindow);
  UIZoomTrackBar->setObjectName(QStringLiteral("UIZoomTrackBar"));
  UIZoomTrackBar->setGeometry(24, 52, 272, 24);
  UIZoomTrackBar->setRange(50, 150);
  UIZoomTrackBar->setTickInterval(5);
  UIZoomTrackBar->setCursor(Qt::PointingHandCursor);
  UIZoomOKBtn = MakeStyledButton(UIZoomWindow, "UIZoomOKBtn", QStringLiteral("OK"));
  UIZoomOKBtn->setGeometry(127, 90, 66, 28);
  UIZoomCloseX = new QLabel(QStringLiteral("✕"), UIZoomWindow);
  UIZoomCloseX->setObjectName(QStringLiteral("UIZoomCloseX"));
  UIZoomCloseX->setGeometry(288, 6, 24, 24);
  UIZoomCloseX->setAlignment(Qt::AlignCenter);
  UIZoomCloseX->setCursor(Qt::PointingHandCursor);
  SetFontSize(UIZoomCloseX, 16);
  FUIZoomApplyTimer = new QTimer(this);
  FUIZoomApplyTimer->setInterval(150);
  // Catches a slider value that the signals left unapplied, and stops itself once the window is
  // hidden by any route.
  connect(FUIZoomApplyTimer, &QTimer::timeout, this, [this] {
    if (!UIZoomWindow->isVisible()) {
      FUIZoomApplyTimer->stop();
      return;
    }
    if (!UIZoomTrackBar->isSliderDown()) UIZoomApplyFromTrackBar();
  });
  connect(UIZoomTrackBar, &QSlider::valueChanged, this, [this](int v) {
    UIZoomValueLabel->setText(Q(TranslateText("Interface size")) + QStringLiteral(": ") +
                              QString::number(v) + QStringLiteral("%"));
    // While the handle is held only the label follows. Applying a zoom rescales the window the
    // slider sits in, so that waits for the release.
    if (!UIZoomTrackBar->isSliderDown()) UIZoomApplyFromTrackBar();
  });
  connect(UIZoomTrackBar, &QSlider::sliderReleased, this, [this] { UIZoomApplyFromTrackBar(); });
  connect(UIZoomOKBtn, &QPushButton::clicked, this, [this] { UIZoomOKClick(); });
  SetClickHandler(UIZoomCloseX, [this](QWidget*) { UIZoomCloseClick(); });
}

bool MainWindow::UIZoomWindowVisible() const { return UIZoomWindow && UIZoomWindow->isVisible(); }

void MainWindow::ShowUIZoomWindow() {
  if (!UIZoomWindow) BuildUIZoomWindow();
  ThemeCardPanel(UIZoomWindow);
  SetFontColor(UIZoomValueLabel, ThemeGrey(0xFFD5D5D5));
  SetFontColor(UIZoomCloseX, ThemeGrey(0xFFD5D5D5));
  SetFontColor(UIZoomOKBtn, ThemeGrey(0xFFD5D5D5));
  double size = 16;
  SetFontSize(UIZoomValueLabel, size);
  const QString widest = Q(TranslateText("Interface size")) + QStringLiteral(": 150%");
  // Measured with 150%, the top of the slider's range, so the size needn't change while sliding.
  // It goes down from 16 in steps of 0.5 and stops at 10 even if the text is still too wide.
  while (size > 10 &&
         UIZoomValueLabel->fontMetrics().horizontalAdvance(widest) > UIZoomValueLabel->width()) {
    size -= 0.5;
    SetFontSize(UIZoomValueLabel, size);
  }
  FUIZoomPctAtOpen = static_cast<int>(std::lround(FUIZoom * 100));
  // The raw text is kept beside the percentage because an empty setting means automatic, which a
  // number can't express.
  FUIZoomSettingAtOpen = GetSetting("uizoom", "");
  {
    // Without the blocker, setRange and setValue could fire valueChanged, which applies and saves
    // a zoom just for opening the window. This is also why the label is filled by hand below.
    const QSignalBlocker block(UIZoomTrackBar);
    // Rounded up so the slider can't offer a percent that the clamp would raise: a lowest zoom of
    // 0.667 starts it at 67. At 66 the applied zoom would round to 67, never match the slider, and
    // be applied again on each tick. The 1e-3 keeps float noise such as 60.00001 from becoming 61.
    UIZoomTrackBar->setRange(static_cast<int>(std::ceil(ClampUIZoom(0.5f) * 100 - 1e-3)), 150);
    UIZoomTrackBar->setValue(FUIZoomPctAtOpen);
  }
  UIZoomValueLabel->setText(Q(TranslateText("Interface size")) + QStringLiteral(": ") +
                            QString::number(FUIZoomPctAtOpen) + QStringLiteral("%"));
  CenterUIZoomWindow();
  UIZoomWindow->show();
  UIZoomWindow->raise();
  FUIZoomApplyTimer->start();
  UIZoomTrackBar->setFocus();
}

void MainWindow::CenterUIZoomWindow() {
  UIZoomWindow->move((width() - UIZoomWindow->width()) / 2,
                     (height() - UIZoomWindow->height()) / 2);
}

void MainWindow::UIZoomApplyFromTrackBar() {
  const int v = UIZoomTrackBar->value();
  // The slider signals, the timer and the OK button can all bring the same value here, so one
  // already in force is dropped.
  if (v == static_cast<int>(std::lround(FUIZoom * 100))) return;
  ApplyUIZoom(v / 100.0f, true);
  CenterUIZoomWindow();
}

void MainWindow::UIZoomOKClick() {
  UIZoomApplyFromTrackBar();
  FUIZoomApplyTimer->stop();
  UIZoomWindow->hide();
}

void MainWindow::UIZoomCloseClick() {
  FUIZoomApplyTimer->stop();
  UIZoomWindow->hide();
  if (static_cast<int>(std::lround(FUIZoom * 100)) != FUIZoomPctAtOpen) {
    // Applied without saving; the next line then writes back the original text, so an automatic
    // zoom stays automatic instead of becoming a fixed percentage.
    ApplyUIZoom(FUIZoomPctAtOpen / 100.0f, false);
    SetSetting("uizoom", FUIZoomSettingAtOpen);
  }
}
