#pragma once
// The floating window of "Draw shape contours": a colour panel whose colour, with its
// opacity, is the contour colour of the parameter panel. Every change asks for a
// preview. The window has a close button and can be dragged.
#include <QPointF>
#include <QWidget>
#include <cstdint>
#include <functional>

class IEffectPanelHost;
class QGraphicsDropShadowEffect;
class QTimer;
class TColorPanel;
class TParamPanel;

// The window's place: left of the right-hand column (12 pixels apart), its top 20 above
// the switch; at least 8 from the left and top edges and 8 above the bottom edge.
QPoint ContourWindowPosition(int rightColumnLeft, int switchTop, int clientHeight, QSize size);

class TContourColorWindow : public QWidget {
 public:
  static constexpr int kWidth = 170, kHeight = 200, kPollMs = 120;

  // parent: the main form, which the window floats over.
  TContourColorWindow(QWidget* parent, IEffectPanelHost& host, TParamPanel& panel);

  // Shows the window near the switch with the current contour colour and starts polling.
  void ShowContourColorWindow(int rightColumnLeft, int switchTop);
  void HideContourColorWindow();
  // The panel's colour with the opacity of its alpha track bar.
  uint32_t ReadContourPanelColor() const;
  void ContourColorPanelChange();
  void ContourColorTimerTick() { ContourColorPanelChange(); }

  // A screen-colour pick in progress; live colours are not taken meanwhile.
  std::function<bool()> PipettePicking;

  TColorPanel* ContourColorPanel = nullptr;
  QWidget* CloseButton = nullptr;
  QTimer* ColorTimer = nullptr;
  bool Dragging() const { return FDragging; }
  double CurrentOpacity() const { return FOpacity; }
  bool ShadowEnabled() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void BuildContourWindowChrome();
  // The drop shadow, or the translucent look while dragging.
  void SetLook(bool shadow, double opacity);

  IEffectPanelHost& FHost;
  TParamPanel& FPanel;
  bool FContourChromeBuilt = false;
  bool FDragging = false;
  QPointF FDragFrom;
  double FOpacity = 1.0;
};
