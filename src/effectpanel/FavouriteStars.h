#pragma once
// The star at the right end of each effect item: shown while the pointer is over the
// item and kept while the effect is pinned (then filled). A click pins or unpins; a
// right click opens the favourites pop-up.
#include <QObject>
#include <QPoint>
#include <QPolygonF>
#include <QWidget>
#include <functional>
#include <vector>

class QListWidget;
class QListWidgetItem;

// The five-pointed star on its 24 x 24 view box.
QPolygonF FavouriteStarPolygon();

class TStarButton : public QWidget {
 public:
  static constexpr int kWidth = 22, kStarSize = 13;
  TStarButton(QWidget* parent, int code);
  int Code() const { return FCode; }
  bool Filled() const { return FFilled; }
  void SetFilled(bool on);
  uint32_t Colour() const { return FColour; }
  void SetColour(uint32_t argb);
  bool PointerOver() const { return FOver; }

  std::function<void(TStarButton*)> Clicked, Entered, Left;
  std::function<void(TStarButton*, QPoint)> RightPressed;  // point: global

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  int FCode;
  bool FFilled = false, FOver = false;
  uint32_t FColour = 0xFFD5D5D5;
};

class TFavouriteStars : public QObject {
 public:
  explicit TFavouriteStars(QObject* parent = nullptr) : QObject(parent) {}

  // Gives the item of a list its star for an effect code.
  void AttachStarButton(QListWidget* list, QListWidgetItem* item, int code);
  // Removes the stars of a list (its items are about to be replaced).
  void ClearStars(QListWidget* list);
  void UpdateStarButton(QListWidgetItem* item, bool hovered);
  // Every star, hovered only for the hovered item.
  void UpdateStarButtons(QListWidgetItem* hovered);
  // Puts the stars at their items' right ends.
  void PlaceStars();
  TStarButton* StarOf(const QListWidgetItem* item) const;

  std::function<bool(int code)> IsPinned;
  std::function<uint32_t(uint32_t)> RestColour = [](uint32_t c) { return c; };
  std::function<bool()> LightTheme = [] { return false; };
  std::function<void(int code)> Toggle;
  std::function<void(int code, QPoint global)> ShowMenu;
  // The pointer moved onto the star of an item (which becomes the hovered one).
  std::function<void(QListWidgetItem* item)> HoverItem;
  std::function<void(QListWidgetItem* item)> UnhoverItem;

 private:
  struct TEntry {
    QListWidget* List;
    QListWidgetItem* Item;
    TStarButton* Star;
  };
  std::vector<TEntry> FStars;
};
