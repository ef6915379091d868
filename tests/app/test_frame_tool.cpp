/*
 * Drives the frame chooser, an overlay on the main window, from opening it to the framed picture.
 * The first test picks a frame with the keyboard, checks the stored choice and the size of the
 * result, then goes through reopening, cancelling, undo and the full reset in one session, so its
 * steps depend on their order. The second test takes the margin colour from the screen. Closing
 * the overlay and framing finish later, so the tests pump events until the expected state appears.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <memory>

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/OverlayHost.h"
#include "app/Startup.h"
#include "app/WorkspaceBridge.h"
#include "brushes/Repository.h"
#include "effectpanel/FrameSelector.h"
#include "platform/MainThread.h"
#include "window_test_support.h"
#include "workspace/FramePicture.h"
#include "workspace/ScreenPipette.h"

namespace {

class FrameTool : public shell_test::MainWindowTest {
 protected:
  FrameTool() : MainWindowTest(1300, 900) {}
  // Null when no overlay is open, and also when the open overlay is of another kind.
  TFrameSelector* Selector() { return dynamic_cast<TFrameSelector*>(form->ActiveOverlayFrame()); }
};

}  // namespace

TEST_F(FrameTool, ArrowsChooseEnterFramesAndUndoRestores) {
  form->ShowFrameSelectorFrame();  // no picture: nothing opens
  EXPECT_EQ(Selector(), nullptr);
  form->OpenStartupImage(Png("p.png", 24, 16, qRgb(10, 200, 30)));
  ASSERT_TRUE(form->HasResultImage());
  // A number other than -1 stands for a running effect, which blocks the chooser; -1 frees it
  // again.
  form->FCurrentEffectNumber = 404;
  form->Label21Click();  // not while an effect runs
  EXPECT_EQ(Selector(), nullptr);
  form->FCurrentEffectNumber = -1;
  form->Label21Click();
  TFrameSelector* s = Selector();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->TileCount(), TRepository::kFrameCount);
  EXPECT_EQ(s->TileName(0), "1");
  EXPECT_EQ(s->SelectedIndex(), 0);
  // Row by row then along: the eighth built-in frame.
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  Key(Qt::Key_Right);
  ASSERT_EQ(s->SelectedIndex(), 7);
  s->SetMarginText("10");
  Key(Qt::Key_Return);
  // The overlay closes and the framing runs as an effect, so both must be over before the result
  // is read.
  ASSERT_TRUE(PumpUntil([&] { return !form->ActiveOverlayFrame() && !form->IsEffectRunning(); }));
  EXPECT_TRUE(Messages.empty());
  EXPECT_TRUE(form->StoredSettingsValid);
  EXPECT_EQ(form->StoredFrameName, "8");
  EXPECT_EQ(form->StoredFrameNumber, 7);
  EXPECT_EQ(form->StoredFrameSize, 10.0f);

  const TFrameOpening o = FindFrameOpening(Repository().FrameList[7]);
  ASSERT_FALSE(o.Empty());
  const gfx::Image framed = form->VOdImage();
  // The margin of 10 counts on both sides, which adds 20, and the frame's own borders come on top.
  EXPECT_EQ(framed.width(), 24 + 20 + o.BorderLeft() + o.BorderRight());
  EXPECT_EQ(framed.height(), 16 + 20 + o.BorderTop() + o.BorderBottom());
  // The old centre (12, 8) has moved by border plus margin. It must still be 10, 200, 30, which is
  // 0AC81E in hex.
  EXPECT_EQ(framed.getPMColor(o.BorderLeft() + 10 + 12, o.BorderTop() + 10 + 8), 0xFF0AC81Eu);
  EXPECT_EQ(form->VOdSourceImage().width(), framed.width());

  // Opened again: the stored choice; Escape leaves the picture.
  form->ShowFrameSelectorFrame();
  ASSERT_NE(Selector(), nullptr);
  EXPECT_EQ(Selector()->SelectedIndex(), 7);
  EXPECT_EQ(Selector()->MarginValue(), 10.0);
  Key(Qt::Key_Escape);
  ASSERT_TRUE(PumpUntil([&] { return !form->ActiveOverlayFrame(); }));
  EXPECT_TRUE(form->VOdImage() == framed);

  // Framing is one undo step: a single Ctrl+Z brings back the 24 x 16 picture.
  Key(Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(PumpUntil([&] { return form->VOdImage().width() == 24; }));
  EXPECT_EQ(form->VOdImage().height(), 16);

  // The full reset keeps the choice valid with margin 20, white, shadow 25 and no name.
  form->FullReset();
  EXPECT_TRUE(form->StoredSettingsValid);
  form->OpenStartupImage(Png("q.png", 20, 20, qRgb(0, 0, 200)));
  form->ShowFrameSelectorFrame();
  ASSERT_NE(Selector(), nullptr);
  // Without a stored name the selection falls back to the first tile, although the stored choice
  // counts as valid.
  EXPECT_EQ(Selector()->SelectedIndex(), 0);
  EXPECT_EQ(Selector()->MarginValue(), 20.0);
  EXPECT_EQ(Selector()->Shadow(), 25);
  Selector()->Button2Click();
  ASSERT_TRUE(PumpUntil([&] { return !form->ActiveOverlayFrame(); }));
}

// The margin colour from the screen: the selector's pipette takes the colour under the
// pointer; a cancel restores the one the pick started with.
TEST_F(FrameTool, PipetteTakesTheMarginColour) {
  form->OpenStartupImage(Png("p.png", 24, 16, qRgb(10, 200, 30)));
  form->Label21Click();
  TFrameSelector* s = Selector();
  ASSERT_NE(s, nullptr);
  auto* pipette = s->findChild<TPipetteButton*>(QStringLiteral("FramePipette"));
  ASSERT_NE(pipette, nullptr);
  // A separate window of one known colour to pick from: 30, 60, 90 is 1E3C5A in hex.
  QWidget swatch;
  swatch.setAutoFillBackground(true);
  QPalette p = swatch.palette();
  p.setColor(QPalette::Window, QColor(30, 60, 90));
  swatch.setPalette(p);
  swatch.setGeometry(1400, 50, 60, 40);
  swatch.show();
  pipette->StartPick();
  pipette->Take(swatch.mapToGlobal(QPoint(30, 20)));
  EXPECT_EQ(s->MarginColor(), 0xFF1E3C5Au);
  pipette->StartPick();
  pipette->PointerAt(swatch.mapToGlobal(QPoint(5, 5)));
  pipette->CancelPick();
  EXPECT_EQ(s->MarginColor(), 0xFF1E3C5Au);
}
