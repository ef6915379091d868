#pragma once
// The one-entry pop-up of a right click on an effect item: "Add to favourites" or
// "Remove from favourites". It closes itself once the pointer has moved more than
// 6 pixels away from it.
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QTimer;

class TFavouritesMenu : public QWidget {
 public:
  static constexpr int kHeight = 32, kMinWidth = 160, kTimerMs = 150, kReach = 6;

  // parent: the main window, whose client area holds the pop-up.
  explicit TFavouritesMenu(QWidget* parent);

  // A right click on a list's item opens the pop-up for codeOf(list, item); codes
  // below 1 (no item, the hint line) open nothing.
  using TCodeOf = std::function<int(QListWidget* list, QListWidgetItem* item)>;
  void WatchList(QListWidget* list, TCodeOf codeOf);

  // p: in the parent's coordinates.
  void ShowFavouritesMenu(int code, bool pinned, QPoint p);
  void FavouritesMenuItemClick();
  // The pointer (in the parent's coordinates) decides whether the pop-up stays.
  void FavouritesMenuTimerTick(QPoint pointer);

  int FFavMenuEffect = 0;
  QLabel* FFavMenuLabel = nullptr;
  QTimer* FFavMenuTimer = nullptr;
  // Pins or unpins the code; tells whether it is pinned.
  std::function<void(int code)> Toggle;
  std::function<bool(int code)> IsPinned;
  std::function<uint32_t(uint32_t)> ThemeColor = [](uint32_t c) { return c; };

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  struct TWatched {
    QListWidget* List;
    TCodeOf CodeOf;
  };
  std::vector<TWatched> FWatched;
  bool FHot = false;
};
