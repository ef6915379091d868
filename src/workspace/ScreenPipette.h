#pragma once
// The eyedropper button of the colour windows: a click starts a pick, the colour under
// the pointer is applied live, a left click takes it, a right click or Escape restores
// the colour the pick started with. Under X11 (and other platforms that allow it) the
// whole screen is read; elsewhere (Wayland) only the program's own windows. One pick at
// a time in the whole program. Main thread.
#include <QImage>
#include <QRect>
#include <QWidget>
#include <functional>

class QTimer;

// Whether the platform lets the program read the screen outside its own windows.
bool ScreenPickSupported();

// A picture of what the screen shows, and where it lies in global coordinates; the
// program's own windows where the screen cannot be read.
struct TScreenCapture {
  QImage Pixels;
  QRect Rect;
  // False outside the capture.
  bool ColorAt(QPoint global, uint32_t& argb) const;
};
TScreenCapture CaptureScreenForPick();

class TPipetteButton : public QWidget {
 public:
  TPipetteButton(QWidget* parent, int size, std::function<uint32_t()> get,
                 std::function<void(uint32_t)> set, bool live = true);
  ~TPipetteButton() override;

  bool Picking() const;
  void SetColors(uint32_t icon, uint32_t outline);
  // Told true when a pick starts and false when it ends.
  std::function<void(bool)> OnPick;

  void StartPick();
  // The pick's steps (also for tests): the pointer at a global point, a left click
  // there, a cancel.
  void PointerAt(QPoint global);
  void Take(QPoint global);
  void CancelPick();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void StopPick();
  std::function<uint32_t()> get_;
  std::function<void(uint32_t)> set_;
  bool live_;
  uint32_t old_ = 0, outline_ = 0;
  TScreenCapture capture_;
  QTimer* timer_ = nullptr;
  uint32_t iconColor_ = 0xFFD5D5D5;
};
