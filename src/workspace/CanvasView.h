#pragma once
// The canvas's view geometry: where the result picture lies on the paint box at the
// current zoom, zooming about an anchor with a debounced gesture, panning with a glide
// after release, fit, 100 % and centring. The paint box sits in a viewport with hidden
// scroll bars; all rectangles are in paint-box coordinates. Main thread only.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/gfx/Image.h"

class QTimer;

struct TCanvasViewEnv {
  std::function<gfx::Image()> Result, Source;
  std::function<void()> Redraw;
  // The zoom label's new text ("100%").
  std::function<void(const QString&)> ZoomLabel;
  // Milliseconds of a monotonic clock (ticks and the high-resolution counter alike).
  std::function<double()> NowMs;
  // The split-view divider moved, showed or hid.
  std::function<void()> DividerChanged;
  // False: no Qt timers run; tests fire the handlers themselves.
  bool LiveTimers = true;
};

class TCanvasView {
 public:
  static constexpr float kMinZoom = 0.1f, kMaxZoom = 10.0f;
  static constexpr int kPanSamples = 64;

  // The zoom and pan live with the main window; the view works on them.
  TCanvasView(float& zoom, QPointF& pan, TCanvasViewEnv env);
  ~TCanvasView();
  TCanvasView(const TCanvasView&) = delete;
  TCanvasView& operator=(const TCanvasView&) = delete;

  float Zoom() const { return zoom_; }
  QPointF Pan() const { return pan_; }
  void SetViewport(QPointF pos, QSizeF size);
  QPointF ViewportPos() const { return viewportPos_; }
  QSizeF ViewportSize() const { return viewportSize_; }
  QSizeF PaintBoxSize() const { return paintBox_; }
  QSize LayoutSize() const { return {layoutW_, layoutH_}; }
  bool Zooming() const { return zooming_; }
  bool Panning() const { return panning_; }
  bool Gliding() const;
  bool RightPreview() const { return rightPreview_; }
  QString ZoomText() const;

  // --- geometry ---
  QRectF ImageScreenRect() const;
  QPointF ImageOrigin() const;
  void UpdatePaintBoxSize();
  void CenterImageInPaintBox();
  void CalculateBestFitAndCenter();
  void FullSizeAndCenter();
  void RedrawAndSyncBrushFrame();

  // --- zoom ---
  float NextZoomStep(float zoom, int direction);
  void ZoomAt(float z, QPointF anchor);
  void ZoomIn();
  void ZoomOut();
  void ZoomRepeatStep(int direction);
  void EndZoomGesture();
  void ZoomDebounceTimerTimer();
  void ZoomCoalesceTimerTimer();
  bool DebounceActive() const { return debounceOn_; }
  bool CoalesceActive() const { return coalesceOn_; }

  // --- pan ---
  void PanBy(QPointF d);
  void CenterView();
  void StopPanInertia();
  void StartPan(QPointF pointer);
  // A move while panning; leftHeld false ends the pan.
  void PanMove(QPointF pointer, bool leftHeld);
  void EndPan(QPointF pointer);
  QPointF PanReleaseVelocity() const;
  void PanInertiaTimerTimer();
  QPointF GlideVelocity() const { return glideV0_; }

  // --- split view (source left of the divider, result right of it) ---
  bool SplitOn() const { return splitOn_; }
  // The split button: nothing without a picture; flips split view, centring the divider
  // when it turns on. False when nothing happened.
  bool ToggleSplitView();
  void SetSplitViewOff();
  float DividerX() const { return dividerX_; }
  bool DividerShown() const { return dividerShown_; }
  bool DividerDragging() const { return dividerDragging_; }
  QRectF DividerTrack() const;
  void UpdateDivider();
  float CaptureDividerFrac() const;
  void RestoreDividerFrac(float fraction);
  void CenterDivider();
  void SetDividerX(float x);
  void StartDividerDrag();
  // A move during a divider drag; leftHeld false ends it.
  void DividerDragMove(float x, bool leftHeld);
  void EndDividerDrag();

  // --- the paint box's mouse (press order of the tools on the canvas) ---
  void MouseDown(Qt::MouseButton button, QPointF pos);
  void MouseMove(QPointF pos, Qt::MouseButtons held);
  void MouseUp(Qt::MouseButton button, QPointF pos);
  void MouseWheel(int delta, QPointF pos);

 private:
  bool HasPicture() const;
  gfx::ISize PictureSize() const;
  double Now() const;
  void Label();
  void Redraw();
  void StartDebounce();
  void StopTimers();
  void RecordPanSample(QPointF d);
  void ResetPanSamples();
  void StartPanInertia();
  void NotifyDivider();

  float& zoom_;
  QPointF& pan_;
  TCanvasViewEnv env_;
  QPointF viewportPos_;
  QSizeF viewportSize_;
  QSizeF paintBox_;
  int layoutW_ = 0, layoutH_ = 0;

  bool zooming_ = false;
  float zoomTarget_ = 1.0f;
  QPointF zoomAnchor_, zoomImagePoint_;
  float zoomLastZoom_ = 1.0f;
  QPointF zoomLastPan_;
  bool redrawPending_ = false;
  bool debounceOn_ = false, coalesceOn_ = false;
  int inputDirection_ = 0, inputStreak_ = 0;
  double inputLastTick_ = -1e18;
  double repeatTick_ = 0;

  bool panning_ = false;
  QPointF lastMouse_;
  std::array<QPointF, kPanSamples> sampleD_{};
  std::array<double, kPanSamples> sampleT_{};
  std::array<double, kPanSamples> sampleDt_{};
  int sampleNext_ = 0;
  double panMoveTick_ = 0;
  QPointF glideV0_, glideDone_;
  double glideStart_ = 0;
  bool glideOn_ = false;
  bool rightPreview_ = false;

  bool splitOn_ = false, dividerShown_ = false, dividerDragging_ = false;
  float dividerX_ = 0, zoomDividerFrac_ = 0.5f;

  std::unique_ptr<QTimer> debounce_, coalesce_, glide_;
};
