#pragma once
// The mask brush frame: the user paints a mask over the picture shown in the main
// window; every completed stroke goes to the host, which applies the selected effect
// (or the smart eraser) under it and then resets the mask. The frame covers the window
// but takes the mouse only over the visible canvas and its floating panel, so the rest
// of the window stays usable. Main thread.
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

namespace gfx {
class Surface;
}
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class IManualBrushHost;

class TFrameManualBrush : public QWidget {
 public:
  TFrameManualBrush(QWidget* parent, IManualBrushHost& host);
  ~TFrameManualBrush() override;

  // Places the painting surface over the canvas and the panel (a position of (0, 0)
  // means the default place); makes new empty mask surfaces.
  void Initialize(QPointF panelPos);
  void ResetMask();
  // The mask of the committed strokes (none before the first commit) and its bounds.
  gfx::Image GetMaskImage() const { return FFrozenMask; }
  gfx::IRect GetMaskBounds() const;
  void RepositionControls();
  // Follows the host's zoom, pan and layout.
  void UpdatePan();
  void UpdateLayout();

  QRectF PaintBoxRect() const { return FPaintBoxRect; }
  QPointF ControlsPanelPos() const { return FControlsPos; }
  bool IsApplying() const { return FApplying; }
  bool SmartEraser() const { return FEraser; }
  int SizeValue() const;
  int SoftnessValue() const;
  int OpacityValue() const;
  void SetSliders(float size, float softness, float opacity);

  // The controls (tests and the theme).
  QWidget* PaintingSurface() const { return pbCanvas; }
  QWidget* Panel() const { return LayoutControls; }
  QWidget* EraserSwitch() const { return FEraserSwitch; }
  QPushButton* CloseButton() const { return CloseBtn; }
  QSlider* TrackBarSize() const { return FTrackSize; }
  QSlider* TrackBarSoftness() const { return FTrackSoftness; }
  QSlider* TrackBarOpacity() const { return FTrackOpacity; }
  void StopCursorTimer();
  // The "Smart eraser" row shows only where an eraser is installed.
  void SetEraserAvailable(bool available);
  void EraserSwitchClick(bool fromUser);

  // The painting surface's events (pbCanvas coordinates).
  void pbCanvasMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPointF p);
  void pbCanvasMouseMove(Qt::MouseButtons held, Qt::KeyboardModifiers mods, QPointF p);
  void pbCanvasMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPointF p);
  void pbCanvasMouseWheel(int delta, QPointF p);
  void pbCanvasMouseEnter();
  void pbCanvasMouseLeave();
  void DrawLiveStroke(class QPainter& painter, const QRect& dirty);
  // The clock of the Ctrl-pan rule (tests).
  void SetTickSource(uint32_t (*ticks)()) { FTicks = ticks; }

 protected:
  void resizeEvent(class QResizeEvent* e) override;

 private:
  friend class TBrushPanelWidget;
  void BuildControls();
  void BuildStamp();
  void CreateMaskSurfaces();
  void ClearLiveStroke();
  QRectF ImageRectInCanvas() const;
  void StampAt(float x, float y);
  void StrokeTo(float x, float y);
  void CommitStroke();
  bool TryStartCtrlPan(QPointF p);
  QRect BrushOutlineRect(float x, float y) const;
  void UpdateInputMask();
  void CursorTimerTimer();
  void PanelMouseDown(QPointF global);
  void PanelMouseMove(QPointF global);
  void PanelMouseUp();
  void TrackBarSizeChange();
  void TrackBarSoftnessChange();
  void TrackBarOpacityChange();
  uint32_t Tick() const;

  IManualBrushHost& FHost;
  QWidget* pbCanvas = nullptr;
  QWidget* LayoutControls = nullptr;
  QPushButton* CloseBtn = nullptr;
  QLabel *LabelSize = nullptr, *LabelSoftness = nullptr, *LabelOpacity = nullptr;
  QLabel* LabelEraser = nullptr;
  QSlider *FTrackSize = nullptr, *FTrackSoftness = nullptr, *FTrackOpacity = nullptr;
  QWidget* FEraserSwitch = nullptr;
  QTimer* CursorTimer = nullptr;

  float FBrushSize = 100, FBrushSoftness = 0.5f, FBrushOpacity = 1;
  bool FApplying = false;
  bool FEraser = false;
  QRectF FPaintBoxRect;
  QPointF FControlsPos;
  bool FPanelDragging = false;
  QPointF FDragStartLayoutPos, FDragStartMouseAbs;
  int FImgW = 0, FImgH = 0;
  gfx::Image FStampImage;
  std::shared_ptr<gfx::Surface> FLiveSurface, FMaskSurface;
  float FLastStampX = 0, FLastStampY = 0;
  bool FHasLastStamp = false;
  float FMouseX = 0, FMouseY = 0;
  bool FMouseInCanvas = false;
  bool FIsDrawing = false;
  bool FCtrlPanning = false, FCtrlHeld = false;
  QPointF FCtrlPanLastPos;
  uint32_t FStrokeStart = 0;
  gfx::Image FCommittedMask, FFrozenMask;
  gfx::IRect FLiveRect, FMaskRect;
  uint32_t (*FTicks)() = nullptr;

 public:
  friend class TBrushPaintBox;
};
