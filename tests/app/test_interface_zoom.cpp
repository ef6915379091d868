// The interface zoom and monitor scaling: the window is laid out in logical units at
// the screen's ratio, and a resize at any ratio keeps the scaled layout.
#include <QLabel>
#include <QScreen>
#include <QSlider>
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
};

}  // namespace

TEST_F(InterfaceZoom, ZoomStepsScaleEverythingAndSurviveAResize) {
  struct Case {
    const char* setting;
    double native, ratio;
  } cases[] = {{"125", 1.0, 1.25}, {"100", 2.0, 2.0}, {"75", 2.0, 1.5}, {"150", 1.0, 1.5}};
  for (const Case& c : cases) {
    SetSetting("uizoom", c.setting);
    plat::SetNativeScreenScale(QGuiApplication::primaryScreen(), c.native);
    auto f = Show();
    EXPECT_NEAR(f->devicePixelRatioF(), c.ratio, 1e-3) << c.setting << " on " << c.native;
    const double font = f->Label4->font().pointSizeF();
    ExpectDesignLayout(*f);
    // A resize by the user keeps the ratio and lays out in the same units.
    f->resize(f->width() - 37, f->height() - 21);
    EXPECT_NEAR(f->devicePixelRatioF(), c.ratio, 1e-3);
    ExpectDesignLayout(*f);
    EXPECT_DOUBLE_EQ(f->Label4->font().pointSizeF(), font);
    f.reset();
  }
}

TEST_F(InterfaceZoom, TheInterfaceSizeWindowAppliesAndItsCrossRestores) {
  SetSetting("uizoom", "");
  auto f = Show();
  const float autoZoom = f->FUIZoom;
  EXPECT_NEAR(autoZoom, f->ComputeAutoUIZoom(), 1e-3);
  EXPECT_LE(autoZoom, 1.0f);
  f->UIZoomMIClick();
  ASSERT_TRUE(f->UIZoomWindowVisible());
  f->UIZoomTrackBar->setValue(125);
  EXPECT_NEAR(f->devicePixelRatioF(), 1.25, 1e-3);
  EXPECT_EQ(GetSetting("uizoom", ""), "125");
  EXPECT_TRUE(f->UIZoomValueLabel->text().endsWith(QStringLiteral(": 125%")));
  f->resize(f->width() - 50, f->height() - 30);
  ExpectDesignLayout(*f);
  f->UIZoomTrackBar->setValue(90);
  f->UIZoomCloseClick();  // the size and the setting of the opening come back
  EXPECT_FALSE(f->UIZoomWindowVisible());
  EXPECT_NEAR(f->FUIZoom, autoZoom, 0.006);
  EXPECT_EQ(GetSetting("uizoom", "<none>"), "<none>");
  f->ShowUIZoomWindow();
  f->UIZoomTrackBar->setValue(110);
  f->UIZoomOKClick();
  EXPECT_NEAR(f->devicePixelRatioF(), 1.1, 1e-3);
  EXPECT_EQ(GetSetting("uizoom", ""), "110");
  EXPECT_TRUE(f->FMainMenu != nullptr);
}

TEST_F(InterfaceZoom, SettingsAndTheAutomaticChoice) {
  struct Case {
    const char* value;
    float zoom;
  } cases[] = {{"200", 1.5f}, {"40", 0.5f}, {"abc", 1.0f}};
  for (const Case& c : cases) {
    SetSetting("uizoom", c.value);
    auto f = Show();
    EXPECT_FLOAT_EQ(f->FUIZoom, c.zoom) << c.value;
  }
  // The automatic zoom never enlarges and fits 1419 x 1150 into the work area.
  SetSetting("uizoom", "");
  auto f = Show();
  const QRect work = f->screen()->availableGeometry();
  const double k = f->devicePixelRatioF();
  const double expect = std::clamp(
      std::min((work.width() * k - 16) / 1419.0, (work.height() * k - 16) / 1150.0), 0.5, 1.0);
  EXPECT_NEAR(f->ComputeAutoUIZoom(), expect, 1e-4);
}
