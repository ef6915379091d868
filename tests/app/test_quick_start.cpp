// The guided tour: its steps, navigation, actions, keys and "do not show again".
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include "app/Controls.h"
#include "app/QuickStart.h"
#include "app/QuickStartGeometry.h"
#include "app/WorkspaceBridge.h"
#include "core/Settings.h"
#include "effectpanel/AdvWindow.h"
#include "effects/RegisterEffects.h"
#include "window_test_support.h"
#include "workspace/CanvasView.h"

using namespace shell_test;

TEST(QuickStartGeometry, CardBesideTheSpotlight) {
  const QSizeF box(1400, 900), card(330, 150);
  struct Case {
    QRectF hole;
    QPointF want;
  } cases[] = {
      {{100, 300, 200, 100}, {370, 275}},   // room on the right
      {{1200, 300, 150, 100}, {800, 275}},  // near the right edge: on its left
      {{0, 100, 1400, 100}, {535, 270}},    // no room beside: below
      {{0, 700, 1400, 150}, {535, 480}},    // nor below: above
      {{100, 0, 200, 40}, {370, 16}},       // never above the margin
  };
  for (const Case& c : cases) EXPECT_EQ(PlaceTourCard(box, card, &c.hole), c.want) << c.want.x();
  EXPECT_EQ(PlaceTourCard(box, card, nullptr), QPointF(535, 375));
  EXPECT_EQ(TourEdgePoint(QRectF(0, 0, 100, 50), QPointF(50, 25)), QPointF(50, 25));
  EXPECT_EQ(TourEdgePoint(QRectF(0, 0, 100, 50), QPointF(250, 25)), QPointF(100, 25));
  EXPECT_EQ(TourEdgePoint(QRectF(0, 0, 100, 50), QPointF(50, -75)), QPointF(50, 0));
  // A stalled frame eases by the 50 ms step.
  EXPECT_DOUBLE_EQ(TourEase(0.2), TourEase(0.05));
  EXPECT_NEAR(TourEase(0.05), 1 - std::exp(-0.35), 1e-12);
}

class QuickStart : public MainWindowTest {
 protected:
  QuickStart() : MainWindowTest(1600, 1000) {}
  void SetUp() override {
    RegisterAllEffects();
    MainWindowTest::SetUp();
    form->resize(1600, 1000);
    form->InitializationTimerTimer();
  }
  void TearDown() override {
    if (TQuickStart* t = ActiveQuickStart()) t->Finish();
    MainWindowTest::TearDown();
  }
};

TEST_F(QuickStart, FirstStepsLoadTheExampleAndPreviewBlackAndWhite) {
  ASSERT_FALSE(form->VOdSourceImage());
  form->QuickStartMIClick();
  TQuickStart* t = ActiveQuickStart();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Index(), 0);
  EXPECT_EQ(t->TitleText(), QStringLiteral("Welcome to Marquevellin"));
  EXPECT_FALSE(t->HasHole());
  EXPECT_FALSE(t->BackButton()->isVisibleTo(t->Card()));
  t->NextClick();
  EXPECT_EQ(t->Index(), 1);
  EXPECT_TRUE(t->HasHole());
  EXPECT_EQ(t->TitleText(), QStringLiteral("Open image"));
  t->NextClick();  // loads the example picture and goes on
  ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(form->VOdSourceImage()); }));
  EXPECT_EQ(t->Index(), 2);
  t->NextClick();  // Black & White, previewed around (460, 500)
  EXPECT_EQ(form->SelectedEffectNumber, 200);
  const gfx::IPoint start = form->PreviewStart();
  const double z = std::max<double>(form->FPreviewZoomFactor, 0.01);
  EXPECT_NEAR(start.x,
              std::clamp(460 - form->Image1Width / z / 2, 0.0, 960 - form->Image1Width / z), 1);
  EXPECT_NEAR(start.y,
              std::clamp(500 - form->Image1Height / z / 2, 0.0, 1440 - form->Image1Height / z), 1);
  EXPECT_EQ(t->Index(), 3);
  // Back and forth: Left goes back, the counter follows.
  const QString counter = t->CounterText();
  Key(Qt::Key_Left);
  EXPECT_EQ(t->Index(), 2);
  Key(Qt::Key_Right);
  EXPECT_EQ(t->CounterText(), counter);
}

