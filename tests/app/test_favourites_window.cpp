// The Favourites category of the main window: the list's contents, pinning and
// unpinning, recent effects, clicks and the right-click pop-up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "core/Settings.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/FavouriteStars.h"
#include "effectpanel/FavouritesList.h"
#include "effectpanel/FavouritesMenu.h"
#include "platform/MainThread.h"
#include "shell_test_support.h"

namespace {

// Each test gets a fresh settings folder and builds its own window through Open. folders is
// declared before form, so the window is destroyed first and still finds its folder while closing.
class FavouritesWindow : public ::testing::Test {
 protected:
  // Takes the stored forms of the two lists as comma-separated effect numbers. They are written
  // before the window exists, so whatever it reads while starting is already in place.
  void Open(const std::string& pinned, const std::string& recent) {
    SetSetting("favourites", pinned);
    SetSetting("recenteffects", recent);
    form = std::make_unique<MainWindow>();
    form->SetSleep([](int) {});
    form->resize(1400, 900);
    form->show();
    // The initialisation step opens a category of its own; it runs here, not later.
    form->InitializationTimer->stop();
    form->InitializationTimerTimer();
    // Availability is forced to true for any effect number, so the expected rows depend on the
    // stored lists alone.
    form->FEffectLists->SetAvailability([](int) { return true; });
  }
  // Queued work runs while the window still exists; after the reset it would find the window gone.
  void TearDown() override {
    Pump();
    form.reset();
  }
  // Delivers Qt events, empties the main-thread queue, then delivers the events which the queued
  // calls posted. List rebuilds are deferred, so a test calls this before it looks at their
  // result.
  static void Pump() {
    QCoreApplication::processEvents();
    while (plat::PumpMainThread(0) > 0) {
    }
    QCoreApplication::processEvents();
  }
  // Gives the effect numbers in row order, with -1 standing for the hint line.
  std::vector<int> Tags() const {
    std::vector<int> t;
    for (int i = 0; i < form->FFavList->count(); ++i)
      t.push_back(TFavouritesList::ItemTag(form->FFavList->item(i)));
    return t;
  }
  // The press goes straight to the viewport, the widget of an item view that takes mouse input, in
  // its own coordinates. A negative row aims at (5, 2000) instead of an item.
  void RightClick(QListWidget* lb, int row) {
    const QPoint at = row >= 0 ? lb->visualItemRect(lb->item(row)).center() : QPoint(5, 2000);
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), lb->viewport()->mapToGlobal(QPointF(at)),
                  Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(lb->viewport(), &e);
  }

  shell_test::TempFolders folders;
  std::unique_ptr<MainWindow> form;
};

TEST_F(FavouritesWindow, NothingPinnedShowsTheHintThenThreeRecentUnderALine) {
  // Neither " 612" nor "abc" ends up pinned, so the hint line appears. Of the five recent effects
  // only the first three are listed, in stored order.
  Open(" 612,abc", "300,105,404,200,101");
  EXPECT_EQ(Tags(), (std::vector<int>{-1, 300, 105, 404}));
  EXPECT_EQ(form->FFavouritesList->SeparatorRow(), 1);
  EXPECT_EQ(form->FFavList->item(0)->text().toStdString(),
            "☆ Click the star next to an effect to keep it here");
  EXPECT_FALSE(form->FFavList->item(0)->flags() & Qt::ItemIsSelectable);
  EXPECT_EQ(form->FFavList->item(1)->text(), form->ListBoxes[2]->item(0)->text());  // 300
  // Recent effects are drawn in this grey; a pinned one has the lighter 0xFFD5D5D5 checked in the
  // next test.
  EXPECT_EQ(form->FFavList->item(1)->foreground().color().rgba(), 0xFF9CA3AFu);
}

