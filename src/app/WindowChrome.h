#pragma once
// The main window's own frame: the title bar (press and hold, then drag, moves the
// window; a double click maximises), minimise and maximise buttons beside the close
// button, and invisible resize strips and corners along the edges. Moving and resizing
// go to the window system (startSystemMove / startSystemResize); where it offers
// neither, the pointer drives them here.
#include <QObject>
#include <QPoint>
#include <QRect>
#include <array>

class QTimer;
class QToolButton;
class QWidget;
class TShape;
class MainWindow;

// Handle tags: 1 top, 2 bottom, 3 left, 4 right, 5 top-left, 6 top-right, 7 bottom-left,
// 8 bottom-right.
// The window's new bounds (left, top, right, bottom) for a drag of (dx, dy) from start,
// keeping at least the minimum size on the dragged sides.
QRect ComputeResizeBounds(int tag, const QRect& start, QPoint delta, int minWidth, int minHeight);
Qt::CursorShape ResizeCursor(int tag);
Qt::Edges ResizeEdges(int tag);
constexpr int kWindowCornerRadius = 15;

class TWindowChrome : public QObject {
 public:
  explicit TWindowChrome(MainWindow& form);
  QToolButton* MinButton() const { return FMin; }
  QToolButton* MaxButton() const { return FMax; }
  QWidget* Handle(int tag) const { return FHandles[size_t(tag - 1)]; }
  // Places the window buttons right to left from the close button and the handles
  // along the edges (above every other control).
  void Layout();
  void ShowEdgeStrips(bool on);
  bool MoveArmed() const;
  bool Resizing() const { return FResizeTag != 0; }
  // Start the system's move or resize; tests replace them (false: the pointer drives).
  std::function<bool()> SystemMove;
  std::function<bool(Qt::Edges)> SystemResize;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BarPress(QPoint global);
  void BarRelease();
  void StartMove();
  void PressedTint(bool on);
  MainWindow& form_;
  QToolButton *FMin = nullptr, *FMax = nullptr;
  std::array<QWidget*, 8> FHandles{};
  QTimer* FMoveTimer = nullptr;
  bool FManualMove = false;
  QPoint FStartPoint;  // global pointer at the press
  QRect FStartBounds;
  int FResizeTag = 0;
};
