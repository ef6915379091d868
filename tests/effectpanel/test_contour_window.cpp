// The contour colour window: its place, the colour it hands to the panel (alpha
// included), the pick in progress, dragging and hiding.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>

#include "effectpanel/ColorPanel.h"
#include "effectpanel/ContourColorWindow.h"
#include "effectpanel/PanelTestSupport.h"

namespace {

using panel_test::TPanelRig;

// The expected places follow from the 170 x 200 size: x = 1000 - 170 - 12 = 818 and y = 400 - 20 =
// 380. Results below 8 are raised to 8, as with 150 - 170 - 12 = -32. Near the bottom y stops 8
// above the edge: 600 - 20 = 580 becomes 700 - 200 - 8 = 492.
TEST(ContourWindowPosition, KeptInsideTheWindow) {
  const QSize s(170, 200);
  const struct {
    int RightLeft, SwitchTop, ClientH, X, Y;
  } cases[] = {
      {1000, 400, 900, 818, 380},  // left of the column, 20 above the switch
      {150, 400, 900, 8, 380},     // narrow left area
      {1000, 10, 900, 818, 8},     // near the top
      {1000, 600, 700, 818, 492},  // near the bottom of a small window
  };
  for (const auto& c : cases)
    EXPECT_EQ(ContourWindowPosition(c.RightLeft, c.SwitchTop, c.ClientH, s), QPoint(c.X, c.Y))
        << c.RightLeft << " " << c.SwitchTop << " " << c.ClientH;
}

struct ContourWindow : ::testing::Test {
  // Declared before w, because w's initializer already uses the rig's root, host and panel.
  TPanelRig rig;
  TContourColorWindow* w = new TContourColorWindow(rig.root.get(), rig.host, *rig.panel);
  int Previews() const { return rig.host.Generation; }
};

TEST_F(ContourWindow, ShowsTheCurrentColourAndPolls) {
  EXPECT_TRUE(w->isHidden());
  // Half-transparent red is set before the window opens, so reading it back proves that opening
  // takes over the panel's colour together with its alpha.
  rig.panel->FContourColor = 0x80FF0000;
  w->ShowContourColorWindow(500, 300);
  EXPECT_FALSE(w->isHidden());
  EXPECT_EQ(w->pos(), QPoint(318, 280));
  EXPECT_EQ(w->ReadContourPanelColor(), 0x80FF0000u);
  ASSERT_NE(w->ColorTimer, nullptr);
  EXPECT_TRUE(w->ColorTimer->isActive());
  EXPECT_EQ(w->ColorTimer->interval(), 120);
  EXPECT_TRUE(w->ShadowEnabled());
  ASSERT_NE(w->CloseButton, nullptr);
  // 136 + 26 = 162 leaves 8 pixels to the right edge of the 170 wide window, the same as the 8
  // above the button.
  EXPECT_EQ(w->CloseButton->geometry(), QRect(136, 8, 26, 26));
}

TEST_F(ContourWindow, AlphaAloneChangesTheColourAndAsksForAPreview) {
  w->ShowContourColorWindow(500, 300);
  EXPECT_EQ(rig.panel->FContourColor, 0xFF000000u);
  // Taken after the window is shown, so a preview asked for while opening would not be counted.
  const int before = Previews();
  w->ContourColorPanel->AlphaTrackBar()->setValue(500);  // 0.5 -> round(127.5) = 128
  EXPECT_EQ(rig.panel->FContourColor, 0x80000000u);
  EXPECT_EQ(Previews(), before + 1);
  // The same colour again asks for nothing.
  w->ContourColorTimerTick();
  EXPECT_EQ(Previews(), before + 1);
}

TEST_F(ContourWindow, AreaAndHuePicksGiveTheColour) {
  w->ShowContourColorWindow(500, 300);
  TColorPanel* p = w->ContourColorPanel;
  // The hue has to be picked first: the area's corner stands for full saturation and brightness of
  // whatever hue is current.
  p->PickAt(QPoint(TColorPanel::kWidth - 8, 0));  // hue strip top: red
  p->PickAt(QPoint(130, 0));                      // area: full saturation and brightness
  EXPECT_EQ(rig.panel->FContourColor, 0xFFFF0000u);
  p->PickAt(QPoint(0, TColorPanel::kAreaHeight - 1));  // bottom left: black
  EXPECT_EQ(rig.panel->FContourColor, 0xFF000000u);
}

TEST_F(ContourWindow, NoLiveColoursWhilePicking) {
  bool picking = true;
  // The callback reads the local flag by reference, so the test can end the pick between two
  // ticks. The colour set meanwhile is not lost: the first tick after the pick hands it over.
  w->PipettePicking = [&] { return picking; };
  w->ShowContourColorWindow(500, 300);
  w->ContourColorPanel->SetColor(0xFF00FF00);
  w->ContourColorTimerTick();
  EXPECT_EQ(rig.panel->FContourColor, 0xFF000000u);
  picking = false;
  w->ContourColorTimerTick();
  EXPECT_EQ(rig.panel->FContourColor, 0xFF00FF00u);
}

TEST_F(ContourWindow, HidingStopsPollingAndShowingAgainKeepsTheColour) {
  w->ShowContourColorWindow(500, 300);
  w->ContourColorPanel->AlphaTrackBar()->setValue(250);
  // By the rounding used for the slider, 250 gives 0.25 * 255 = 63.75, so alpha 64. Comparing with
  // the stored value proves that hiding and showing again does not shift it.
  const uint32_t chosen = rig.panel->FContourColor;
  w->HideContourColorWindow();
  EXPECT_TRUE(w->isHidden());
  EXPECT_FALSE(w->ColorTimer->isActive());
  EXPECT_FALSE(w->ShadowEnabled());
  w->ShowContourColorWindow(500, 300);
  EXPECT_EQ(w->ReadContourPanelColor(), chosen);
}

TEST_F(ContourWindow, DraggingMovesTheWindowTranslucently) {
  w->ShowContourColorWindow(500, 300);
  const QPoint start = w->pos();
  auto send = [&](QEvent::Type t, QPointF global, Qt::MouseButtons buttons) {
    // The local position stays (5, 5) in each event, so the movement can only come from the global
    // one: (130, 90) - (100, 100) = (30, -10).
    QMouseEvent e(t, QPointF(5, 5), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  };
  send(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
  EXPECT_TRUE(w->Dragging());
  EXPECT_DOUBLE_EQ(w->CurrentOpacity(), 0.75);
  EXPECT_FALSE(w->ShadowEnabled());
  send(QEvent::MouseMove, {130, 90}, Qt::LeftButton);
  EXPECT_EQ(w->pos(), start + QPoint(30, -10));
  // A release no longer lists its own button among the pressed ones, hence NoButton. Ending the
  // drag must restore both the full opacity and the shadow that the press took away.
  send(QEvent::MouseButtonRelease, {130, 90}, Qt::NoButton);
  EXPECT_FALSE(w->Dragging());
  EXPECT_DOUBLE_EQ(w->CurrentOpacity(), 1.0);
  EXPECT_TRUE(w->ShadowEnabled());
}

// The panel's switch opens the window through the host; other effects close it.
TEST_F(ContourWindow, TheSwitchAndTheSelectionDriveTheWindow) {
  rig.Select(500);
  rig.panel->ContourSwitchClick();
  EXPECT_TRUE(rig.host.ContourWindow);
  rig.Select(300);
  EXPECT_FALSE(rig.host.ContourWindow);
}

}  // namespace
