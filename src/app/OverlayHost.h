#pragma once
// The overlay layer of the main window: one tool frame at a time, centred over a
// blurred, darkened still picture of the window as it looked when the tool opened.
// Main thread.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;

class TOverlayHost : public QObject {
 public:
  explicit TOverlayHost(QWidget* window);

  // Shows a new frame as the hosted tool (a frame already hosted is deleted first).
  void ShowOverlayFrame(QWidget* frame);
  void CloseOverlay();
  // Opacity 0 for the backdrop (true) or 1 again (false); the frame stays.
  void SetOverlaySharp(bool sharp);
  // The hosted frame while the layer shows, else nullptr.
  QWidget* ActiveOverlayFrame() const;
  bool Visible() const;
  QWidget* Layer() const { return layer_; }
  QLabel* Backdrop() const { return backdrop_; }
  // Called before the hosted frame's controls go.
  std::function<void()> OnClearing;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Layout();
  void ClearLayer();
  QWidget* window_;
  QWidget* layer_;
  QPointer<QLabel> backdrop_;
  QPointer<QWidget> frame_;
};

// The window's look behind a tool: blurred with sigma 10 (in device pixels of scale),
// clipped to the window's rounded corners and darkened by 0x64000000. The unblurred
// picture when the blur cannot be made.
QImage OverlayBackdrop(const QImage& window, double scale);