TEST_F(QuickStart, EscapeEndsItForGoodButTheMenuReplaysIt) {
  SetSetting("QuickStartSeen", "0");
  MaybeStartQuickStart(*form);
  ASSERT_NE(ActiveQuickStart(), nullptr);
  // Every key is the tour's while it runs: S does not switch the split view.
  Key(Qt::Key_S);
  Key(Qt::Key_Escape);
  EXPECT_EQ(ActiveQuickStart(), nullptr);
  EXPECT_EQ(GetSetting("QuickStartSeen", "0"), "1");
  MaybeStartQuickStart(*form);
  EXPECT_EQ(ActiveQuickStart(), nullptr);
  Key(Qt::Key_Q);  // the menu's key
  ASSERT_NE(ActiveQuickStart(), nullptr);
  // Only one tour at a time.
  TQuickStart* first = ActiveQuickStart();
  form->QuickStartMIClick();
  EXPECT_EQ(ActiveQuickStart(), first);
}

TEST_F(QuickStart, SplitViewStepUndoesOnlyWhatItDid) {
  form->DefaultImageButtonClick();
  ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(form->VOdImage()); }));
  form->QuickStartMIClick();
  TQuickStart* t = ActiveQuickStart();
  for (int i = 0; i < 40 && t->Index() != 6 && ActiveQuickStart(); ++i) {
    // Steps before the split view: pass them without their actions.
    if (t->Index() < 6) Key(Qt::Key_Right);
    if (t->Index() == 5) {
      // The apply step waits for its run; the tour then goes on.
      ASSERT_TRUE(PumpUntil([&] {
        t->Frame(i + 1.0);
        return t->NextEnabled();
      }));
    }
  }
  ASSERT_EQ(t->Index(), 6);
  TCanvasView* view = form->Workspace()->View();
  ASSERT_NE(view, nullptr);
  ASSERT_FALSE(view->SplitOn());
  t->NextClick();
  EXPECT_TRUE(view->SplitOn());
  EXPECT_EQ(t->Index(), 6);  // not a passing step: the spotlight moves to the canvas
  t->NextClick();            // leaving the step switches it off again
  EXPECT_FALSE(view->SplitOn());
  EXPECT_GT(t->Index(), 6);
}

TEST_F(QuickStart, HiddenControlsAreSkippedAndTheLastStepCelebrates) {
  SetSetting("QuickStartSeen", "0");
  form->SpeedButton8->hide();  // the help step's control
  form->QuickStartMIClick();
  TQuickStart* t = ActiveQuickStart();
  bool galleryStep = false, galleryOpened = false;
  for (int i = 0; i < 60 && ActiveQuickStart() && t->Index() < 16; ++i) {
    EXPECT_NE(t->Index(), 15);
    if (t->Index() == 10) {
      galleryStep = true;
      EXPECT_EQ(t->TitleText(), QStringLiteral("Effect gallery"));
      EXPECT_TRUE(t->HasHole());
      // Its Next opens the gallery; closing it goes on.
      QTimer::singleShot(0, [&galleryOpened] {
        if (auto* g = qobject_cast<TAdvWindow*>(QApplication::activeModalWidget())) {
          galleryOpened = true;
          g->SetModalResult(mrCancel);
        }
      });
    }
    if (t->Step(t->Index()).Wait) {
      PumpUntil([&] {
        t->Frame(i + 2.0);
        return t->NextEnabled();
      });
    }
    t->NextClick();
    PumpUntil([&] { return !form->IsEffectRunning(); });
  }
  ASSERT_EQ(t->Index(), 16);
  EXPECT_TRUE(galleryStep);
  EXPECT_TRUE(galleryOpened);
  EXPECT_EQ(t->Particles().size(), 140u);
  t->NextClick();
  EXPECT_EQ(ActiveQuickStart(), nullptr);
  EXPECT_EQ(GetSetting("QuickStartSeen", "0"), "1");
}
