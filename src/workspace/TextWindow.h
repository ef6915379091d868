#pragma once
// The "Add text/watermark" window: a floating panel over the workspace that lays a
// line of text and a watermark picture over the result and renders both into it as one
// history step. While it shows, the canvas shows the result with the overlays. Main
// thread.
#include <QPointF>
#include <QWidget>
#include <functional>

#include "platform/gfx/Image.h"
#include "workspace/FloatingPanel.h"
#include "workspace/OverlayGestures.h"
#include "workspace/TextWatermark.h"

class IWorkspaceHost;
class QCheckBox;
class QFontComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class TPipetteButton;

class TTextWindow : public TFloatingPanel {
 public:
  TTextWindow(QWidget* parent, IWorkspaceHost& host, TTextTool& tool);

  // The canvas draws again (the overlays come from DrawCanvasOverlays).
  std::function<void()> RedrawCanvas;
  // The canvas's cursor while the pointer hovers an overlay.
  std::function<void(Qt::CursorShape)> SetCanvasCursor;
  // Asks for a colour; false when cancelled. Tests install their own.
  std::function<bool(uint32_t&)> ChooseColor;

  // "Add text/watermark": opens the window, or cancels it when it shows.
  void Label9Click();
  void ApplyTextButtonClick();
  void CancelTextButtonClick();
  void LoadWatermarkBtnClick();
  void Retranslate();
  // The canvas's mouse while the window shows (kind 0 down, 1 move, 2 up; paint-box
  // coordinates): the overlays' handles, corners, opacity bars and bodies. True when taken.
  bool CanvasMouse(int kind, QPointF pos, bool shift = false);
  // A double click on a rotation handle sets that overlay upright; true when it did.
  bool CanvasDoubleClick(QPointF pos);
  // The arrow keys move the picked overlay; false when the key is not taken.
  bool NudgeOverlay(int key, bool fast);
  // Draws the overlays in their handle frames (paint-box coordinates, dest visible).
  void DrawCanvasOverlays(gfx::Canvas& canvas, const gfx::Rect& dest);
  // A key other than the arrows: the arrows no longer go to the overlay picked last.
  void ForgetPickedOverlay() { gestures_.OverlayKeys = false; }
  void DeleteText();
  void DeleteWatermark();

  QLineEdit* TextToolEdit = nullptr;
  QFontComboBox* FontListBox = nullptr;
  QSpinBox* NumberBox1 = nullptr;
  QToolButton* Bold = nullptr;
  QToolButton* Italic = nullptr;
  QPushButton* FontColor = nullptr;
  TPipetteButton* FTextPipette = nullptr;
  QCheckBox* ShadowCheckBox = nullptr;
  QPushButton* LoadWatermarkBtn = nullptr;
  QPushButton* CancelTextButton = nullptr;
  QPushButton* ApplyTextButton = nullptr;
  QPushButton* CloseBtn = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void ReadControls();  // the overlay takes the window's settings
  void Refresh();       // the canvas shows the overlays
  void Close();
  void ShowColour();
  IWorkspaceHost& host_;
  TTextTool& tool_;
  TOverlayView OverlayView() const;
  void Redraw();
  TOverlayGestures gestures_;
};
