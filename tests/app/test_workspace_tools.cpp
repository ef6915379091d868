/*
 * Drives the workspace tools as a user would, through key presses, the clipboard and drops sent to
 * a shown main window, and checks the pictures, the history count and the collected messages. A
 * tool key puts a frame into the overlay, and Enter or Escape ends it. Closing frames, loading
 * files and resizing finish later than the event that starts them, so the tests pump the main
 * thread until the frame, the pending load or the workers are gone before they look at the
 * pictures. The last test calls the backdrop drawing on its own, without a main window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <memory>

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/OverlayHost.h"
#include "app/Startup.h"
#include "app/WorkspaceBridge.h"
#include "platform/MainThread.h"
#include "window_test_support.h"
#include "workspace/CombineImages.h"
#include "workspace/Resize.h"
#include "workspace/ResizeTool.h"

namespace {

class WorkspaceTools : public shell_test::MainWindowTest {
 protected:
  WorkspaceTools() : MainWindowTest(1300, 900) {}
  // The clipboard belongs to the application and outlives the window, so what an earlier test
  // copied could otherwise still be there to paste.
  void SetUp() override {
    MainWindowTest::SetUp();
    QApplication::clipboard()->clear();
  }
  TOverlayHost& Overlay() { return form->Workspace()->Overlay(); }
};

TEST_F(WorkspaceTools, CopyAndPasteKeys) {
  form->OpenStartupImage(Png("p.png", 24, 16, qRgb(10, 200, 30)));
  ASSERT_TRUE(form->HasResultImage());
  Key(Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(QApplication::clipboard()->mimeData()->hasImage());
  QImage other(8, 6, QImage::Format_RGB32);
  other.fill(qRgb(250, 0, 0));
  QApplication::clipboard()->setImage(other);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form->VOdImage().dimensions(), (gfx::ISize{8, 6}));
  // Pasted pixels come from no file, so the name of the opened one has to go. The history count of
  // 2 is the opening and the paste.
  EXPECT_TRUE(form->FSourceFileName.empty());
  EXPECT_EQ(form->FHistory->Count(), 2);
  // A copied file opens through the open road, with its name.
  const std::string file = Png("copied.png", 12, 10, qRgb(0, 0, 255));
  // Not deleted here, because the clipboard takes ownership in setMimeData.
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
  QApplication::clipboard()->setMimeData(data);
  Key(Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(PumpUntil([&] { return !form->FLoadPending; }));
  EXPECT_EQ(form->VOdImage().dimensions(), (gfx::ISize{12, 10}));
  EXPECT_EQ(form->FSourceFileName, file);
  EXPECT_TRUE(Messages.empty());
}

TEST_F(WorkspaceTools, EnterOnTheRingedButtonOfAToolFrame) {
  form->OpenStartupImage(Png("p.png", 40, 20, qRgb(10, 200, 30)));
  Key(Qt::Key_R, Qt::ControlModifier);
  auto* frame = dynamic_cast<TResizeFrame*>(form->ActiveOverlayFrame());
  ASSERT_TRUE(frame);
  // Qt reports a focus widget only while one of its windows is active; without one, Key would send
  // to the window instead of the frame's control.
  QApplication::setActiveWindow(form.get());
  frame->FocusPercentBox();
  // Ten tabs at most, so that a button missing from the tab order fails the check below instead of
  // looping for ever.
  for (int i = 0; i < 10 && QApplication::focusWidget() != frame->CancelButton; ++i)
    Key(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(frame->CancelButton));
  // A QPointer turns null when its widget is deleted, which lets the end of the test tell a hidden
  // ring from a destroyed one.
  QPointer<QWidget> ring = form->FFocusRing;
  ASSERT_TRUE(ring && ring->isVisible());
  EXPECT_EQ(ring->parentWidget(), frame->CancelButton->parentWidget());
  EXPECT_EQ(ring->geometry(), frame->CancelButton->geometry().adjusted(-2, -2, 2, 2));
  // Enter presses the ringed Cancel button here instead of confirming the frame, so the width
  // stays 40.
  Key(Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return !form->ActiveOverlayFrame(); }));
  EXPECT_EQ(form->VOdImage().width(), 40);
  // The ring outlives the frame it stood in.
  ASSERT_TRUE(ring);
  // Qt deletes a widget's children along with it, so the ring has to go back to the window before
  // the frame is destroyed.
  EXPECT_EQ(ring->parentWidget(), static_cast<QWidget*>(form.get()));
  EXPECT_FALSE(ring->isVisible());
}

TEST_F(WorkspaceTools, ResizeFrameInTheOverlayWithEnterAndEscape) {
  form->OpenStartupImage(Png("p.png", 40, 20, qRgb(10, 200, 30)));
  Key(Qt::Key_R, Qt::ControlModifier);
  auto* frame = dynamic_cast<TResizeFrame*>(form->ActiveOverlayFrame());
  ASSERT_TRUE(frame);
  EXPECT_TRUE(Overlay().Backdrop());
  // Centred in the window over the backdrop.
  EXPECT_NEAR(frame->x() + frame->width() / 2.0, form->width() / 2.0, 1);
  // The percent box has the focus; Tab walks the frame's order and wraps.
  QApplication::setActiveWindow(form.get());
  frame->FocusPercentBox();
  ASSERT_EQ(QApplication::focusWidget(), frame->NumberBox3);
  Key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), frame->NumberBox2);
  // From NumberBox2 the first step back reaches NumberBox3, the second NumberBox1. That box is
  // first in the order, so one more step back wraps to the OK button.
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), frame->NumberBox1);
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(frame->OKButton));
  Key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), frame->NumberBox1);
  // Escape closes without a change.
  Key(Qt::Key_Escape);
  ASSERT_TRUE(PumpUntil([&] { return !form->ActiveOverlayFrame(); }));
  EXPECT_EQ(form->VOdImage().width(), 40);

  Key(Qt::Key_R, Qt::ControlModifier);
  frame = dynamic_cast<TResizeFrame*>(form->ActiveOverlayFrame());
  ASSERT_TRUE(frame);
  // Typed into the focused percent box and confirmed at once with Enter.
  QApplication::setActiveWindow(form.get());
  frame->NumberBox3->setFocus();
  ASSERT_TRUE(frame->NumberBox3->hasFocus());
  frame->NumberBox3->findChild<QLineEdit*>()->setText(QStringLiteral("50"));
  Key(Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return !form->ActiveOverlayFrame(); }));
  ASSERT_TRUE(PumpUntil([&] { return form->DetachedWorkers() == 0; }));
  // 50 percent of 40 x 20. The source picture is resized along with the result, and the history
  // gains one step for both.
  EXPECT_EQ(form->VOdImage().dimensions(), (gfx::ISize{20, 10}));
  EXPECT_EQ(form->VOdSourceImage().dimensions(), (gfx::ISize{20, 10}));
  EXPECT_EQ(form->FHistory->Count(), 2);
  // Ctrl+Z goes back to the opened size.
  Key(Qt::Key_Z, Qt::ControlModifier);
  // Undo can finish after the key press has returned, so both the pending load and the worker
  // count have to clear first.
  ASSERT_TRUE(PumpUntil([&] { return !form->FLoadPending && form->FBackgroundWorkers == 0; }));
  EXPECT_EQ(form->VOdImage().width(), 40);
}

TEST_F(WorkspaceTools, CombineOnF11AndTheFullReset) {
  Key(Qt::Key_F11);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "No base image loaded.");
  form->OpenStartupImage(Png("p.png", 30, 20, qRgb(200, 0, 0)));
  Key(Qt::Key_F11);
  auto* frame = dynamic_cast<TCombineFrame*>(form->ActiveOverlayFrame());
  ASSERT_TRUE(frame);
  // A second tool does not open over it.
  Key(Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(form->ActiveOverlayFrame(), frame);
  RememberedCombineMode = 2;
  Key(Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return !form->ActiveOverlayFrame(); }));
  EXPECT_EQ(form->FHistory->Count(), 2);
  EXPECT_FALSE(form->VOdImage() == form->VOdSourceImage());
  RememberedCombineAmount = 0.25f;
  // The remembered values live outside the frame, which is already gone here. The full reset
  // brings them back to 0 and 0.5.
  form->FullReset();
  EXPECT_EQ(RememberedCombineMode, 0);
  EXPECT_FLOAT_EQ(RememberedCombineAmount, 0.5f);
}

TEST_F(WorkspaceTools, FilesDroppedOnTheCanvasOpen) {
  const std::string file = Png("dropped.png", 14, 9, qRgb(0, 120, 255));
  QMimeData data;
  // The text file comes first in the list; the drop has to pass over it and take the picture
  // behind it.
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Folders.Root.string() + "/a.txt")),
                QUrl::fromLocalFile(QString::fromStdString(file))});
  QWidget* canvas = form->SkPaintBox1;
  ASSERT_TRUE(canvas->acceptDrops());
  const QPoint at(20, 20);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(canvas, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(canvas, &drop);
  ASSERT_TRUE(PumpUntil([&] { return !form->FLoadPending; }));
  EXPECT_EQ(form->VOdImage().dimensions(), (gfx::ISize{14, 9}));
  EXPECT_EQ(form->FSourceFileName, file);
  // Text is not a picture file.
  QMimeData text;
  text.setText(QStringLiteral("hello"));
  QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(canvas, &refused);
  EXPECT_FALSE(refused.isAccepted());
}

TEST(OverlayBackdrop, BlurredDarkenedWithRoundedCorners) {
  QImage window(60, 40, QImage::Format_ARGB32_Premultiplied);
  window.fill(qRgb(255, 255, 255));
  // The backdrop keeps the window image's pixel size at either scale. The centre pixel lies clear
  // of the corners, where the alpha falls to 0.
  for (double scale : {1.0, 1.5}) {
    const QImage out = OverlayBackdrop(window, scale);
    ASSERT_EQ(out.size(), window.size());
    // White darkened by black at alpha 100: 255 x 155 / 255.
    EXPECT_NEAR(qRed(out.pixel(30, 20)), 155, 2);
    // Outside the rounded corner nothing is drawn.
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
  }
}

}  // namespace
