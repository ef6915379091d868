/*
 * Checks how keyboard focus travels: which controls become tab stops, in what order, and when the
 * focus ring is drawn. The TabNavForm tests place controls by hand, collect the stops into a list
 * and compare it with the expected reading order, or move the focus and ask Qt which widget has
 * it. The ring tests depend on an armed flag that is shared by the whole program, so the fixture
 * clears it first. The last two tests press real keys in the full main window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <algorithm>

#include "app/Controls.h"
#include "app/MainWindow.h"
#include "app/TabNav.h"
#include "app/WorkspaceBridge.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/ParamPanel.h"
#include "window_test_support.h"
#include "workspace/OpenPicture.h"

namespace {

// A shown top-level form with controls placed by hand.
struct TabNavForm : ::testing::Test {
  QWidget form;
  void SetUp() override {
    form.resize(400, 300);
    form.show();
    QApplication::setActiveWindow(&form);
    DisarmFocusRing();
  }
  // The parent owns the button. The explicit show is needed because a child added to a parent that
  // is already visible stays hidden, and hidden controls are no stops.
  QPushButton* Button(int x, int y, QWidget* parent = nullptr) {
    auto* b = new QPushButton(parent ? parent : &form);
    b->setGeometry(x, y, 40, 20);
    b->show();
    return b;
  }
  QWidget* Focused() const { return QApplication::focusWidget(); }
};

TEST_F(TabNavForm, RowsWithinFourteenUnitsAreReadLeftToRight) {
  struct Case {
    int rightTop;
    bool rightFirst;
  } cases[] = {{10, false}, {-10, false}, {20, false}, {-20, true}};
  // The left button's top is 100. Offsets of 10 and -10 stay within the 14 units, so both buttons
  // form one row and x decides. At 20 the right one is a row below, and at -20 its top is 80, a
  // row above, so it comes first.
  for (const Case& c : cases) {
    QWidget host(&form);
    host.setGeometry(0, 0, 400, 300);
    host.show();
    QPushButton* left = Button(10, 100, &host);
    QPushButton* right = Button(200, 100 + c.rightTop, &host);
    QList<QWidget*> stops;
    CollectTabStops(&host, stops);
    ASSERT_EQ(stops.size(), 2);
    EXPECT_EQ(stops[0], c.rightFirst ? right : left) << c.rightTop;
  }
}

TEST_F(TabNavForm, ClickableShapeBecomesAStopAndCoversItsIcon) {
  auto* shape = new TShape(&form);
  shape->setGeometry(10, 10, 100, 40);
  shape->setAttribute(Qt::WA_TransparentForMouseEvents, false);  // a clickable shape
  shape->show();
  SetClickHandler(shape, [](QWidget*) {});
  // The icon spans 20 to 40 by 15 to 35, fully inside the shape's 10 to 110 by 10 to 50. It has a
  // click handler of its own, so it is left out because it is covered and not because it cannot be
  // clicked.
  auto* icon = new TSvgIcon(QByteArray(), &form);
  icon->setGeometry(20, 15, 20, 20);
  icon->show();
  SetClickHandler(icon, [](QWidget*) {});
  QPushButton* b = Button(10, 100);
  QList<QWidget*> stops;
  CollectTabStops(&form, stops);
  DropCoveredStops(stops);
  EXPECT_EQ(stops, (QList<QWidget*>{shape, b}));
  EXPECT_TRUE(shape->focusPolicy() & Qt::TabFocus);
}

TEST_F(TabNavForm, SkipTagHidesEverythingInside) {
  auto* panel = new QWidget(&form);
  panel->setGeometry(0, 0, 200, 200);
  panel->show();
  Button(10, 10, panel);
  SetTabNavTag(panel, TabNavSkipTag);
  QPushButton* outside = Button(250, 10);
  QList<QWidget*> stops;
  CollectTabStops(&form, stops);
  EXPECT_EQ(stops, QList<QWidget*>{outside});
}

TEST_F(TabNavForm, NestedContainersKeepTheirPlace) {
  QPushButton* first = Button(10, 10);
  auto* panel = new QWidget(&form);
  panel->setGeometry(0, 50, 400, 100);
  panel->show();
  // The right button is created first to show that position decides, not creation order.
  // Coordinates are relative to the panel, so both buttons sit at y = 60 in the form, between
  // first and last.
  QPushButton* inner2 = Button(200, 10, panel);
  QPushButton* inner1 = Button(10, 10, panel);
  QPushButton* last = Button(10, 250);
  QList<QWidget*> stops;
  CollectTabStops(&form, stops);
  EXPECT_EQ(stops, (QList<QWidget*>{first, inner1, inner2, last}));
}

TEST_F(TabNavForm, MoveFocusWrapsAndStartsFromNothing) {
  QPushButton* a = Button(10, 10);
  QPushButton* b = Button(100, 10);
  QPushButton* c = Button(200, 10);
  TabNavMoveFocus(&form, nullptr, false);
  EXPECT_EQ(Focused(), a);
  TabNavMoveFocus(&form, c, false);
  EXPECT_EQ(Focused(), a);
  TabNavMoveFocus(&form, a, true);
  EXPECT_EQ(Focused(), c);
  // Backward from nothing lands on the second-to-last stop.
  TabNavMoveFocus(&form, nullptr, true);
  // This equals counting back from index -1: -1 - 1 = -2, which wraps to index 1 among three
  // stops. With a single stop the same count must wrap to 0, which the next test covers.
  EXPECT_EQ(Focused(), b);
}

TEST_F(TabNavForm, BackwardFromNothingWithOneStop) {
  QPushButton* a = Button(10, 10);
  TabNavMoveFocus(&form, nullptr, true);
  EXPECT_EQ(Focused(), a);
}

TEST_F(TabNavForm, CurrentInsideAStopCountsAsThatStop) {
  auto* edit = new QLineEdit(&form);
  edit->setGeometry(10, 10, 100, 20);
  edit->show();
  QPushButton* b = Button(200, 10);
  // A child widget of the edit (as a spin box's line edit would be).
  auto* inner = new QWidget(edit);
  TabNavMoveFocus(&form, inner, false);
  EXPECT_EQ(Focused(), b);
}

TEST_F(TabNavForm, AnchoredControlFollowsItsAnchor) {
  QPushButton* anchor = Button(10, 10);
  QPushButton* other = Button(100, 10);
  QPushButton* far = Button(300, 200);
  SetTabStopAnchor(far, anchor);
  QList<QWidget*> stops;
  CollectTabStops(&form, stops);
  EXPECT_EQ(stops, (QList<QWidget*>{anchor, far, other}));
  // A null anchor removes the link, and the control falls back to its place by position, which is
  // last at y = 200.
  SetTabStopAnchor(far, nullptr);
  stops.clear();
  CollectTabStops(&form, stops);
  EXPECT_EQ(stops.last(), far);
}

TEST_F(TabNavForm, RingFollowsKeyboardOnly) {
  QWidget* ring = CreateFocusRing(&form);
  auto* panel = new QWidget(&form);
  panel->setGeometry(50, 50, 300, 200);
  panel->show();
  QPushButton* b = Button(20, 30, panel);

  UpdateFocusRing(ring, b, &form, &form);  // a mouse click: not armed
  EXPECT_TRUE(ring->isHidden());

  ArmFocusRing();
  UpdateFocusRing(ring, b, &form, &form);
  // The update uses up the armed flag, so the flag has to be set again before a later update can
  // show the ring.
  EXPECT_FALSE(IsFocusRingArmed());
  EXPECT_FALSE(ring->isHidden());
  EXPECT_EQ(ring->parentWidget(), panel);
  // The ring becomes a sibling of the button and surrounds it by 2 pixels: 20 - 2, 30 - 2, 40 + 4
  // and 20 + 4.
  EXPECT_EQ(ring->geometry(), QRect(18, 28, 44, 24));

  // Outside the active root the ring hides and goes back to the form.
  ArmFocusRing();
  QWidget other(&form);
  UpdateFocusRing(ring, b, &other, &form);
  EXPECT_TRUE(ring->isHidden());
  EXPECT_EQ(ring->parentWidget(), &form);

  // Closing the panel after the ring was returned keeps the ring.
  ArmFocusRing();
  UpdateFocusRing(ring, b, &form, &form);
  // Has to happen before the panel is deleted, because a QWidget deletes its children and the ring
  // is one of them at this point.
  HideFocusRing(ring, &form);
  delete panel;
  EXPECT_EQ(ring->parentWidget(), &form);
  EXPECT_TRUE(ring->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(TabNavForm, HiddenOrDisabledControlsAreNoStops) {
  QPushButton* a = Button(10, 10);
  QPushButton* hidden = Button(100, 10);
  hidden->hide();
  auto* panel = new QWidget(&form);
  panel->setGeometry(0, 100, 200, 100);
  panel->show();
  Button(10, 10, panel);
  // Disabling a parent disables its children in Qt, so the button inside drops out without being
  // touched itself.
  panel->setEnabled(false);
  QList<QWidget*> stops;
  CollectTabStops(&form, stops);
  EXPECT_EQ(stops, QList<QWidget*>{a});
}

}  // namespace

namespace {

class MainWindowTab : public shell_test::MainWindowTest {};

// Tab walks every clickable control of the window: the expanders and their effect
// lists in the left panel, the sliders and "Apply effect" in the right one.
TEST_F(MainWindowTab, TabReachesTheListsSlidersAndApply) {
  form->InitializationTimerTimer();
  form->Workspace()->Opener().LoadLargeImage(Png("photo.png", 60, 40, 0xFF336699));
  form->Expanders[2]->SetExpanded(true);
  QApplication::setActiveWindow(form.get());
  const std::vector<QWidget*> wanted = {form->Expanders[0],         form->Expanders[2],
                                        form->ListBoxes[2],         form->TrackBars[0],
                                        form->FParamPanel->Button1, form->bnMainMenu};
  std::vector<QWidget*> seen;
  // The walk ends when the focus is lost or comes back to the first stop. The limit of 200 keeps a
  // cycle that misses the first stop from running forever.
  for (int i = 0; i < 200; ++i) {
    Key(Qt::Key_Tab);
    QWidget* f = QApplication::focusWidget();
    if (!f || (!seen.empty() && f == seen.front())) break;
    seen.push_back(f);
  }
  std::string names;
  for (QWidget* w : seen) names += w->objectName().toStdString() + " ";
  for (QWidget* w : wanted)
    EXPECT_NE(std::find(seen.begin(), seen.end(), w), seen.end())
        << w->objectName().toStdString() << " in " << names;
  // Reading order: the left panel comes before the right one.
  const auto at = [&seen](QWidget* w) { return std::find(seen.begin(), seen.end(), w); };
  // A control that was not reached gives the end iterator here, and the loop above has then
  // already reported it.
  EXPECT_LT(at(form->ListBoxes[2]), at(form->TrackBars[0]));
  EXPECT_LT(at(form->TrackBars[0]), at(form->FParamPanel->Button1));
}

TEST_F(MainWindowTab, EnterPicksTheMarkedEffectAndOpensAnExpander) {
  form->FEffectLists->SetAvailability([](int) { return true; });
  QApplication::setActiveWindow(form.get());
  form->Expanders[0]->setFocus(Qt::TabFocusReason);
  ArmFocusRing();
  form->FocusRingUpdate();
  const bool was = form->Expanders[0]->IsExpanded();
  Key(Qt::Key_Return);
  EXPECT_NE(form->Expanders[0]->IsExpanded(), was);
  // The first Enter may have closed the expander, so it is opened explicitly before its list takes
  // the focus.
  form->Expanders[0]->SetExpanded(true);
  QListWidget* lb = form->ListBoxes[0];
  lb->setFocus(Qt::TabFocusReason);
  lb->setCurrentRow(1);
  Key(Qt::Key_Return);
  EXPECT_EQ(form->SelectedEffectNumber, lb->item(1)->data(Qt::UserRole + 1).toInt());
}

}  // namespace
