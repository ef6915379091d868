// The interface zoom and monitor scaling: the window is laid out in logical units at
// the screen's ratio, and a resize at any ratio keeps the scaled layout.
#include <QAbstractScrollArea>
#include <QBackingStore>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QWindow>
#include <cmath>

#include "app/Controls.h"
#include "core/Settings.h"
#include "platform/ScreenScale.h"
#include "window_test_support.h"

using namespace shell_test;

namespace {

struct InterfaceZoom : ::testing::Test {
  TempFolders Folders;
  void SetUp() override { plat::EnableScreenZoom(true); }
  void TearDown() override {
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      plat::SetNativeScreenScale(s, 1.0);
      plat::SetScreenZoom(s, 1.0);
    }
    plat::EnableScreenZoom(false);
  }
  std::unique_ptr<MainWindow> Show() {
    auto f = std::make_unique<MainWindow>();
    f->SetSleep([](int) {});
    f->SetArguments({"--no-tour"});
    f->show();
    return f;
  }
  // The layout's sizes are the design's logical sizes at any ratio, also after a resize.
  static void ExpectDesignLayout(MainWindow& f) {
    EXPECT_EQ(f.RightPanelRect->width(), 310);
    EXPECT_EQ(f.RightPanelRect->geometry().right(), f.width() - 10 - 1);
    EXPECT_EQ(f.ProgramBar->height(), MainWindow::ProgramBarHeight());
    EXPECT_EQ(f.MainFormRect->size(), f.size());
    EXPECT_EQ(f.LeftPanelRect->width(), 290);
    EXPECT_EQ(f.Layout2->x(), 10 + 290 + 10);
  }
  // Every shown control lies inside the window (a scroll area's contents only inside
  // its viewport).
  static void ExpectInside(QWidget& w, MainWindow& f) {
    for (QObject* o : w.children()) {
      auto* c = qobject_cast<QWidget*>(o);
      if (!c || c->isWindow() || !c->isVisible()) continue;
      const QRect r(c->mapTo(&f, QPoint(0, 0)), c->size());
      EXPECT_TRUE(f.rect().contains(r)) << c->objectName().toStdString() << " at " << r.x() << ","
                                        << r.y() << " " << r.width() << "x" << r.height();
      auto* area = qobject_cast<QAbstractScrollArea*>(c);
      if (!area) ExpectInside(*c, f);
    }
  }
  // The window draws into a buffer of its device size at its ratio.
  static void ExpectDrawnAtRatio(QWidget& w) {
    QCoreApplication::processEvents();
    w.repaint();
    QBackingStore* store = w.backingStore();
    ASSERT_NE(store, nullptr);
    store->beginPaint(QRegion(w.rect()));
    QPaintDevice* d = store->paintDevice();
    ASSERT_NE(d, nullptr);
    const double r = w.devicePixelRatioF();
    EXPECT_NEAR(d->devicePixelRatioF(), r, 1e-3);
    // Device pixels.
    EXPECT_NEAR(d->width(), w.width() * r, 1.0) << r;
    EXPECT_NEAR(d->height(), w.height() * r, 1.0) << r;
    store->endPaint();
  }
};

}  // namespace

TEST_F(InterfaceZoom, ZoomStepsScaleEverythingAndSurviveAResize) {
  struct Case {
    const char* setting;
    double native, ratio;
  } cases[] = {{"125", 1.0, 1.25},
               {"100", 2.0, 2.0},
               {"75", 2.0, 1.5},
               {"150", 1.0, 1.5},
               {"50", 2.0, 1.0},
               // Qt paints no ratio below 1: a monitor at 1 does not zoom out.
               {"80", 1.0, 1.0}};
  for (const Case& c : cases) {
    SetSetting("uizoom", c.setting);
    plat::SetNativeScreenScale(QGuiApplication::primaryScreen(), c.native);
    auto f = Show();
    EXPECT_NEAR(f->devicePixelRatioF(), c.ratio, 1e-3) << c.setting << " on " << c.native;
    const double font = f->Label4->font().pointSizeF();
    ExpectDesignLayout(*f);
    ExpectDrawnAtRatio(*f);
    // Resizes by the user keep the ratio and lay out in the same units (the test screen
    // is smaller than the window).
    for (QSize size : {QSize(1419, 1150), QSize(1100, 760)}) {
      f->resize(size);
      EXPECT_NEAR(f->devicePixelRatioF(), c.ratio, 1e-3);
      ExpectDesignLayout(*f);
      ExpectInside(*f, *f);
      ExpectDrawnAtRatio(*f);
      EXPECT_DOUBLE_EQ(f->Label4->font().pointSizeF(), font);
    }
    f.reset();
  }
}

