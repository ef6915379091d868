/*
 * Opens, changes, undoes and crops pictures through the main window's workspace and checks both
 * what the window holds and what the canvas draws. The window holds two pictures: an effect
 * changes VOdImage alone, while a quarter turn or a crop changes VOdSourceImage with it. Loads
 * through the opener and undo steps are checked straight after the call, but effects and quarter
 * turns run on workers, so the tests pump the main thread until these have ended.
 * SpeedButton5Click steps back in the history and SpeedButton6Click forward. Dialog handlers and
 * effect routines set by a test are taken out again by that test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QWheelEvent>
#include <memory>

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "app/WorkspaceBridge.h"
#include "core/EffectRun.h"
#include "core/Graphics.h"
#include "effectpanel/ParamPanel.h"
#include "effects/vector/VectorResult.h"
#include "effects/vector/VectorizeEffect.h"
#include "platform/MainThread.h"
#include "platform/gfx/Surface.h"
#include "window_test_support.h"
#include "workspace/CanvasBox.h"
#include "workspace/CanvasView.h"
#include "workspace/CropOverlay.h"
#include "workspace/FileDialogs.h"
#include "workspace/OpenPicture.h"
#include "workspace/PictureCommands.h"
#include "workspace/QuarterTurns.h"
#include "workspace/UndoCommands.h"

namespace {

class WorkspaceWindow : public shell_test::MainWindowTest {};

TEST_F(WorkspaceWindow, CommandLinePictureIsFittedAndDrawn) {
  const std::string path = Png("big.png", 1200, 900, qRgb(200, 40, 10));
  form->OpenStartupImage(path);
  ASSERT_TRUE(form->HasResultImage());
  TCanvasView* view = form->Workspace()->View();
  const QSize box = form->SkPaintBox1->size();
  // Fitted: the whole picture inside the canvas, touching two of its sides.
  const QRectF r = view->ImageScreenRect();
  // Fitting takes the smaller of the two ratios: a canvas of 800 x 500 gives 800 / 1200 = 0.67 and
  // 500 / 900 = 0.56, so the picture is drawn about 667 x 500 and touches top and bottom. The
  // small margins allow for rounding.
  EXPECT_LE(r.width(), box.width() + 0.01);
  EXPECT_LE(r.height(), box.height() + 0.01);
  EXPECT_TRUE(std::abs(r.width() - box.width()) < 0.5 || std::abs(r.height() - box.height()) < 0.5);
  const QImage shot = form->SkPaintBox1->grab().toImage();
  const QRgb centre = shot.pixel(shot.width() / 2, shot.height() / 2);
  EXPECT_EQ(qRed(centre), 200);
  EXPECT_EQ(qGreen(centre), 40);
  EXPECT_EQ(form->FHistory->Count(), 1);
  EXPECT_TRUE(Messages.empty());
  // The wheel zooms in about the pointer.
  const float zoom = form->FZoomFactor;
  // An angle delta of 120 is one notch of an ordinary wheel, and it multiplies the zoom by 1.12:
  // 0.5 becomes 0.56.
  QWheelEvent wheel(QPointF(100, 100), form->SkPaintBox1->mapToGlobal(QPointF(100, 100)), QPoint(),
                    QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(form->SkPaintBox1, &wheel);
  EXPECT_NEAR(form->FZoomFactor, zoom * 1.12f, 1e-4);
}

TEST_F(WorkspaceWindow, FailedOpenKeepsThePictureAndUndoRestores) {
  const std::string a = Png("a.png", 64, 48, qRgb(0, 0, 255));
  const std::string b = Png("b.png", 32, 16, qRgb(0, 255, 0));
  // Answers in place of the file dialog. It captures local variables by reference, so it is
  // removed as soon as the load has returned.
  SetOpenDialogHandler([&](const TFileDialogRequest&) -> std::optional<TFileDialogAnswer> {
    return TFileDialogAnswer{a, 1};
  });
  form->Workspace()->Opener().LoadImageFile(form.get());
  SetOpenDialogHandler(nullptr);
  const gfx::Image first = form->VOdImage();
  ASSERT_TRUE(first);
  form->Workspace()->Opener().LoadLargeImage((Folders.Root / "nothing.jpg").string());
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "Failed to load image: " + (Folders.Root / "nothing.jpg").string());
  // A failed load must leave the picture alone and add no history step; otherwise the single undo
  // below would not lead from b back to a.
  EXPECT_TRUE(form->VOdImage() == first);
  form->Workspace()->Opener().LoadLargeImage(b);
  EXPECT_EQ(form->VOdImage().width(), 32);
  form->Workspace()->Undo().SpeedButton5Click();
  EXPECT_EQ(form->VOdImage().width(), 64);
  EXPECT_EQ(form->VOdSourceImage().width(), 64);
  form->Workspace()->Undo().SpeedButton6Click();
  EXPECT_EQ(form->VOdImage().width(), 32);
}

TEST_F(WorkspaceWindow, UndoAndRedoAnEffectRunOnTheCanvas) {
  const std::string a = Png("a.png", 60, 40, qRgb(0, 0, 255));
  form->Workspace()->Opener().LoadLargeImage(a);
  const gfx::Image opened = form->VOdImage();
  // Paints opaque red whatever the source and the parameters are, so one pixel is enough to tell
  // the outcome from the blue picture.
  RegisterEffectRoutine(607, [](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int,
                                bool) { dst.clear(0xFFFF0000); });
  ProcessEffect(607, 0, 0, 0, 0, 0, false);
  // Waits until no worker runs and the window no longer counts the effect as running, pumping the
  // main thread meanwhile. 2000 turns of 5 ms bound the wait to about 10 s; if it runs out, the
  // picture check below fails.
  for (int i = 0; i < 2000 && (RunningEffectWorkers() > 0 || form->IsEffectRunning()); ++i)
    plat::PumpMainThread(5);
  // An empty routine replaces the entry, so that later tests do not run this one's effect.
  RegisterEffectRoutine(607, {});
  ASSERT_FALSE(form->VOdImage() == opened);
  auto centre = [&] {
    const QImage shot = form->SkPaintBox1->grab().toImage();
    return shot.pixel(shot.width() / 2, shot.height() / 2);
  };
  EXPECT_EQ(qRed(centre()), 255);
  // The steps come back from the history's encodings (JPEG for opaque pictures).
  form->Workspace()->Undo().SpeedButton5Click();
  EXPECT_GE(qBlue(centre()), 250);
  EXPECT_LE(qRed(centre()), 5);
  EXPECT_GE(form->VOdImage().getPMColor(30, 20) & 0xFF, 250u);
  form->Workspace()->Undo().SpeedButton6Click();
  EXPECT_GE(qRed(centre()), 250);
  // After the redo the canvas is red, yet the source picture's blue byte is still full: the effect
  // replaced the result and left the source as opened.
  EXPECT_GE(form->VOdSourceImage().getPMColor(30, 20) & 0xFF, 250u);
}

TEST_F(WorkspaceWindow, UndoAndRedoBringTheVectorResultBack) {
  const std::string a = Png("v.png", 60, 40, qRgb(0, 0, 255));
  form->Workspace()->Opener().LoadLargeImage(a);
  auto run = [&](int code) {
    ProcessEffect(code, 30, 15, 50, 35, 35, false);
    for (int i = 0; i < 2000 && (RunningEffectWorkers() > 0 || form->IsEffectRunning()); ++i)
      plat::PumpMainThread(5);
  };
  RegisterVectorize();
  run(505);
  ASSERT_TRUE(IsVectorizeOutput(form->VOdImage()));
  const int stamp = CurrentVector().BaseStamp;
  EXPECT_GT(stamp, 0);
  RegisterEffectRoutine(607, [](const gfx::Image&, gfx::Surface& dst, int, int, int, int, int,
                                bool) { dst.clear(0xFFFF0000); });
  run(607);
  RegisterEffectRoutine(607, {});
  EXPECT_FALSE(IsVectorizeOutput(form->VOdImage()));
  form->Workspace()->Undo().SpeedButton5Click();
  EXPECT_TRUE(IsVectorizeOutput(form->VOdImage()));
  // The stamp noted before the second effect has to come back, in the current vector and in the
  // module alike. Another number would mean a vector result other than the one that belongs to
  // this picture.
  EXPECT_EQ(CurrentVector().BaseStamp, stamp);
  EXPECT_EQ(VectorModule().CurrentVectStamp, stamp);
  form->Workspace()->Undo().SpeedButton6Click();
  EXPECT_FALSE(IsVectorizeOutput(form->VOdImage()));
  RegisterEffectRoutine(505, {});
}

TEST_F(WorkspaceWindow, PictureCommandsChangeTheWindowsPictures) {
  form->OpenStartupImage(Png("p.png", 64, 48, qRgb(10, 200, 30)));
  ASSERT_TRUE(form->HasResultImage());
  const gfx::Image opened = form->VOdImage();
  // A quarter turn: both pictures turn, one step, the worker counted and ended.
  TQuarterTurns& turns = form->Workspace()->QuarterTurns();
  turns.Label8Click();
  // The click itself counts the worker, before the main thread has been pumped.
  EXPECT_EQ(form->FBackgroundWorkers, 1);
  for (int i = 0; i < 1000 && turns.Pending(); ++i) plat::PumpMainThread(10);
  ASSERT_FALSE(turns.Pending());
  EXPECT_EQ(form->FBackgroundWorkers, 0);
  EXPECT_EQ(form->VOdImage().dimensions(), (gfx::ISize{48, 64}));
  EXPECT_EQ(form->VOdSourceImage().dimensions(), (gfx::ISize{48, 64}));
  EXPECT_EQ(form->FHistory->Count(), 2);
  // Clearing with the colour window's choice.
  SetColorHandler([](uint32_t& argb) {
    argb = 0xFF0000FF;
    return true;
  });
  form->Workspace()->PictureCommands().ClearCanvasClick();
  SetColorHandler(nullptr);
  EXPECT_EQ(form->VOdImage().row32(10)[10], 0xFF0000FFu);
  EXPECT_EQ(form->FHistory->Count(), 3);
  // Undo goes back to the turned picture, twice to the opened one.
  form->Workspace()->Undo().SpeedButton5Click();
  form->Workspace()->Undo().SpeedButton5Click();
  // Sizes are compared, not pictures: a step decoded from the history is a new picture, and JPEG
  // may have shifted its pixels slightly.
  EXPECT_EQ(form->VOdImage().dimensions(), opened.dimensions());
  EXPECT_TRUE(Messages.empty());
}

TEST_F(WorkspaceWindow, CropOverlayCutsThePictureAndEscapeCancels) {
  form->OpenStartupImage(Png("c.png", 200, 100, qRgb(90, 90, 90)));
  ASSERT_TRUE(form->HasResultImage());
  TCropOverlay* overlay = form->Workspace()->CropOverlay();
  ASSERT_NE(overlay, nullptr);
  TCropTool& tool = form->Workspace()->CropTool();
  overlay->Toggle();
  ASSERT_TRUE(tool.Active());
  EXPECT_TRUE(overlay->isVisible());
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(overlay, &esc);
  EXPECT_FALSE(tool.Active());
  EXPECT_FALSE(overlay->isVisible());
  overlay->Toggle();
  const QRectF sel = tool.Selection();
  // Half the width and half the height of the starting selection, so that Enter has something to
  // cut away.
  tool.SetSelection(QRectF(sel.x(), sel.y(), sel.width() / 2, sel.height() / 2));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(overlay, &enter);
  EXPECT_FALSE(tool.Active());
  EXPECT_LT(form->VOdImage().width(), 200);
  EXPECT_EQ(form->VOdImage().dimensions(), form->VOdSourceImage().dimensions());
  // The opening and the crop; the round ended with Escape left no step.
  EXPECT_EQ(form->FHistory->Count(), 2);
  EXPECT_TRUE(Messages.empty());
}

}  // namespace

namespace {

class SmallWindow : public shell_test::MainWindowTest {};

// At its smallest the window keeps every control reachable: the canvas between the
// panels, and "Apply effect" by scrolling the right panel.
TEST_F(SmallWindow, EveryControlStaysReachableAtTheMinimumSize) {
  form->InitializationTimerTimer();
  // Smaller than the minimum on purpose: Qt raises the size to the window's minimum.
  form->resize(600, 400);
  // The minimum is the design's, or the work area less 16 on a smaller screen.
  const QRect work = form->screen()->availableGeometry();
  // A work area of 1920 x 1080 asks for at least 1024 x 600 here, one of 800 x 600 for at least
  // 784 x 584.
  EXPECT_GE(form->width(), std::min(1024, work.width() - 16));
  EXPECT_GE(form->height(), std::min(600, work.height() - 16));
  form->setGeometry(0, 0, form->minimumWidth(), form->minimumHeight());
  plat::PumpMainThread(10);
  // The canvas width of 300 is asked for only where the full 1024 fits on the screen.
  if (work.width() - 16 >= 1024) {
    EXPECT_GE(form->Layout2->width(), 300);
  }
  for (QWidget* w :
       {static_cast<QWidget*>(form->Button3), static_cast<QWidget*>(form->FParamPanel->Button1)}) {
    auto* box = qobject_cast<QScrollArea*>(w == form->Button3 ? form->PresentedScrollBox2
                                                              : form->PresentedScrollBox3);
    box->ensureWidgetVisible(w);
    // Both rectangles are in the viewport's coordinates, and contains wants the whole button
    // inside: one cut off by a single pixel fails.
    const QRect inView(w->mapTo(box->viewport(), QPoint(0, 0)), w->size());
    EXPECT_TRUE(box->viewport()->rect().contains(inView)) << w->objectName().toStdString();
  }
}

}  // namespace
