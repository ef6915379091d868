/*
 * Sends synthetic Qt mouse and key events to a real main window and to full-screen forms, then
 * reads back geometry, view state and rendered pixels. SplitWindow provides a shown window and can
 * load a blue source and a red result, so one pixel tells which picture a side shows. The key,
 * drag and menu steps of the divider test share one window and build on the state left by the step
 * before. The FullScreen tests create the form directly and check placement, the reduced copy and
 * closing.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "app/Dialogs.h"
#include "app/FullScreenForm.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "app/WorkspaceBridge.h"
#include "core/Graphics.h"
#include "platform/gfx/Surface.h"
#include "shell_test_support.h"
#include "workspace/CanvasBox.h"
#include "workspace/CanvasView.h"

namespace {

gfx::Image Solid(int w, int h, uint32_t argb) {
  auto s = gfx::Surface::MakeRaster(w, h);
  s->clear(argb);
  return s->makeImageSnapshot();
}

class SplitWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageHandler([](const std::string&) {});
    form = std::make_unique<MainWindow>();
    form->SetSleep([](int) {});
    form->resize(1200, 800);
    form->show();
  }
  // The window is destroyed while the silent handler is still set, so a message sent during
  // destruction cannot open a box. The main form pointer is cleared last so that it does not
  // outlive the window.
  void TearDown() override {
    form->hide();
    form.reset();
    SetMessageHandler(nullptr);
    SetMainForm(nullptr);
  }
  void Pictures() {
    form->SetVOdSourceImage(Solid(300, 200, 0xFF0000FF));
    form->SetVOdImage(Solid(300, 200, 0xFFFF0000));
    form->Workspace()->View()->CalculateBestFitAndCenter();
  }
  bool KeyS() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
    return QApplication::sendEvent(form->SkPaintBox1, &press);
  }
  std::unique_ptr<MainWindow> form;
};

TEST_F(SplitWindow, KeyAndMenuToggleTheDividerAndItsSides) {
  TCanvasView* view = form->Workspace()->View();
  TCanvasBox* box = form->Workspace()->Canvas();
  form->SplitViewMIClick();  // no picture: nothing
  EXPECT_FALSE(view->SplitOn());
  Pictures();
  KeyS();
  ASSERT_TRUE(view->SplitOn());
  QWidget* bar = box->Splitter();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->width(), 3);
  const QRectF r = view->ImageScreenRect();
  // The bar's geometry is relative to the canvas box, so the viewport position is added before
  // comparing it with the image's screen rectangle. The tolerance covers rounding to whole pixels.
  EXPECT_NEAR(bar->geometry().center().x() + view->ViewportPos().x(), r.center().x(), 1.5);
  EXPECT_NEAR(bar->height(), r.height(), 1);
  const QImage shot = box->grab().toImage();
  const int y = int(r.center().y() - view->ViewportPos().y());
  const QRgb left = shot.pixel(int(r.left() + r.width() * 0.25), y);
  const QRgb right = shot.pixel(int(r.left() + r.width() * 0.75), y);
  EXPECT_EQ(qBlue(left), 255);
  EXPECT_EQ(qRed(left), 0);
  EXPECT_EQ(qRed(right), 255);
  EXPECT_EQ(qBlue(right), 0);

  // Dragging the bar moves the divider, clamped to the picture.
  const QPointF inBar(1, 5);
  QMouseEvent down(QEvent::MouseButtonPress, inBar, bar->mapToGlobal(inBar), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &down);
  ASSERT_TRUE(view->DividerDragging());
  // The point lies far beyond the picture's left edge, so a divider that was not clamped would end
  // up outside the track.
  const QPointF far(-5000, 5);
  QMouseEvent move(QEvent::MouseMove, far, bar->mapToGlobal(far), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(bar, &move);
  EXPECT_FLOAT_EQ(view->DividerX(), float(view->DividerTrack().left()));
  QMouseEvent up(QEvent::MouseButtonRelease, far, bar->mapToGlobal(far), Qt::LeftButton,
                 Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &up);
  EXPECT_FALSE(view->DividerDragging());

  // The menu entry switches it off again.
  form->bnMainMenuClick();
  QLabel* item = form->FMainMenu->Item(QStringLiteral("SplitViewMI"));
  ASSERT_TRUE(form->FMainMenu->HasCommand(item));
  form->FMainMenu->Click(item);
  EXPECT_FALSE(view->SplitOn());
  EXPECT_FALSE(bar->isVisible());
}

TEST_F(SplitWindow, DoubleClickOpensTheResultFullScreen) {
  TCanvasBox* box = form->Workspace()->Canvas();
  Pictures();
  QRect seen;
  bool sawResult = false;
  // Must be queued before the double click is sent, because that call blocks until the full-screen
  // view closes. The callback then runs inside the nested event loop, records what it needs while
  // the form exists and closes it with a key release.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = dynamic_cast<TFullScreenForm*>(w); f && f->isVisible()) {
        seen = f->geometry();
        sawResult = f->DestRect(600, 400).width() > 0;
        QKeyEvent key(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
        QApplication::sendEvent(f, &key);
      }
  });
  const QPointF p(50, 50);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, p, box->mapToGlobal(p), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &dbl);  // returns once the view closed
  EXPECT_TRUE(sawResult);
  EXPECT_FALSE(seen.isEmpty());
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_EQ(dynamic_cast<TFullScreenForm*>(w), nullptr);
}

TEST(FullScreen, FitsInsideTheMarginAndCachesTheReducedCopy) {
  QWidget owner;
  {
    std::unique_ptr<TFullScreenForm> f(
        TFullScreenForm::CreateWithImage(&owner, Solid(100, 50, 0xFF00FF00)));
    // A small picture is enlarged to fit inside the 50 margin, centred.
    const gfx::Rect d = f->DestRect(1000, 700);
    // The margin leaves 900 x 600 of the 1000 x 700 area. The scale is the smaller of 900 / 100 =
    // 9 and 600 / 50 = 12, so the picture becomes 900 x 450 and its top is (700 - 450) / 2 = 125.
    EXPECT_FLOAT_EQ(d.left, 50);
    EXPECT_FLOAT_EQ(d.width(), 900);
    EXPECT_FLOAT_EQ(d.top, 125);
    EXPECT_FLOAT_EQ(d.height(), 450);
    auto s = gfx::Surface::MakeRaster(1000, 700);
    f->Draw(*s->canvas(), 1000, 700, 1);
    const gfx::Image out = s->makeImageSnapshot();
    EXPECT_EQ(out.row32(350)[500], 0xFF00FF00u);
    EXPECT_EQ(out.row32(10)[10], 0xFFFFFFFFu);
    // The shadow lies below the picture.
    const uint32_t below = out.row32(590)[500];
    // The picture ends at 125 + 450 = 575, so row 590 is background, and a blue channel under 0xFF
    // means that the white there has been darkened.
    EXPECT_LT(below & 0xFF, 0xFFu);
    EXPECT_FALSE(f->CachedCopy());  // enlarged: the picture itself
  }
  std::unique_ptr<TFullScreenForm> f(
      TFullScreenForm::CreateWithImage(&owner, Solid(1000, 800, 0xFF336699)));
  const gfx::Image a = f->ScaledCopy(110, 88);
  EXPECT_EQ(a.width(), 110);
  EXPECT_EQ(a.height(), 88);
  EXPECT_EQ(a.row32(40)[50], 0xFF336699u);
  EXPECT_TRUE(f->ScaledCopy(110, 88) == a);  // from the cache
  EXPECT_FALSE(f->ScaledCopy(111, 88) == a);
}

TEST(FullScreen, AClickOrAKeyReleaseCloses) {
  QWidget owner;
  for (int kind = 0; kind < 2; ++kind) {
    QPointer<TFullScreenForm> f =
        TFullScreenForm::CreateWithImage(&owner, Solid(10, 10, 0xFF000000));
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->show();
    ASSERT_TRUE(f->isVisible());
    if (kind == 0) {
      QMouseEvent click(QEvent::MouseButtonRelease, QPointF(5, 5), f->mapToGlobal(QPointF(5, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(f, &click);
    } else {
      QKeyEvent key(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
      QApplication::sendEvent(f, &key);
    }
    // WA_DeleteOnClose posts a deferred delete, and no event loop runs here to carry it out.
    // Flushing it destroys the form, and the QPointer then turns null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.isNull()) << kind;
  }
}

}  // namespace