TEST_F(InterfaceZoom, TheInterfaceSizeWindowAppliesAndItsCrossRestores) {
  plat::SetNativeScreenScale(QGuiApplication::primaryScreen(), 2.0);
  SetSetting("uizoom", "");
  auto f = Show();
  const float autoZoom = f->FUIZoom;
  EXPECT_NEAR(autoZoom, f->ComputeAutoUIZoom(), 1e-3);
  f->UIZoomMIClick();
  ASSERT_TRUE(f->UIZoomWindowVisible());
  EXPECT_EQ(f->UIZoomTrackBar->minimum(), 50);
  f->UIZoomTrackBar->setValue(125);
  EXPECT_NEAR(f->devicePixelRatioF(), 2.5, 1e-3);
  EXPECT_EQ(GetSetting("uizoom", ""), "125");
  EXPECT_TRUE(f->UIZoomValueLabel->text().endsWith(QStringLiteral(": 125%")));
  f->resize(f->width() - 50, f->height() - 30);
  ExpectDesignLayout(*f);
  f->UIZoomTrackBar->setValue(60);
  EXPECT_NEAR(f->devicePixelRatioF(), 1.2, 1e-3);
  f->UIZoomCloseClick();  // the size and the setting of the opening come back
  EXPECT_FALSE(f->UIZoomWindowVisible());
  EXPECT_NEAR(f->FUIZoom, autoZoom, 0.006);
  EXPECT_NEAR(f->devicePixelRatioF(), 2.0 * autoZoom, 0.012);
  EXPECT_EQ(GetSetting("uizoom", "<none>"), "<none>");
  f->ShowUIZoomWindow();
  f->UIZoomTrackBar->setValue(110);
  f->UIZoomOKClick();
  EXPECT_FALSE(f->UIZoomWindowVisible());
  EXPECT_NEAR(f->devicePixelRatioF(), 2.2, 1e-3);
  EXPECT_EQ(GetSetting("uizoom", ""), "110");
}

TEST_F(InterfaceZoom, AMonitorAtRatioOneOffersNoSizeBelowItsOwn) {
  SetSetting("uizoom", "");
  auto f = Show();
  EXPECT_FLOAT_EQ(f->FUIZoom, 1.0f);
  f->ShowUIZoomWindow();
  EXPECT_EQ(f->UIZoomTrackBar->minimum(), 100);
  f->ApplyUIZoom(0.7f, true);
  EXPECT_FLOAT_EQ(f->FUIZoom, 1.0f);
  EXPECT_NEAR(f->devicePixelRatioF(), 1.0, 1e-3);
}

TEST_F(InterfaceZoom, OtherShownWindowsKeepTheirLayoutAndDrawAtTheNewRatio) {
  auto f = Show();
  QWidget other;
  other.setObjectName(QStringLiteral("other"));
  auto* inner = new QLabel(QStringLiteral("text"), &other);
  inner->setGeometry(10, 10, 180, 100);
  other.setGeometry(100, 80, 200, 120);
  other.show();
  QCoreApplication::processEvents();
  for (float zoom : {1.25f, 1.5f, 1.1f}) {
    const QPoint device = other.windowHandle()->position() * other.devicePixelRatioF();
    f->ApplyUIZoom(zoom, false);
    QCoreApplication::processEvents();
    EXPECT_NEAR(other.devicePixelRatioF(), zoom, 1e-3);
    EXPECT_EQ(other.size(), QSize(200, 120)) << zoom;
    EXPECT_EQ(other.windowHandle()->size(), QSize(200, 120)) << zoom;
    EXPECT_EQ(inner->geometry(), QRect(10, 10, 180, 100));
    // Its top-left stays where it was on the monitor.
    const QPoint now = other.windowHandle()->position() * other.devicePixelRatioF();
    EXPECT_LE((now - device).manhattanLength(), 2) << zoom;
    ExpectDrawnAtRatio(other);
  }
  // A window hidden at the change takes the ratio when it shows again.
  other.hide();
  f->ApplyUIZoom(1.4f, false);
  other.move(60, 40);
  other.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(other.windowHandle()->size(), QSize(200, 120));
  ExpectDrawnAtRatio(other);
}

TEST_F(InterfaceZoom, SettingsAndTheAutomaticChoice) {
  struct Case {
    const char* value;
    float zoom;
    double native;
  } cases[] = {{"200", 1.5f, 1.0},
               {"40", 0.5f, 2.0},
               {"40", 1.0f, 1.0},
               {"60", 0.75f, 1.333},
               {"abc", 1.0f, 1.0}};
  for (const Case& c : cases) {
    SetSetting("uizoom", c.value);
    plat::SetNativeScreenScale(QGuiApplication::primaryScreen(), c.native);
    auto f = Show();
    EXPECT_NEAR(f->FUIZoom, c.zoom, 1e-3) << c.value << " on " << c.native;
  }
  // The automatic zoom never enlarges and fits 1419 x 1150 into the work area in the
  // monitor's own units.
  plat::SetNativeScreenScale(QGuiApplication::primaryScreen(), 2.0);
  SetSetting("uizoom", "");
  auto f = Show();
  const QRect work = f->screen()->availableGeometry();
  const double k = f->devicePixelRatioF() / 2.0;
  const double expect = std::clamp(
      std::min((work.width() * k - 16) / 1419.0, (work.height() * k - 16) / 1150.0), 0.5, 1.0);
  EXPECT_NEAR(f->ComputeAutoUIZoom(), expect, 1e-4);
  EXPECT_NEAR(f->FUIZoom, expect, 1e-4);
}
