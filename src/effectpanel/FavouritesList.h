#pragma once
// The Favourites category's list: the pinned effects in pin order (or a hint line when
// none is pinned), then up to three recent effects under a separator line. A click on
// an item acts as a click on the effect in its own list.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

class IEffectPanelHost;
class QListWidget;
class QListWidgetItem;
class TEffectLists;
struct TFavourites;

class TFavouritesList : public QObject {
  Q_OBJECT
 public:
  static constexpr int kItemHeight = 25;
  static constexpr uint32_t kPinnedColor = 0xFFD5D5D5, kRecentColor = 0xFF9CA3AF;
  static constexpr uint32_t kSeparatorColor = 0xFF4B5563;
  static constexpr int kFavouritesCategory = 6;

  TFavouritesList(QListWidget* list, TEffectLists& lists, IEffectPanelHost& host,
                  const TFavourites& favourites);

  void RebuildFavouritesList();
  void RecolorFavouriteItems();
  // The sum of the items' heights.
  int FavouritesListHeight() const;
  void FavouritesItemClick(int row);
  void SyncFavouritesSelection();
  // The item's effect code; -1 for the hint line.
  static int ItemTag(const QListWidgetItem* item);
  bool IsFavouritesListItem(const QListWidgetItem* item) const;
  QListWidget* List() const { return FList; }
  // The row below the separator line, -1 when there is none.
  int SeparatorRow() const { return FSeparatorRow; }

  // The pointer is over an effect item of this list (the hint line counts as none).
  void Hover(QListWidgetItem* item);
  void Unhover(QListWidgetItem* item);
  QListWidgetItem* HoveredItem() const { return FHovered; }
  std::function<void(QListWidgetItem* item, bool hovered)> HoverChanged;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void SetItemHover(QListWidgetItem* item, bool hovered);
  uint32_t RestColor(const QListWidgetItem* item) const;
  void AddFavouritesItem(const std::string& text, int tag);

  QListWidget* FList;
  QPointer<QWidget> FViewport;
  TEffectLists& FLists;
  IEffectPanelHost& FHost;
  const TFavourites& FFavourites;
  int FSeparatorRow = -1;
  QListWidgetItem* FHovered = nullptr;
};

// Height of a text wrapped at width in the font.
int WrappedTextHeight(const QString& text, const class QFont& font, int width);
