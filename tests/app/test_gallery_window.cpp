/*
 * Checks the strip of thumbnails along the window, which collects opened pictures and can be
 * folded away. Pictures come in through the workspace's opener, and the tests then look at the
 * strip, its toggle, and the magnifier and tooltip that a hovered thumbnail opens. Mouse events
 * are sent to the widgets directly and animations are set to a chosen time, so no test waits for
 * real time to pass.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <memory>

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "app/TabNav.h"
#include "app/WorkspaceBridge.h"
#include "window_test_support.h"
#include "workspace/GalleryTooltip.h"
#include "workspace/HistoryGallery.h"
#include "workspace/OpenPicture.h"
#include "workspace/UndoCommands.h"

namespace {

class GalleryWindow : public shell_test::MainWindowTest {};

TEST_F(GalleryWindow, OpeningAddsTheSourceThumbnailAndUndoAddsNone) {
  form->Workspace()->Opener().LoadLargeImage(Png("photo.png", 60, 40, 0xFF336699));
  THistoryGallery* g = form->Gallery();
  ASSERT_EQ(g->Count(), 1);
  EXPECT_TRUE(g->Item(0) == form->VOdSourceImage());
  EXPECT_TRUE(g->Thumbnails()[0]->IsSource());
  // The tag text starts with the file name, then a CR LF pair, then the size in pixels; the
  // tooltip shows the same text.
  EXPECT_TRUE(g->Thumbnails()[0]->TagString().startsWith("photo.png\r\n60 × 40 px"));

  form->Workspace()->Opener().LoadLargeImage(Png("second.png", 30, 30, 0xFF993366));
  ASSERT_EQ(g->Count(), 2);
  // Undo goes back to the first picture, 60 wide, but the gallery keeps both thumbnails and adds
  // none for the picture that returns.
  form->Workspace()->Undo().SpeedButton5Click();
  EXPECT_EQ(form->VOdImage().width(), 60);
  EXPECT_EQ(g->Count(), 2);
  // The history asks the gallery before it frees a picture.
  EXPECT_TRUE(form->GalleryHolds(form->VOdImage()));
}

TEST_F(GalleryWindow, ToggleExpandsAndCollapsesTheStrip) {
  form->Workspace()->Opener().LoadLargeImage(Png("photo.png", 60, 40, 0xFF336699));
  // The bottom edge is remembered because the strip grows upwards: from 20 to 110 high its top
  // moves up by 90 while the bottom stays put.
  const int bottom = form->HistoryRect->geometry().bottom();
  EXPECT_EQ(form->HistoryRect->height(), 20);
  EXPECT_TRUE(form->Gallery()->Thumbnails()[0]->isHidden());
  form->HistoryToggleClick();
  EXPECT_TRUE(form->Gallery()->Expanded());
  EXPECT_EQ(form->HistoryRect->height(), 110);
  EXPECT_EQ(form->HistoryRect->geometry().bottom(), bottom);
  EXPECT_DOUBLE_EQ(form->HistoryRect->Opacity(), 0.85);
  EXPECT_TRUE(form->HistoryToggle->text().startsWith("Hide gallery"));
  EXPECT_FALSE(form->Gallery()->Thumbnails()[0]->isHidden());
  EXPECT_FALSE(form->BtnAddToGallery->isHidden());
  // The toggle stays at the strip's right end.
  EXPECT_EQ(form->HistoryToggle->geometry().right(), form->HistoryRect->width() - 2);
  // The label has a handler of its own that must fold the strip just as the toggle opened it.
  form->HistoryToggleLabelClick();
  EXPECT_FALSE(form->Gallery()->Expanded());
  EXPECT_EQ(form->HistoryRect->height(), 20);
  EXPECT_TRUE(form->HistoryToggle->text().startsWith("Show gallery"));
  EXPECT_TRUE(form->Gallery()->Thumbnails()[0]->isHidden());
}

TEST_F(GalleryWindow, TheToggleAndTheAddButtonTakeTheClick) {
  form->Workspace()->Opener().LoadLargeImage(Png("photo.png", 60, 40, 0xFF336699));
  // While folded, a hit on some widget inside the strip is enough; the add button and the
  // thumbnail below must be hit exactly, with nothing lying over them.
  EXPECT_TRUE(IsInside(HitAt(form->HistoryToggle), form->HistoryRect));
  ClickOn(form->HistoryToggle);
  ASSERT_TRUE(form->Gallery()->Expanded());
  EXPECT_EQ(HitAt(form->BtnAddToGallery), form->BtnAddToGallery);
  EXPECT_EQ(HitAt(form->Gallery()->Thumbnails()[0]), form->Gallery()->Thumbnails()[0]);
  // A click on a thumbnail does not fold the strip.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  // Only the release is sent, with no press before it. If it passed through to the strip it could
  // act as a click there and fold it.
  QApplication::sendEvent(form->Gallery()->Thumbnails()[0], &release);
  EXPECT_TRUE(form->Gallery()->Expanded());
  ClickOn(form->HistoryToggle);
  EXPECT_FALSE(form->Gallery()->Expanded());
}

TEST_F(GalleryWindow, HoveringAThumbnailOpensTheMagnifierAboveIt) {
  form->Workspace()->Opener().LoadLargeImage(Png("photo.png", 600, 400, 0xFF336699));
  form->HistoryToggleClick();
  TGalleryThumbnail* t = form->Gallery()->Thumbnails()[0];
  QEnterEvent enter(QPointF(50, 50), QPointF(50, 50), t->mapToGlobal(QPointF(50, 50)));
  QApplication::sendEvent(t, &enter);
  QWidget* lens = form->Gallery()->Magnifier();
  ASSERT_TRUE(lens && lens->isVisible());
  // The thumbnail's top is mapped into the window, since the magnifier's geometry is compared in
  // window coordinates.
  EXPECT_LE(lens->geometry().bottom(), t->mapTo(form.get(), QPoint(0, 0)).y());
  // The magnifier lets the mouse through. Otherwise it could take the pointer from the thumbnail,
  // whose leave event would close it again.
  EXPECT_TRUE(lens->testAttribute(Qt::WA_TransparentForMouseEvents));
  QMouseEvent move(QEvent::MouseMove, QPointF(102, 0), t->mapToGlobal(QPointF(102, 0)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(t, &move);
  // The position is a fraction of the thumbnail, not pixels: x 102 gives 1, y 0 gives 0.
  EXPECT_EQ(form->Gallery()->MagnifyPos(), QPointF(1, 0));
  // The tooltip names the picture beside the pointer, fades in, and out 4 s later.
  TGalleryTooltip* tip = form->Gallery()->Tooltip();
  ASSERT_TRUE(tip && tip->isVisible());
  EXPECT_EQ(tip->Text(), t->TagString());
  // The tooltip must not cover even the one pixel under the pointer.
  EXPECT_FALSE(
      tip->geometry().intersects(QRect(t->mapTo(form.get(), QPoint(102, 0)), QSize(1, 1))));
  // Setting the animation's time jumps to its end: after 150 ms the tooltip is at 0.9. The
  // fade-out includes its 4000 ms pause, so 250 ms more brings it to 0.
  tip->FadeIn().setCurrentTime(150);
  EXPECT_NEAR(tip->Opacity(), 0.9, 1e-6);
  tip->FadeOut().setCurrentTime(4000 + 250);
  EXPECT_NEAR(tip->Opacity(), 0.0, 1e-6);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(t, &leave);
  EXPECT_FALSE(lens->isVisible());
  EXPECT_FALSE(tip->isVisible());
  // The hover timer closes both once the pointer is no longer on the thumbnail.
  QApplication::sendEvent(t, &enter);
  ASSERT_TRUE(lens->isVisible());
  EXPECT_TRUE(form->Gallery()->HoverTimer()->isActive());
  // The cursor moves away without a leave event reaching the thumbnail, so only the timer's own
  // look at the cursor position can close the two windows. The timer then stops itself.
  QCursor::setPos(form->mapToGlobal(QPoint(2, 2)));
  form->Gallery()->GalleryHoverTimerTimer();
  EXPECT_FALSE(lens->isVisible());
  EXPECT_FALSE(tip->isVisible());
  EXPECT_FALSE(form->Gallery()->HoverTimer()->isActive());
}

TEST_F(GalleryWindow, FullResetEmptiesAndCollapses) {
  form->Workspace()->Opener().LoadLargeImage(Png("photo.png", 60, 40, 0xFF336699));
  form->HistoryToggleClick();
  // A reset while the strip is open must also fold it, not just empty it.
  form->FullReset();
  EXPECT_EQ(form->Gallery()->Count(), 0);
  EXPECT_FALSE(form->Gallery()->Expanded());
  EXPECT_EQ(form->HistoryRect->height(), 20);
}

}  // namespace
