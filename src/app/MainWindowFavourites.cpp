// The Favourites category above the six effect lists: the pinned and recent effects,
// and the right-click pop-up that pins and unpins.
#include <QListWidget>
#include <QPointer>
#include <QTimer>

#include "app/Controls.h"
#include "app/MainWindow.h"
#include "core/Dictionary.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/FavouriteStars.h"
#include "effectpanel/FavouritesList.h"
#include "effectpanel/FavouritesMenu.h"

// Builds the Favourites category and keeps its list, stars and pop-up in step with the six effect
// lists. FFavourites holds the pinned and recent effects; toggling or noting an effect changes it,
// and RebuildFavouritesList then makes the items and stars anew from it. The parts reach each
// other through callbacks set up here, which mostly pass effect codes. ListBoxes, EffectsLayout
// and FEffectLists must exist before the build, as it uses them without a check.
void MainWindow::BuildFavouritesExpander() {
  LoadFavourites();
  FFavExpander = new TExpander(EffectsLayout);
  FFavExpander->setObjectName(QStringLiteral("FavExpander"));
  FFavExpander->SetText(QString::fromStdString(TranslateText("Favourites")));
  SetFontSize(FFavExpander, 16);
  SetFontColor(FFavExpander, 0xFFD5D5D5);
  FFavExpander->setCursor(Qt::PointingHandCursor);
  FFavList = new QListWidget(FFavExpander->Content());
  FFavList->setObjectName(QStringLiteral("FavList"));
  FFavList->setFocusPolicy(Qt::NoFocus);
  FFavList->setCursor(Qt::PointingHandCursor);
  FFavList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FFavList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FFavList->setStyleSheet(ListBoxes[0]->styleSheet());
  FFavExpander->installEventFilter(this);
  connect(FFavExpander, &TExpander::ExpandedChanged, this, [this](bool on) {
    // The six effect lists have the indexes 0 to 5 in this code, so 6 stands for the Favourites
    // expander, here and in FavouritesExpanderClick.
    if (FEffectLists) FEffectLists->ExpanderChanged(6, on);
    FavExpanderExpandedChanged();
  });
  FFavouritesList = new TFavouritesList(FFavList, *FEffectLists, *this, FFavourites);

  FFavMenu = new TFavouritesMenu(this);
  FFavMenu->Toggle = [this](int code) { ToggleFavourite(code); };
  FFavMenu->IsPinned = [this](int code) { return IsFavouriteEffect(code); };
  FFavMenu->ThemeColor = [this](uint32_t c) { return PanelThemeColor(c); };
  for (int n = 0; n < 6; ++n)
    FFavMenu->WatchList(ListBoxes[n], [n](QListWidget* lb, QListWidgetItem* item) {
      // Lists are counted from 1 here but rows from 0: the first row of ListBoxes[0] is asked for
      // as (1, 0). A click beside the items gives 0 for no effect.
      return item ? EffectAtListPosition(n + 1, lb->row(item)) : 0;
    });
  FFavMenu->WatchList(
      FFavList, [](QListWidget*, QListWidgetItem* item) { return TFavouritesList::ItemTag(item); });

  FFavStars = new TFavouriteStars(this);
  FFavStars->IsPinned = [this](int code) { return IsFavouriteEffect(code); };
  FFavStars->RestColour = [this](uint32_t c) { return PanelThemeGrey(c); };
  FFavStars->LightTheme = [this] { return PanelLightTheme(); };
  FFavStars->Toggle = [this](int code) { ToggleFavourite(code); };
  FFavStars->ShowMenu = [this](int code, QPoint global) {
    // The star reports a screen position, while the menu takes one relative to this window.
    FFavMenu->ShowFavouritesMenu(code, IsFavouriteEffect(code), mapFromGlobal(global));
  };
  FFavStars->HoverItem = [this](QListWidgetItem* item) {
    // Only one item may be highlighted across both kinds of list, so the other side is cleared
    // before the new item is set.
    if (FFavouritesList->IsFavouritesListItem(item)) {
      FEffectLists->HoverItem(nullptr);
      FFavouritesList->Hover(item);
    } else {
      FFavouritesList->Hover(nullptr);
      FEffectLists->HoverItem(item);
    }
  };
  FFavStars->UnhoverItem = [this](QListWidgetItem* item) {
    // Both sides are told, since the item is not checked here for the list it belongs to.
    FEffectLists->UnhoverItem(item);
    FFavouritesList->Unhover(item);
  };
  FFavouritesList->HoverChanged = [this](QListWidgetItem* item, bool hovered) {
    if (FFavStars) FFavStars->UpdateStarButton(item, hovered);
  };
  // The items of the six lists get their stars once, here; those of the Favourites list get theirs
  // on every rebuild.
  for (int n = 0; n < 6; ++n)
    for (int p = 0; p < ListBoxes[n]->count(); ++p)
      FFavStars->AttachStarButton(ListBoxes[n], ListBoxes[n]->item(p),
                                  EffectAtListPosition(n + 1, p));
  FEffectLists->HoverChanged = [this](QListWidgetItem* item, bool hovered) {
    if (FFavStars) FFavStars->UpdateStarButton(item, hovered);
  };
  RebuildFavouritesList();
}

void MainWindow::RebuildFavouritesList() {
  if (!FFavouritesList) return;
  // The stars go first, while the items they are attached to still exist; the rebuild replaces
  // those items.
  if (FFavStars) FFavStars->ClearStars(FFavList);
  FFavouritesList->RebuildFavouritesList();
  // Rows whose tag is 0 or less stand for no effect and get no star.
  if (FFavStars)
    for (int i = 0; i < FFavList->count(); ++i)
      if (const int code = TFavouritesList::ItemTag(FFavList->item(i)); code > 0)
        FFavStars->AttachStarButton(FFavList, FFavList->item(i), code);
  FavExpanderExpandedChanged();
  UpdateStarButtons();
}

void MainWindow::UpdateStarButtons() {
  if (!FFavStars) return;
  QListWidgetItem* hovered = FEffectLists ? FEffectLists->HoveredItem() : nullptr;
  // The effect lists are asked first, and the Favourites list only if nothing is hovered there.
  if (!hovered && FFavouritesList) hovered = FFavouritesList->HoveredItem();
  FFavStars->UpdateStarButtons(hovered);
  FFavStars->PlaceStars();
}

void MainWindow::ToggleFavourite(int effect) {
  FFavourites.Toggle(effect);
  // Shows the new pin state at once, as the list itself is rebuilt only on the next pass of the
  // event loop.
  UpdateStarButtons();
  // The click may come from an item that the rebuild destroys.
  QPointer<MainWindow> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self && !self->IsBeingDestroyed()) self->RebuildFavouritesList();
  });
}

void MainWindow::NoteRecentEffect(int effect) {
  // The rebuild is skipped when NoteRecent returns false.
  if (FFavourites.NoteRecent(effect)) RebuildFavouritesList();
}

void MainWindow::FavouritesExpanderClick() {
  if (FEffectLists) FEffectLists->ExpanderClick(6);
}

void MainWindow::FavExpanderExpandedChanged() {
  if (bnMainMenu) LayoutControls();  // not while the controls are being built
  QPointer<MainWindow> self(this);
  QTimer::singleShot(0, this, [self] {
    // Runs from the event loop after the layout above, so the window and the list are checked
    // again first.
    if (self && !self->IsBeingDestroyed() && self->FFavouritesList)
      self->FFavouritesList->SyncFavouritesSelection();
  });
}
