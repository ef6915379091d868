#pragma once
// The preview box above the sliders: a window onto the source picture at an adjustable
// zoom, which live previews render for. Drag to pan, wheel or zoom bar to zoom; a ring
// shows a running preview's percentage.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "platform/gfx/Image.h"

class IEffectPanelHost;
class QLabel;
class TPreviewControl;

class TPreviewBox : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSize = 225;
  static constexpr float kMinZoom = 0.25f, kMaxZoom = 5.0f;

  TPreviewBox(QWidget* parent, IEffectPanelHost& host, TPreviewControl& preview);

  // Redraws the box from the source picture (the window's corner brought inside it).
  void DrawZoomedPreview();
  // A finished or intermediate preview (drawn over the whole box), when it is new.
  void ShowPreviewPicture(const gfx::Image& picture);
  // The percentage label and the ring follow the runner's state.
  void UpdatePercent();

  // Zoom: wheel steps (positive: in), the bar's icons and its reset.
  void WheelZoom(int delta);
  void ZoomIn();
  void ZoomOut();
  void ZoomReset();
  // Pan, in box coordinates.
  void PanStart(QPointF at);
  void PanMove(QPointF at);
  void PanEnd();

  // The visible window in source pixels.
  double WindowWidth() const;
  double WindowHeight() const;
  bool RingVisible() const;
  QString ZoomText() const;
  const QImage& Bitmap() const { return FBitmap; }
  QWidget* ZoomBar() const { return FZoomBar; }
  double ZoomBarOpacity() const { return FZoomBarOpacity; }
  void SetZoomBarOpacity(double o);
  QLabel* PercentLabel() const { return FPercent; }

  // Milliseconds for the pan's debounce restarts; empty: the monotonic clock.
  std::function<uint64_t()> Ticks;

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Zoomed(float zoom);
  uint64_t Now() const;

  IEffectPanelHost& FHost;
  TPreviewControl& FPreview;
  QImage FBitmap;
  gfx::Image FLastPreview;
  QPointF FLastPos;
  uint64_t FLastPanTime = 0;
  bool FPanning = false;
  QWidget* FZoomBar;
  QWidget* FZoomOut;
  QWidget* FZoomIn;
  QLabel* FZoomLabel;
  QLabel* FPercent;
  double FZoomBarOpacity = 0;
};
