/*
 * Fills one list widget with shortcuts to effects that live in other lists, and keeps its colours,
 * hover and selection in step with them. A row carries its effect code in Qt::UserRole, and
 * FindEffectListItem leads from that code back to the effect's own list. RebuildFavouritesList
 * discards the rows and makes new ones, so item pointers must not be kept across it. Mouse moves
 * arrive through an event filter on the viewport and end in HoverChanged. Which effect is selected
 * is asked of the host, and SyncFavouritesSelection copies the answer to the list.
 */
#include "effectpanel/FavouritesList.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "core/Dictionary.h"
#include "effectpanel/EffectCatalogue.h"
#include "effectpanel/EffectLists.h"
#include "effectpanel/Favourites.h"
#include "effectpanel/IEffectPanelHost.h"

namespace {

// The line along the top of the first recent item; lets clicks through.
class TSeparatorLine : public QWidget {
 public:
  TSeparatorLine(QWidget* parent, uint32_t colour) : QWidget(parent), FColour(colour) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width() - 6, 1), QColor::fromRgba(FColour));
  }

 private:
  uint32_t FColour;
};

}  // namespace

int WrappedTextHeight(const QString& text, const QFont& font, int width) {
  const QFontMetrics fm(font);
  // The rectangle is far taller than a hint needs, so only the width forces line breaks. A width
  // of zero or less is raised to 1.
  return fm.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text).height();
}

TFavouritesList::TFavouritesList(QListWidget* list, TEffectLists& lists, IEffectPanelHost& host,
                                 const TFavourites& favourites)
    : QObject(list), FList(list), FLists(lists), FHost(host), FFavourites(favourites) {
  FList->setWordWrap(true);
  FList->setMouseTracking(true);
  FViewport = FList->viewport();
  // The viewport, not the list, receives the mouse events, so the filter has to sit there.
  FViewport->installEventFilter(this);
  connect(FList, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { FavouritesItemClick(FList->row(item)); });
}

int TFavouritesList::ItemTag(const QListWidgetItem* item) {
  return item ? item->data(Qt::UserRole).toInt() : 0;
}

bool TFavouritesList::IsFavouritesListItem(const QListWidgetItem* item) const {
  return item && item->listWidget() == FList;
}

void TFavouritesList::AddFavouritesItem(const std::string& text, int tag) {
  auto* item = new QListWidgetItem(QString::fromStdString(text), FList);
  item->setData(Qt::UserRole, tag);
  item->setSizeHint(QSize(0, kItemHeight));
}

namespace {

// The code lookup gives a list number counted from 1, while FLists counts from 0. The text comes
// from the effect's own list when that row exists, otherwise from the translated text table. An
// unknown code gives an empty string.
std::string OwnItemText(TEffectLists& lists, int code) {
  int list = 0, index = -1;
  if (!FindEffectListItem(code, list, index)) return {};
  QListWidget* lb = lists.List(list - 1);
  if (lb && index < lb->count()) return lb->item(index)->text().toStdString();
  return TranslateText(EffectListItemTexts(list)[size_t(index)]);
}

bool HasItem(int code) {
  int list = 0, index = -1;
  return FindEffectListItem(code, list, index);
}

}  // namespace

void TFavouritesList::RebuildFavouritesList() {
  if (!FList) return;
  // clear() deletes the items, so both records of a hovered item are dropped first; a later hover
  // change would otherwise recolour a deleted item.
  if (IsFavouritesListItem(FLists.HoveredItem())) FLists.ForgetHover();
  FHovered = nullptr;
  FList->setUpdatesEnabled(false);
  FList->clear();
  FSeparatorRow = -1;
  for (const int code : FFavourites.Pinned)
    if (HasItem(code)) AddFavouritesItem(OwnItemText(FLists, code), code);
  if (FFavourites.Pinned.empty()) {
    const QString text =
        QStringLiteral("☆ ") +
        QString::fromStdString(TranslateText("Click the star next to an effect to keep it here"));
    auto* hint = new QListWidgetItem(text, FList);
    // The tag -1 keeps the hint from being hovered or treated as an effect, since both paths ask
    // for a tag of at least 1.
    hint->setData(Qt::UserRole, -1);
    hint->setFlags(Qt::ItemIsEnabled);
    QFont f = FList->font();
    f.setPixelSize(12);
    hint->setFont(f);
    const int width = FList->width() - 10;
    // A hint wrapped to 30 pixels gets a row of 38; one line of 15 would give 23 and is raised to
    // 25.
    hint->setSizeHint(QSize(0, std::max(25, WrappedTextHeight(text, f, width) + 8)));
  }
  for (const int code : FFavourites.ShownRecent()) {
    // Set on the first recent item only: after three pinned effects it is 3, after the hint line
    // it is 1.
    if (FSeparatorRow < 0) FSeparatorRow = FList->count();
    AddFavouritesItem(OwnItemText(FLists, code), code);
  }
  if (FSeparatorRow >= 0)
    FList->setItemWidget(FList->item(FSeparatorRow),
                         new TSeparatorLine(nullptr, FHost.PanelThemeColor(kSeparatorColor)));
  FList->setUpdatesEnabled(true);
  RecolorFavouriteItems();
}

