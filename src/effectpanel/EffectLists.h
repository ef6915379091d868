#pragma once
// The six effect lists of the left panel: their items, the category expanders'
// exclusive opening, the item clicks, selection by code, the hand-over to the
// parameter panel, the hover colours and the accent bar beside the chosen item.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

class IEffectPanelHost;
class QListWidget;
class QListWidgetItem;
class QWidget;
class TParamPanel;

// The English item texts of list 1..6 as the form holds them.
const std::vector<std::string>& EffectListItemTexts(int list);
// The code of the item at a position of list 1..6.
int EffectAtListPosition(int list, int position);

class TEffectLists : public QObject {
  Q_OBJECT
 public:
  static constexpr int kItemHeight = 25;
  static constexpr uint32_t kAccentColor = 0xFF61B9D2;

  // lists: ListBox1..ListBox6, each inside its category expander.
  TEffectLists(const std::array<QListWidget*, 6>& lists, IEffectPanelHost& host,
               TParamPanel& panel);
  ~TEffectLists() override;

  // Items of effects that have no routine are shown disabled; available() tells.
  void SetAvailability(std::function<bool(int code)> available);
  void RefreshAvailability();
  void Retranslate();

  // A click on category n's header or pictogram (0..5).
  void ExpanderClick(int n);
  // Category n opened or closed by its own header: at most one stays open.
  void ExpanderChanged(int n, bool expanded);
  // Content height of category n's expander when open.
  int ExpandedHeight(int n) const;

  void ListBoxItemClick(int list, int position);  // list 0..5
  void SelectEffectByNumber(int code);
  // Shows the selected effect in the panel and marks item itemIndex of list (0..5, or -1).
  void UpdateListboxes(int list, int itemIndex);
  void UpdateEffectAccent(int list, int itemIndex);
  // The bar beside item itemIndex of any list (the Favourites list's too); none for nullptr.
  void UpdateEffectAccentAt(QListWidget* list, int itemIndex);

  void SetEffectItemHover(QListWidgetItem* item, bool hovered);
  uint32_t EffectItemRestColor(const QListWidgetItem* item) const;
  QListWidgetItem* HoveredItem() const { return FHovered; }
  // The hovered item is about to be destroyed.
  void ForgetHover() { FHovered = nullptr; }
  // The item becomes the hovered one (the old one is unhovered), or stops being it.
  void HoverItem(QListWidgetItem* item);
  void UnhoverItem(QListWidgetItem* item);
  // Called after every hover change of an item (the stars follow).
  std::function<void(QListWidgetItem* item, bool hovered)> HoverChanged;

  QWidget* AccentBar() const { return FAccent; }
  // The effect of the item has a routine in this build.
  bool ItemAvailable(int list, int position) const;
  QListWidget* List(int n) const { return FLists[n]; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  int ListOf(const QObject* viewport) const;
  // The lists' selection back on the selected effect's item.
  void ShowListMark();

  std::array<QListWidget*, 6> FLists;
  IEffectPanelHost& FHost;
  TParamPanel& FPanel;
  std::function<bool(int)> FAvailable;
  QListWidgetItem* FHovered = nullptr;
  QPointer<QWidget> FAccent;
  bool FCollapsing = false;
};
