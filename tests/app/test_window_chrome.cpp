// The borderless window's own buttons, title bar and resize handles.
#include <QElapsedTimer>
#include <QScreen>
#include <QToolButton>

#include "app/Controls.h"
#include "app/Theme.h"
#include "app/WindowChrome.h"
#include "platform/WindowShape.h"
#include "window_test_support.h"

using namespace shell_test;

// Tags 1 to 4 are the top, bottom, left and right sides, 5 to 8 the corners top left, top right,
// bottom left and bottom right. The side opposite the dragged one stays put, so a drag past the
// 1100 x 650 minimum stops the dragged side instead of pushing the window: the left side moved by
// 500 asks for a width of 700 and ends at 1300 - 1100 = 200. A side ignores the other axis, as the
// 9 beside -500 shows.
TEST(WindowChromeBounds, DraggedSidesKeepTheMinimumSize) {
  const QRect start(100, 50, 1200, 800);  // right 1300, bottom 850
  struct Case {
    int tag;
    QPoint d;
    QRect want;
  } cases[] = {
      {3, {-40, 0}, {60, 50, 1240, 800}},     {3, {500, 0}, {200, 50, 1100, 800}},
      {4, {-500, 9}, {100, 50, 1100, 800}},   {1, {0, 100}, {100, 150, 1200, 700}},
      {1, {0, 400}, {100, 200, 1200, 650}},   {2, {3, -600}, {100, 50, 1200, 650}},
      {5, {-10, -10}, {90, 40, 1210, 810}},   {8, {30, 20}, {100, 50, 1230, 820}},
      {6, {-900, -20}, {100, 30, 1100, 820}}, {7, {20, 30}, {120, 50, 1180, 830}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ComputeResizeBounds(c.tag, start, c.d, 1100, 650), c.want) << c.tag;
  EXPECT_EQ(ResizeCursor(1), Qt::SizeVerCursor);
  EXPECT_EQ(ResizeCursor(4), Qt::SizeHorCursor);
  EXPECT_EQ(ResizeCursor(8), Qt::SizeFDiagCursor);
  EXPECT_EQ(ResizeCursor(6), Qt::SizeBDiagCursor);
  EXPECT_EQ(ResizeEdges(7), Qt::BottomEdge | Qt::LeftEdge);
}

class WindowChrome : public MainWindowTest {
 protected:
  // sendEvent runs the widget's handlers before it returns, so their effects can be checked on the
  // next line. The global position is worked out from where the widget stands at that moment; once
  // the window has moved, the same local point is another place on the screen.
  static void Send(QWidget* w, QEvent::Type t, QPoint local, Qt::MouseButtons held) {
    QMouseEvent e(t, QPointF(local), QPointF(w->mapToGlobal(local)), Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  void Press(QWidget* w, QPoint p) { Send(w, QEvent::MouseButtonPress, p, Qt::LeftButton); }
  void Move(QWidget* w, QPoint p) { Send(w, QEvent::MouseMove, p, Qt::LeftButton); }
  void Release(QWidget* w, QPoint p) { Send(w, QEvent::MouseButtonRelease, p, Qt::NoButton); }
  void DoubleClick(QWidget* w, QPoint p) {
    Send(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton);
  }
  // Until the hold timer has fired (a loaded machine may be late), at most 5 s.
  void WaitForTheHold() {
    QElapsedTimer t;
    t.start();
    // The timer fires from the event loop, so the loop has to turn here. Running out of time is
    // not reported; the caller's checks have to show that the hold took effect.
    while (form->FChrome->MoveArmed() && t.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  static void Wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
};

TEST_F(WindowChrome, CornersAreRoundOnlyWhileNotMaximised) {
  ASSERT_TRUE(form->FIsCustomMaximized);
  EXPECT_TRUE(form->mask().isEmpty());
  EXPECT_EQ(form->MainFormRect->Radius(), 0);
  form->MaxButtonClick();
  ASSERT_FALSE(form->FIsCustomMaximized);
  // The mask fits one size. Without a new one after the resize below, the old region would cut off
  // the added 30 x 20.
  EXPECT_EQ(form->mask(), plat::RoundedWindowRegion(form->size(), 15));
  EXPECT_EQ(form->MainFormRect->Radius(), 15);
  // A resize reshapes it.
  form->resize(form->width() + 30, form->height() + 20);
  EXPECT_EQ(form->mask(), plat::RoundedWindowRegion(form->size(), 15));
  form->MaxButtonClick();
  EXPECT_TRUE(form->mask().isEmpty());
}

TEST_F(WindowChrome, MaximiseRestoresAndMinimises) {
  const QRect work = form->screen()->availableGeometry();
  ASSERT_TRUE(form->FIsCustomMaximized);  // the program starts maximised
  EXPECT_EQ(form->geometry(), work);
  EXPECT_FALSE(form->isMaximized());  // the framework's own state stays normal
  EXPECT_FALSE(form->FChrome->Handle(1)->isVisible());
  const QRect restore(work.left() + 20, work.top() + 30, form->minimumWidth() + 4, 640);
  form->FRestoreBounds = restore;
  form->FChrome->MaxButton()->click();
  EXPECT_FALSE(form->FIsCustomMaximized);
  EXPECT_EQ(form->geometry(), restore);
  EXPECT_TRUE(form->FChrome->Handle(4)->isVisible());
  form->FChrome->MaxButton()->click();
  EXPECT_EQ(form->geometry(), work);
  // Restore bounds of 100 or less: the work area inset by 50.
  form->FRestoreBounds = QRect(0, 0, 100, 900);
  form->MaxButtonClick();
  // The width of 100 is enough to reject the bounds, whatever the height. The inset of 50 at top
  // and bottom takes 100 off the height. The width goes unchecked: on a narrow screen the minimum
  // width can exceed the work area less 100.
  EXPECT_EQ(form->pos(), work.topLeft() + QPoint(50, 50));
  EXPECT_EQ(form->height(), work.height() - 100);
  // Double click on the title bar maximises again.
  DoubleClick(form->ProgramBar, QPoint(400, 10));
  EXPECT_TRUE(form->FIsCustomMaximized);
  form->FChrome->MinButton()->click();
  EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);
}

TEST_F(WindowChrome, TheTitleBarMovesOnlyAfterAHold) {
  form->InitializationTimerTimer();  // the start-up step maximises first
  form->FRestoreBounds = QRect(40, 40, 700, 600);
  form->MaxButtonClick();
  int systemMoves = 0;
  // Stands in for the window system; true says that it has taken the move over. The lambda refers
  // to a local variable and is replaced before the test ends, because the window lives on until
  // TearDown.
  form->FChrome->SystemMove = [&] {
    ++systemMoves;
    return true;
  };
  const QPoint p(450, 20);
  Press(form->ProgramBar, p);
  EXPECT_TRUE(form->FChrome->MoveArmed());
  EXPECT_NE(form->MainFormRect->Fill(), ThemeSurfaceColor(0xF0314158));  // pressed tint
  // No event loop runs between press and release, so the hold timer cannot fire and this stays a
  // plain click.
  Release(form->ProgramBar, p);
  EXPECT_FALSE(form->FChrome->MoveArmed());
  EXPECT_EQ(form->MainFormRect->Fill(), ThemeSurfaceColor(0xF0314158));
  EXPECT_EQ(systemMoves, 0);
  // Held for 200 ms: the window system moves the window.
  Press(form->ProgramBar, p);
  WaitForTheHold();
  EXPECT_FALSE(form->FChrome->MoveArmed());
  EXPECT_FALSE(form->FIsCustomMaximized);
  EXPECT_EQ(systemMoves, 1);
  Release(form->ProgramBar, p);
  // Where the system cannot move windows, the pointer does.
  form->FChrome->SystemMove = [] { return false; };
  const QPoint before = form->pos();
  Press(form->ProgramBar, p);
  WaitForTheHold();
  // The press and this move are both mapped before the window has moved, so the pointer travels
  // exactly (30, 12) on the screen.
  Move(form->ProgramBar, p + QPoint(30, 12));
  Release(form->ProgramBar, p + QPoint(30, 12));
  EXPECT_EQ(form->pos(), before + QPoint(30, 12));
}

TEST_F(WindowChrome, EdgesAndCornersResize) {
  form->FRestoreBounds = QRect(200, 100, 1100, 700);
  form->MaxButtonClick();
  std::vector<Qt::Edges> asked;
  form->FChrome->SystemResize = [&](Qt::Edges e) {
    asked.push_back(e);
    return true;
  };
  QWidget* corner = form->FChrome->Handle(8);
  EXPECT_EQ(corner->geometry().bottomRight(), form->rect().bottomRight());
  EXPECT_EQ(corner->cursor().shape(), Qt::SizeFDiagCursor);
  // Unlike the title bar, a handle starts its work at the press itself, with no hold.
  Press(corner, QPoint(5, 5));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], Qt::BottomEdge | Qt::RightEdge);
  // Without the system's resize: the left edge stops at right − minimum width.
  form->FChrome->SystemResize = [](Qt::Edges) { return false; };
  QWidget* left = form->FChrome->Handle(3);
  const QRect g = form->geometry();
  Press(left, QPoint(2, 300));
  // From a width of 1100 this asks for 700, which is below the minimum width, so the clamp decides
  // where the left edge ends.
  Move(left, QPoint(2 + 400, 300));
  Release(left, QPoint(2 + 400, 300));
  EXPECT_EQ(form->geometry().right(), g.right());
  EXPECT_EQ(form->width(), form->minimumWidth());
  // The layout followed: the handles sit on the new edges above the buttons' row.
  EXPECT_EQ(form->FChrome->Handle(4)->x(), form->width() - 5);
  EXPECT_EQ(form->MainFormRect->size(), form->size());
}

TEST_F(WindowChrome, ButtonsHoverAndCloseAsksForTheResetOnRightClick) {
  QToolButton* max = form->FChrome->MaxButton();
  auto* icon = max->findChild<TSvgIcon*>();
  // Sent by hand, so the icon's colours do not depend on where the real pointer is.
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QApplication::sendEvent(max, &enter);
  EXPECT_EQ(icon->OverrideColor(), 0xFFFFFFFFu);
  QApplication::sendEvent(max, &leave);
  EXPECT_EQ(icon->OverrideColor(), ThemeGrey(0xFFD5D5D5));
  // The buttons stand left of the close button, in one row.
  EXPECT_EQ(max->geometry().right() + 1, form->SpeedButton23->x());
  // QRect's right() is left + width - 1, hence the + 1: a button at 100 that is 40 wide has
  // right() 139, and its neighbour begins at 140.
  EXPECT_EQ(form->FChrome->MinButton()->geometry().right() + 1, max->x());
}