TEST_F(FavouritesWindow, PinningAndUnpinningRebuildsAfterTheEvent) {
  Open("", "300,105");
  form->ToggleFavourite(105);
  // The setting changes at once, but the rows change only after Pump, so the item that was clicked
  // outlives its own event.
  EXPECT_EQ(GetSetting("favourites", ""), "105");
  Pump();
  // A pinned effect is left out of the recent part: 105 moves up to the pinned rows and only 300
  // remains below. Unpinning brings it back to its old place after 300.
  EXPECT_EQ(Tags(), (std::vector<int>{105, 300}));
  EXPECT_EQ(form->FFavList->item(0)->foreground().color().rgba(), 0xFFD5D5D5u);
  form->ToggleFavourite(105);
  Pump();
  EXPECT_EQ(Tags(), (std::vector<int>{-1, 300, 105}));

  form->PanelNoteRecentEffect(500);
  // Noting a recent effect shows without a Pump. 500 goes to the front, and the hint plus three
  // recent effects make four rows.
  EXPECT_EQ(Tags(), (std::vector<int>{-1, 500, 300, 105}));
  EXPECT_EQ(GetSetting("recenteffects", ""), "500,300,105");
}

TEST_F(FavouritesWindow, AClickSelectsTheEffectAndTheCategoriesStayExclusive) {
  Open("404", "");
  // One ordinary category is opened first, so that opening Favourites has something to close.
  form->Expanders[2]->SetExpanded(true);
  form->FavouritesExpanderClick();
  EXPECT_TRUE(form->FFavExpander->IsExpanded());
  EXPECT_FALSE(form->Expanders[2]->IsExpanded());
  form->FFavouritesList->FavouritesItemClick(0);
  EXPECT_EQ(form->SelectedEffectNumber, 404);
  EXPECT_FALSE(form->FLUTData.empty());  // as a click in its own list
  Pump();
  EXPECT_EQ(form->FFavList->currentRow(), 0);
  // There is a single accent bar that changes its parent: it sits beside the Favourites list while
  // that category is open, and beside list 3, where 404 lives, once it closes.
  QWidget* bar = form->FEffectLists->AccentBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->parentWidget(), form->FFavList->parentWidget());
  form->Expanders[0]->SetExpanded(true);
  EXPECT_FALSE(form->FFavExpander->IsExpanded());
  Pump();
  // The bar goes back beside the effect in its own list.
  EXPECT_EQ(form->FFavList->currentRow(), -1);
  EXPECT_EQ(form->FEffectLists->AccentBar()->parentWidget(), form->ListBoxes[3]->parentWidget());
}

TEST_F(FavouritesWindow, RightClickPopUpPinsAndUnpins) {
  Open("", "");
  TFavouritesMenu* menu = form->FFavMenu;
  // The hint line carries no effect number, so there is nothing to pin and the pop-up stays
  // closed.
  RightClick(form->FFavList, 0);  // the hint line
  EXPECT_TRUE(menu->isHidden());
  form->Expanders[0]->SetExpanded(true);
  Pump();
  RightClick(form->ListBoxes[0], 1);
  ASSERT_FALSE(menu->isHidden());
  EXPECT_EQ(menu->FFavMenuEffect, 101);
  EXPECT_EQ(menu->FFavMenuLabel->text(), "Add to favourites");
  EXPECT_TRUE(menu->FFavMenuTimer->isActive());
  menu->FavouritesMenuItemClick();
  EXPECT_TRUE(menu->isHidden());
  EXPECT_TRUE(form->IsFavouriteEffect(101));
  Pump();
  // The label follows the pinned state at the moment of opening: the same row offered "Add" before
  // the first click and offers "Remove" now.
  RightClick(form->ListBoxes[0], 1);
  EXPECT_EQ(menu->FFavMenuLabel->text(), "Remove from favourites");
  menu->FavouritesMenuItemClick();
  EXPECT_FALSE(form->IsFavouriteEffect(101));
}