uint32_t TFavouritesList::RestColor(const QListWidgetItem* item) const {
  const int tag = ItemTag(item);
  // The tag is tested first, so the hint line gets the grey of the recent items.
  const bool pinned = tag > 0 && FFavourites.IsPinned(tag);
  return FHost.PanelThemeGrey(pinned ? kPinnedColor : kRecentColor);
}

void TFavouritesList::RecolorFavouriteItems() {
  for (int i = 0; i < FList->count(); ++i) {
    QListWidgetItem* item = FList->item(i);
    // The hovered item keeps its highlight; SetItemHover gives it the rest colour when the pointer
    // leaves.
    if (item != FHovered) item->setForeground(QColor::fromRgba(RestColor(item)));
  }
}

void TFavouritesList::SetItemHover(QListWidgetItem* item, bool hovered) {
  if (!item) return;
  item->setForeground(QColor::fromRgba(hovered ? (FHost.PanelLightTheme() ? 0xFF61B9D2 : 0xFFFFFFFF)
                                               : RestColor(item)));
  if (HoverChanged) HoverChanged(item, hovered);
}

// Moves the highlight from the old item to the new one. Null, the hint line and items of another
// list all mean no item. Staying on the same item returns early, so HoverChanged is called on
// changes and not on each mouse move.
void TFavouritesList::Hover(QListWidgetItem* item) {
  if (item && (ItemTag(item) < 1 || !IsFavouritesListItem(item))) item = nullptr;
  if (item == FHovered) return;
  SetItemHover(FHovered, false);
  // HoverChanged for the old item runs before this assignment, so HoveredItem() still names the
  // old item during that call.
  FHovered = item;
  SetItemHover(item, true);
}

void TFavouritesList::Unhover(QListWidgetItem* item) {
  if (!item || item != FHovered) return;
  SetItemHover(item, false);
  FHovered = nullptr;
}

bool TFavouritesList::eventFilter(QObject* watched, QEvent* e) {
  // The viewport still sends events while the list is being destroyed; the list is no
  // list widget then.
  if (watched == FViewport && dynamic_cast<QListWidget*>(FViewport->parent())) {
    if (e->type() == QEvent::MouseMove)
      Hover(FList->itemAt(static_cast<QMouseEvent*>(e)->position().toPoint()));
    else if (e->type() == QEvent::Leave)
      Hover(nullptr);
  }
  return QObject::eventFilter(watched, e);
}

// Row heights are added up because the hint line can be taller than kItemHeight; four effect rows
// give 100.
int TFavouritesList::FavouritesListHeight() const {
  int h = 0;
  for (int i = 0; i < FList->count(); ++i) h += FList->item(i)->sizeHint().height();
  return h;
}

void TFavouritesList::FavouritesItemClick(int row) {
  if (row < 0 || row >= FList->count()) return;
  const int tag = ItemTag(FList->item(row));
  int list = 0, index = -1;
  if (tag > 0 && FindEffectListItem(tag, list, index)) FLists.ListBoxItemClick(list - 1, index);
  // Runs for the hint line too, because the click has already moved the list's own current row.
  SyncFavouritesSelection();
}

void TFavouritesList::SyncFavouritesSelection() {
  const int code = FHost.PanelSelectedEffect();
  int found = -1;
  if (code > 0)
    for (int i = 0; i < FList->count(); ++i)
      if (ItemTag(FList->item(i)) == code) found = i;
  if (FHost.PanelCategoryExpanded(kFavouritesCategory) && found >= 0) {
    FList->setCurrentRow(found);
    FLists.UpdateEffectAccentAt(FList, found);
    return;
  }
  QWidget* bar = FLists.AccentBar();
  const QWidget* expander = FList->parentWidget();
  // The accent bar is shared between lists. When it does not sit inside this category's container
  // there is nothing to take back, and it is left alone.
  if (!bar || !expander || !bar->parentWidget() ||
      (bar->parentWidget() != expander && !expander->isAncestorOf(bar)))
    return;
  FList->setCurrentRow(-1);
  int list = 0, index = -1;
  // The bar goes back to the effect's own list, or is hidden when the selected code belongs to no
  // list.
  if (FindEffectListItem(code, list, index))
    FLists.UpdateEffectAccent(list - 1, index);
  else
    bar->hide();
}
