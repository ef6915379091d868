/*
 * Drives the mask brush of the main window with made-up mouse events and checks what happens to
 * the picture, the history and the brush frame. Effect 300 is replaced by a routine that paints
 * white, so one pixel tells whether a stroke was applied. The routine runs in the background and
 * can be held with two shared flags, which lets a test change the picture or close the frame while
 * an application is under way. Results come back while the test pumps, so the tests wait on the
 * applying flags before they look at the picture. One test leaves the white effect aside and uses
 * the smart eraser, then follows its mask through undo and redo.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/MainWindow.h"
#include "app/MainWindowMaskBrush.h"
#include "app/Startup.h"
#include "app/WorkspaceBridge.h"
#include "core/EffectProgress.h"
#include "core/Graphics.h"
#include "platform/MainThread.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"
#include "retouch/ManualBrush.h"
#include "window_test_support.h"
#include "workspace/ImageHistory.h"

namespace {

// Set by a test before the stroke to keep the routine waiting, and cleared to let it finish. It is
// atomic because the routine spins on it while the test goes on pumping in its own thread.
std::atomic<bool> gHold{false};
// Tells the test that the routine has been entered. It keeps its value between tests, so a test
// that waits for it clears it first.
std::atomic<bool> gInside{false};

// White wherever it runs; waits while gHold is set.
void White(const gfx::Image&, gfx::Surface& dst, int, int, int, int, int, bool) {
  // Raised before the wait, so a test that sees it while gHold is set knows the routine has
  // started but has not painted yet.
  gInside = true;
  while (gHold.load()) std::this_thread::yield();
  // Stands after the wait so that a cancel asked for while the routine was held is noticed before
  // dst is painted.
  CheckCancellation();
  dst.clear(0xFFFFFFFF);
}

class MaskBrushWindow : public shell_test::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    RegisterEffectRoutine(300, White);
    form->OpenStartupImage(Png("p.png", 400, 300, qRgb(20, 40, 160)));
    // Opening is finished only when there is a result picture and no effect is running; a stroke
    // sent earlier would have no settled picture under it.
    ASSERT_TRUE(PumpUntil([&] { return form->HasResultImage() && !form->IsEffectRunning(); }));
    form->SelectedEffectNumber = 300;
  }
  void TearDown() override {
    // Released first, since a routine still spinning would keep the worker count above zero and
    // the wait below could not succeed.
    gHold = false;
    if (form) form->MaskBrush().CloseManualBrushFrame();
    // The workers must be done before the routine is unregistered and the window is torn down.
    PumpUntil([&] { return !form->MaskBrushApplying() && form->FBackgroundWorkers == 0; });
    RegisterEffectRoutine(300, {});
    MainWindowTest::TearDown();
  }
  TFrameManualBrush* Frame() { return form->MaskBrush().Frame(); }
  void Send(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button,
            Qt::MouseButtons held) {
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  // A horizontal stroke across the middle of the picture on screen.
  void StrokeAcrossPicture(bool release = true) {
    QWidget* pb = Frame()->PaintingSurface();
    // The image rectangle is given in the coordinates of the surface's parent, while mouse events
    // need those of the surface itself, so its position is subtracted.
    const QRectF r = form->MaskBrush().BrushImageRect().translated(-QPointF(pb->pos()));
    const QPointF a(r.left() + r.width() * 0.3, r.center().y());
    const QPointF b(r.left() + r.width() * 0.7, r.center().y());
    Send(pb, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    // Ten even steps from 30% to 70% of the width. If the picture is shown 400 wide, the stroke
    // runs from 120 to 280 in moves of 16.
    for (int i = 1; i <= 10; ++i)
      Send(pb, QEvent::MouseMove, a + (b - a) * (i / 10.0), Qt::NoButton, Qt::LeftButton);
    // Without the release the stroke stays unfinished and is not applied.
    if (release) Send(pb, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
  }
  uint32_t Centre() const {
    // For a 400 by 300 picture this is column 200 of row 150, which lies on the line drawn by
    // StrokeAcrossPicture.
    const gfx::Image p = form->VOdImage();
    return p.row32(p.height() / 2)[p.width() / 2];
  }
};

}  // namespace

TEST_F(MaskBrushWindow, ButtonNeedsPictureAndEffectThenAStrokeIsOneHistoryStep) {
  // With -1 no effect is selected, and the click must not create a frame.
  form->SelectedEffectNumber = -1;
  form->Button3->click();
  EXPECT_EQ(Frame(), nullptr);
  form->SelectedEffectNumber = 300;
  form->Button3->click();
  ASSERT_NE(Frame(), nullptr);
  EXPECT_TRUE(form->FManualBrushFrameOpen);
  const int steps = form->FHistory->Count();
  const gfx::Image before = form->VOdImage();
  StrokeAcrossPicture();
  // The window and the frame keep separate applying flags, and both must drop before the result is
  // read.
  ASSERT_TRUE(PumpUntil([&] { return !form->MaskBrushApplying() && !Frame()->IsApplying(); }));
  EXPECT_FALSE(form->VOdImage() == before);
  EXPECT_EQ(Centre(), 0xFFFFFFFFu);
  // outside the stroke the picture is unchanged
  EXPECT_EQ(form->VOdImage().row32(5)[5], before.row32(5)[5]);
  EXPECT_EQ(form->FHistory->Count(), steps + 1);
  // The mask is emptied once the stroke is applied, so the next stroke starts from nothing.
  EXPECT_TRUE(Frame()->GetMaskImage().isNull());
  if (const char* shot = std::getenv("MQ_MASK_SHOT")) {
    // A stroke being drawn shows in translucent magenta.
    StrokeAcrossPicture(false);
    form->grab().save(QString::fromLocal8Bit(shot));
  }
}

TEST_F(MaskBrushWindow, AnApplicationRacingAnUndoKeepsTheNewerPicture) {
  form->Button3->click();
  ASSERT_NE(Frame(), nullptr);
  // Must be set before the stroke, because releasing the button starts the application.
  gHold = true;
  gInside = false;
  StrokeAcrossPicture();
  ASSERT_TRUE(PumpUntil([&] { return gInside.load(); }));
  EXPECT_TRUE(form->MaskBrushApplying());
  EXPECT_TRUE(form->PanelMaskBrushApplying());
  // Apply is refused meanwhile
  form->PanelRunEffect(300, {50, 50, 50, 50, 50}, false);
  // Still -1 after the call, so the request did not start an effect.
  EXPECT_EQ(form->FCurrentEffectNumber.load(), -1);
  // the picture changes under the running stroke (as an undo would)
  auto s = gfx::Surface::MakeRaster(400, 300);
  s->canvas()->clear(0xFF00FF00);
  const gfx::Image newer = s->makeImageSnapshot();
  form->SetVOdImage(newer);
  gHold = false;
  ASSERT_TRUE(PumpUntil([&] { return !form->MaskBrushApplying(); }));
  // The white result belongs to a picture that is no longer shown, so it is dropped, and the user
  // gets a message about it.
  EXPECT_TRUE(form->VOdImage() == newer);
  EXPECT_FALSE(Messages.empty());
  EXPECT_FALSE(Frame()->IsApplying());
}

TEST_F(MaskBrushWindow, ClosingWhileApplyingCancelsAndLeavesThePicture) {
  form->Button3->click();
  gHold = true;
  gInside = false;
  const gfx::Image before = form->VOdImage();
  StrokeAcrossPicture();
  ASSERT_TRUE(PumpUntil([&] { return gInside.load(); }));
  form->MaskBrush().CloseManualBrushFrame();
  // The frame is gone at once, although the routine is still held and its worker has not ended.
  EXPECT_EQ(Frame(), nullptr);
  EXPECT_FALSE(form->FManualBrushFrameOpen);
  gHold = false;
  // Waits for the worker as well, so that a late result would already have shown in the comparison
  // below.
  ASSERT_TRUE(
      PumpUntil([&] { return !form->MaskBrushApplying() && form->FBackgroundWorkers == 0; }));
  EXPECT_TRUE(form->VOdImage() == before);
}

TEST_F(MaskBrushWindow, SmartEraserFillsTheStrokeFromItsSurroundingsAsOneStep) {
  // a dark post in the middle of a plain picture
  QImage q(400, 300, QImage::Format_RGB32);
  q.fill(qRgb(20, 40, 160));
  // The post covers columns 195 to 204 and rows 120 to 179, so the centre pixel at 200, 150 lies
  // inside it.
  for (int y = 120; y < 180; ++y)
    for (int x = 195; x < 205; ++x) q.setPixel(x, y, qRgb(10, 10, 10));
  const std::string path = (Folders.Root / "post.png").string();
  ASSERT_TRUE(q.save(QString::fromStdString(path), "PNG"));
  form->OpenStartupImage(path);
  // SetUp has already opened a picture, so having a result proves nothing here; the dark centre
  // shows that the new one has arrived.
  ASSERT_TRUE(PumpUntil([&] { return Centre() == 0xFF0A0A0Au && !form->IsEffectRunning(); }));
  form->Button3->click();
  ASSERT_NE(Frame(), nullptr);
  EXPECT_FALSE(Frame()->EraserSwitch()->isHidden());
  Frame()->EraserSwitchClick(false);
  ASSERT_TRUE(Frame()->SmartEraser());
  const int steps = form->FHistory->Count();
  const gfx::Image before = form->VOdImage();
  StrokeAcrossPicture();
  ASSERT_TRUE(PumpUntil([&] {
    return !form->MaskBrushApplying() && !Frame()->IsApplying() && form->FBackgroundWorkers == 0;
  }));
  ASSERT_FALSE(form->VOdImage() == before);
  // This is 20, 40, 160, the plain colour around the post, and not the white of the replaced
  // effect.
  EXPECT_EQ(Centre(), 0xFF1428A0u);
  EXPECT_EQ(form->VOdImage().row32(5)[5], before.row32(5)[5]);
  EXPECT_EQ(form->FHistory->Count(), steps + 1);
  EXPECT_TRUE(Frame()->GetMaskImage().isNull());

  // Undo and redo carry the erased-so-far mask with the picture.
  TMaskBrushHost& brush = form->MaskBrush();
  const gfx::Image erased = brush.EraseMask();
  ASSERT_FALSE(erased.isNull());
  // The mask is tied to one picture by its unique ID, so the two must be replaced together.
  EXPECT_EQ(brush.EraseImageID(), form->VOdImage().uniqueID());
  form->UndoMIClick();
  ASSERT_TRUE(PumpUntil([&] { return !form->IsEffectRunning(); }));
  // The low byte is blue, 10 in the post and 160 around it. The limits of 32 here and 128 after
  // the redo tell them apart even when the values drift a little.
  EXPECT_LT(Centre() & 0xFFu, 0x20u);  // the post again (the step may come back from a JPEG)
  EXPECT_TRUE(brush.EraseMask().isNull());
  form->RedoMIClick();
  ASSERT_TRUE(PumpUntil([&] { return !form->IsEffectRunning(); }));
  EXPECT_GT(Centre() & 0xFFu, 0x80u);
  ASSERT_FALSE(brush.EraseMask().isNull());
  EXPECT_EQ(brush.EraseImageID(), form->VOdImage().uniqueID());
  const gfx::Image back = brush.EraseMask();
  ASSERT_EQ(back.dimensions(), erased.dimensions());
  // The shift leaves the alpha byte; 255 means the middle of the restored mask is fully marked as
  // erased.
  EXPECT_EQ(back.getPMColor(back.width() / 2, back.height() / 2) >> 24, 255u);
}