TEST_F(FavouritesWindow, PopUpStaysInsideAndClosesWhenThePointerLeaves) {
  Open("", "");
  TFavouritesMenu* menu = form->FFavMenu;
  // Asked for 5 pixels from the right edge, the 160 wide menu is pushed left to end on the last
  // column: in a 1400 wide window it covers x 1240 to 1399.
  menu->ShowFavouritesMenu(300, false, QPoint(form->width() - 5, 3));
  EXPECT_EQ(menu->width(), 160);
  EXPECT_EQ(menu->geometry().right(), form->width() - 1);
  EXPECT_EQ(menu->y(), 0);
  const QRect g = menu->geometry();
  // The pointer may stray a little before the menu closes: 6 pixels left of the edge keeps it
  // open, 8 closes it and stops the timer.
  menu->FavouritesMenuTimerTick(QPoint(g.left() - 6, g.center().y()));
  EXPECT_FALSE(menu->isHidden());
  menu->FavouritesMenuTimerTick(QPoint(g.left() - 8, g.center().y()));
  EXPECT_TRUE(menu->isHidden());
  EXPECT_FALSE(menu->FFavMenuTimer->isActive());
}

}  // namespace

namespace {

TEST_F(FavouritesWindow, StarsShowOnHoverAndStayFilledWhilePinned) {
  Open("", "");
  QListWidgetItem* item = form->ListBoxes[0]->item(2);
  TStarButton* star = form->FFavStars->StarOf(item);
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(star->Code(), 102);
  EXPECT_TRUE(star->isHidden());
  form->FEffectLists->HoverItem(item);
  EXPECT_FALSE(star->isHidden());
  EXPECT_FALSE(star->Filled());
  // The handler is called directly with the star as its sender, so no mouse event is needed.
  star->Clicked(star);  // pins
  EXPECT_TRUE(form->IsFavouriteEffect(102));
  EXPECT_TRUE(star->Filled());
  form->FEffectLists->UnhoverItem(item);
  EXPECT_FALSE(star->isHidden());  // pinned: stays
  Pump();
  // The Favourites list's own item has a filled star too; unpinning there brings back
  // the hint line after the click.
  ASSERT_EQ(Tags(), std::vector<int>{102});
  // One effect can have two stars, one in its own list and one here. Unpinning through this one
  // empties the other at once, before the list is rebuilt.
  TStarButton* own = form->FFavStars->StarOf(form->FFavList->item(0));
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->Filled());
  own->Clicked(own);
  EXPECT_FALSE(star->Filled());
  // Neither pinned nor hovered any more, so the star hides again.
  EXPECT_TRUE(star->isHidden());
  Pump();
  EXPECT_EQ(Tags(), std::vector<int>{-1});

  // A right click on a star opens the pop-up for its effect.
  star->RightPressed(star, form->mapToGlobal(QPoint(300, 300)));
  EXPECT_FALSE(form->FFavMenu->isHidden());
  EXPECT_EQ(form->FFavMenu->FFavMenuEffect, 102);
}

TEST_F(FavouritesWindow, HoveringARecentItemShowsItsStar) {
  Open("", "300");
  ASSERT_EQ(Tags(), (std::vector<int>{-1, 300}));
  QListWidgetItem* recent = form->FFavList->item(1);
  TStarButton* star = form->FFavStars->StarOf(recent);
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(form->FFavStars->StarOf(form->FFavList->item(0)), nullptr);  // the hint line
  form->FFavouritesList->Hover(recent);
  EXPECT_FALSE(star->isHidden());
  EXPECT_EQ(recent->foreground().color().rgba(), 0xFFFFFFFFu);
  // Moving onto the hint line counts as leaving: no item is hovered, and the recent item loses its
  // star and returns to grey.
  form->FFavouritesList->Hover(form->FFavList->item(0));
  EXPECT_EQ(form->FFavouritesList->HoveredItem(), nullptr);
  EXPECT_TRUE(star->isHidden());
  EXPECT_EQ(recent->foreground().color().rgba(), 0xFF9CA3AFu);
}

TEST(FavouriteStar, PolygonOnItsViewBox) {
  const QPolygonF star = FavouriteStarPolygon();
  // Ten corners, with the first repeated at the end to close the outline.
  ASSERT_EQ(star.size(), 11);
  EXPECT_EQ(star.front(), star.back());
  EXPECT_EQ(star.boundingRect(), QRectF(2, 2, 20, 19.02));
}

}  // namespace
